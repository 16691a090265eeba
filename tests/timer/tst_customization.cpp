/*
 * Drives the timer customisation view model and its sheet under controlled shared state.
 * initTestCase fixes the rendering backend, home directory, clock and haptic recording once. init
 * builds fresh defaults and a fresh ThemeManager for every test, installs both as the shared
 * instances and drains old haptics; cleanup dismisses any sheet and then clears and destroys them
 * in the opposite order. The data-driven slots pin how shape names map to stored values, what
 * handleAppear loads and highlights, and what taps and Done persist. sheetOverTheTimer repeats the
 * flow through the real QML timer page and presentation layer, using mouse and keyboard.
 */
#include "Application.h"
#include "Clock.h"
#include "Haptics.h"
#include "Palette.h"
#include "Presenter.h"
#include "TestSupport.h"
#include "ThemeManager.h"
#include "TimerCustomizationVM.h"
#include "TimerVM.h"
#include "UserDefaults.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

using TimerCustomizationView::TimerCustomizationVM;

// The dial customisation: shapes and their stored values, the colours, the haptics, and the sheet
// over the timer with its preview and the dial following at once.
class TestCustomization : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Owned per test: installed as the standard defaults in init and unregistered in cleanup
    // before it is destroyed, so each test starts with no stored shape or theme index.
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<ThemeManager> m_theme;

    static QQuickItem *find(QQuickItem *root, const QString &name) { return TestSupport::findItem(root, name); }
    QVariant stored() const { return m_defaults->value(TimerCustomizationVM::shapeKey); }

