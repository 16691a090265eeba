#include "Autostart.h"
#include "Clock.h"
#include "Console.h"
#include "DesktopSession.h"
#include "NotificationCenter.h"
#include "DesktopBus.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

namespace {
using TestSupport::FakeNotificationServer;

NotificationRequest request(const QString &identifier, const NotificationTrigger &trigger) {
    NotificationRequest r;
    r.identifier = identifier;
    r.title = QStringLiteral("Goal Reached ✅");
    r.trigger = trigger;
    return r;
}
} // namespace

// Closing the window while notifications are due hides it; a due one reaches the desktop's server on
// time, and clicking it brings the window back on the timer; a quit is never refused.
class TestDesktopSession : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<UserDefaults> m_defaults;

    std::unique_ptr<QQuickWindow> makeWindow(QQmlEngine &engine) {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\n"
                          "Window {\n"
                          "  width: 200; height: 200; visible: true\n"
                          "  property QtObject tabView: QtObject { property int selection: 2 }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/tst_desktopsession/Root.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        if (!window)
            qWarning() << component.errorString();
        return window;
    }

private slots:
    void initTestCase() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY(m_home.isValid());
        TestSupport::useFreshHome(m_home);
        m_defaults = std::make_unique<UserDefaults>(m_home.path() + "/config/Kelvandor/Kelvandor.conf");
        UserDefaults::setStandard(m_defaults.get());
        m_defaults->setValue(NotificationCenter::authorizationStatusKey, "authorized");
        Clock::useSystem();
    }
    void cleanupTestCase() { UserDefaults::setStandard(nullptr); }

    void closedWindowGetsItsNotificationAndComesBack() {
        if (!TestSupport::PrivateSessionBus::daemonInstalled())
            QSKIP("dbus-daemon is not installed");
        TestSupport::PrivateSessionBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.problem()));
        QDBusConnection serverConn = bus.connect("fake-server");
        QDBusConnection clientConn = bus.connect("client");
        FakeNotificationServer server;
        QVERIFY(server.registerOn(serverConn));

        NotificationCenter center(m_home.path() + "/data/Kelvandor/notifications.json");
        center.setDeliverer(std::make_unique<DesktopNotificationDeliverer>(clientConn));
        DesktopSession session(center);
        QSignalSpy quit(&session, &DesktopSession::quitRequested);
        QQmlEngine engine;
        auto window = makeWindow(engine);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        session.attachWindow(window.get());

        // Nothing pending: closing ends the app.
        QVERIFY(!session.keepsRunningWhenClosed());
        window->close();
        QCOMPARE(quit.count(), 1);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        // A goal in 1.5 s: closing hides the window and the app stays.
        const QDateTime due = QDateTime::currentDateTimeUtc().addMSecs(1500);
        center.add(request("reachedGoal", NotificationTrigger::at(due)));
        QVERIFY(session.keepsRunningWhenClosed());
        window->close();
        QVERIFY(!window->isVisible());
        QCOMPARE(quit.count(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1, 5000);
        const FakeNotificationServer::Call call = server.calls.first();
        QCOMPARE(call.summary, QString("Goal Reached ✅"));
        QVERIFY2(call.at >= due.addMSecs(-50) && call.at < due.addMSecs(1000),
                 qPrintable(call.at.toString(Qt::ISODateWithMs)));
        QCOMPARE(call.appIcon, QString("com.brannotick.Kelvandor"));
        QCOMPARE(call.hints.value("desktop-entry").toString(), QString("com.brannotick.Kelvandor"));
        QVERIFY(call.actions.contains("default"));
        QVERIFY(!window->isVisible());

        // Another client's notification clicked: not ours, nothing happens.
        QDBusMessage other = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                        "org.freedesktop.Notifications", "ActionInvoked");
        other << uint(999) << QString("default");
        QVERIFY(serverConn.send(other));
        QTest::qWait(200);
        QVERIFY(!window->isVisible());

        // The user clicks it: the window comes back on the timer.
        QDBusMessage clicked = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                          "org.freedesktop.Notifications", "ActionInvoked");
        clicked << server.nextId << QString("default");
        QVERIFY(serverConn.send(clicked));
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->property("tabView").value<QObject *>()->property("selection").toInt(), 0);
    }

    // The session never writes the login entry: reminders pending at a launch leave a user who
    // deleted it without it (only the reminders editor's Done writes it).
    void pendingRemindersWriteNoAutostartEntry() {
        NotificationCenter center(m_home.path() + "/data/Kelvandor/autostart-notifications.json");
        const QString path = Autostart::path();
        QVERIFY(path.startsWith(m_home.path()));
        QFile::remove(path);
        center.add(request("dailyReminder4", NotificationTrigger::weekly(4, 7, 30)));
        DesktopSession session(center);
        QQmlEngine engine;
        auto window = makeWindow(engine);
        QVERIFY(window);
        session.attachWindow(window.get());
        center.add(request("dailyReminder5", NotificationTrigger::weekly(5, 7, 30)));
        QVERIFY(session.keepsRunningWhenClosed());
        QVERIFY(!QFile::exists(path));
        center.removePendingNotificationRequests({"dailyReminder4", "dailyReminder5"});
    }

    // Qt closes every window before it quits: with reminders pending, the session lets that close
    // happen instead of hiding the window, which would cancel the quit. (Last: the quit also ends
    // the test's own event loops.)
    void quitClosesTheWindowWhileRemindersArePending() {
        NotificationCenter center(m_home.path() + "/data/Kelvandor/quit-notifications.json");
        center.add(request("dailyReminder4", NotificationTrigger::weekly(4, 7, 30)));
        DesktopSession session(center);
        QQmlEngine engine;
        auto window = makeWindow(engine);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        session.attachWindow(window.get());
        QVERIFY(session.keepsRunningWhenClosed());
        Console::setCapturing(true);
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        const QStringList printed = Console::takeCaptured();
        Console::setCapturing(false);
        QVERIFY(quit.isAccepted());
        QVERIFY(!window->isVisible());
        QVERIFY2(printed.isEmpty(), qPrintable(printed.join('\n')));
        center.removePendingNotificationRequests({"dailyReminder4"});
    }
};

QTEST_MAIN(TestDesktopSession)
#include "tst_desktopsession.moc"
