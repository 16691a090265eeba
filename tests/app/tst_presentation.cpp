/*
 * Tests the app's presentation layer against one QML window, created once in initTestCase and
 * shared by every slot: scene activation, finding the top view controller, the presenter's stack
 * of sheets and alerts, alert button layout, the review prompt and item snapshots. Setup runs in a
 * fixed order. It points user defaults at a fresh home and fixes the clock, then builds kWindow,
 * waits for it to be exposed and hands it to Application::shared().trackWindow, after which the
 * presenter is expected to report that window and its base item. init and cleanup wrap each test,
 * so every test starts active on tab 0 with review recording on and ends with nothing presented.
 * Sheet content is written as small QML files into a temporary directory when a test needs it.
 */
#include "Application.h"
#include "Bundle.h"
#include "Clock.h"
#include "MainQueue.h"
#include "Presentation.h"
#include "Presenter.h"
#include "StoreReview.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {
// A window shaped like the app's: a tab container (two tabs, the second a navigation view without a
// page) under the presentation layer.
const char *kWindow = R"(
import QtQuick
import QtQuick.Window
import Kelvandor.App
Window {
    width: 390; height: 844; visible: true
    property alias base: base
    Item {
        id: base
        objectName: "base"
        anchors.fill: parent
        property int selection: 0
        Item {
            objectName: "tabContent"
            anchors.fill: parent
            NavigationView {
                objectName: "nav0"
                anchors.fill: parent
                initialItem: Component { NavigationPage { objectName: "page0"; title: "Tab" } }
            }
            NavigationView { objectName: "nav1"; anchors.fill: parent }
        }
        Rectangle {
            id: swatch
            objectName: "swatch"
            x: 10; y: 30; width: 40; height: 20; color: "#ff0000"
            Rectangle { x: 20; width: 20; height: 20; color: "#0000ff" }
        }
        // Drawn over part of the swatch: not part of its snapshot.
        Rectangle { x: 0; y: 30; width: 20; height: 20; color: "#00ff00" }
    }
    PresentationLayer { anchors.fill: parent; base: base }
}
)";

// Depth-first walk of the visual item tree (childItems, not QObject children) that appends every
// item whose objectName matches. A parent is therefore listed before its descendants, and siblings
// keep their child order.
void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> *out) {
    if (item->objectName() == name)
        out->append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, name, out);
}
// The walk starts at the window's contentItem, so items the presentation layer places anywhere in
// the scene are found. An empty list means no match, and callers that use first() assume at least
// one.
QList<QQuickItem *> findItems(QQuickWindow *window, const QString &name) {
    QList<QQuickItem *> found;
    collect(window->contentItem(), name, &found);
    return found;
}
QString nameOf(QObject *o) {
    return o ? o->objectName() : QStringLiteral("<none>");
}
} // namespace

