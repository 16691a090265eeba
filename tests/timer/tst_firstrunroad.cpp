#include "Application.h"
#include "Clock.h"
#include "Console.h"
#include "KelvandorApp.h"
#include "NotificationCenter.h"
#include "Persistence.h"
#include "Presenter.h"
#include "DesktopBus.h"
#include "StoreReview.h"
#include "TestSupport.h"
#include "TimerVM.h"
#include "UserDefaults.h"

#include <QDBusConnection>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {
using TestSupport::FakeNotificationServer;

QQuickItem *find(QQuickItem *root, const QString &name) { return TestSupport::findItem(root, name); }
} // namespace

// A new user's road through the whole app (its start-up and root window): the first-run pages,
// the permission prompt, a fast with a one-hour goal on a clock the test moves, and the goal
// notification reaching a notification server on the session bus; refused, nothing arrives and the
// reminders editor offers the way to the permission.
class TestFirstRunRoad : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateSessionBus> m_bus;

private slots:
    void initTestCase() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        if (!TestSupport::PrivateSessionBus::daemonInstalled())
            QSKIP("dbus-daemon is not installed");
        m_bus = std::make_unique<TestSupport::PrivateSessionBus>();
        QVERIFY2(m_bus->isValid(), qPrintable(m_bus->problem()));
    }
    void cleanupTestCase() { m_bus.reset(); }

    void road_data() {
        QTest::addColumn<bool>("allow");
        QTest::newRow("allowed") << true;
        QTest::newRow("refused") << false;
    }
    void road() {
        QFETCH(bool, allow);
        QTemporaryDir home;
        TestSupport::useFreshHome(home);
        // A new user's settings each time (the store is the process's one, opened once).
        UserDefaults defaults(home.path() + "/config/Kelvandor/Kelvandor.conf");
        UserDefaults::setStandard(&defaults);
        auto standard = qScopeGuard([] { UserDefaults::setStandard(nullptr); });
        Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
        auto useSystemClock = qScopeGuard([] { Clock::useSystem(); });

        const QString serverName = QStringLiteral("server-%1").arg(allow);
        const QString clientName = QStringLiteral("client-%1").arg(allow);
        QDBusConnection serverConn = m_bus->connect(serverName);
        QDBusConnection clientConn = m_bus->connect(clientName);
        // Each row's server leaves the bus with the row, so that the next one can take the name.
        auto disconnect = qScopeGuard([&] {
            QDBusConnection::disconnectFromBus(serverName);
            QDBusConnection::disconnectFromBus(clientName);
        });
        FakeNotificationServer server;
        QVERIFY(server.registerOn(serverConn));

        // The app's own center (its file in the fresh home), delivering over the private bus.
        NotificationCenter center(NotificationCenter::defaultFilePath());
        center.setDeliverer(std::make_unique<DesktopNotificationDeliverer>(clientConn));
        NotificationCenter::setShared(&center);
        auto restore = qScopeGuard([] {
            Presenter::shared()->dismissAll();
            NotificationCenter::setShared(nullptr);
        });

        Console::setCapturing(true);
        Console::takeCaptured();
        KelvandorApp app;
        QQmlApplicationEngine engine;
        KelvandorApp::prepareEngine(engine);
        engine.load(KelvandorApp::rootViewUrl());
        QVERIFY(!engine.rootObjects().isEmpty());
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        app.attachWindow(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->requestActivate();
        Application::shared().applicationStateDidChange(Qt::ApplicationActive);
        auto untrack = qScopeGuard([] { Application::shared().trackWindow(nullptr); });

        // The first-run pages come up 0.2 s after the timer shows.
        QTRY_VERIFY(Presenter::shared()->top() != nullptr);
        const Presenter::Entry *top = Presenter::shared()->top();
        QCOMPARE(top->url.fileName(), QString("OnboardingView.qml"));
        QVERIFY(!Presenter::shared()->isDismissible(top->id));
        QTest::qWait(400);
        QQuickItem *pages = Presenter::shared()->itemFor(Presenter::shared()->topId());
        QVERIFY(pages);
        auto click = [&](QQuickItem *item) {
            QVERIFY(item);
            const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            QTest::mouseClick(window, Qt::LeftButton, {}, c.toPoint());
        };
        for (int i = 0; i < 3; ++i) {
            click(find(pages, "continueButton"));
            QTest::qWait(400);
        }
        // The permission prompt over the pages; its answer closes them.
        QTRY_COMPARE(Presenter::shared()->top()->style, Presenter::Alert);
        const Presenter::Entry *alert = Presenter::shared()->top();
        const QString answer = allow ? QStringLiteral("Allow") : QStringLiteral("Don\u2019t Allow");
        QQuickItem *button = nullptr;
        std::function<void(QQuickItem *)> look = [&](QQuickItem *i) {
            if (i->objectName() == "alertAction" && i->property("title").toString() == answer)
                button = i;
            for (QQuickItem *c : i->childItems())
                look(c);
        };
        look(alert->container);
        click(button);
        QTRY_COMPARE(Presenter::shared()->count(), 0);
        QTRY_VERIFY(UserDefaults::standard()->value("onboardingPresented").toBool());
        QCOMPARE(UserDefaults::standard()->value("notificationsEnabled").toBool(), allow);
        const QStringList lines = Console::takeCaptured();
        QCOMPARE(lines.contains("All set!"), allow);
        QVERIFY(lines.contains(allow ? "Notification Enabled: true" : "Notification Enabled: false"));

        // A fast with a one-hour goal; an hour later the goal notification is due.
        TimerView::TimerVM *timer = nullptr;
        for (QObject *o : window->findChildren<QObject *>())
            if (auto *vm = qobject_cast<TimerView::TimerVM *>(o))
                timer = vm;
        QVERIFY(timer);
        timer->setFastingHours(1);
        QTest::qWait(700); // the pages' closing slide and the timer stepping forward again
        click(find(window->contentItem(), "fastButton"));
        QTRY_VERIFY(timer->isFasting());
        QTest::qWait(50);
        Clock::advance(3600 * 1000 + 1000);
        const int shown = center.deliverDueNotifications();
        if (allow) {
            QCOMPARE(shown, 1);
            QTRY_COMPARE(server.summaries(), QStringList{"Goal Reached ✅"});
            click(find(window->contentItem(), "fastButton"));
            QTRY_VERIFY(!timer->isFasting());
            // The completion screen asks for a review seconds after it appeared, even once closed: its
            // prompt is answered before the row ends, so that it never lands in the next one.
            QTRY_VERIFY_WITH_TIMEOUT(Presenter::shared()->top() &&
                                         Presenter::shared()->top()->style == Presenter::Alert &&
                                         Presenter::shared()->top()->title == StoreReview::promptTitle(),
                                     8000);
            Presenter::shared()->dismissAll();
        } else {
            QCOMPARE(shown, 0);
            QTest::qWait(200);
            QVERIFY(server.summaries().isEmpty());
            // the reminders editor shows its footer, whose link opens the notification page
            click(find(window->contentItem(), "fastButton")); // end the fast: the reminder row returns
            QTRY_VERIFY(!timer->isFasting());
            // The fast reached its goal: the completion screen comes up; closed at once, it still asks
            // for a review 4 s after it appeared, and the prompt is answered before the editor opens.
            QTRY_VERIFY(Presenter::shared()->top() != nullptr);
            QCOMPARE(Presenter::shared()->top()->url.fileName(), QString("CompletedView.qml"));
            Presenter::shared()->dismissAll();
            QTRY_VERIFY_WITH_TIMEOUT(Presenter::shared()->top() &&
                                         Presenter::shared()->top()->style == Presenter::Alert &&
                                         Presenter::shared()->top()->title == StoreReview::promptTitle(),
                                     8000);
            Presenter::shared()->dismissAll();
            timer->setEditReminderViewPresented(true);
            QTRY_VERIFY(Presenter::shared()->top() != nullptr);
            QQuickItem *reminders = Presenter::shared()->top()->content;
            QTRY_VERIFY(find(reminders, "notificationsDisabledFooter"));
            QTest::qWait(1000); // the sheet's slide up, on a slow display too
            click(find(reminders, "notificationsDisabledFooter"));
            QTRY_COMPARE(Presenter::shared()->top()->url.fileName(), QString("AppNotificationSettingsView.qml"));
        }
        Console::setCapturing(false);
    }
};

QTEST_MAIN(TestFirstRunRoad)
#include "tst_firstrunroad.moc"
