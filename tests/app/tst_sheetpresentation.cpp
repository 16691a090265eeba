/*
 * Tests SheetPresentation, which turns a boolean property (the flag) on a target object into a
 * sheet in the shared Presenter and writes false back when that sheet disappears. One 390×844
 * window, built from inline QML, holds three elements over a common base and a PresentationLayer.
 * It is shared by every test; the content files are written into a temporary folder. `cleanup`
 * dismisses everything between tests and reactivates the application. The bottom-sheet tests drive
 * real mouse drags and wheel events and read the sheet's geometry through the item that holds its
 * SheetDragArea.
 */
#include "Application.h"
#include "Clock.h"
#include "Presenter.h"
#include "SheetDragArea.h"
#include "SheetPresentation.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

namespace {
// A root view holding the flags (as a view model would) and the flag-driven sheets.
const char *kWindow = R"(
import QtQuick
import QtQuick.Window
import Kelvandor.App
Window {
    id: window
    width: 390; height: 844; visible: true
    property alias base: base
    property alias first: first
    property alias second: second
    property alias bottom: bottom
    property bool firstShown: false
    property bool secondShown: false
    property bool bottomShown: false
    property url sheetUrl
    property url bottomUrl
    property int dismissals: 0
    Item {
        id: base
        anchors.fill: parent
        SheetPresentation {
            id: first
            target: window; flag: "firstShown"
            source: window.sheetUrl
            properties: ({ label: "first" })
            onDismissed: window.dismissals += 1
        }
        SheetPresentation {
            id: second
            target: window; flag: "secondShown"
            source: window.sheetUrl
            properties: ({ label: "second" })
        }
        SheetPresentation {
            id: bottom
            target: window; flag: "bottomShown"
            style: Presenter.BottomSheet
            source: window.bottomUrl
        }
    }
    PresentationLayer { anchors.fill: parent; base: base }
}
)";

// A titled page whose list is long enough to scroll, with a wheel-like vertical scroller in it.
const char *kBottomContent = R"(
import QtQuick
import Kelvandor.App
NavigationView {
    id: root
    property QtObject presentation: null
    initialItem: Component {
        NavigationPage {
            title: "Sheet"
            titleDisplayMode: NavigationPage.Inline
            flickable: list
            Flickable {
                id: list
                objectName: "contentList"
                anchors.fill: parent
                contentHeight: column.height
                flickableDirection: Flickable.VerticalFlick
                Column {
                    id: column
                    width: list.width
                    Item { width: 1; height: 60 }
                    ListView {
                        objectName: "wheel"
                        width: 200; height: 150
                        clip: true
                        model: 30
                        delegate: Text { text: index; height: 30 }
                    }
                    Repeater {
                        model: 60
                        Rectangle { width: column.width; height: 44; color: index % 2 ? "#eee" : "#ddd" }
                    }
                }
            }
        }
    }
}
)";

// The presenter sets `presentation` to the element (checked in `flagPresentsAndDismisses`).
// `close()` is the path where the content dismisses itself. `counter` shows whether the same item
// survives being covered by another sheet.
const char *kSheetContent = R"(
import QtQuick
Item {
    id: root
    objectName: "sheetContent"
    property QtObject presentation: null
    property string label
    property int counter: 0
    function close() { presentation.isPresented = false }
}
)";
} // namespace

