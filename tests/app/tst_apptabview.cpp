/*
 * Exercises the three-tab root view in a software-rendered window: tab order and symbols, the
 * selection at launch, taps and keyboard shortcuts that change it, scrolling a focused row into
 * sight, the focus ring on tint fills, and tint colours that follow the theme and the appearance.
 * Before each test, init installs a fresh profile and a shared ThemeManager and then creates a new
 * QML engine, and cleanup tears these down in the reverse order. Each test builds its root from
 * inline QML, mostly through makeRoot. It reads state only through object names and QML
 * properties.
 */
#include "Palette.h"
#include "TestSupport.h"
#include "ThemeManager.h"
#include "UserDefaults.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include "TabKeys.h"
#include <QtTest>

namespace {
// findChild searches the whole subtree recursively and returns null when no item has the name;
// callers that dereference the result at once rely on the name existing.
QQuickItem *find(QObject *root, const QString &name) {
    return root->findChild<QQuickItem *>(name);
}

// Texts keep 8 bits per channel; compare what is drawn.
bool sameColor(const QVariant &drawn, const QColor &expected) {
    // rgba() compares quantized 8-bit channels plus alpha, so colours that differ only in
    // floating-point precision or colour spec still compare equal.
    return drawn.value<QColor>().rgba() == expected.rgba();
}
} // namespace

// The three-tab root: tab order, the selection at launch, taps and the tint.
class TestAppTabView : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::FreshProfile> m_profile;
    std::unique_ptr<ThemeManager> m_theme;
    // Destroyed first in cleanup, so no QML object outlives the shared theme it may bind to.
    std::unique_ptr<QQmlEngine> m_engine;

    // Returns null, with the component's errors logged, when the QML fails to load or its root is
    // not a Window; every caller checks the result with QVERIFY. The tabView alias exposes the
    // AppTabView instance as a property of the window.
    std::unique_ptr<QQuickWindow> makeRoot() {
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\n"
                          "import Kelvandor.App\n"
                          "Window {\n"
                          "  width: 390; height: 844\n"
                          "  property alias tabView: tabView\n"
                          "  AppTabView { id: tabView; anchors.fill: parent }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/tst_apptabview/Root.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        if (!window)
            qWarning() << component.errorString();
        return window;
    }

