/*
 * Tests the share sheet and the completion path behind it: ShareSheetView builds an
 * ActivityViewController whose activity types depend on the items (text, link, image, custom
 * activities) and the excluded list. Each perform, cancel or save ends in a completion handler
 * that may print a line at once and queues the success haptic and the store review request on the
 * MainQueue. The fixture mirrors the share-card test: a base item under a PresentationLayer, a
 * tracked window and an active app, plus a URL opener that records links and reports success.
 * Before each test, haptics return to their registered default, the queue goes manual, console
 * lines, haptics and review requests are recorded, and the file chooser portal is pointed at a
 * connection named for no bus. Saving therefore uses the sheet's own dialog unless a test connects
 * a private bus.
 */
#include "Application.h"
#include "Clock.h"
#include "Console.h"
#include "DesktopBus.h"
#include "FileChooserPortal.h"
#include "Haptics.h"
#include "MainQueue.h"
#include "Presentation.h"
#include "Presenter.h"
#include "ShareSheetView.h"
#include "StoreReview.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>
#include <sys/stat.h>

namespace {
// Same host window as the share-card test, with the base item also exposed as a property.
const char *kWindow = R"(
import QtQuick
import QtQuick.Window
import Kelvandor.App
Window {
    width: 390; height: 844; visible: true
    property alias base: base
    Item { id: base; anchors.fill: parent }
    PresentationLayer { anchors.fill: parent; base: base }
}
)";

// Link used as a share item: isLink accepts it, and its host is the subtitle the Settings sheet
// shows.
const QString kLink = QStringLiteral("https://apps.example.com/app/kelvandor/id0000000000");

// 30 by 20 ARGB32 with a red band over the left third and blue elsewhere, so a mirrored, resized
// or recoloured copy fails the exact comparisons; the size is also the sheet's "30 × 20" subtitle.
QImage testImage() {
    QImage image(30, 20, QImage::Format_ARGB32);
    image.fill(QColor("#2080c0"));
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 20; ++y)
            image.setPixel(x, y, qRgb(250, 10, 10));
    return image;
}

// Depth-first walk in tree order; tile order checks such as Copy before Open Link depend on it.
void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> *out) {
    if (item->objectName() == name && item->isVisible())
        out->append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, name, out);
}
// Searches from a given root, so a test can look inside one view instead of the whole window.
QList<QQuickItem *> findItems(QQuickItem *root, const QString &name) {
    QList<QQuickItem *> found;
    collect(root, name, &found);
    return found;
}
} // namespace