private slots:
    void initTestCase() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY(m_home.isValid());
        TestSupport::useFreshHome(m_home);
        Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
        // Recording keeps fired haptics in a list that takeRecorded returns; init calls it once to
        // drop anything left over.
        Haptics::shared().setRecording(true);
    }
    void init() {
        m_defaults = std::make_unique<UserDefaults>(m_home.path() + "/config/Kelvandor/Kelvandor.conf");
        m_defaults->removeObject(TimerCustomizationVM::shapeKey);
        m_defaults->removeObject(ThemeManager::indexKey);
        m_defaults->setValue(Haptics::settingKey, true);
        m_defaults->setValue("onboardingPresented", true); // no first-run pages over the timer
        // The defaults are installed before the ThemeManager is created, and cleanup removes the
        // theme before the defaults, so the theme's lifetime lies inside that of this test's
        // standard defaults.
        UserDefaults::setStandard(m_defaults.get());
        Palette::setDark(false);
        m_theme = std::make_unique<ThemeManager>();
        ThemeManager::setShared(m_theme.get());
        Haptics::shared().takeRecorded();
    }
    void cleanup() {
        // Closes any sheet a test left presented before the shared theme and defaults are cleared.
        Presenter::shared()->dismissAll();
        ThemeManager::setShared(nullptr);
        m_theme.reset();
        UserDefaults::setStandard(nullptr);
        m_defaults.reset();
    }
    void cleanupTestCase() { Clock::useSystem(); }

    void shapeValues_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("value");
        QTest::newRow("circle") << "circle" << 0;
        QTest::newRow("square") << "square" << 1;
        QTest::newRow("triangle") << "triangle" << 2;
        QTest::newRow("other") << "hexagon" << 0;
    }
    void shapeValues() {
        QFETCH(QString, name);
        QFETCH(int, value);
        TimerCustomizationVM vm;
        QCOMPARE(vm.shapeIndex(name), value);
        // shapeIndex also persists the value it returns, so after the call the key holds it,
        // including the fallback 0 that the hexagon row gets for a name outside the three shapes.
        QCOMPARE(stored(), QVariant(value));
    }

    // Appearance highlights the stored shape; anything but 1 and 2 highlights the circle.
    void appearance_data() {
        QTest::addColumn<QVariant>("storedValue");
        QTest::addColumn<QString>("highlighted");
        QTest::newRow("nothing stored") << QVariant() << "circle";
        QTest::newRow("square") << QVariant(1) << "square";
        QTest::newRow("triangle") << QVariant(2) << "triangle";
        QTest::newRow("out of range") << QVariant(7) << "circle";
        QTest::newRow("negative") << QVariant(-1) << "circle";
    }
    void appearance() {
        QFETCH(QVariant, storedValue);
        QFETCH(QString, highlighted);
        // The invalid row writes nothing, so the key stays absent and the view model finds no
        // stored shape.
        if (storedValue.isValid())
            m_defaults->setValue(TimerCustomizationVM::shapeKey, storedValue);
        TimerCustomizationVM vm;
        QCOMPARE(vm.shapes(), (QStringList{"circle", "square", "triangle"}));
        // Before handleAppear the selection is the circle whatever is stored, and the colour list
        // is empty: both are loaded only on appearance.
        QCOMPARE(vm.selectedShape(), QString("circle"));
        QVERIFY(vm.themeColors().isEmpty());
        vm.handleAppear();
        QCOMPARE(vm.selectedShape(), highlighted);
        // The highlighted shape is fully opaque and the other two are dimmed to 0.15.
        for (const QString &shape : vm.shapes())
            QCOMPARE(vm.shapeOpacity(shape), shape == highlighted ? 1.0 : 0.15);
        QCOMPARE(vm.themeColors().size(), ThemeColor::count);
        // appearance alone stores nothing
        QCOMPARE(m_defaults->contains(TimerCustomizationVM::shapeKey), storedValue.isValid());
    }

    // A tap stores at once, also the shape already selected, with a light haptic when haptics are on.
    void taps_data() {
        QTest::addColumn<bool>("haptics");
        QTest::newRow("haptics on") << true;
        QTest::newRow("haptics off") << false;
    }
    void taps() {
        QFETCH(bool, haptics);
        m_defaults->setValue(Haptics::settingKey, haptics);
        // Triangle is stored first so that the first tap below hits the shape that is already
        // selected.
        m_defaults->setValue(TimerCustomizationVM::shapeKey, 2);
        TimerCustomizationVM vm;
        vm.handleAppear();
        vm.selectShape("triangle");
        QCOMPARE(stored(), QVariant(2));
        vm.selectShape("square");
        QCOMPARE(stored(), QVariant(1));
        QCOMPARE(vm.selectedShape(), QString("square"));
        // The swatch at list index 2 must set ThemeColor(2), and 2 is also the index written under
        // the theme key.
        const QVariant red = vm.themeColors().at(2);
        vm.selectColor(red);
        QCOMPARE(m_theme->primaryThemeColor(), ThemeColor(2));
        QCOMPARE(m_defaults->value(ThemeManager::indexKey), QVariant(2));
        QVERIFY(vm.isCurrentColor(red));
        QVERIFY(!vm.isCurrentColor(vm.themeColors().at(0)));
        vm.selectColor(red); // again: still the tint
        QCOMPARE(m_theme->primaryThemeColor(), ThemeColor(2));
        const QList<Haptics::Kind> fired = Haptics::shared().takeRecorded();
        // With haptics on, each of the four taps fires one light impact: two shape taps and two
        // colour taps, repeats included; with haptics off none fires.
        QCOMPARE(fired.size(), haptics ? 4 : 0);
        QVERIFY(fired.count(Haptics::LightImpact) == fired.size());
        // a list that is already filled stays
        const QVariantList colors = vm.themeColors();
        vm.handleAppear();
        QCOMPARE(vm.themeColors(), colors);
        // The key is overwritten behind the view model so that Done's own write of the highlighted
        // shape, 1, becomes visible.
        m_defaults->setValue(TimerCustomizationVM::shapeKey, 0);
        vm.done();
        QCOMPARE(stored(), QVariant(1)); // Done stores the highlighted shape once more
        QVERIFY(!vm.isPresented());
    }

    // Over the timer: the Customize button opens it, a shape tap turns the preview and the timer's
    // dial at once, a swatch tap moves the selection mark, Done closes.
    void sheetOverTheTimer() {
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        // A window holding the timer page under a PresentationLayer whose base is that page, so
        // sheets presented from the timer cover it.
        component.setData("import QtQuick\nimport Kelvandor.App\nimport Kelvandor.Timer\n"
                          "Window { width: 390; height: 844; visible: true\n"
                          "  property alias page: page\n"
                          "  TimerView { id: page; anchors.fill: parent }\n"
                          "  PresentationLayer { anchors.fill: parent; base: page } }\n",
                          QUrl("qrc:/tst_customization/Root.qml"));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        Application::shared().trackWindow(window.get());
        // The scope guard unregisters the window on every exit from the test, including an early
        // return from a failed check.
        auto restore = qScopeGuard([] { Application::shared().trackWindow(nullptr); });
        // The TimerVM is reached through the page's viewModel property, so the checks look at the
        // same instance the QML uses.
        auto *timer = window->property("page").value<QObject *>()->property("viewModel").value<TimerView::TimerVM *>();
        QVERIFY(timer);
        auto click = [&](QQuickItem *item) {
            QVERIFY(item);
            const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            QTest::mouseClick(window.get(), Qt::LeftButton, {}, c.toPoint());
        };
        QTest::qWait(50);
        click(window->findChild<QQuickItem *>("customizeButton"));
        QVERIFY(timer->timerCustomizationViewPresented());
        const Presenter::Entry *top = Presenter::shared()->top();
        QVERIFY(top && top->content);
        QCOMPARE(top->url.fileName(), QString("TimerCustomizationView.qml"));
        QTest::qWait(400);
        QQuickItem *content = top->content;
        QQuickItem *preview = find(content, "preview");
        QVERIFY(preview);
        // The preview is disabled and starts on shape 0 because init removed any stored shape.
        QCOMPARE(preview->property("disabled").toBool(), true);
        QCOMPARE(preview->property("shape").toInt(), 0);

        // A single tap persists the triangle's value 2, and both the timer's dial and the preview
        // follow at once, without waiting for Done.
        click(find(content, "shape_triangle"));
        QCOMPARE(stored(), QVariant(2));
        QCOMPARE(timer->selectedTimerShape(), 2);
        QCOMPARE(preview->property("shape").toInt(), 2);

        // the keyboard: Space on a focused swatch
        QQuickItem *swatch = find(content, "swatch_4");
        QVERIFY(swatch);
        // Key events go to the item with active focus, so focus is forced onto swatch 4 before
        // Space is sent to the window.
        swatch->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_Space);
        QCOMPARE(m_theme->primaryThemeColor(), ThemeColor(4));
        // Only the chosen swatch shows its selection mark; swatch 0 serves as the unselected
        // sample.
        QVERIFY(find(swatch, "selectionMark")->isVisible());
        QVERIFY(!find(find(content, "swatch_0"), "selectionMark")->isVisible());

        // Done dismisses the sheet, clears the timer's presented flag and leaves the presenter's
        // stack empty.
        click(find(content, "doneButton"));
        QVERIFY(!timer->timerCustomizationViewPresented());
        QCOMPARE(Presenter::shared()->count(), 0);
    }
};

QTEST_MAIN(TestCustomization)
#include "tst_customization.moc"
