/*
 * Tests how the app's desktop window is placed, sized, remembered and given its icon. The
 * data-driven rows exercise the pure helpers: WindowPlacement::place fits a saved rectangle into
 * the current screens, decode reads back the stored text, and WindowSizing computes minimum and
 * fitted sizes. Other tests attach a WindowPlacement to a real window and watch the text stored in
 * UserDefaults, including after a reread from disk. The KelvandorApp cases load the real root view
 * hidden, then show it, to check the open counter, scrolling of short windows, off-screen centring
 * and the window icon.
 */
#include "KelvandorApp.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "WindowPlacement.h"
#include "WindowSizing.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest>

namespace {
// Scales while reading to 256 × 256 and converts to ARGB32 so the result can be compared pixel for
// pixel with an icon drawn by the overload below.
QImage drawn(const QString &artwork) {
    QImageReader reader(artwork);
    reader.setScaledSize(QSize(256, 256));
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}
// Same size and format as the artwork overload, so the two images compare equal only if the icon
// shows that artwork.
QImage drawn(const QIcon &icon) {
    return icon.pixmap(QSize(256, 256)).toImage().convertToFormat(QImage::Format_ARGB32);
}
} // namespace

// The app's window on a desktop: it opens where it was last, inside the screens there are now, and
// carries the app's icon.
class TestDesktopWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::FreshProfile> m_profile;

    // The profile is rebuilt in init, so each test function starts with empty defaults and no
    // saved placement.
    UserDefaults *defaults() const { return m_profile->defaults(); }
    // Returns an empty string when no placement is stored, which lets tests compare it straight
    // against WindowPlacement::encode.
    QString saved() const {
        return defaults()->valueOr(QLatin1String(WindowPlacement::settingsKey), QString()).toString();
    }
    // The default size 333 × 580 is above the minimum and differs from every rectangle the tests
    // move to, so a test can tell whether a saved placement was applied.
    static std::unique_ptr<QWindow> newWindow() {
        auto window = std::make_unique<QWindow>();
        window->setMinimumSize(QSize(320, 560));
        window->resize(333, 580);
        return window;
    }