class TestShareSheet : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<UserDefaults> m_defaults;
    QQmlEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    // URLs passed to the app's URL opener, cleared before each test.
    QList<QUrl> m_opened;

    // false means suspended, not merely inactive.
    void setActive(bool active) {
        Application::shared().applicationStateDidChange(active ? Qt::ApplicationActive
                                                               : Qt::ApplicationSuspended);
    }
    void settle() { QTest::qWait(400); }
    void click(QQuickItem *item) {
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    // The controller of the share sheet on top of the stack.
    ActivityViewController *topController() {
        QQuickItem *view = Presenter::shared()->itemFor(Presenter::shared()->topId());
        return view ? view->property("activeController").value<ActivityViewController *>() : nullptr;
    }
    // The Settings road: the view with its items, presented as a sheet.
    ActivityViewController *presentSettingsSheet(const QVariantMap &properties) {
        Presenter::shared()->present(ShareSheetView::qmlUrl(), properties, Presenter::BottomSheet);
        return topController();
    }

private slots:
    // Unlike the share-card case, no graphics API is chosen here. The URL opener returns true, so
    // an openLink performed in a test counts as a completed share.
    void initTestCase() {
        TestSupport::useFreshHome(m_home);
        m_defaults = std::make_unique<UserDefaults>();
        m_defaults->registerDefaults({{"hapticFeedback", true}});
        UserDefaults::setStandard(m_defaults.get());
        Clock::setFixed(QDateTime(QDate(2024, 11, 3), QTime(1, 30)));
        m_engine = new QQmlEngine(this);
        m_engine->addImportPath("qrc:/");
        QQmlComponent component(m_engine);
        component.setData(kWindow, QUrl("qrc:/sharesheet-test-window.qml"));
        m_window = qobject_cast<QQuickWindow *>(component.create());
        QVERIFY2(m_window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        Application::shared().trackWindow(m_window);
        Application::shared().setUrlOpener([this](const QUrl &u) {
            m_opened.append(u);
            return true;
        });
    }
    // Reactivates the app after a test that suspended it, and removes the stored hapticFeedback
    // value so the registered default of true applies again after cardShareCompletion set it per
    // row.
    void init() {
        setActive(true);
        m_defaults->removeObject("hapticFeedback");
        MainQueue::setManual(true);
        Console::setCapturing(true);
        StoreReview::shared().setRecording(true);
        Haptics::shared().setRecording(true);
        m_opened.clear();
        // No desktop portal unless a test brings its own.
        FileChooserPortal::setConnection(QDBusConnection(QStringLiteral("kelvandor-no-bus")));
    }
    // Dismissal and the queue clear drop a sheet or a deferred review left by the test before
    // recording stops.
    void cleanup() {
        Presenter::shared()->dismissAll();
        MainQueue::clear();
        MainQueue::setManual(false);
        Console::setCapturing(false);
        StoreReview::shared().setRecording(false);
        Haptics::shared().setRecording(false);
        settle();
    }
    void cleanupTestCase() {
        Application::shared().setUrlOpener({});
        Application::shared().trackWindow(nullptr);
        delete m_window;
        UserDefaults::setStandard(nullptr);
    }

    // ShareSheetView.completionHandler on its own.
    void shareSheetViewCompletion_data() {
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<int>("reviews");
        QTest::newRow("cancelled") << false << QString() << QStringList{"Canceled"} << 0;
        QTest::newRow("failed") << false << QString("saveImageToFile") << QStringList{"Canceled"} << 0;
        QTest::newRow("completed") << true << QString("copyToPasteboard") << QStringList{} << 1;
    }
    void shareSheetViewCompletion() {
        QFETCH(bool, completed);
        QFETCH(QString, type);
        QFETCH(QStringList, printed);
        QFETCH(int, reviews);
        // Arguments are the activity type, the completed flag, the returned items and an error.
        ShareSheetView::completionHandler(type, completed, {}, QString());
        QCOMPARE(Console::takeCaptured(), printed);
        // The review request waits for a later turn of the main queue.
        QCOMPARE(StoreReview::shared().requestCount(), 0);
        MainQueue::drain();
        QCOMPARE(StoreReview::shared().requestCount(), reviews);
        // This handler plays no haptic in any row, and it prints nothing once the queue has run.
        QVERIFY(Haptics::shared().recorded().isEmpty());
        QVERIFY(Console::takeCaptured().isEmpty());
    }

    // presentShareSheet's completion, with and without haptics.
    void cardShareCompletion_data() {
        QTest::addColumn<bool>("completed");
        QTest::addColumn<bool>("haptics");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<int>("haptic");
        QTest::addColumn<int>("reviews");
        QTest::newRow("cancelled") << false << true << "Canceled Share" << 0 << 0;
        QTest::newRow("completed") << true << true << "Completed Share" << 1 << 1;
        QTest::newRow("completed, haptics off") << true << false << "Completed Share" << 0 << 1;
    }
    void cardShareCompletion() {
        QFETCH(bool, completed);
        QFETCH(bool, haptics);
        QFETCH(QString, printed);
        QFETCH(int, haptic);
        QFETCH(int, reviews);
        m_defaults->setValue("hapticFeedback", haptics);
        // The card's handler prints "Completed Share" or "Canceled Share" at once, while the
        // haptic and the review both wait for the queue.
        shareSheetCompletionHandler(QString(), completed, {}, QString());
        QCOMPARE(Console::takeCaptured(), QStringList{printed});
        QCOMPARE(StoreReview::shared().requestCount(), 0);
        QVERIFY(Haptics::shared().recorded().isEmpty());
        MainQueue::drain();
        // The haptic follows the hapticFeedback value set for the row; the review request does
        // not.
        QCOMPARE(Haptics::shared().takeRecorded(),
                 haptic ? QList<Haptics::Kind>{Haptics::SuccessNotification} : QList<Haptics::Kind>{});
        QCOMPARE(StoreReview::shared().requestCount(), reviews);
    }

    // The Settings sheet: the link copied, then exactly one review request and no line.
    void settingsSheetCopyCompletes() {
        QGuiApplication::clipboard()->clear();
        ActivityViewController *c = presentSettingsSheet({{"activityItems", QVariantList{kLink}}});
        QVERIFY(c);
        settle();
        // A link gives Copy and Open Link, in that order, and the tiles follow the same order.
        QCOMPARE(c->activityTypes(), (QStringList{"copyToPasteboard", "openLink"}));
        QList<QQuickItem *> tiles = findItems(m_window->contentItem(), "shareActivity");
        QCOMPARE(tiles.size(), 2);
        QCOMPARE(tiles.at(0)->property("title").toString(), QString("Copy"));
        QCOMPARE(tiles.at(1)->property("title").toString(), QString("Open Link"));
        QCOMPARE(findItems(m_window->contentItem(), "shareTitle").value(0)->property("text").toString(),
                 kLink);
        QCOMPARE(findItems(m_window->contentItem(), "shareSubtitle").value(0)->property("text").toString(),
                 QString("apps.example.com"));
        // Copying closes the sheet at once and leaves one queued task, the review request, which
        // drain then runs.
        click(tiles.at(0));
        QCOMPARE(QGuiApplication::clipboard()->text(), kLink);
        QCOMPARE(Presenter::shared()->count(), 0);
        QVERIFY(Console::takeCaptured().isEmpty());
        QCOMPARE(StoreReview::shared().requestCount(), 0);
        QCOMPARE(MainQueue::pendingCount(), 1);
        MainQueue::drain();
        QCOMPARE(StoreReview::shared().requestCount(), 1);
        QVERIFY(Haptics::shared().recorded().isEmpty()); // the link share gives no haptic
        QVERIFY(Console::takeCaptured().isEmpty());
    }

    // The close button is a cancel: the sheet goes, "Canceled" is printed at once and draining
    // asks for no review.
    void settingsSheetCloseButtonCancels() {
        presentSettingsSheet({{"activityItems", QVariantList{kLink}}});
        settle();
        QQuickItem *close = findItems(m_window->contentItem(), "shareClose").value(0);
        QVERIFY(close);
        click(close);
        QCOMPARE(Presenter::shared()->count(), 0);
        QCOMPARE(Console::takeCaptured(), QStringList{"Canceled"});
        MainQueue::drain();
        QCOMPARE(StoreReview::shared().requestCount(), 0);
    }

    // A tap beside the sheet closes it: the share did not happen.
    void settingsSheetTapOutsideCancels() {
        presentSettingsSheet({{"activityItems", QVariantList{kLink}}});
        settle();
        // x 195 is the middle of the 390-wide window and y 100 lies near its top, outside the
        // bottom sheet.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(195, 100));
        QCOMPARE(Presenter::shared()->count(), 0);
        QCOMPARE(Console::takeCaptured(), QStringList{"Canceled"});
        MainQueue::drain();
        QCOMPARE(StoreReview::shared().requestCount(), 0);
    }

    void openLinkOpensTheLink() {
        ActivityViewController *c = presentSettingsSheet({{"activityItems", QVariantList{kLink}}});
        // perform returns true because the URL opener reports success; the link reaches the opener
        // once and nothing is printed.
        QVERIFY(c->perform("openLink"));
        QCOMPARE(m_opened, QList<QUrl>{QUrl(kLink)});
        QVERIFY(Console::takeCaptured().isEmpty());
        MainQueue::drain();
        QCOMPARE(StoreReview::shared().requestCount(), 1);
    }

    // The card image: cancelled and completed, through the sheet presented by presentShareSheet.
    void cardShareThroughTheSheet_data() {
        QTest::addColumn<bool>("copy");
        QTest::newRow("cancelled") << false;
        QTest::newRow("copied") << true;
    }
    void cardShareThroughTheSheet() {
        QFETCH(bool, copy);
        const QImage image = testImage();
        // presentShareSheet shows the card image as a bottom sheet with Copy and Save Image.
        presentShareSheet({image});
        QCOMPARE(Presenter::shared()->count(), 1);
        QCOMPARE(Presenter::shared()->top()->style, Presenter::BottomSheet);
        ActivityViewController *c = topController();
        QVERIFY(c);
        QCOMPARE(c->activityTypes(), (QStringList{"copyToPasteboard", "saveImageToFile"}));
        QCOMPARE(c->previewSubtitle(), QString("30 × 20"));
        if (copy)
            QVERIFY(c->perform("copyToPasteboard"));
        else
            c->cancel();
        QCOMPARE(Presenter::shared()->count(), 0);
        QCOMPARE(Console::takeCaptured(), QStringList{copy ? "Completed Share" : "Canceled Share"});
        MainQueue::drain();
        QCOMPARE(Haptics::shared().takeRecorded().size(), copy ? 1 : 0);
        QCOMPARE(StoreReview::shared().requestCount(), copy ? 1 : 0);
        if (copy) {
            // The clipboard image is converted back to ARGB32 before the exact comparison, as the
            // clipboard may hand back another format.
            const QImage copied = QGuiApplication::clipboard()->image();
            QCOMPARE(copied.size(), image.size());
            QCOMPARE(copied.convertToFormat(QImage::Format_ARGB32), image);
            // The review prompt came up over the window.
            QCOMPARE(Presenter::shared()->top()->title, StoreReview::promptTitle());
        }
    }

    // Both suspended and inactive count as having no active window scene.
    void noActiveWindowNothingHappens_data() {
        QTest::addColumn<int>("state");
        QTest::newRow("background") << int(Qt::ApplicationSuspended);
        QTest::newRow("inactive") << int(Qt::ApplicationInactive);
    }
    void noActiveWindowNothingHappens() {
        QFETCH(int, state);
        // The row stores the state as int; it is cast back to Qt::ApplicationState.
        Application::shared().applicationStateDidChange(Qt::ApplicationState(state));
        QVERIFY(!activeWindowScene());
        // With no active scene, none of these four calls presents, prints or queues a review
        // request.
        presentShareSheet({testImage()});
        presentShareSheet({kLink});
        requestReviewInActiveScene();
        successHapticAndRequestReview();
        QCOMPARE(Presenter::shared()->count(), 0);
        QVERIFY(Console::takeCaptured().isEmpty());
        MainQueue::drain();
        QCOMPARE(StoreReview::shared().requestCount(), 0);
        // A share completed while the app went to the background asks for nothing.
        ShareSheetView::completionHandler("copyToPasteboard", true, {}, QString());
        MainQueue::drain();
        QCOMPARE(StoreReview::shared().requestCount(), 0);
        QCOMPARE(Presenter::shared()->count(), 0);
    }

    void copyTextsAndImage() {
        // Four items, one of them the integer 42; texts keeps the string and the URL, and the
        // subtitle counts three items, so 42 is not counted as shareable.
        ShareSheetView view{{QStringLiteral("first"), QUrl(kLink), testImage(), 42}, {}, {}, {}};
        std::unique_ptr<ActivityViewController> c(view.makeUIViewController());
        QCOMPARE(c->texts(), (QStringList{"first", kLink}));
        QCOMPARE(c->previewSubtitle(), QString("3 items"));
        QVERIFY(c->perform("copyToPasteboard"));
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        // The texts are joined with a newline and the image is set alongside them on the same mime
        // data.
        QCOMPARE(mime->text(), "first\n" + kLink);
        QCOMPARE(qvariant_cast<QImage>(mime->imageData()).convertToFormat(QImage::Format_ARGB32),
                 testImage());
        // A completed copy prints nothing from this handler.
        QCOMPARE(Console::takeCaptured(), QStringList{});
        QVERIFY(!c->perform("copyToPasteboard")); // once finished, nothing more
    }

    // The dialog hands back a file URL, or a bare absolute path for a name typed into its field.
    void saveWritesAPngThatLoadsBack_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("barePath");
        QTest::newRow("with suffix") << "card.png"
                                     << "card.png" << false;
        QTest::newRow("without suffix") << "card"
                                        << "card.png" << false;
        QTest::newRow("another suffix stays") << "card.image"
                                              << "card.image" << false;
        QTest::newRow("typed name, bare path") << "typed.png" << "typed.png" << true;
        QTest::newRow("typed name without suffix") << "typed" << "typed.png" << true;
    }
    void saveWritesAPngThatLoadsBack() {
        QFETCH(QString, name);
        QFETCH(QString, written);
        QFETCH(bool, barePath);
        QTemporaryDir dir;
        presentShareSheet({testImage()});
        ActivityViewController *c = topController();
        // perform("saveImageToFile") does not write by itself: it emits saveRequested once, with a
        // suggested file named Kelvandor.png, and leaves the sheet up.
        QSignalSpy asked(c, &ActivityViewController::saveRequested);
        QVERIFY(c->perform("saveImageToFile"));
        QCOMPARE(asked.count(), 1); // the file dialog's turn
        QCOMPARE(Presenter::shared()->count(), 1);
        QVERIFY(asked.at(0).at(0).toUrl().toLocalFile().endsWith("Kelvandor.png"));
        // QUrl on a plain path has no scheme, so isLocalFile is false; saveImage has to accept
        // both forms.
        const QUrl file = barePath ? QUrl(dir.filePath(name)) : QUrl::fromLocalFile(dir.filePath(name));
        QCOMPARE(file.isLocalFile(), !barePath);
        QVERIFY(c->saveImage(file));
        QImage loaded;
        // The written name follows the rows: "card" gains ".png", while "card.image" is kept and
        // still holds PNG data, which is why the load names the format.
        QVERIFY(loaded.load(dir.filePath(written), "PNG"));
        QCOMPARE(loaded.convertToFormat(QImage::Format_ARGB32), testImage());
        QCOMPARE(Console::takeCaptured(), QStringList{"Completed Share"});
        QCOMPARE(Presenter::shared()->count(), 0);
    }

    // Where the desktop has no chooser, "Save Image…" opens the sheet's own save dialog: a window of
    // its own that fits its content, labelled Save, the name focused with its base selected; Return
    // saves, Escape cancels and keeps the sheet.
    void ownSaveDialogWhereTheDesktopHasNone_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("return saves") << "return";
        QTest::newRow("the save button") << "button";
        QTest::newRow("escape cancels") << "escape";
    }
    void ownSaveDialogWhereTheDesktopHasNone() {
        QFETCH(QString, answer);
        QTemporaryDir dir;
        presentShareSheet({testImage()});
        QQuickItem *view = Presenter::shared()->itemFor(Presenter::shared()->topId());
        // The save dialog is a child window named saveImageWindow, created with the view and
        // hidden until asked for.
        auto *dialog = view->findChild<QQuickWindow *>("saveImageWindow");
        QVERIFY(dialog);
        QVERIFY(!dialog->isVisible());
        settle();
        QList<QQuickItem *> tiles = findItems(view, "shareActivity");
        QCOMPARE(tiles.size(), 2);
        QCOMPARE(tiles.at(1)->property("title").toString(), QString("Save Image…"));
        click(tiles.at(1));
        // Drain runs whatever the tile click queued; QTRY then waits for the dialog window to
        // show.
        MainQueue::drain();
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(dialog != m_window);
        QCOMPARE(dialog->transientParent(), m_window);
        // Its own size, from what it holds: the fields are wide enough for a name and a folder.
        QQuickItem *form = TestSupport::findItem(dialog->contentItem(), "saveImageForm");
        QVERIFY(form);
        // The window takes the form's implicit size, rounded to whole pixels.
        QCOMPARE(dialog->width(), qRound(form->implicitWidth()));
        QCOMPARE(dialog->height(), qRound(form->implicitHeight()));
        QQuickItem *name = TestSupport::findItem(dialog->contentItem(), "saveNameField");
        QQuickItem *folder = TestSupport::findItem(dialog->contentItem(), "saveFolderField");
        QVERIFY(name && folder);
        QVERIFY(name->width() >= 300);
        // Child 1 of the name field is the text input; this depends on the field's item layout.
        QQuickItem *nameInput = name->childItems().value(1);
        QVERIFY(nameInput);
        QCOMPARE(nameInput->property("text").toString(), QString("Kelvandor.png"));
        QVERIFY(nameInput->hasActiveFocus());
        // Only the base name is selected, so typing replaces it and keeps the suffix: "card" plus
        // ".png" gives "card.png".
        QCOMPARE(nameInput->property("selectedText").toString(), QString("Kelvandor"));
        QQuickItem *save = TestSupport::findItem(dialog->contentItem(), "saveButton");
        QVERIFY(save);
        QCOMPARE(save->property("title").toString(), QString("Save"));
        QVERIFY(save->isEnabled());

        // Typing replaces the selected base name; the folder is another field.
        for (const char ch : {'c', 'a', 'r', 'd'})
            QTest::keyClick(dialog, ch);
        QCOMPARE(nameInput->property("text").toString(), QString("card.png"));
        // The folder is set directly on its field rather than typed.
        folder->setProperty("text", dir.path());
        if (answer == "return")
            QTest::keyClick(dialog, Qt::Key_Return);
        else if (answer == "escape")
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog, Qt::LeftButton, {},
                              save->mapToScene(QPointF(save->width() / 2, save->height() / 2)).toPoint());
        QTRY_VERIFY(!dialog->isVisible());
        // Escape hides the dialog but keeps the sheet: no file, no printed line.
        if (answer == "escape") {
            QCOMPARE(Presenter::shared()->count(), 1);
            QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
            QVERIFY(Console::takeCaptured().isEmpty());
            return;
        }
        QImage loaded;
        QVERIFY(loaded.load(dir.filePath("card.png"), "PNG"));
        QCOMPARE(loaded.convertToFormat(QImage::Format_ARGB32), testImage());
        QCOMPARE(Console::takeCaptured(), QStringList{"Completed Share"});
        QCOMPARE(Presenter::shared()->count(), 0);
    }

    // The fallback dialog's names: a bare name in the folder, never a path of its own.
    void fallbackFileNames_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("suffix added") << "/tmp/pics" << "card" << "/tmp/pics/card.png";
        QTest::newRow("suffix kept") << "/tmp/pics/" << "card.png" << "/tmp/pics/card.png";
        // Both fields are trimmed at their ends only: " my card.png " keeps its inner space and
        // yields /tmp/pics/my card.png.
        QTest::newRow("spaces trimmed") << " /tmp/pics " << " my card.png " << "/tmp/pics/my card.png";
        QTest::newRow("empty name") << "/tmp/pics" << "  " << "";
        QTest::newRow("a path is not a name") << "/tmp/pics" << "../card.png" << "";
        QTest::newRow("dot dot") << "/tmp/pics" << ".." << "";
        // A relative or empty folder, an empty name, or a name with a path part such as
        // "../card.png" or ".." gives an empty QUrl.
        QTest::newRow("relative folder") << "pics" << "card.png" << "";
        QTest::newRow("no folder") << "" << "card.png" << "";
    }
    void fallbackFileNames() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, file);
        // The controller is built directly from the view, without a presentation, since fileFor
        // only joins names.
        ShareSheetView view{{testImage()}, {}, {}, {}};
        std::unique_ptr<ActivityViewController> c(view.makeUIViewController());
        QCOMPARE(c->fileFor(folder, name), file.isEmpty() ? QUrl() : QUrl::fromLocalFile(file));
    }

    // The desktop's own chooser comes first where a portal runs: asked with Save, the suggested name
    // and folder; its answer saves, cancels, or (when it fails) hands over to the sheet's own dialog.
    void theDesktopsChooserComesFirst_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("failCall");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("chosen") << 0 << false << "saved";
        QTest::newRow("cancelled") << 1 << false << "kept";
        QTest::newRow("chooser ended without answer") << 2 << false << "fallback";
        QTest::newRow("no chooser behind the portal") << 0 << true << "fallback";
    }
    void theDesktopsChooserComesFirst() {
        QFETCH(int, code);
        QFETCH(bool, failCall);
        QFETCH(QString, outcome);
        // The private session bus needs dbus-daemon; without it the row is skipped, not failed.
        if (!TestSupport::PrivateSessionBus::daemonInstalled())
            QSKIP("dbus-daemon is not installed");
        TestSupport::PrivateSessionBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.problem()));
        TestSupport::FakeFileChooserPortal portal;
        // The portal is registered on one connection to the private bus and the app talks to it
        // through another, as separate peers would.
        QVERIFY(portal.registerOn(bus.connect("portal")));
        FileChooserPortal::setConnection(bus.connect("app"));
        QVERIFY(FileChooserPortal::isAvailable());
        QTemporaryDir dir;
        // The row names give the meaning of the code: 0 chosen, 1 cancelled, 2 the chooser ended
        // without an answer; failCalls makes the call itself fail.
        portal.answerCode = uint(code);
        portal.failCalls = failCall;
        portal.answerFile = QUrl::fromLocalFile(dir.filePath("chosen.png"));
        // The queue runs on its own here, because the portal's reply arrives through the event
        // loop that the QTRY waits below spin.
        MainQueue::setManual(false);

        presentShareSheet({testImage()});
        ActivityViewController *c = topController();
        const int sheet = Presenter::shared()->topId();
        QQuickItem *view = Presenter::shared()->itemFor(sheet);
        auto *dialog = view->findChild<QQuickWindow *>("saveImageWindow");
        QVERIFY(dialog);
        QSignalSpy fallback(c, &ActivityViewController::saveRequested);
        if (failCall)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("file chooser portal"));
        QVERIFY(c->perform("saveImageToFile"));
        QTRY_COMPARE(portal.calls.size(), 1);
        const auto call = portal.calls.first();
        QCOMPARE(call.title, QString("Save Image"));
        QCOMPARE(call.options.value("accept_label").toString(), QString("Save"));
        QCOMPARE(call.options.value("current_name").toString(), QString("Kelvandor.png"));
        const QByteArray folder = call.options.value("current_folder").toByteArray();
        // current_folder is sent as a NUL-terminated byte array, as the file chooser portal
        // expects; the folder without the NUL must match the folder of the suggested file.
        QVERIFY(folder.endsWith('\0'));
        QCOMPARE(QString::fromUtf8(folder.chopped(1)),
                 ActivityViewController::folderOf(ActivityViewController::suggestedImageFile()));
        QVERIFY(call.options.value("modal").toBool());

        if (outcome == "saved") {
            // The chosen file is written, the sheet is removed and the queued review prompt
            // becomes the one presentation left.
            QTRY_VERIFY(QFileInfo::exists(dir.filePath("chosen.png")));
            QTRY_VERIFY(!Presenter::shared()->contains(sheet));
            QCOMPARE(Console::takeCaptured(), QStringList{"Completed Share"});
            // A completed share asks for a review on the next turn: its prompt is up before the row ends.
            QTRY_COMPARE(Presenter::shared()->count(), 1);
        } else if (outcome == "kept") {
            // After a cancel, 300 ms pass without the sheet closing, the own dialog showing or
            // saveRequested firing.
            QTest::qWait(300);
            QCOMPARE(Presenter::shared()->count(), 1);
            QVERIFY(!dialog->isVisible());
            QCOMPARE(fallback.count(), 0);
            QVERIFY(Console::takeCaptured().isEmpty());
        } else {
            // Failure hands over through saveRequested to the sheet's own dialog, which is closed
            // so the row ends cleanly.
            QTRY_COMPARE(fallback.count(), 1);
            QTRY_VERIFY(dialog->isVisible());
            QCOMPARE(Presenter::shared()->count(), 1);
            dialog->close();
        }
        QVERIFY(!QFileInfo::exists(dir.filePath("chosen.png")) || outcome == "saved");
        // Restores the connection named for no bus before the private bus goes away at the end of
        // this scope.
        FileChooserPortal::setConnection(QDBusConnection(QStringLiteral("kelvandor-no-bus")));
    }

    // The saved picture is the user's to share: the umask decides its permissions, not the 0600 of
    // the app's own files.
    void savedImageFollowsTheUmask_data() {
        QTest::addColumn<uint>("mask");
        QTest::addColumn<uint>("mode");
        // Mode is 0666 without the mask bits: 0666 & ~022 = 0644, & ~002 = 0664, & ~077 = 0600.
        QTest::newRow("022") << 022u << 0644u;
        QTest::newRow("002") << 002u << 0664u;
        QTest::newRow("077") << 077u << 0600u;
    }
    void savedImageFollowsTheUmask() {
        QFETCH(uint, mask);
        QFETCH(uint, mode);
        QTemporaryDir dir;
        presentShareSheet({testImage()});
        ActivityViewController *c = topController();
        // umask is process-wide, so it is changed just around saveImage and restored right after,
        // before the checks can return early.
        const mode_t before = ::umask(mode_t(mask));
        const bool saved = c->saveImage(QUrl::fromLocalFile(dir.filePath("card.png")));
        ::umask(before);
        QVERIFY(saved);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(dir.filePath("card.png")).constData(), &st), 0);
        QCOMPARE(uint(st.st_mode & 0777), mode);
        // Discards the "Completed Share" line so it does not carry over.
        Console::takeCaptured();
    }

    // A file that cannot be written is not a completed share, and the user is told.
    void saveFailureIsReported() {
        QTemporaryDir dir;
        presentShareSheet({testImage()});
        ActivityViewController *c = topController();
        // Missing folders are not created; saveImage returns false and the share counts as
        // cancelled.
        QVERIFY(!c->saveImage(QUrl::fromLocalFile(dir.filePath("missing/folder/card.png"))));
        QCOMPARE(Console::takeCaptured(), QStringList{"Canceled Share"});
        // After the failure one presentation is left, and it is the alert.
        QCOMPARE(Presenter::shared()->count(), 1);
        QCOMPARE(Presenter::shared()->top()->style, Presenter::Alert);
        QCOMPARE(Presenter::shared()->top()->title, QString("Could Not Save Image"));
        MainQueue::drain();
        QCOMPARE(StoreReview::shared().requestCount(), 0);
        QVERIFY(Haptics::shared().recorded().isEmpty());
    }

    // Rows: plain text can only be copied; a link as a string or as a QUrl adds Open Link; an
    // image adds Save Image; excluded types are removed and an unknown excluded type changes
    // nothing; an integer, an invalid variant or a null image give no activity.
    void activitiesForItems_data() {
        QTest::addColumn<QVariantList>("items");
        QTest::addColumn<QVariant>("excluded");
        QTest::addColumn<QStringList>("types");
        const QVariant none;
        QTest::newRow("plain text") << QVariantList{"Hello"} << none << QStringList{"copyToPasteboard"};
        QTest::newRow("link") << QVariantList{kLink} << none << QStringList{"copyToPasteboard", "openLink"};
        QTest::newRow("link as url") << QVariantList{QUrl(kLink)} << none
                                     << QStringList{"copyToPasteboard", "openLink"};
        QTest::newRow("image") << QVariantList{testImage()} << none
                               << QStringList{"copyToPasteboard", "saveImageToFile"};
        QTest::newRow("copy excluded")
            << QVariantList{kLink} << QVariant(QStringList{"copyToPasteboard"}) << QStringList{"openLink"};
        QTest::newRow("save excluded")
            << QVariantList{testImage()} << QVariant(QStringList{"saveImageToFile"})
            << QStringList{"copyToPasteboard"};
        QTest::newRow("unknown excluded type")
            << QVariantList{"Hello"} << QVariant(QStringList{"mail"}) << QStringList{"copyToPasteboard"};
        QTest::newRow("nothing shareable") << QVariantList{42, QVariant()} << none << QStringList{};
        QTest::newRow("null image") << QVariantList{QImage()} << none << QStringList{};
    }
    void activitiesForItems() {
        QFETCH(QVariantList, items);
        QFETCH(QVariant, excluded);
        QFETCH(QStringList, types);
        ShareSheetView view;
        view.activityItems = items;
        if (excluded.isValid())
            view.excludedActivityTypes = excluded.toStringList();
        std::unique_ptr<ActivityViewController> c(view.makeUIViewController());
        QCOMPARE(c->activityTypes(), types);
        // Performing a hidden type is refused, and a refused perform leaves the controller
        // unfinished.
        for (const QString &hidden : excluded.toStringList())
            QVERIFY(!c->perform(hidden));
        QVERIFY(!c->isFinished());
    }

    // The view hides excluded activities too, and its own controller reports through the fixed handler
    // and then the caller's callback.
    void excludedHiddenInTheView() {
        QQmlComponent component(m_engine);
        // Inline QML view whose callback stores the type and the completed flag, so the test can
        // read what the caller would receive.
        component.setData(
            "import QtQuick\nimport Kelvandor.Settings\nShareSheetView {\n"
            "  width: 390\n  property var outcome: []\n"
            "  callback: function(type, completed, items, error) { outcome = [type, completed] }\n"
            "}\n",
            QUrl("qrc:/sharesheet-view-test.qml"));
        // createWithInitialProperties sets the items and the exclusion before the controller is
        // built; the unique_ptr owns the view, so it is destroyed at the end of the test.
        std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{"activityItems", QVariantList{kLink}}, {"excludedActivityTypes", QStringList{"openLink"}}})));
        QVERIFY2(view, qPrintable(component.errorString()));
        // Parenting into the window's content item puts the view in the scene, so its tiles can be
        // found there.
        view->setParentItem(m_window->contentItem());
        auto *c = view->property("activeController").value<ActivityViewController *>();
        QVERIFY(c);
        QCOMPARE(c->activityTypes(), QStringList{"copyToPasteboard"});
        QCOMPARE(findItems(view.get(), "shareActivity").size(), 1);
        QVERIFY(c->perform("copyToPasteboard"));
        QCOMPARE(view->property("outcome").toList(), (QVariantList{"copyToPasteboard", true}));
        MainQueue::drain();
        // The review request still comes from the fixed handler, after the caller's callback has
        // run.
        QCOMPARE(StoreReview::shared().requestCount(), 1);
    }

    void applicationActivities() {
        // Custom activity with type "print" and title "Print"; its performer records the items it
        // receives and reports success.
        ShareActivity mine("print", "Print", "doc.plaintext");
        QVariantList performedWith;
        mine.performer = [&](const QVariantList &items) {
            performedWith = items;
            return true;
        };
        ShareSheetView view{{QStringLiteral("Hello")}, QList<ShareActivity *>{&mine}, {}, {}};
        std::unique_ptr<ActivityViewController> c(view.makeUIViewController());
        // Custom activities come after the built-in ones.
        QCOMPARE(c->activityTypes(), (QStringList{"copyToPasteboard", "print"}));
        QVERIFY(c->perform("print"));
        QCOMPARE(performedWith, QVariantList{"Hello"});
        // A performer returning true finishes the controller and queues the review request like a
        // built-in activity.
        QVERIFY(c->isFinished());
        MainQueue::drain();
        QCOMPARE(StoreReview::shared().requestCount(), 1);
    }

    void isLink_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("link");
        // Only http and https with a host pass, judged on the whole string after trimming; other
        // schemes, a bare scheme and text with a link inside are rejected.
        QTest::newRow("https") << kLink << true;
        QTest::newRow("http with spaces around") << "  http://example.com/a  " << true;
        QTest::newRow("plain text") << "Share Kelvandor" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("text with a link inside") << "see https://example.com" << false;
        QTest::newRow("empty") << "" << false;
    }
    void isLink() {
        QFETCH(QString, text);
        QFETCH(bool, link);
        QCOMPARE(ActivityViewController::isLink(text), link);
    }
};

// Generates main() for the test object; the moc include is needed for the Q_OBJECT class declared
// here.
QTEST_MAIN(TestShareSheet)
#include "tst_sharesheet.moc"