// Every slot shares m_window and the singleton Presenter. Because cleanup dismisses everything,
// one test's presented entries do not carry into the next.
class TestPresentation : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Holds the QML files written by file(); calling it again with the same name overwrites the
    // same path.
    QTemporaryDir m_files;
    // Owned here and installed as the standard defaults in initTestCase; cleanupTestCase clears
    // the standard pointer before this object is destroyed.
    std::unique_ptr<UserDefaults> m_defaults;
    // Parented to the test object, so it is deleted along with it.
    QQmlEngine *m_engine = nullptr;
    // Deleted explicitly in cleanupTestCase, after the application stops tracking it.
    QQuickWindow *m_window = nullptr;
    // The Window's "base" alias. Its selection property picks the tab that topViewController looks
    // into.
    QQuickItem *m_base = nullptr;

    // Writes qml to name under m_files and returns the file URL. If the open fails, nothing is
    // written but the URL is still returned.
    QUrl file(const QString &name, const QByteArray &qml) {
        const QString path = m_files.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(qml);
        return QUrl::fromLocalFile(path);
    }
    // The implicitHeight of 200 is the height a bottom sheet is expected to rest at in
    // aTapBesideABottomSheetClosesIt.
    QUrl plain() { return file("Plain.qml", "import QtQuick\nItem { implicitHeight: 200 }\n"); }
    // A navigation view whose initial page is named sheetPage, which topViewController is expected
    // to report when this view is on top.
    QUrl navWithPage() {
        return file("NavWithPage.qml",
                    "import QtQuick\nimport Kelvandor.App\nNavigationView {\n"
                    "  initialItem: Component { NavigationPage { objectName: \"sheetPage\" } }\n}\n");
    }
    // A navigation view with no page, used to check that the search ends with nothing.
    QUrl navEmpty() {
        return file("NavEmpty.qml", "import QtQuick\nimport Kelvandor.App\nNavigationView {}\n");
    }

    // Maps to ApplicationActive or ApplicationSuspended. The test of scene phases expects
    // suspended to show up as Scene::Background.
    void setActive(bool active) {
        Application::shared().applicationStateDidChange(active ? Qt::ApplicationActive
                                                               : Qt::ApplicationSuspended);
    }
    // Runs the event loop for 400 ms so that open and close animations finish before geometry or
    // items are checked.
    void settle() { QTest::qWait(400); }

