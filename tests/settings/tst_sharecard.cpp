/*
 * Drives the share card end to end in a real Quick window: the test case builds one window whose
 * PresentationLayer sits over a base item, and each test inserts a KLFastSession into the store,
 * presents SharingView.qml through the shared Presenter and finds the sheet's parts by objectName.
 * init installs a share presenter that appends every shared item list to m_shared, so rendered
 * images can be inspected in place of a share sheet. It also puts the MainQueue in manual mode, so
 * the delayed render waits until a test advances or drains the queue. The clock is fixed, so
 * durations built from now() come out exact. cleanup dismisses presentations and empties the
 * queue, so a pending render cannot land in the next test.
 */
#include "Analytics.h"
#include "Application.h"
#include "Clock.h"
#include "Console.h"
#include "Haptics.h"
#include "MainQueue.h"
#include "Palette.h"
#include "Presenter.h"
#include "Records.h"
#include "ShareCard.h"
#include "ShareSheetView.h"
#include "StoreReview.h"
#include "TestSupport.h"
#include "ThemeManager.h"
#include "UserDefaults.h"
#include "app/StoreTestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {
// Host window: the PresentationLayer is given the plain Item as its base, and sheets presented
// through Presenter appear in this window's scene, which is where findAll searches.
const char *kWindow = R"(
import QtQuick
import QtQuick.Window
import Kelvandor.App
Window {
    width: 390; height: 844; visible: true
    Item { id: base; anchors.fill: parent }
    PresentationLayer { anchors.fill: parent; base: base }
}
)";

// Depth-first walk in tree order; the tests rely on that order when they take first(), last() or
// at(2) of the swatch row. Children of a non-matching item are still visited.
void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> *out) {
    if (item->objectName() == name && item->isVisible())
        out->append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, name, out);
}
} // namespace