private slots:
    void init() {
        m_profile = std::make_unique<TestSupport::FreshProfile>();
        QVERIFY(m_profile->isValid());
    }
    void cleanup() { m_profile.reset(); }

    // Worked rows on a 1366 × 740 area: over the right edge, 1200 + 390 overshoots 1366, so x
    // becomes 1366 − 390 = 976; off every screen, the window is centred at ((1366 − 390) / 2, (740
    // − 700) / 2) = (488, 20); a height of 844 or 900 is cut to 740 with y at 0. A rectangle
    // spanning x 1300 to 1690 lies mostly on the second screen and moves to its left edge, 1366.
    // An empty saved rectangle or an empty screen list yields an empty result.
    void place_data() {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("expected");
        const QRect laptop(0, 0, 1366, 740);      // 1366 x 768 less a 28 px panel
        const QRect right(1366, 0, 1920, 1050);  // a second screen to its right
        const QList<QRect> one{laptop}, two{laptop, right};
        QTest::newRow("inside: unchanged") << QRect(100, 30, 390, 700) << one << QRect(100, 30, 390, 700);
        QTest::newRow("over the right edge: moved in") << QRect(1200, 30, 390, 700) << one << QRect(976, 30, 390, 700);
        QTest::newRow("above the top: moved down") << QRect(100, -300, 390, 700) << one << QRect(100, 0, 390, 700);
        QTest::newRow("taller than the free area: shrunk") << QRect(100, 20, 390, 844) << one << QRect(100, 0, 390, 740);
        QTest::newRow("off every screen: centred") << QRect(5000, 3000, 390, 700) << one << QRect(488, 20, 390, 700);
        QTest::newRow("off and too tall: shrunk and centred") << QRect(-4000, 0, 390, 900) << one << QRect(488, 0, 390, 740);
        QTest::newRow("on the second screen: stays") << QRect(2000, 100, 390, 844) << two << QRect(2000, 100, 390, 844);
        QTest::newRow("mostly on the second: moved into it") << QRect(1300, 100, 390, 844) << two << QRect(1366, 100, 390, 844);
        QTest::newRow("second screen gone: centred on the first") << QRect(2000, 300, 390, 700) << one << QRect(488, 20, 390, 700);
        QTest::newRow("below the minimum: grown") << QRect(100, 50, 200, 300) << one << QRect(100, 50, 320, 560);
        QTest::newRow("nothing saved: nothing placed") << QRect() << one << QRect();
        QTest::newRow("no screen: nothing placed") << QRect(100, 50, 390, 700) << QList<QRect>{} << QRect();
    }
    void place() {
        QFETCH(QRect, saved);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, expected);
        QCOMPARE(WindowPlacement::place(saved, screens, QSize(320, 560)), expected);
    }

    // Stored text that is malformed, has a zero or negative size, or is absurdly large decodes to
    // an empty QRect. A negative x must survive the round trip through encode.
    void decode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("written by encode") << WindowPlacement::encode(QRect(-20, 35, 390, 700)) << QRect(-20, 35, 390, 700);
        QTest::newRow("empty") << QString() << QRect();
        QTest::newRow("three numbers") << "1,2,3" << QRect();
        QTest::newRow("not a number") << "1,2,x,4" << QRect();
        QTest::newRow("no size") << "10,10,0,500" << QRect();
        QTest::newRow("negative size") << "10,10,-390,500" << QRect();
        QTest::newRow("far beyond any screen") << "10,10,390,2000000000" << QRect();
    }
    void decode() {
        QFETCH(QString, text);
        QFETCH(QRect, expected);
        QCOMPARE(WindowPlacement::decode(text), expected);
    }

    // Moved and resized in one launch, the window opens there at the next.
    void remembersAcrossLaunches() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect moved(area.x() + 30, area.y() + 20, 360, 570);
        {
            auto window = newWindow();
            WindowPlacement placement(defaults());
            placement.attach(window.get());
            QCOMPARE(window->size(), QSize(333, 580)); // nothing saved: the default size stays
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            window->setGeometry(moved);
            // Waits rather than comparing at once, because the geometry change is stored only
            // after the event loop has run.
            QTRY_COMPARE(saved(), WindowPlacement::encode(moved));
        }
        // What the next launch reads is on disk.
        UserDefaults reread(defaults()->fileName());
        QCOMPARE(reread.valueOr(QLatin1String(WindowPlacement::settingsKey), QString()).toString(),
                 WindowPlacement::encode(moved));
        auto window = newWindow();
        WindowPlacement placement(&reread);
        placement.attach(window.get());
        QCOMPARE(window->geometry(), moved);
    }

    // The last move before the window closes is kept, also when closing only hides it.
    void savedOnClose() {
        auto window = newWindow();
        WindowPlacement placement(defaults());
        placement.attach(window.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect moved(area.x() + 11, area.y() + 12, 340, 565);
        window->setGeometry(moved);
        // Compared without waiting: the geometry is stored on close itself, even though closing
        // may only hide the window.
        window->close();
        QCOMPARE(saved(), WindowPlacement::encode(moved));
        // Hidden, its geometry is not the user's choice.
        window->setGeometry(area.x() + 1, area.y() + 1, 330, 561);
        // The wait gives any pending save time to run; the stored value must still be the one
        // captured at close.
        QTest::qWait(700);
        QCOMPARE(saved(), WindowPlacement::encode(moved));
    }

    // Loaded without being shown (a hidden start): no app open until the window comes up.
    void hiddenWindowCountsNoOpenUntilShown() {
        defaults()->setValue(QStringLiteral("onboardingPresented"), true);
        KelvandorApp app;
        QQmlApplicationEngine engine;
        KelvandorApp::prepareEngine(engine);
        // Loads the root window hidden, as a start without a visible window would.
        engine.setInitialProperties({{QStringLiteral("visible"), false}});
        engine.load(KelvandorApp::rootViewUrl());
        QVERIFY(!engine.rootObjects().isEmpty());
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QVERIFY(window);
        app.attachWindow(window);
        // After this wait, neither the open counter nor the first-open flag may have changed while
        // the window stays hidden.
        QTest::qWait(300);
        QCOMPARE(defaults()->valueOr(QStringLiteral("appOpenCount"), 0).toInt(), 0);
        QVERIFY(!defaults()->valueOr(QStringLiteral("firstAppOpen"), false).toBool());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(defaults()->valueOr(QStringLiteral("appOpenCount"), 0).toInt(), 1);
        // Hiding and showing again within the same launch must leave the counter at 1, so only the
        // first show counts.
        window->hide();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::qWait(100);
        QCOMPARE(defaults()->valueOr(QStringLiteral("appOpenCount"), 0).toInt(), 1);
    }

    // A window shorter than the layout's minimum scrolls its content, laid out at that minimum.
    void shortWindowScrollsItsContent() {
        KelvandorApp app;
        QQmlApplicationEngine engine;
        KelvandorApp::prepareEngine(engine);
        engine.load(KelvandorApp::rootViewUrl());
        QVERIFY(!engine.rootObjects().isEmpty());
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *viewport = window->property("viewport").value<QObject *>();
        auto *tabs = qobject_cast<QQuickItem *>(window->property("tabView").value<QObject *>());
        QVERIFY(viewport && tabs);
        QVERIFY(!viewport->property("interactive").toBool());
        // At full size the tab view fills the window and the viewport does not scroll.
        QCOMPARE(tabs->height(), qreal(window->height()));
        // As on a screen with 480 free pixels.
        window->setMinimumSize(WindowSizing::minimumSize(QSize(1280, 480)));
        window->resize(390, 480);
        QTRY_COMPARE(window->contentItem()->height(), 480.0);
        QTRY_VERIFY(viewport->property("interactive").toBool());
        // The content stays laid out at 560 px inside a 480 px window, so the viewport scrolls by
        // the 80 px difference.
        QCOMPARE(tabs->height(), 560.0);
        QCOMPARE(viewport->property("contentHeight").toReal(), 560.0);
    }

    // The minimum is 320 × 560, cut to the available size on small screens. The expected fitted
    // heights sit 48 px below the available height (740 → 692, 608 → 560), never above 844 and
    // never below the minimum; the laptop width 320 matches 390 × 692 / 844. With no screen, both
    // sizes fall back to 320 × 560.
    void sizes_data() {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("fitted");
        QTest::newRow("1280 x 1024 less nothing") << QSize(1280, 1024) << QSize(320, 560) << QSize(390, 844);
        QTest::newRow("laptop 1366 x 740") << QSize(1366, 740) << QSize(320, 560) << QSize(320, 692);
        QTest::newRow("just the minimum and a frame") << QSize(800, 608) << QSize(320, 560) << QSize(320, 560);
        QTest::newRow("scale 2 on 1280 x 1024") << QSize(640, 512) << QSize(320, 512) << QSize(320, 512);
        QTest::newRow("scale 2 with a panel") << QSize(640, 494) << QSize(320, 494) << QSize(320, 494);
        QTest::newRow("narrow") << QSize(300, 900) << QSize(300, 560) << QSize(300, 844);
        QTest::newRow("tiny") << QSize(200, 150) << QSize(200, 150) << QSize(200, 150);
        QTest::newRow("no screen") << QSize() << QSize(320, 560) << QSize(320, 560);
    }
    void sizes() {
        QFETCH(QSize, available);
        QFETCH(QSize, minimum);
        QFETCH(QSize, fitted);
        QCOMPARE(WindowSizing::minimumSize(available), minimum);
        QCOMPARE(WindowSizing::fittedSize(available), fitted);
    }

    // A place saved on a screen that is gone: the app's own window opens centred on this one.
    void offScreenOpensCentred() {
        // A stored position far beyond any screen, with a valid size of 340 × 570.
        defaults()->setValue(QLatin1String(WindowPlacement::settingsKey), QStringLiteral("9000,9000,340,570"));
        KelvandorApp app;
        QQmlApplicationEngine engine;
        KelvandorApp::prepareEngine(engine);
        engine.setInitialProperties({{QStringLiteral("visible"), false}});
        engine.load(KelvandorApp::rootViewUrl());
        QVERIFY(!engine.rootObjects().isEmpty());
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QVERIFY(window);
        app.attachWindow(window);
        WindowPlacement placement(defaults());
        placement.attach(window);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The saved size is kept, but the window is centred on the primary screen's free area
        // instead of the saved origin.
        QCOMPARE(window->size(), QSize(340, 570));
        QCOMPARE(window->geometry().center(), area.center());

        // Its icon is the app's own artwork once the window is up (it is drawn just after the first
        // frame), before any choice in Settings.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The icon is set only after the first frame, so the check retries until it is there.
        QTRY_VERIFY(!window->icon().isNull());
        QVERIFY(!QGuiApplication::windowIcon().isNull());
        const QImage primary = drawn(QStringLiteral(":/assets/Icon-1.svg"));
        QVERIFY(!primary.isNull());
        QCOMPARE(drawn(window->icon()), primary);
        QCOMPARE(drawn(QGuiApplication::windowIcon()), primary);
        // Shows that the comparison can tell the two artworks apart, so the equalities above are
        // meaningful.
        QVERIFY(drawn(QStringLiteral(":/assets/Icon-2.svg")) != primary);
    }
};

QTEST_MAIN(TestDesktopWindow)
#include "tst_desktopwindow.moc"