class TestSheetPresentation : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Holds the written QML files, so their URLs stay valid for as long as the test object lives.
    QTemporaryDir m_files;
    // Installed as the standard defaults in `initTestCase` and uninstalled in `cleanupTestCase`,
    // before this owner is destroyed.
    std::unique_ptr<UserDefaults> m_defaults;
    QQmlEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

    // Writes the QML into the temporary folder and returns it as a local file URL for use as a
    // sheet source.
    QUrl file(const QString &name, const QByteArray &qml) {
        const QString path = m_files.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(qml);
        return QUrl::fromLocalFile(path);
    }
    // Tests leave the state suspended to check presenting from a shown but inactive window;
    // `cleanup` sets it back to active.
    void setActive(bool active) {
        Application::shared().applicationStateDidChange(active ? Qt::ApplicationActive : Qt::ApplicationSuspended);
    }
    // Reads one of the window's alias properties (first, second, bottom) and casts it. The result
    // is null if that alias isn't a SheetPresentation.
    SheetPresentation *element(const char *name) {
        return qobject_cast<SheetPresentation *>(m_window->property(name).value<QObject *>());
    }
    bool flag(const char *name) { return m_window->property(name).toBool(); }
    // The element reacts at once: the tests compare the Presenter's count right after this call,
    // with no wait.
    void setFlag(const char *name, bool on) { m_window->setProperty(name, on); }
    // Null once dismissed, since `presentedId` is then 0.
    QQuickItem *contentOf(SheetPresentation *s) { return Presenter::shared()->itemFor(s->presentedId()); }
    // The sheet item of the top entry: the parent chain of the content up to the drag area's parent.
    SheetDragArea *dragAreaOf(QPointer<QQuickItem> content) {
        // Walks up from the content to the first SheetDragArea. It yields null when the QPointer
        // is cleared or no area is found.
        for (QQuickItem *i = content; i; i = i->parentItem())
            if (auto *area = qobject_cast<SheetDragArea *>(i))
                return area;
        return nullptr;
    }
    qreal sheetHeight(QPointer<QQuickItem> content) {
        SheetDragArea *area = dragAreaOf(content);
        // Returns -1 while no sheet exists, so the QTRY_ comparisons keep polling instead of
        // dereferencing null.
        return area ? area->parentItem()->height() : -1;
    }
    qreal sheetTop(QPointer<QQuickItem> content) {
        SheetDragArea *area = dragAreaOf(content);
        return area ? area->parentItem()->y() : -1;
    }
    template <class T> T *find(QQuickItem *root, const QString &name) {
        return root ? root->findChild<T *>(name) : nullptr;
    }
    // Moves linearly in `steps` moves 16 ms apart. From (195,430) to (195,100), each of the 10
    // moves goes 33 px up.
    void drag(QPoint from, QPoint to, int steps = 10) {
        QTest::mousePress(m_window, Qt::LeftButton, {}, from);
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(m_window, from + (to - from) * i / steps, 16);
        }
        // Resting before the release leaves no velocity, so the outcome depends on position alone.
        QTest::qWait(150); // rest before lifting: no fling
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, to);
    }