// The share card: its gradients, its duration text, the sheet's swatches and the render that
// outlives the sheet and ends in the share sheet.
class TestShareCard : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<ThemeManager> m_theme;
    // Store opened on a file in the temporary home; fast() inserts its sessions into this
    // container's view context.
    std::unique_ptr<PersistentContainer> m_container;
    QQmlEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    // One entry per share call that reached the installed share presenter; the rendered card is
    // value(0) of an entry.
    QList<QVariantList> m_shared;

    // Searches the whole window scene, so a match can come from any presented sheet, but hidden
    // items are left out.
    QList<QQuickItem *> findAll(const QString &name) {
        QList<QQuickItem *> found;
        collect(m_window->contentItem(), name, &found);
        return found;
    }
    // Clicks the item's centre mapped to scene coordinates, so the item must lie inside the
    // visible window for the press to reach it.
    void click(QQuickItem *item) {
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    // The goal is fixed at 16 hours and end may be nullopt for a running fast. Example: start
    // now-17h and end now-1h give the 16:00:00 the preview shows in the swatches test.
    KLFastSession *fast(const QDateTime &start, std::optional<QDateTime> end) {
        auto *f = m_container->viewContext()->insert<KLFastSession>();
        f->setId(QUuid::createUuid());
        f->setStartedAt(start);
        f->setEndedAt(end);
        f->setHourGoal(16);
        f->setCreatedAt(start);
        return f;
    }
    // The session goes in as the "session" property; the 450 ms wait lets the presentation settle
    // before the top item is read, and the result is null if nothing was presented.
    QQuickItem *presentSharing(KLFastSession *session) {
        Presenter::shared()->present(QUrl(QStringLiteral("qrc:/Kelvandor/Settings/SharingView.qml")),
                                     {{QStringLiteral("session"), QVariant::fromValue<QObject *>(session)}});
        QTest::qWait(450);
        return Presenter::shared()->itemFor(Presenter::shared()->topId());
    }
    // The clock is fixed in initTestCase, so offsets from this value give exact durations.
    static QDateTime now() { return Clock::now(); }

private slots:
    // The software graphics API has to be chosen before the first window exists, as Qt requires,
    // so rendering and pixel checks need no GPU. A failed QVERIFY here stops the whole test case.
    void initTestCase() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        TestSupport::useFreshHome(m_home);
        m_defaults = std::make_unique<UserDefaults>();
        m_defaults->registerDefaults({{"hapticFeedback", true}});
        UserDefaults::setStandard(m_defaults.get());
        Palette::setDark(false);
        m_theme = std::make_unique<ThemeManager>();
        ThemeManager::setShared(m_theme.get());
        // Fixed time that now() returns for every test in this case.
        Clock::setFixed(QDateTime(QDate(2024, 11, 3), QTime(12, 0)));
        m_container = StoreTest::open(m_home.path() + "/Kelvandor.sqlite");
        QVERIFY(m_container);
        m_engine = new QQmlEngine(this);
        m_engine->addImportPath("qrc:/");
        QQmlComponent component(m_engine);
        component.setData(kWindow, QUrl("qrc:/sharecard-test-window.qml"));
        // setData's qrc URL gives the inline QML a base; QVERIFY2 prints the component's errors if
        // the window cannot be created.
        m_window = qobject_cast<QQuickWindow *>(component.create());
        QVERIFY2(m_window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // The window is tracked and the app marked active, because the share paths look for an
        // active window before they present anything.
        Application::shared().trackWindow(m_window);
        Application::shared().applicationStateDidChange(Qt::ApplicationActive);
    }
    // Runs before each test: deferred work waits for MainQueue::advance or drain, analytics
    // signals start empty, and shares are captured into a freshly cleared m_shared.
    void init() {
        MainQueue::setManual(true);
        Analytics::configure(QStringLiteral("tst_sharecard"));
        Analytics::resetSentSignals();
        Console::setCapturing(true);
        Haptics::shared().setRecording(true);
        StoreReview::shared().setRecording(true);
        m_shared.clear();
        ShareCardRendering::setSharePresenter([this](const QVariantList &items) { m_shared.append(items); });
    }
    // The share presenter is removed first and the queue cleared next, so a render still waiting
    // in the queue can reach neither m_shared nor a real sheet in the next test; the 400 ms wait
    // lets the dismissal settle.
    void cleanup() {
        ShareCardRendering::setSharePresenter({});
        Presenter::shared()->dismissAll();
        MainQueue::clear();
        MainQueue::setManual(false);
        Console::setCapturing(false);
        Haptics::shared().setRecording(false);
        StoreReview::shared().setRecording(false);
        QTest::qWait(400);
    }
    // Tears down the globals: the window is deleted before the store closes, the singletons are
    // unregistered and the clock goes back to the system time.
    void cleanupTestCase() {
        Application::shared().trackWindow(nullptr);
        delete m_window;
        m_container.reset();
        ThemeManager::setShared(nullptr);
        UserDefaults::setStandard(nullptr);
        Clock::useSystem();
    }

    // INT_MIN in a column means no date at all. The rows pin the rules: a missing start gives
    // zero, a missing end runs up to now, an end before the start gives zero and hours do not wrap
    // at 24.
    void durationText_data() {
        QTest::addColumn<int>("startFromNow"); // seconds; INT_MIN: no start
        QTest::addColumn<int>("endFromNow");   // seconds; INT_MIN: no end
        QTest::addColumn<QString>("expected");
        QTest::newRow("no dates") << INT_MIN << INT_MIN << "0:00:00";
        QTest::newRow("36 hours stay hours") << -40 * 3600 << -4 * 3600 << "36:00:00";
        // Worked example: start = -(7384)-60 s and end = -60 s, so the span is 7384 s = 2 h 3 min
        // 4 s, shown as "2:03:04" with unpadded hours.
        QTest::newRow("h m s") << -(2 * 3600 + 3 * 60 + 4) - 60 << -60 << "2:03:04";
        QTest::newRow("running, up to now") << -90 * 60 << INT_MIN << "1:30:00";
        QTest::newRow("end before start") << -3600 << -7200 << "0:00:00";
        // Dates later than now count as now.
        QTest::newRow("end still to come: up to now") << -3600 << 3600 << "1:00:00";
        // A start after now is clamped to now and a missing end is now, so the span is zero.
        QTest::newRow("start still to come") << 3600 << INT_MIN << "0:00:00";
        QTest::newRow("wholly ahead") << 3600 << 12 * 3600 << "0:00:00";
        QTest::newRow("start ahead, end past") << 3600 << -60 << "0:00:00";
    }
    void durationText() {
        QFETCH(int, startFromNow);
        QFETCH(int, endFromNow);
        QFETCH(QString, expected);
        // Maps the INT_MIN sentinel to nullopt and every other value to an offset in seconds from
        // the fixed now().
        const auto date = [](int s) { return s == INT_MIN ? std::nullopt : std::optional(now().addSecs(s)); };
        QCOMPARE(ShareCardRendering::durationText(date(startFromNow), date(endFromNow)), expected);
        // A null session gives the same "0:00:00" as a session with no dates.
        QCOMPARE(ShareCard::durationText(nullptr), QStringLiteral("0:00:00"));
    }

    // The twelve backgrounds in order; 6 to 12 are plain fills.
    void defaultGradients() {
        // Exact colour lists are compared, so reordering or retinting a combo fails here.
        const QList<GradientCombo> &g = GradientCombo::defaultGradients();
        QCOMPARE(g.size(), 12);
        QCOMPARE(g.at(0).colors, (QList<QColor>{QColor::fromRgbF(0.153f, 0.768f, 0.762f),
                                                 QColor::fromRgbF(0, 0.764f, 0.61f),
                                                 QColor::fromRgbF(0.3f, 0.914f, 0.619f)}));
        QCOMPARE(g.at(1).colors, (QList<QColor>{QColor(0, 255, 255), Palette::blue(), Palette::indigo(),
                                                 Palette::purple()}));
        QCOMPARE(g.at(2).colors, (QList<QColor>{Palette::pink(), Palette::purple()}));
        QCOMPARE(g.at(3).colors, (QList<QColor>{Palette::orange(), Palette::red()}));
        QCOMPARE(g.at(4).colors, (QList<QColor>{QColor(0, 255, 255), Palette::blue()}));
        const QList<QColor> plain{Palette::blue(), Palette::pink(), Palette::orange(), Palette::red(),
                                  Palette::appGreen(), Palette::green(), QColor(0, 0, 0)};
        // A plain fill repeats one colour twice; index i takes plain[i-5], so index 11 is black,
        // the colour the swatch tests expect after picking the last swatch.
        for (int i = 5; i < 12; ++i)
            QCOMPARE(g.at(i).colors, (QList<QColor>{plain.at(i - 5), plain.at(i - 5)}));
        // Every combo carries its own id: twelve distinct UUIDs.
        QSet<QUuid> ids;
        for (const GradientCombo &c : g)
            ids.insert(c.id);
        QCOMPARE(ids.size(), 12);
    }

    // The first swatch starts marked; tapping the twelfth marks only it and paints the preview black.
    void swatches() {
        KLFastSession *f = fast(now().addSecs(-17 * 3600), now().addSecs(-3600));
        QQuickItem *sheet = presentSharing(f);
        QVERIFY(sheet);
        const QList<QQuickItem *> swatches = findAll(QStringLiteral("swatch"));
        QCOMPARE(swatches.size(), 12);
        QCOMPARE(findAll(QStringLiteral("swatchMark")).size(), 1);
        QVERIFY(swatches.first()->property("selected").toBool());
        QQuickItem *preview = findAll(QStringLiteral("cardPreview")).value(0);
        QVERIFY(preview);
        // The preview is a square no wider than 300, the size of the rendered image.
        QVERIFY(preview->width() <= 300 && preview->width() == preview->height());
        // 17 h ago to 1 h ago is 16 hours.
        QCOMPARE(preview->property("durationText").toString(), QStringLiteral("16:00:00"));
        // The last swatch may lie past the row's edge: chosen from the keyboard.
        swatches.last()->forceActiveFocus();
        // Space activates the swatch holding focus, the same as a tap.
        QTest::keyClick(m_window, Qt::Key_Space);
        QVERIFY(swatches.last()->property("selected").toBool());
        QCOMPARE(findAll(QStringLiteral("swatchMark")).size(), 1);
        // The last combo is the black plain fill, so the preview's first colour is black.
        QCOMPARE(preview->property("colors").toList().value(0).value<QColor>(), QColor(0, 0, 0));
        swatches.at(2)->forceActiveFocus(); // the row scrolls back to it
        click(swatches.at(2));
        QVERIFY(swatches.at(2)->property("selected").toBool());
        // Swatch index 2 is the pink-to-purple combo, so its first colour is pink.
        QCOMPARE(preview->property("colors").toList().value(0).value<QColor>(), Palette::pink());
    }

    // The whole sheet from the keyboard: Tab reaches every swatch (the row scrolls to the one in focus)
    // and Share, Return picks and shares, Escape closes.
    void keyboard() {
        KLFastSession *f = fast(now().addSecs(-17 * 3600), now().addSecs(-3600));
        QQuickItem *sheet = presentSharing(f);
        QVERIFY(sheet);
        const QList<QQuickItem *> swatches = findAll(QStringLiteral("swatch"));
        QCOMPARE(swatches.size(), 12);
        QQuickItem *share = findAll(QStringLiteral("shareControl")).value(0);
        QVERIFY(share);
        swatches.first()->forceActiveFocus(Qt::TabFocusReason);
        // Three parents up from a swatch is the row's Flickable; this depends on the nesting of
        // the swatch row in QML.
        auto *row = qobject_cast<QQuickItem *>(swatches.first()->parentItem()->parentItem()->parentItem());
        QVERIFY(row && row->inherits("QQuickFlickable"));
        for (int i = 1; i < swatches.size(); ++i) {
            QTest::keyClick(m_window, Qt::Key_Tab);
            QVERIFY2(swatches.at(i)->hasActiveFocus(), qPrintable(QString::number(i)));
            // A 35 by 35 square at the swatch's origin, mapped into the row, must lie inside the
            // row's width: the row has scrolled the focused swatch fully into view.
            const QRectF inRow = swatches.at(i)->mapRectToItem(row, QRectF(0, 0, 35, 35));
            QVERIFY2(inRow.left() >= 0 && inRow.right() <= row->width(), qPrintable(QString::number(i)));
        }
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(swatches.last()->property("selected").toBool());
        QCOMPARE(findAll(QStringLiteral("swatchMark")).size(), 1);
        // From the last swatch, Tab moves on to the share control.
        QTest::keyClick(m_window, Qt::Key_Tab);
        QVERIFY(share->hasActiveFocus());
        QTest::keyClick(m_window, Qt::Key_Return);
        QCOMPARE(Analytics::sentSignals(), QStringList{"sharedGraphicTemplate"});
        // Space triggers the share control too, so two shares are queued before the sheet closes.
        QTest::keyClick(m_window, Qt::Key_Space);
        QCOMPARE(Analytics::sentSignals(), (QStringList{"sharedGraphicTemplate", "sharedGraphicTemplate"}));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_COMPARE(Presenter::shared()->count(), 0);
        // Two seconds reach the render delay; drain then runs both renders, and the first image's
        // corner at (4, 4), outside the white frame, is black from the chosen swatch.
        MainQueue::advance(2.0);
        MainQueue::drain();
        QCOMPARE(m_shared.size(), 2);
        QCOMPARE(m_shared.first().value(0).value<QImage>().pixelColor(4, 4), QColor(0, 0, 0));
    }

    // Share: the signal at once, the image 2.0 seconds later, even after the sheet has closed; two
    // taps give two signals and two images.
    void shareOutlivesTheSheet() {
        KLFastSession *f = fast(now().addSecs(-17 * 3600), now().addSecs(-3600));
        QQuickItem *sheet = presentSharing(f);
        QVERIFY(sheet);
        QQuickItem *share = findAll(QStringLiteral("shareButton")).value(0);
        QVERIFY(share);
        click(share);
        // The analytics signal is sent at the tap itself, before any render.
        QCOMPARE(Analytics::sentSignals(), QStringList{"sharedGraphicTemplate"});
        click(share);
        QCOMPARE(Analytics::sentSignals(), (QStringList{"sharedGraphicTemplate", "sharedGraphicTemplate"}));
        Presenter::shared()->dismissAll();
        QTest::qWait(400);
        QCOMPARE(Presenter::shared()->count(), 0);
        // 1.9 seconds is short of the render delay, so nothing has been shared yet.
        MainQueue::advance(1.9);
        QVERIFY(m_shared.isEmpty());
        // The last 0.1 second reaches 2.0; both queued renders run even though no sheet is
        // presented any more.
        MainQueue::advance(0.1);
        MainQueue::drain();
        QCOMPARE(m_shared.size(), 2);
        const QImage image = m_shared.first().value(0).value<QImage>();
        QCOMPARE(image.size(), QSize(300, 300));
        // Drawn: the white frame 16 points in, the gradient inside and outside it.
        QCOMPARE(QColor(image.pixel(17, 150)), QColor(Qt::white));
        // Pixel (4, 4) lies outside the frame, so it shows the gradient.
        QVERIFY(QColor(image.pixel(4, 4)) != QColor(Qt::white));
    }

    // Without a stand-in the image reaches the real share sheet, whose Save Image writes the PNG.
    void savedThroughTheShareSheet() {
        // With no share presenter installed, rendered images go to the share sheet itself.
        ShareCardRendering::setSharePresenter({});
        KLFastSession *f = fast(now().addSecs(-36 * 3600), now().addSecs(-60));
        ShareCard card;
        // The colours come from the first combo's map form under "colors", as the sheet would pass
        // them.
        card.shareCard(f, GradientCombo::defaultGradients().first().toMap().value("colors").toList());
        // The signal is sent on the call, before any engine is present.
        QCOMPARE(Analytics::sentSignals(), QStringList{"sharedGraphicTemplate"});
        // ShareCard made in C++ has no engine of its own: it takes the record's, or none.
        QQmlEngine::setContextForObject(&card, m_engine->rootContext());
        card.shareCard(f, GradientCombo::defaultGradients().first().toMap().value("colors").toList());
        MainQueue::advance(2.0);
        MainQueue::drain();
        QTest::qWait(450);
        // The controller on top of the stack holds one image, checked after both calls.
        QQuickItem *view = Presenter::shared()->itemFor(Presenter::shared()->topId());
        QVERIFY(view);
        auto *controller = view->property("activeController").value<ActivityViewController *>();
        QVERIFY(controller);
        QCOMPARE(controller->images().size(), 1);
        const QString path = m_home.path() + QStringLiteral("/card.png");
        // saveImage writes the PNG into the temporary home; it loads back at the card's 300 by
        // 300.
        QVERIFY(controller->saveImage(QUrl::fromLocalFile(path)));
        QImage saved(path);
        QCOMPARE(saved.size(), QSize(300, 300));
        // Draining runs the deferred completion: one success haptic, since hapticFeedback is
        // registered as true, and one review request.
        MainQueue::drain();
        QCOMPARE(Haptics::shared().recorded(), QList<Haptics::Kind>{Haptics::SuccessNotification});
        QCOMPARE(StoreReview::shared().requestCount(), 1);
    }
};

// Generates main() for the test object; the moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_MAIN(TestShareCard)
#include "tst_sharecard.moc"