private slots:
    // The software backend lets windows show and be grabbed without a GPU.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void init() {
        m_profile = std::make_unique<TestSupport::FreshProfile>();
        QVERIFY(m_profile->isValid());
        // Appearance is process-wide state that an earlier test may have left dark.
        Palette::setDark(false);
        m_theme = std::make_unique<ThemeManager>();
        // Installed before the engine exists, so anything the engine creates finds it.
        ThemeManager::setShared(m_theme.get());
        m_engine = std::make_unique<QQmlEngine>();
        // Lets the inline QML's module import resolve from the resource root.
        m_engine->addImportPath(QStringLiteral("qrc:/"));
    }
    void cleanup() {
        m_engine.reset();
        // The shared pointer is cleared before the ThemeManager it points to is destroyed.
        ThemeManager::setShared(nullptr);
        m_theme.reset();
        m_profile.reset();
    }

    void tabsInOrder() {
        auto window = makeRoot();
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QStringList titles = {"Timer", "Progress", "Settings"};
        const QStringList symbols = {"timer", "chart.xyaxis.line", "gearshape"};
        // Starting at -1 lets a first tab at x = 0 pass; each later tab must lie strictly to the
        // right, which proves left-to-right order.
        qreal previousX = -1;
        for (int i = 0; i < 3; ++i) {
            QQuickItem *tab = find(window.get(), QStringLiteral("tab%1").arg(i));
            QVERIFY(tab);
            QCOMPARE(find(tab, "tabTitle")->property("text").toString(), titles.at(i));
            QCOMPARE(find(tab, "tabIcon")->property("name").toString(), symbols.at(i));
            QVERIFY(find(tab, "tabIcon")->property("known").toBool());
            QVERIFY(tab->x() > previousX);
            previousX = tab->x();
        }
    }

    void timerFirstAndTapsSelect() {
        auto window = makeRoot();
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QObject *tabView = window->property("tabView").value<QObject *>();
        QQuickItem *content = find(window.get(), "tabContent");
        // At launch the view's selection and the content's currentIndex agree on the first tab.
        QCOMPARE(tabView->property("selection").toInt(), 0);
        QCOMPARE(content->property("currentIndex").toInt(), 0);

        const auto tap = [&](int i) {
            QQuickItem *tab = find(window.get(), QStringLiteral("tab%1").arg(i));
            // mouseClick on a window takes window coordinates, which for the root item equal scene
            // coordinates; the centre avoids edges shared with neighbouring tabs.
            const QPointF centre = tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2));
            QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        };
        tap(2);
        QCOMPARE(tabView->property("selection").toInt(), 2);
        QCOMPARE(content->property("currentIndex").toInt(), 2);
        tap(1);
        QCOMPARE(tabView->property("selection").toInt(), 1);

        // A new root starts at the timer again: the selection is never kept.
        auto again = makeRoot();
        // The second root is never shown; its selection is read straight after creation.
        QCOMPARE(again->property("tabView").value<QObject *>()->property("selection").toInt(), 0);
    }

    // Ctrl+Tab / Ctrl+PgDown the next tab, Ctrl+Shift+Tab / Ctrl+PgUp the one before, round; not
    // while something is presented over the tabs.
    void keysSwitchTabs() {
        auto window = makeRoot();
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The window must be active for key clicks to reach its focus item and shortcuts.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QObject *tabView = window->property("tabView").value<QObject *>();
        struct Press {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int selection;
        };
        // Each entry holds a key, its modifiers and the selection expected after it, starting from
        // tab 0. The trace runs 0→1→2, wraps to 0, goes back to 2, PgUp gives 1, PgDown gives 2,
        // and PgDown wraps to 0. Shift+Tab arrives as Key_Backtab, hence that key with both
        // modifiers.
        const QList<Press> presses{{Qt::Key_Tab, Qt::ControlModifier, 1},
                                   {Qt::Key_Tab, Qt::ControlModifier, 2},
                                   {Qt::Key_Tab, Qt::ControlModifier, 0}, // round
                                   {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2},
                                   {Qt::Key_PageUp, Qt::ControlModifier, 1},
                                   {Qt::Key_PageDown, Qt::ControlModifier, 2},
                                   {Qt::Key_PageDown, Qt::ControlModifier, 0}};
        for (const Press &p : presses) {
            QTest::keyClick(window.get(), p.key, p.modifiers);
            QCOMPARE(tabView->property("selection").toInt(), p.selection);
        }
        // A plain Tab moves the focus, not the tab.
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QCOMPARE(tabView->property("selection").toInt(), 0);
        // With a middle argument of 0 the result is 0, not a division fault. The next call expects
        // 0, which is what 1 − 4 = −3 gives when taken round 3, so a step larger than the count
        // still yields a non-negative index.
        QCOMPARE(TabKeys::stepped(0, 0, 1), 0);
        QCOMPARE(TabKeys::stepped(1, 3, -4), 0);
    }

    // A row that takes the focus is scrolled into sight with its ring: the Settings Privacy Policy row,
    // which starts out under the tab bar.
    void aFocusedRowIsScrolledIntoSight() {
        auto window = makeRoot();
        QVERIFY(window);
        window->resize(390, 640); // short enough that the Support rows start under the tab bar
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QObject *tabView = window->property("tabView").value<QObject *>();
        // The selection is set directly rather than tapped. QTRY_VERIFY then polls until the
        // Settings row exists and is visible.
        tabView->setProperty("selection", 2);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = find(window.get(), "privacyRow")) && row->isVisible());
        // Gives the view time to settle before the starting position is measured.
        QTest::qWait(200);
        // The tab bar sits at the bottom, so its top edge is the window height minus the bar's
        // height.
        const qreal tabBarTop = window->height() - tabView->property("tabBarHeight").toReal();
        const auto rowBox = [&] { return row->mapRectToScene(QRectF(0, 0, row->width(), row->height())); };
        // Guards the precondition: without it a passing result would prove nothing.
        QVERIFY2(rowBox().bottom() > tabBarTop, "the row is in sight already; the test shows nothing");
        // The row's control takes the focus, as Tab gives it.
        QQuickItem *control = nullptr;
        // Keeps the last visible child that accepts Tab focus; the test fails if the row has none.
        for (QQuickItem *child : row->childItems())
            if (child->activeFocusOnTab() && child->isVisible())
                control = child;
        QVERIFY(control);
        control->forceActiveFocus(Qt::TabFocusReason);
        // Polled, because the scroll into sight may animate.
        QTRY_VERIFY(rowBox().bottom() <= tabBarTop);
        QVERIFY(rowBox().top() >= 44); // below the navigation bar
        QQuickItem *halo = find(row, "focusRingHalo");
        QVERIFY(halo && halo->isVisible());
    }

    // The focus ring on a control that sits on a fill of the tint (the completion card's Share Fast):
    // lined with the background's colour, so it shows where a ring of the tint alone would not.
    void focusRingShowsOnTintFills() {
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\n"
                          "import Kelvandor.App\n"
                          "Window {\n"
                          "  width: 240; height: 120; color: 'white'\n"
                          "  property alias control: control\n"
                          "  Rectangle { anchors.fill: parent; color: ThemeManager.primaryColor\n"
                          "    Rectangle { x: 60; y: 40; width: 120; height: 40; radius: 20; color: Color.label\n"
                          "      Pressable { id: control; accessibleName: 'Share Fast' } } }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/tst_apptabview/Ring.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QColor tint = m_theme->primaryColor();
        // Counts the six pixels at x 54..59 on row 60, the vertical middle of the rectangle
        // spanning y 40..80. A pixel counts when its channels differ from the tint by more than
        // 120 in sum. For a tint of (0, 200, 80) against white that sum is 255 + 55 + 175 = 485.
        auto differsFromTint = [&](const QImage &image) {
            int count = 0;
            // The band just outside the control's left edge, at its middle.
            for (int x = 54; x < 60; ++x) {
                const QColor c = image.pixelColor(x, 60);
                if (qAbs(c.red() - tint.red()) + qAbs(c.green() - tint.green()) + qAbs(c.blue() - tint.blue()) > 120)
                    ++count;
            }
            return count;
        };
        // Unfocused, the band must be all tint: no ring is drawn.
        QCOMPARE(differsFromTint(window->grabWindow()), 0);
        QQuickItem *control = window->property("control").value<QQuickItem *>();
        control->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasActiveFocus());
        // Gives the ring a frame to render before the second grab.
        QTest::qWait(50);
        QVERIFY(differsFromTint(window->grabWindow()) >= 1);
    }

    // The window is never shown, because the colours are bindings that can be read without
    // rendering.
    void selectedTabFollowsTheTint() {
        auto window = makeRoot();
        QVERIFY(window);
        QQuickItem *timer = find(window.get(), "tab0");
        QQuickItem *progress = find(window.get(), "tab1");
        QVERIFY(sameColor(find(timer, "tabTitle")->property("color"), Palette::appGreen()));
        QVERIFY(sameColor(find(timer, "tabIcon")->property("color"), Palette::appGreen()));
        QVERIFY(sameColor(find(progress, "tabTitle")->property("color"), Palette::systemGray()));

        // The tint follows the theme at once.
        m_theme->setColor(ThemeColor(6));
        QVERIFY(sameColor(find(timer, "tabTitle")->property("color"), Palette::blue()));
        QVERIFY(sameColor(find(timer, "tabIcon")->property("color"), Palette::blue()));
        QVERIFY(sameColor(find(progress, "tabIcon")->property("color"), Palette::systemGray()));

        // Moving the selection swaps the colours: the newly selected tab takes the tint and the
        // old one turns grey.
        window->property("tabView").value<QObject *>()->setProperty("selection", 1);
        QVERIFY(sameColor(find(progress, "tabTitle")->property("color"), Palette::blue()));
        QVERIFY(sameColor(find(timer, "tabTitle")->property("color"), Palette::systemGray()));

        // The label colour is dynamic: in the dark appearance the tab turns light.
        m_theme->setColor(ThemeColor(1));
        Palette::setDark(true);
        QVERIFY(sameColor(find(progress, "tabTitle")->property("color"), QColor(Qt::white)));
        Palette::setDark(false);
        QVERIFY(sameColor(find(progress, "tabTitle")->property("color"), QColor(Qt::black)));
    }
};

// Generates main(); the moc include is needed because the Q_OBJECT class is declared in this
// source file.
QTEST_MAIN(TestAppTabView)
#include "tst_apptabview.moc"