private slots:
    void initTestCase() {
        TestSupport::useFreshHome(m_home);
        m_defaults = std::make_unique<UserDefaults>();
        UserDefaults::setStandard(m_defaults.get());
        Clock::setFixed(QDateTime(QDate(2024, 3, 10), QTime(9, 0)));
        m_engine = new QQmlEngine(this);
        // Lets `import Kelvandor.App` in the inline QML resolve from resources.
        m_engine->addImportPath("qrc:/");
        // Set before the window is built: a flag true at set-up is not a change.
        QQmlComponent component(m_engine);
        component.setData(kWindow, QUrl("qrc:/sheet-test-window.qml"));
        // Properties set between `beginCreate` and `completeCreate` are initial values.
        // `firstShown` is therefore already true when the element completes, which the first test
        // relies on.
        QObject *object = component.beginCreate(m_engine->rootContext());
        QVERIFY2(object, qPrintable(component.errorString()));
        object->setProperty("sheetUrl", file("Sheet.qml", kSheetContent));
        object->setProperty("bottomUrl", file("Bottom.qml", kBottomContent));
        object->setProperty("firstShown", true);
        component.completeCreate();
        m_window = qobject_cast<QQuickWindow *>(object);
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // Presenting needs a tracked, shown window; `noWindowResetsTheFlag` hides it to see the
        // other case.
        Application::shared().trackWindow(m_window);
        setActive(true);
    }
    // Dismissing everything also writes every flag back to false. The 350 ms wait lets dismissal
    // animations end before the next test measures geometry.
    void cleanup() {
        Presenter::shared()->dismissAll();
        QTest::qWait(350);
        setActive(true);
    }
    // The window is untracked before it is deleted, and the standard defaults are cleared before
    // `m_defaults` is destroyed.
    void cleanupTestCase() {
        Application::shared().trackWindow(nullptr);
        delete m_window;
        UserDefaults::setStandard(nullptr);
    }

    // Relies on running first, in declaration order, while the set-up value of `firstShown` is
    // still true. Only a false-to-true change presents.
    void flagAlreadyTrueAtSetUpPresentsNothingUntilItChanges() {
        QVERIFY(flag("firstShown"));
        QCOMPARE(Presenter::shared()->count(), 0);
        setFlag("firstShown", false);
        QCOMPARE(Presenter::shared()->count(), 0);
        setFlag("firstShown", true);
        QCOMPARE(Presenter::shared()->count(), 1);
        setFlag("firstShown", false);
        QCOMPARE(Presenter::shared()->count(), 0);
    }

    void flagPresentsAndDismisses() {
        SheetPresentation *first = element("first");
        setFlag("firstShown", true);
        QCOMPARE(Presenter::shared()->count(), 1);
        // A sheet style is shown unless the element sets `style`.
        QCOMPARE(Presenter::shared()->top()->style, Presenter::Sheet);
        QQuickItem *content = contentOf(first);
        QVERIFY(content);
        QCOMPARE(content->property("label").toString(), QStringLiteral("first"));
        // The content's `presentation` is the element itself, which `close()` writes through.
        QCOMPARE(content->property("presentation").value<QObject *>(), first);
        QVERIFY(first->isPresented());
        setFlag("firstShown", false);
        QCOMPARE(Presenter::shared()->count(), 0);
        // A dismissed element returns to id 0.
        QCOMPARE(first->presentedId(), 0);
    }

    // A tap outside, a drag down or any other dismissal: the flag goes back to false, once.
    void anyDisappearanceWritesFalse_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("presenter dismissal") << "presenter";
        QTest::newRow("content closes itself") << "content";
        QTest::newRow("element written") << "element";
    }
    void anyDisappearanceWritesFalse() {
        QFETCH(QString, how);
        SheetPresentation *first = element("first");
        QSignalSpy dismissed(first, &SheetPresentation::dismissed);
        // Only `first` has an `onDismissed` handler, so this counter proves the QML signal fired
        // exactly once.
        const int before = m_window->property("dismissals").toInt();
        setFlag("firstShown", true);
        const int id = first->presentedId();
        QVERIFY(id > 0);
        if (how == "presenter")
            QVERIFY(Presenter::shared()->dismiss(id));
        else if (how == "content")
            QVERIFY(QMetaObject::invokeMethod(contentOf(first), "close"));
        else
            first->setIsPresented(false);
        // Each of the three paths ends the same way: flag false, entry gone, one signal.
        QVERIFY(!flag("firstShown"));
        QVERIFY(!Presenter::shared()->contains(id));
        QCOMPARE(dismissed.count(), 1);
        QCOMPARE(m_window->property("dismissals").toInt(), before + 1);
        // and it opens again
        setFlag("firstShown", true);
        QCOMPARE(Presenter::shared()->count(), 1);
    }

    // Nothing to present from: the flag does not stay stuck at true. A window that is shown but not
    // (yet) active still presents: the click that activates it arrives first.
    void noWindowResetsTheFlag() {
        // With the window hidden, nothing is presented and the flag falls back to false rather
        // than staying true.
        m_window->hide();
        setFlag("firstShown", true);
        QCOMPARE(Presenter::shared()->count(), 0);
        QVERIFY(!flag("firstShown"));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // Shown but inactive still presents.
        setActive(false);
        setFlag("firstShown", true);
        QCOMPARE(Presenter::shared()->count(), 1);
    }

    void sheetOverSheetReturnsWithItsState() {
        setFlag("firstShown", true);
        QQuickItem *under = contentOf(element("first"));
        under->setProperty("counter", 7);
        setFlag("secondShown", true);
        QCOMPARE(Presenter::shared()->count(), 2);
        QCOMPARE(Presenter::shared()->top()->id, element("second")->presentedId());
        QCOMPARE(contentOf(element("second"))->property("label").toString(), QStringLiteral("second"));
        setFlag("secondShown", false);
        QCOMPARE(Presenter::shared()->count(), 1);
        // The same item pointer comes back, so the lower sheet's content was kept, not rebuilt,
        // and `counter` is still 7.
        QCOMPARE(contentOf(element("first")), under);
        QCOMPARE(under->property("counter").toInt(), 7);
        QVERIFY(flag("firstShown"));
        // dismissing the lower sheet takes the upper one with it, and both flags go false
        setFlag("secondShown", true);
        // Closing the lower sheet while the upper one is shown removes both and writes false to
        // both flags.
        setFlag("firstShown", false);
        QCOMPARE(Presenter::shared()->count(), 0);
        QVERIFY(!flag("secondShown"));
    }

    void elementGoneTakesItsSheet() {
        auto *holder = new QObject;
        holder->setProperty("dummy", true);
        // Made from C++ without a target, so `componentComplete` is called by hand, as the QML
        // engine would.
        auto *s = new SheetPresentation;
        s->setSource(file("Sheet2.qml", kSheetContent));
        s->componentComplete();
        s->setIsPresented(true); // no target: its own flag
        QCOMPARE(Presenter::shared()->count(), 1);
        // Deleting the element removes its entry from the Presenter.
        delete s;
        QCOMPARE(Presenter::shared()->count(), 0);
        delete holder;
    }

    void bottomSheetRestsAtHalfWithGrabberAndExpands() {
        setFlag("bottomShown", true);
        QPointer<QQuickItem> content = contentOf(element("bottom"));
        QVERIFY(content);
        // 422 is half of the window's 844 px height.
        QTRY_COMPARE(sheetHeight(content), qreal(422));
        QTRY_COMPARE(sheetTop(content), qreal(422));
        QTRY_COMPARE(sheetTop(content), qreal(422));
        QQuickItem *grabber = nullptr;
        // Finds the grabber among the children of the sheet item by its object name.
        for (QQuickItem *i : dragAreaOf(content)->parentItem()->childItems())
            if (i->objectName() == "sheetGrabber")
                grabber = i;
        QVERIFY(grabber && grabber->isVisible());
        QCOMPARE(grabber->width(), qreal(36));

        // Dragging the top edge up makes it full height (all but the top gap).
        drag({195, 430}, {195, 100});
        // 844 minus the 10 px gap at the top gives 834, with the top at 10.
        QTRY_COMPARE(sheetHeight(content), qreal(834));
        // and down again to the half height
        QTRY_COMPARE(sheetTop(content), qreal(10));
        // From y 20, near the top of the full sheet, down to 400 settles back at half height
        // without dismissing.
        drag({195, 20}, {195, 400});
        QTRY_COMPARE(sheetHeight(content), qreal(422));
        QVERIFY(flag("bottomShown"));
    }

    // A drag up on the list rows at half height grows the sheet first and leaves `contentY`
    // unchanged.
    void upwardScrollAtHalfHeightFirstExpands() {
        setFlag("bottomShown", true);
        QPointer<QQuickItem> content = contentOf(element("bottom"));
        QTRY_COMPARE(sheetTop(content), qreal(422));
        auto *list = find<QQuickItem>(content, "contentList");
        QVERIFY(list);
        // Waits until the list exposes `contentY` before recording the start value.
        QTRY_VERIFY(list->property("contentY").isValid());
        const qreal startY = list->property("contentY").toReal();
        // a drag on the list's rows below the wheel
        drag({300, 700}, {300, 450});
        QTRY_COMPARE(sheetHeight(content), qreal(834));
        QCOMPARE(list->property("contentY").toReal(), startY);
        // at full height the same drag scrolls the list instead
        drag({300, 700}, {300, 450});
        // At full height the same 250 px drag now scrolls the list by more than 50 px.
        QTRY_VERIFY(list->property("contentY").toReal() > startY + 50);
        QCOMPARE(sheetHeight(content), qreal(834));
    }

    // A mouse wheel scrolling the content at the half height grows the sheet instead.
    void wheelAtHalfHeightFirstExpands() {
        setFlag("bottomShown", true);
        QPointer<QQuickItem> content = contentOf(element("bottom"));
        QTRY_COMPARE(sheetTop(content), qreal(422));
        auto *list = find<QQuickItem>(content, "contentList");
        QVERIFY(list);
        const qreal startY = list->property("contentY").toReal();
        // One notch (angle delta -120) at (300,700), sent straight to the window. The static
        // timestamp starts at 1000 and steps 500 per event (1500, 2000…), so successive events
        // don't share a time.
        auto wheel = [&] {
            const QPointF pos(300, 700);
            QWheelEvent event(pos, m_window->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            static ulong time = 1000;
            event.setTimestamp(time += 500);
            QGuiApplication::sendEvent(m_window, &event);
        };
        wheel();
        QTRY_COMPARE(sheetHeight(content), qreal(834));
        // After the wait the list is unmoved: the first notch went into growing the sheet.
        QTest::qWait(400);
        QCOMPARE(list->property("contentY").toReal(), startY);
        wheel();
        QTRY_VERIFY(list->property("contentY").toReal() > startY + 10);
        QCOMPARE(sheetHeight(content), qreal(834));
    }

    void nestedScrollerKeepsItsDrag() {
        setFlag("bottomShown", true);
        QPointer<QQuickItem> content = contentOf(element("bottom"));
        QTRY_COMPARE(sheetTop(content), qreal(422));
        auto *wheel = find<QQuickItem>(content, "wheel");
        QVERIFY(wheel);
        // A point 50,100 inside the wheel list, in scene coordinates; the drag goes 80 px up from
        // there.
        const QPointF inWheel = wheel->mapToScene(QPointF(50, 100));
        drag(inWheel.toPoint(), inWheel.toPoint() - QPoint(0, 80));
        QTest::qWait(350);
        // The inner ListView keeps the drag: the sheet stays at 422 and the wheel itself scrolled.
        QCOMPARE(sheetHeight(content), qreal(422));
        QVERIFY(wheel->property("contentY").toReal() > 20);
    }

    void dragDownClosesAndWritesFalse() {
        setFlag("bottomShown", true);
        QPointer<QQuickItem> content = contentOf(element("bottom"));
        QTRY_COMPARE(sheetTop(content), qreal(422));
        // A pull from 430 to 800 is far enough to dismiss, and the dismissal writes the flag
        // false.
        drag({195, 430}, {195, 800});
        QTRY_VERIFY(!flag("bottomShown"));
        QCOMPARE(Presenter::shared()->count(), 0);
    }

    // A sheet marked non-dismissible stays through a drag down and a tap outside, and Presenter
    // refuses the user's own dismissal of it; its flag still closes it.
    void nonDismissibleSheetStays_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("bottomSheet");
        QTest::newRow("drag down, full sheet") << "drag" << false;
        QTest::newRow("drag down, bottom sheet") << "drag" << true;
        QTest::newRow("tap outside, bottom sheet") << "tap" << true;
        QTest::newRow("interactive dismissal") << "presenter" << false;
    }
    void nonDismissibleSheetStays() {
        QFETCH(QString, how);
        QFETCH(bool, bottomSheet);
        const char *name = bottomSheet ? "bottom" : "first";
        const char *flagName = bottomSheet ? "bottomShown" : "firstShown";
        SheetPresentation *s = element(name);
        s->setProperty("interactiveDismissDisabled", true);
        // Resets the property even when a failed check returns early, so later tests get a
        // dismissible sheet.
        auto restore = qScopeGuard([s] { s->setProperty("interactiveDismissDisabled", false); });
        setFlag(flagName, true);
        const int id = s->presentedId();
        QVERIFY(id > 0);
        QVERIFY(!Presenter::shared()->isDismissible(id));
        QPointer<QQuickItem> content = contentOf(s);
        // The full sheet rests at 10 (the top gap) and the bottom sheet at 422.
        const qreal top = bottomSheet ? 422 : 10;
        QTRY_COMPARE(sheetTop(content), top);
        if (how == "drag")
            drag({195, int(top) + 8}, {195, 840});
        else if (how == "tap")
            QTest::mouseClick(m_window, Qt::LeftButton, {}, {195, 100});
        else
            QVERIFY(!Presenter::shared()->dismissInteractively(id));
        // Waits for any drag or dismissal animation before checking that the sheet stayed and
        // settled back.
        QTest::qWait(400);
        QVERIFY(flag(flagName));
        QVERIFY(Presenter::shared()->contains(id));
        QTRY_COMPARE(sheetTop(content), top);
        // The flag closes it even though the user can't.
        setFlag(flagName, false);
        QVERIFY(!Presenter::shared()->contains(id));
        // an ordinary sheet is the user's to close
        s->setProperty("interactiveDismissDisabled", false);
        setFlag(flagName, true);
        // With the property false again, the same interactive dismissal succeeds and writes the
        // flag false.
        QVERIFY(Presenter::shared()->dismissInteractively(s->presentedId()));
        QVERIFY(!flag(flagName));
    }

    void smallPullDownSpringsBack() {
        setFlag("bottomShown", true);
        QPointer<QQuickItem> content = contentOf(element("bottom"));
        QTRY_COMPARE(sheetTop(content), qreal(422));
        // A 70 px pull from 430 to 500 is too short to dismiss, so the sheet springs back to 422.
        drag({195, 430}, {195, 500});
        QTRY_COMPARE(sheetTop(content), qreal(422));
        QVERIFY(flag("bottomShown"));
    }
};

// Needs a GUI application for the real window and its input events, unlike the self-test's
// GUI-less main.
QTEST_MAIN(TestSheetPresentation)
#include "tst_sheetpresentation.moc"