private slots:
    void initTestCase() {
        TestSupport::useFreshHome(m_home);
        m_defaults = std::make_unique<UserDefaults>();
        UserDefaults::setStandard(m_defaults.get());
        // Fixed, so any time read through Clock is the same on every run.
        Clock::setFixed(QDateTime(QDate(2024, 3, 10), QTime(9, 0)));
        m_engine = new QQmlEngine(this);
        // Adds qrc:/ to the import path so the Kelvandor.App import in kWindow resolves from
        // resources.
        m_engine->addImportPath("qrc:/");
        QQmlComponent component(m_engine);
        component.setData(kWindow, QUrl("qrc:/presentation-test-window.qml"));
        m_window = qobject_cast<QQuickWindow *>(component.create());
        QVERIFY2(m_window, qPrintable(component.errorString()));
        // Reads the base alias back as a QQuickItem pointer through QVariant.
        m_base = m_window->property("base").value<QQuickItem *>();
        QVERIFY(m_base);
        // Waits for exposure before tracking, so the window has real geometry when the presenter
        // attaches to it.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        Application::shared().trackWindow(m_window);
        // After trackWindow, the presenter is expected to take this window and its base item as
        // its own.
        QCOMPARE(Presenter::shared()->window(), m_window);
        QCOMPARE(Presenter::shared()->base(), m_base);
    }
    // Each test starts with the app active, the first tab selected and review requests recorded.
    void init() {
        setActive(true);
        m_base->setProperty("selection", 0);
        StoreReview::shared().setRecording(true);
    }
    // dismissAll runs before settle, so the closing animations play out inside the wait. Passing
    // {} removes any URL opener a test installed.
    void cleanup() {
        Presenter::shared()->dismissAll();
        StoreReview::shared().setRecording(false);
        Application::shared().setUrlOpener({});
        settle();
    }
    // Stops tracking before deleting the window. The standard defaults are cleared before
    // m_defaults is destroyed along with the test object.
    void cleanupTestCase() {
        Application::shared().trackWindow(nullptr);
        delete m_window;
        UserDefaults::setStandard(nullptr);
    }

    // States are ints cast to Scene::ActivationState. expected is the index of the first
    // ForegroundActive scene.
    void firstForegroundActiveScene_data() {
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<int>("expected"); // index into the list, -1 for none
        using S = Scene;
        QTest::newRow("empty") << QList<int>{} << -1;
        QTest::newRow("only active") << QList<int>{S::ForegroundActive} << 0;
        QTest::newRow("background") << QList<int>{S::Background} << -1;
        QTest::newRow("none active") << QList<int>{S::Unattached, S::ForegroundInactive, S::Background} << -1;
        // With Background, ForegroundActive, ForegroundActive the result is index 1: the first
        // match wins, not the last.
        QTest::newRow("first of two active")
            << QList<int>{S::Background, S::ForegroundActive, S::ForegroundActive} << 1;
        QTest::newRow("last") << QList<int>{S::ForegroundInactive, S::ForegroundActive} << 1;
    }
    // Bare QWindows exist only to give each scene a distinct pointer, and qDeleteAll frees them at
    // the end.
    void firstForegroundActiveScene() {
        QFETCH(QList<int>, states);
        QFETCH(int, expected);
        QList<QWindow *> windows;
        QList<Scene> scenes;
        for (int s : states) {
            windows.append(new QWindow);
            scenes.append(Scene{windows.last(), Scene::ActivationState(s)});
        }
        // The leading :: calls the free function rather than this slot of the same name.
        const std::optional<Scene> found = ::firstForegroundActiveScene(scenes);
        QCOMPARE(found.has_value(), expected >= 0);
        if (found)
            QCOMPARE(found->window.data(), windows.at(expected));
        qDeleteAll(windows);
    }

    // While the tracked window is active there is one scene; it is the active window scene, and
    // its root controller is base. Suspended maps to Background and Inactive to
    // ForegroundInactive. Neither counts as active, so both give null.
    void activeSceneFollowsTheScenePhase() {
        QCOMPARE(connectedScenes().size(), 1);
        QCOMPARE(activeWindowScene(), m_window);
        QCOMPARE(rootViewController(), m_base);
        setActive(false);
        QCOMPARE(connectedScenes().constFirst().activationState, Scene::Background);
        QCOMPARE(activeWindowScene(), nullptr);
        QCOMPARE(rootViewController(), nullptr);
        QCOMPARE(::topViewController(rootViewController()), nullptr);
        Application::shared().applicationStateDidChange(Qt::ApplicationInactive);
        QCOMPARE(connectedScenes().constFirst().activationState, Scene::ForegroundInactive);
        QCOMPARE(activeWindowScene(), nullptr);
        // A scene that is not a window scene is never taken.
        const Scene notAWindow{nullptr, Scene::ForegroundActive};
        // A scene whose window is null does not count as a window scene.
        QVERIFY(!notAWindow.windowScene());
    }

    // selection picks the tab. "plain:X" presents Plain.qml named X, "navWithPage" presents that
    // file, and any other kind presents NavEmpty.qml.
    void topViewController_data() {
        QTest::addColumn<int>("selection");
        QTest::addColumn<QStringList>("presented"); // content kinds, bottom to top
        QTest::addColumn<QString>("expected");
        QTest::newRow("the tab's visible page") << 0 << QStringList{} << "page0";
        QTest::newRow("a sheet over the page") << 0 << QStringList{"plain:A"} << "A";
        QTest::newRow("a sheet over a sheet") << 0 << QStringList{"plain:A", "plain:B"} << "B";
        QTest::newRow("a navigation sheet gives its page")
            << 0 << QStringList{"plain:A", "navWithPage"} << "sheetPage";
        QTest::newRow("a navigation sheet without a page") << 0 << QStringList{"navEmpty"} << "<none>";
        // An empty navigation view presented under B still makes the expected result null.
        QTest::newRow("nothing under it counts either")
            << 0 << QStringList{"navEmpty", "plain:B"} << "<none>";
        // Tab 1 is nav1, which has no page, so the result is null, even with A presented over it.
        QTest::newRow("a tab without a visible page") << 1 << QStringList{} << "<none>";
        QTest::newRow("...even when something is presented") << 1 << QStringList{"plain:A"} << "<none>";
        // With selection -1 the root itself is expected; with a sheet presented, the sheet is
        // expected.
        QTest::newRow("no selection: the root itself") << -1 << QStringList{} << "base";
        QTest::newRow("no selection: found through the presented step")
            << -1 << QStringList{"plain:A"} << "A";
        // Selection 5 names no tab, and the expected result is the presented A, just as with -1.
        QTest::newRow("selection out of range") << 5 << QStringList{"plain:A"} << "A";
    }
    // Presents each kind bottom to top and checks that each gets an item before comparing the top
    // view controller's name.
    void topViewController() {
        QFETCH(int, selection);
        QFETCH(QStringList, presented);
        QFETCH(QString, expected);
        m_base->setProperty("selection", selection);
        for (const QString &kind : presented) {
            int id = 0;
            // mid(6) drops the six characters of "plain:", so "plain:A" is presented named A.
            if (kind.startsWith("plain:"))
                id = Presenter::shared()->present(plain(), {{"objectName", kind.mid(6)}});
            else if (kind == "navWithPage")
                id = Presenter::shared()->present(navWithPage());
            else
                id = Presenter::shared()->present(navEmpty());
            QVERIFY(Presenter::shared()->itemFor(id));
        }
        QCOMPARE(nameOf(::topViewController(rootViewController())), expected);
        QCOMPARE(::topViewController(nullptr), nullptr);
    }

    // Stacks a, b and c. Dismissing b also closes c above it, and dismissed is emitted top first
    // (c, then b), leaving a. Repeating the dismiss or using an unknown id returns false.
    // entryIdOf gives 0 for an item that belongs to no entry. dismissContaining finds A's entry
    // from its item, and dismissTop on an empty stack returns false.
    void dismissTakesEverythingAbove() {
        Presenter *p = Presenter::shared();
        const int a = p->present(plain(), {{"objectName", "A"}});
        const int b = p->present(plain(), {{"objectName", "B"}}, Presenter::BottomSheet);
        const int c = p->present(plain(), {{"objectName", "C"}});
        QCOMPARE(p->ids(), (QList<int>{a, b, c}));
        QQuickItem *itemA = p->itemFor(a);
        QCOMPARE(p->entryIdOf(itemA), a);
        QCOMPARE(p->entryIdOf(m_base), 0);
        QSignalSpy spy(p, &Presenter::dismissed);
        QVERIFY(p->dismiss(b));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toInt(), c); // top first
        QCOMPARE(spy.at(1).at(0).toInt(), b);
        QCOMPARE(p->topId(), a);
        QVERIFY(!p->dismiss(b));
        QVERIFY(!p->dismiss(9999));
        QVERIFY(!p->dismissContaining(m_base));
        QVERIFY(p->dismissContaining(itemA));
        QCOMPARE(p->count(), 0);
        QVERIFY(!p->dismissTop());
    }

    // order lists action indices in display order. bold is an index into actions, with -1 meaning
    // none. sideBySide says whether the buttons share a row.
    void alertLayout_data() {
        using P = Presenter;
        QTest::addColumn<QList<P::AlertAction>>("actions");
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<int>("bold");
        QTest::addColumn<bool>("sideBySide");
        QTest::newRow("one") << QList<P::AlertAction>{{"Close", P::DefaultAction, false, {}}} << QList<int>{0}
                             << -1 << false;
        // Two short titles sit side by side with cancel first, giving order {1, 0}, and cancel at
        // index 1 is bold.
        QTest::newRow("cancel leads side by side, bold")
            << QList<P::AlertAction>{{"Rate", P::DefaultAction, false, {}},
                                     {"Not Now", P::CancelAction, false, {}}}
            << QList<int>{1, 0} << 1 << true;
        // Cancel is already first, so the order stays {0, 1}. The preferred Rate at index 1 is
        // bold instead of cancel.
        QTest::newRow("preferred is bold") << QList<P::AlertAction>{{"Not Now", P::CancelAction, false, {}},
                                                                    {"Rate", P::DefaultAction, true, {}}}
                                           << QList<int>{0, 1} << 1 << true;
        // Long titles stack with cancel moved last, giving {1, 0}. Cancel at index 0 stays bold.
        QTest::newRow("long titles stack, cancel last")
            << QList<P::AlertAction>{{"Keep everything as it is", P::CancelAction, false, {}},
                                     {"Delete every record now", P::DestructiveAction, false, {}}}
            << QList<int>{1, 0} << 0 << false;
        // Three actions stack; cancel at index 0 goes last, giving {1, 2, 0}.
        QTest::newRow("three stack") << QList<P::AlertAction>{{"Cancel", P::CancelAction, false, {}},
                                                              {"A", P::DefaultAction, false, {}},
                                                              {"B", P::DefaultAction, false, {}}}
                                     << QList<int>{1, 2, 0} << 0 << false;
    }
    void alertLayout() {
        QFETCH(QList<Presenter::AlertAction>, actions);
        QFETCH(QList<int>, order);
        QFETCH(int, bold);
        QFETCH(bool, sideBySide);
        // alertLayout is static and needs no window.
        const Presenter::AlertLayout layout = Presenter::alertLayout(actions);
        QCOMPARE(layout.order, order);
        QCOMPARE(layout.boldIndex, bold);
        QCOMPARE(layout.sideBySide, sideBySide);
    }

    // The alert on screen: its texts and buttons, a tap runs the action after the alert is gone.
    void alertButtonsRunTheirAction() {
        // Counts runs of Retry's handler. The handler checks that the count is 0, so it must run
        // only after the alert is removed.
        int ran = 0;
        const int id = Presenter::shared()->presentAlert(
            "Error", "The disk is full.",
            QList<Presenter::AlertAction>{{"Close", Presenter::CancelAction, false, {}},
                                          {"Retry", Presenter::DefaultAction, false, [&] {
                                               QCOMPARE(Presenter::shared()->count(), 0);
                                               ++ran;
                                           }}});
        settle();
        const QList<QQuickItem *> titles = findItems(m_window, "alertTitle");
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles.first()->property("text").toString(), QString("Error"));
        QCOMPARE(findItems(m_window, "alertMessage").first()->property("text").toString(),
                 QString("The disk is full."));
        const QList<QQuickItem *> buttons = findItems(m_window, "alertAction");
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons.at(0)->property("title").toString(), QString("Close")); // cancel on the left
        QQuickItem *retry = buttons.at(1);
        QCOMPARE(retry->property("title").toString(), QString("Retry"));
        // Retry lies to the right of Close: the two buttons share a row, with cancel first.
        QVERIFY(retry->x() > buttons.at(0)->x());
        // A tap beside an alert does nothing.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(195, 40));
        QCOMPARE(Presenter::shared()->topId(), id);
        // Clicks the centre of Retry, mapped to scene coordinates.
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2)).toPoint());
        QCOMPARE(ran, 1);
        QCOMPARE(Presenter::shared()->count(), 0);
    }

    // The review prompt's Rate where no browser can open the link: an alert with the link to copy,
    // which Tab reaches and the keys select.
    void aLinkThatCannotOpenIsShownToCopy() {
        // An opener that returns false stands for a link that cannot be opened.
        Application::shared().setUrlOpener([](const QUrl &) { return false; });
        StoreReview::requestReview(m_window);
        QCOMPARE(Presenter::shared()->count(), 1);
        // Declares the "Could not open" warning as expected; Qt Test reports a failure if it never
        // appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not open"));
        // Index 1 is Rate, following the prompt's action order checked in reviewPrompt.
        Presenter::shared()->triggerAlertAction(Presenter::shared()->topId(), 1); // Rate
        // Polls until exactly one entry is left, which should be the replacement alert.
        QTRY_COMPARE(Presenter::shared()->count(), 1);
        QCOMPARE(Presenter::shared()->top()->title, QString("Could Not Open Link"));
        settle();
        // The review prompt's box goes once its closing animation is over.
        QTRY_COMPARE(findItems(m_window, "alertSelectableText").size(), 1);
        const QList<QQuickItem *> texts = findItems(m_window, "alertSelectableText");
        QQuickItem *link = texts.first();
        QVERIFY(link->isVisible());
        QCOMPARE(QUrl(link->property("text").toString()), QUrl(Bundle::reviewURL()));
        QVERIFY(link->property("readOnly").toBool());
        QVERIFY(link->height() > 10);
        // Inside the alert's box, under the message.
        QQuickItem *message = findItems(m_window, "alertMessage").first();
        // The link's top must be at or below the message's bottom, in scene coordinates.
        QVERIFY(link->mapToScene(QPointF(0, 0)).y() >= message->mapToScene(QPointF(0, message->height())).y());
        // Tab moves focus to the link, Ctrl+A selects its whole text and Escape closes the alert.
        QTest::keyClick(m_window, Qt::Key_Tab);
        QVERIFY(link->hasActiveFocus());
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(QUrl(link->property("selectedText").toString()), QUrl(Bundle::reviewURL()));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_COMPARE(Presenter::shared()->count(), 0);
    }

    // A tap at y 5, in the strip above a full Sheet, leaves the sheet open. The BottomSheet rests
    // at its content height of 200, so its top is at 844 - 200 = 644. A tap at 700 lands on it and
    // keeps it open; a tap at 300 dismisses only it.
    void aTapBesideABottomSheetClosesIt() {
        Presenter *p = Presenter::shared();
        const int sheet = p->present(plain(), {{"objectName", "full"}}, Presenter::Sheet);
        settle();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(195, 5)); // the strip above a full sheet
        QCOMPARE(p->topId(), sheet);
        const int bottom = p->present(plain(), {{"objectName", "bottom"}}, Presenter::BottomSheet);
        settle();
        QQuickItem *content = p->itemFor(bottom);
        QCOMPARE(content->height(), 200.0); // rests at its content's height
        QCOMPARE(content->mapToScene(QPointF(0, 0)).y(), 844.0 - 200.0);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(195, 700)); // on the sheet
        QCOMPARE(p->topId(), bottom);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(195, 300)); // beside it
        QCOMPARE(p->ids(), QList<int>{sheet});
    }

    // requestReview(nullptr) neither counts a request nor presents anything. Two requests with a
    // window both count but show only one prompt. Not Now (0) opens nothing, while Rate (1) passes
    // reviewURL to the opener. Both close the prompt.
    void reviewPrompt() {
        QVERIFY(Bundle::reviewURL().startsWith("https://"));
        QList<QUrl> opened;
        Application::shared().setUrlOpener([&](const QUrl &u) {
            opened.append(u);
            return true;
        });
        StoreReview::requestReview(nullptr);
        QCOMPARE(StoreReview::shared().requestCount(), 0);
        QCOMPARE(Presenter::shared()->count(), 0);

        StoreReview::requestReview(m_window);
        StoreReview::requestReview(m_window); // one prompt at a time
        QCOMPARE(StoreReview::shared().requestCount(), 2);
        QCOMPARE(Presenter::shared()->count(), 1);
        const Presenter::Entry *prompt = Presenter::shared()->top();
        QCOMPARE(prompt->style, Presenter::Alert);
        QCOMPARE(prompt->title, QString("Enjoying Kelvandor?"));
        QCOMPARE(prompt->actions.size(), 2);
        QCOMPARE(prompt->actions.at(0).title, QString("Not Now"));
        QCOMPARE(prompt->actions.at(1).title, QString("Rate"));
        Presenter::shared()->triggerAlertAction(prompt->id, 0);
        QVERIFY(opened.isEmpty());
        QCOMPARE(Presenter::shared()->count(), 0);

        StoreReview::requestReview(m_window);
        Presenter::shared()->triggerAlertAction(Presenter::shared()->topId(), 1);
        QCOMPARE(opened, QList<QUrl>{QUrl(Bundle::reviewURL())});
        QCOMPARE(Presenter::shared()->count(), 0);
    }

    void snapshotInWindow_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("its own size") << QSize(40, 20);
        QTest::newRow("scaled up") << QSize(80, 40);
        QTest::newRow("scaled down") << QSize(20, 10);
    }
    void snapshotInWindow() {
        QFETCH(QSize, size);
        auto *swatch = findItems(m_window, "swatch").value(0);
        QVERIFY(swatch);
        const QImage image = snapshotImage(swatch, size);
        // The image is in device pixels: at a ratio of 2, a requested 40x20 gives 80x40.
        QCOMPARE(image.size(), size * m_window->effectiveDevicePixelRatio());
        const int w = image.width(), h = image.height();
        // The green square over the swatch's left half is not the swatch's.
        QCOMPARE(QColor(image.pixel(w / 8, h / 2)), QColor("#ff0000"));
        QCOMPARE(QColor(image.pixel(w * 7 / 8, h / 2)), QColor("#0000ff"));
    }

    // Snapshots an item that has no window. It is expected to come back with no window, no parent
    // and position (0, 0), as it was.
    void snapshotOutsideAnyWindow() {
        QQmlComponent component(m_engine);
        component.setData(
            "import QtQuick\nItem { width: 300; height: 300\n"
            "  Rectangle { anchors.fill: parent; color: '#336699' }\n"
            "  Rectangle { objectName: 'corner'; x: 200; y: 100; width: 50; height: 50; color: '#ffcc00'\n"
            "    Rectangle { y: 25; width: 50; height: 25; color: '#000000' } } }\n",
            QUrl("qrc:/offscreen-card.qml"));
        std::unique_ptr<QQuickItem> card(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(card, qPrintable(component.errorString()));
        QVERIFY(!card->window());
        const QImage image = snapshotImage(card.get(), QSize(300, 300));
        QCOMPARE(image.size(), QSize(300, 300));
        QCOMPARE(QColor(image.pixel(10, 10)), QColor("#336699"));
        // (225, 110) lies in the corner's upper half (y 100 to 125), which is yellow; (225, 140)
        // lies in its black lower half.
        QCOMPARE(QColor(image.pixel(225, 110)), QColor("#ffcc00"));
        QCOMPARE(QColor(image.pixel(225, 140)), QColor("#000000"));
        // Put back as it was.
        QVERIFY(!card->window());
        QVERIFY(!card->parentItem());
        QCOMPARE(card->position(), QPointF(0, 0));

        // A child of an item outside any window: only the child's bounds.
        QQuickItem *corner = nullptr;
        for (QQuickItem *child : card->childItems())
            if (child->objectName() == "corner")
                corner = child;
        QVERIFY(corner);
        // Only the corner's 50x50 area is taken: its y 10 is yellow and its y 40 is in the black
        // child, which starts at 25. The corner keeps card as its parent afterwards.
        const QImage part = snapshotImage(corner, QSize(50, 50));
        QCOMPARE(part.size(), QSize(50, 50));
        QCOMPARE(QColor(part.pixel(25, 10)), QColor("#ffcc00"));
        QCOMPARE(QColor(part.pixel(25, 40)), QColor("#000000"));
        QCOMPARE(corner->parentItem(), card.get());
    }

    void snapshotOfNothing() {
        // A null item, an invalid size and a zero width each give a null image.
        QVERIFY(snapshotImage(nullptr, QSize(10, 10)).isNull());
        QVERIFY(snapshotImage(m_base, QSize()).isNull());
        QVERIFY(snapshotImage(m_base, QSize(0, 10)).isNull());
    }
};

// QTEST_MAIN sets up a GUI application, which the QML window needs.
QTEST_MAIN(TestPresentation)
#include "tst_presentation.moc"
