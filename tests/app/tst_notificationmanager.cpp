/*
 * Tests the NotificationManager singleton on top of a NotificationCenter that stores requests in a
 * fresh profile and hands due ones to a FakeDeliverer. init() fixes the Clock at Monday 4 March
 * 2024 08:00 and switches MainQueue to manual, so posted work runs only on drain() or advance().
 * It also captures Console output and installs the center as shared; cleanup() undoes each step in
 * roughly the reverse order. Tests schedule through the manager, move the clock, call
 * deliverDueNotifications(), and then compare pending requests, fire dates, the icon badge, the
 * stored "notificationsEnabled" and printed lines. The last two tests load QML views of the
 * permission prompt and the settings page.
 */
#include "Application.h"
#include "Clock.h"
#include "Console.h"
#include "KelvandorApp.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "NotificationManager.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimeZone>
#include <QtTest>

using Status = NotificationCenter::AuthorizationStatus;

namespace {
// Keeps every delivered request, in order, instead of showing it, so tests can count deliveries.
// Cancelling in the center does not remove entries from this list.
struct FakeDeliverer : NotificationDeliverer {
    QList<NotificationRequest> delivered;
    void deliver(const NotificationRequest &request) override { delivered.append(request); }
};

// No zone is given, so the result is local time in whatever TZ is set at the call. Tests that
// change the zone must build their moments afterwards.
QDateTime local(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}
// Lets tests compare instants across zones. A missing fire date becomes an invalid QDateTime,
// which never equals a real moment.
QDateTime utc(const std::optional<QDateTime> &moment) {
    return moment ? moment->toUTC() : QDateTime();
}
} // namespace

class TestNotificationManager : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::FreshProfile> m_profile;
    // Owns the center, and the center owns the deliverer after setDeliverer().
    std::unique_ptr<NotificationCenter> m_center;
    // A non-owning pointer to the deliverer inside m_center, valid only while m_center lives.
    FakeDeliverer *m_fake = nullptr;
    QByteArray m_zone;

    NotificationManager &manager() { return NotificationManager::shared(); }
    NotificationCenter &center() { return *m_center; }
    // Searches the pending list linearly and returns a copy of the first request with that
    // identifier, or nothing.
    std::optional<NotificationRequest> pending(const QString &id) const {
        for (const auto &r : m_center->pendingRequests()) {
            if (r.identifier == id)
                return r;
        }
        return std::nullopt;
    }

private slots:
    void initTestCase() {
        m_zone = qgetenv("TZ");
        // The software renderer lets the QML windows in the last tests render without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    void init() {
        m_profile = std::make_unique<TestSupport::FreshProfile>();
        QVERIFY(m_profile->isValid());
        // The status is stored as authorized before the center is constructed, so every test
        // starts with permission unless it changes it.
        m_profile->defaults()->setValue(NotificationCenter::authorizationStatusKey, "authorized");
        // With the manual queue, completions posted to the main queue wait for drain() or
        // advance(), which lets tests check the state both before and after that hop.
        MainQueue::setManual(true);
        Clock::setFixed(local(2024, 3, 4, 8, 0)); // a Monday
        m_center = std::make_unique<NotificationCenter>(m_profile->path() + "/data/notifications.json");
        auto fake = std::make_unique<FakeDeliverer>();
        m_fake = fake.get();
        // Ownership of the fake moves to the center, which is why m_fake was taken before the
        // move.
        m_center->setDeliverer(std::move(fake));
        NotificationCenter::setShared(m_center.get());
        // The badge tests count up from this known 0.
        Application::shared().setApplicationIconBadgeNumber(0);
        Console::setCapturing(true);
    }
    void cleanup() {
        Console::setCapturing(false);
        // Openers set by tests capture their locals by reference, so no opener may outlive its
        // test.
        manager().setAppSettingsOpener({});
        // Cleared before the center is destroyed so that the shared pointer never refers to a
        // deleted object.
        NotificationCenter::setShared(nullptr);
        m_center.reset();
        TestSupport::setTimeZone(m_zone);
        // Drops work still queued, so it cannot run against the next test's objects.
        MainQueue::clear();
        MainQueue::setManual(false);
        Clock::useSystem();
        // The profile goes last, after everything that reads its defaults.
        m_profile.reset();
    }

    void members() {
        // Daily reminder identifiers are this prefix plus the weekday number, as the table below
        // uses.
        QCOMPARE(manager().dailyReminderPrefix, QString("dailyReminder"));
        QCOMPARE(manager().defaults(), m_profile->defaults());
        QCOMPARE(&NotificationManager::shared(), &manager());
    }

    void dailyReminderForEachWeekday_data() {
        QTest::addColumn<int>("weekday");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<int>("qtDayOfWeek");
        const QStringList ids = {"dailyReminder1", "dailyReminder2", "dailyReminder3", "dailyReminder4",
                                 "dailyReminder5", "dailyReminder6", "dailyReminder7"};
        // The reminder's weekday runs from 1 = Sunday to 7 = Saturday, while Qt's dayOfWeek runs
        // from 1 = Monday to 7 = Sunday. So weekday 4, Wednesday, is Qt day 3.
        const int qtDays[] = {7, 1, 2, 3, 4, 5, 6};
        for (int w = 1; w <= 7; ++w)
            QTest::addRow("weekday %d", w) << w << ids.at(w - 1) << qtDays[w - 1];
    }
    void dailyReminderForEachWeekday() {
        QFETCH(int, weekday);
        QFETCH(QString, identifier);
        QFETCH(int, qtDayOfWeek);
        // The badge is set to 2, so the request should carry 3.
        Application::shared().setApplicationIconBadgeNumber(2);
        // Only the hour and minute of the date count.
        manager().scheduleDailyReminder(local(2023, 7, 19, 7, 30).addSecs(42), weekday);
        QCOMPARE(Console::takeCaptured(), QStringList{"Scheduled Daily Fast Reminder"});
        const auto r = pending(identifier);
        QVERIFY(r);
        // Exactly one request exists: scheduling one weekday adds no others.
        QCOMPARE(center().pendingRequests().size(), 1);
        QCOMPARE(r->title, QString("Time to Fast"));
        QCOMPARE(r->body, std::optional<QString>("Tap here to start your fast."));
        QCOMPARE(r->badge, std::optional(3));
        QVERIFY(r->defaultSound);
        QVERIFY(r->timeSensitive);
        // The trigger keeps only 07:30 and the weekday; the 19 July 2023 date and the extra 42 s
        // are not in it.
        QCOMPARE(r->trigger, NotificationTrigger::weekly(weekday, 7, 30));
        const QDateTime next = *center().nextFireDate(identifier);
        QCOMPARE(next.time(), QTime(7, 30));
        QCOMPARE(next.date().dayOfWeek(), qtDayOfWeek);
        // The next firing is after now and at most a week ahead.
        QVERIFY(next > Clock::now() && next <= Clock::now().addDays(7));
    }

    // Weekday 4 at 07:30: every Wednesday at 07:30 until cancelled.
    void wednesdayReminderRepeatsUntilCancelled() {
        // The zone is set first, then the clock again, because the local() call in init() was read
        // in the previous zone.
        TestSupport::setTimeZone("America/New_York");
        Clock::setFixed(local(2024, 3, 4, 8, 0));
        manager().scheduleDailyReminder(local(2024, 3, 4, 7, 30), 4);
        // On 10 March 2024 New York moves to daylight time, so 07:30 is 12:30 UTC on 6 March but
        // 11:30 UTC on 13 March. The reminder keeps the wall-clock time, not a fixed gap in
        // seconds.
        const QList<QDateTime> wednesdays = {local(2024, 3, 6, 7, 30), local(2024, 3, 13, 7, 30)};
        for (const QDateTime &due : wednesdays) {
            QCOMPARE(utc(center().nextFireDate("dailyReminder4")), due.toUTC());
            Clock::setFixed(due);
            // Each delivery at the due time must move the next fire date on by a week, which the
            // next pass checks.
            QCOMPARE(center().deliverDueNotifications(), 1);
        }
        // Cancelling removes the repeating request itself, so nothing is due on 20 March.
        manager().cancelNotifications({"dailyReminder4"});
        QVERIFY(center().pendingRequests().isEmpty());
        QVERIFY(center().deliveredNotifications().isEmpty());
        Clock::setFixed(local(2024, 3, 20, 7, 30));
        QCOMPARE(center().deliverDueNotifications(), 0);
        // The fake still holds the two earlier deliveries, which the cancel does not reach.
        QCOMPARE(m_fake->delivered.size(), 2);
    }

    // A goal of 36 hours started Monday 08:00: Tuesday 20:00 and 20:30.
    void goalNotificationsOfA36HourFast() {
        const QDateTime start = local(2024, 3, 4, 8, 0);
        // 36 h after Monday 08:00 is Tuesday 20:00, and the exceeded notice comes half an hour
        // later.
        const QDateTime goal = start.addSecs(36 * 3600);
        manager().scheduleNotification(goal, "reachedGoal", "Goal Reached ✅",
                                       QStringLiteral("You did it! Tap here to end your fast."), false);
        manager().scheduleNotification(goal.addSecs(30 * 60), "exceededGoal", "Goal Exceeded",
                                       QStringLiteral("Tap here to end your fast."), false);
        QVERIFY(Console::takeCaptured().isEmpty()); // scheduling prints nothing
        QCOMPARE(center().nextFireDate("reachedGoal"), std::optional(local(2024, 3, 5, 20, 0)));
        QCOMPARE(center().nextFireDate("exceededGoal"), std::optional(local(2024, 3, 5, 20, 30)));
        const auto reached = pending("reachedGoal");
        QVERIFY(reached);
        QCOMPARE(reached->title, QString("Goal Reached ✅"));
        QCOMPARE(reached->body, std::optional<QString>("You did it! Tap here to end your fast."));
        QVERIFY(reached->timeSensitive && reached->defaultSound);
        // A one-time notification at a full date does not repeat.
        QVERIFY(!reached->trigger.repeats());

        Clock::setFixed(local(2024, 3, 5, 20, 0));
        // Each notification is delivered at its own time, in order: reached first, then exceeded.
        QCOMPARE(center().deliverDueNotifications(), 1);
        Clock::setFixed(local(2024, 3, 5, 20, 30));
        QCOMPARE(center().deliverDueNotifications(), 1);
        QCOMPARE(m_fake->delivered.at(0).identifier, QString("reachedGoal"));
        QCOMPARE(m_fake->delivered.at(1).identifier, QString("exceededGoal"));
    }

    void noBodyWhenNoneIsGiven() {
        // The body is passed as std::nullopt, and the last argument is true here, unlike in the
        // goal tests.
        manager().scheduleNotification(Clock::now().addSecs(60), "plain", "Title", std::nullopt, true);
        const auto r = pending("plain");
        QVERIFY(r);
        QCOMPARE(r->body, std::nullopt);
        // A trigger on the full date can only match once, repeating or not.
        QVERIFY(!r->trigger.repeats());
    }

    // The instant is kept: in the night of the clock change the wall-clock fields name two moments
    // (01:30 comes twice) and after a zone change they name another one.
    void oneTimeFiresAtTheExactInstant_data() {
        // Each row is an instant in UTC; the comments give its New York wall-clock time.
        QTest::addColumn<QDateTime>("at");
        const QTimeZone utcZone = QTimeZone::utc();
        QTest::newRow("first 01:30 of the fall-back night")
            << QDateTime(QDate(2024, 11, 3), QTime(5, 30), utcZone); // 01:30 EDT
        QTest::newRow("second 01:30 of the fall-back night")
            << QDateTime(QDate(2024, 11, 3), QTime(6, 30), utcZone); // 01:30 EST
        QTest::newRow("right after the spring-forward gap")
            << QDateTime(QDate(2024, 3, 10), QTime(7, 0), utcZone); // 03:00 EDT
    }
    void oneTimeFiresAtTheExactInstant() {
        QFETCH(QDateTime, at);
        TestSupport::setTimeZone("America/New_York");
        // The clock starts a day earlier, so the moment is still in the future when scheduled.
        Clock::setFixed(at.addDays(-1));
        // toLocalTime() keeps the instant but gives it New York fields, the form a caller in that
        // zone would pass.
        manager().scheduleNotification(at.toLocalTime(), "reachedGoal", "Goal Reached ✅", std::nullopt,
                                       false);
        // On 3 November, 05:30 and 06:30 UTC both read 01:30 in New York, yet each row must come
        // back as its own instant.
        QCOMPARE(utc(center().nextFireDate("reachedGoal")), at);
        // In Tokyo the same wall-clock fields would name a different instant, so
        // checkClockAndZone() must keep the stored one.
        TestSupport::setTimeZone("Asia/Tokyo");
        center().checkClockAndZone();
        QCOMPARE(utc(center().nextFireDate("reachedGoal")), at);
        // One millisecond early nothing is due; at the instant itself exactly one notification is
        // delivered.
        Clock::setFixed(at.addMSecs(-1));
        QCOMPARE(center().deliverDueNotifications(), 0);
        Clock::setFixed(at);
        QCOMPARE(center().deliverDueNotifications(), 1);
    }

    void pastGoalNeverFires() {
        // 30 minutes in the past, so the request is not stored at all.
        manager().scheduleNotification(Clock::now().addSecs(-1800), "exceededGoal", "Goal Exceeded",
                                       QStringLiteral("Tap here to end your fast."), false);
        QVERIFY(center().pendingRequests().isEmpty());
        // Even with the queue moved on a whole day, nothing is delivered.
        MainQueue::advance(86400);
        QCOMPARE(center().deliverDueNotifications(), 0);
        QVERIFY(m_fake->delivered.isEmpty());
    }

    // The badge a notification carries is the icon's badge at scheduling plus 1, fixed then.
    void badgeIsFixedAtScheduling() {
        Application &app = Application::shared();
        app.setApplicationIconBadgeNumber(2);
        manager().scheduleNotification(Clock::now().addSecs(60), "reachedGoal", "Goal Reached ✅",
                                       std::nullopt, false);
        // Raising the badge to 7 changes only what the second request carries, 8; the first keeps
        // 3.
        app.setApplicationIconBadgeNumber(7);
        manager().scheduleNotification(Clock::now().addSecs(120), "exceededGoal", "Goal Exceeded",
                                       std::nullopt, false);
        QCOMPARE(pending("reachedGoal")->badge, std::optional(3));
        QCOMPARE(pending("exceededGoal")->badge, std::optional(8));
        // advance(60) is expected to make only the notification 60 s ahead due.
        MainQueue::advance(60);
        QCOMPARE(center().deliverDueNotifications(), 1);
        QCOMPARE(app.applicationIconBadgeNumber(), 3); // delivery shows what it carried
    }

    void cancelLowersTheBadgeByTheListLength_data() {
        QTest::addColumn<int>("badge");
        QTest::addColumn<QStringList>("identifiers");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("line");
        // The badge drops by the number of identifiers given, whether or not they were scheduled:
        // 5 − 2 = 3.
        QTest::newRow("5 - 2") << 5 << QStringList{"reachedGoal", "exceededGoal"} << 3
                               << "Canceled 2 notfications.";
        // 1 − 2 would be −1, so the badge is clamped at 0.
        QTest::newRow("1 - 2 stops at 0")
            << 1 << QStringList{"reachedGoal", "exceededGoal"} << 0 << "Canceled 2 notfications.";
        QTest::newRow("0 - 1 stops at 0")
            << 0 << QStringList{"dailyReminder3"} << 0 << "Canceled 1 notfications.";
        // An empty list leaves the badge as it is and still prints a line with 0.
        QTest::newRow("empty list") << 4 << QStringList{} << 4 << "Canceled 0 notfications.";
    }
    void cancelLowersTheBadgeByTheListLength() {
        QFETCH(int, badge);
        QFETCH(QStringList, identifiers);
        QFETCH(int, after);
        QFETCH(QString, line);
        // Nothing is scheduled in these rows, so the drop comes from the list alone.
        Application::shared().setApplicationIconBadgeNumber(badge);
        manager().cancelNotifications(identifiers);
        QCOMPARE(Application::shared().applicationIconBadgeNumber(), after);
        QCOMPARE(Console::takeCaptured(), QStringList{line});
    }

    void cancelRemovesPendingAndDelivered() {
        manager().scheduleNotification(Clock::now().addSecs(60), "reachedGoal", "Goal Reached ✅",
                                       std::nullopt, false);
        manager().scheduleNotification(Clock::now().addSecs(1800), "exceededGoal", "Goal Exceeded",
                                       std::nullopt, false);
        // Weekday 2 is Monday. From Monday 08:00 its next firing is a week ahead, so it stays
        // pending.
        manager().scheduleDailyReminder(Clock::now(), 2);
        MainQueue::advance(60);
        // Only the reached-goal request, 60 s ahead, is due.
        QCOMPARE(center().deliverDueNotifications(), 1);
        QCOMPARE(center().deliveredNotifications().size(), 1);
        manager().cancelNotifications({"reachedGoal", "exceededGoal"});
        // Cancelling clears the delivered copy as well as the pending one, while the reminder,
        // which was not named, stays.
        QVERIFY(center().deliveredNotifications().isEmpty());
        QCOMPARE(center().pendingRequests().size(), 1);
        QCOMPARE(center().pendingRequests().first().identifier, QString("dailyReminder2"));
    }

    // Starting a fast cancels, then schedules: the badge never goes below 0 and the requests carry 1.
    void startingAFastTwice() {
        // The second round checks that scheduling the same identifiers again replaces them: two
        // requests stay pending, not four.
        for (int round = 0; round < 2; ++round) {
            manager().cancelNotifications({"reachedGoal", "exceededGoal"});
            manager().scheduleNotification(Clock::now().addSecs(3600), "reachedGoal", "Goal Reached ✅",
                                           std::nullopt, false);
            manager().scheduleNotification(Clock::now().addSecs(5400), "exceededGoal", "Goal Exceeded",
                                           std::nullopt, false);
            // Cancelling two from a badge of 0 keeps it at 0, and scheduling does not raise it, so
            // each new request carries 0 + 1.
            QCOMPARE(Application::shared().applicationIconBadgeNumber(), 0);
            QCOMPARE(center().pendingRequests().size(), 2);
            QCOMPARE(pending("reachedGoal")->badge, std::optional(1));
        }
    }

    void authorizationHandler_data() {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QString>("error"); // empty: none
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("granted") << true << QString() << QStringList{"All set!"};
        QTest::newRow("refused with an error") << false << QString("The operation couldn’t be completed.")
                                               << QStringList{"The operation couldn’t be completed."};
        QTest::newRow("refused") << false << QString() << QStringList{};
    }
    void authorizationHandler() {
        QFETCH(bool, granted);
        QFETCH(QString, error);
        QFETCH(QStringList, lines);
        // Stored as the opposite value so that a write by the handler shows.
        m_profile->defaults()->setValue("notificationsEnabled", !granted);
        std::optional<bool> completed;
        std::optional<NotificationError> e;
        if (!error.isEmpty())
            e = NotificationError{error};
        // The error row passes a message; the other rows pass none.
        manager().authorizationHandler(granted, e, [&](bool value) { completed = value; });
        // Nothing before the hop to the main queue.
        QVERIFY(!completed);
        QVERIFY(Console::takeCaptured().isEmpty());
        // The stored value is unchanged until the queued work runs.
        QCOMPARE(m_profile->defaults()->boolForKey("notificationsEnabled"), !granted);
        // Draining runs the completion, the printed line and the write together.
        MainQueue::drain();
        QCOMPARE(completed, std::optional(granted));
        // A grant prints "All set!", a refusal with an error prints the error's text, and a plain
        // refusal prints nothing.
        QCOMPARE(Console::takeCaptured(), lines);
        QVERIFY(m_profile->defaults()->contains("notificationsEnabled"));
        QCOMPARE(m_profile->defaults()->boolForKey("notificationsEnabled"), granted);
    }

    void notificationSettingsHandler_data() {
        QTest::addColumn<Status>("status");
        QTest::addColumn<bool>("enabled");
        // Only Authorized counts as enabled; provisional and ephemeral permission are stored as
        // not enabled.
        QTest::newRow("not determined") << NotificationCenter::NotDetermined << false;
        QTest::newRow("denied") << NotificationCenter::Denied << false;
        QTest::newRow("authorized") << NotificationCenter::Authorized << true;
        QTest::newRow("provisional") << NotificationCenter::Provisional << false;
        QTest::newRow("ephemeral") << NotificationCenter::Ephemeral << false;
    }
    void notificationSettingsHandler() {
        QFETCH(Status, status);
        QFETCH(bool, enabled);
        m_profile->defaults()->setValue("notificationsEnabled", !enabled);
        center().setAuthorizationStatus(status);
        // The settings callback hands the status to the manager's handler, the path the app takes.
        center().getNotificationSettings(
            [](Status s) { NotificationManager::shared().notificationSettingsHandler(s); });
        // The handler's output and write appear only after the queue is drained.
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(),
                 QStringList{enabled ? "Notifications are enabled" : "Notifications are not enabled"});
        QCOMPARE(m_profile->defaults()->boolForKey("notificationsEnabled"), enabled);
    }

    // The first-run pages: ask, let the user answer in the prompt, and the handler records it.
    void permissionRequestThroughTheHandler() {
        // With no stored status the center has to ask; the prompter below answers no at once.
        m_profile->defaults()->removeObject(NotificationCenter::authorizationStatusKey);
        int prompts = 0;
        // Counts prompts and gives the answer synchronously.
        center().setPermissionPrompter([&](std::function<void(bool)> answer) {
            ++prompts;
            answer(false);
        });
        QList<bool> results;
        // Two requests are made: the first shows the prompt, and the second is expected to reuse
        // the stored refusal.
        for (int i = 0; i < 2; ++i) {
            center().requestAuthorization(
                NotificationCenter::Alert | NotificationCenter::Sound | NotificationCenter::Badge,
                [&](bool granted, std::optional<NotificationError> error) {
                    manager().authorizationHandler(granted, error,
                                                   [&](bool value) { results.append(value); });
                });
            MainQueue::drain();
        }
        // The user is asked only once, but both requests get false.
        QCOMPARE(prompts, 1);
        QCOMPARE(results, (QList<bool>{false, false}));
        QCOMPARE(m_profile->defaults()->boolForKey("notificationsEnabled"), false);
        // A refusal without an error prints nothing.
        QVERIFY(Console::takeCaptured().isEmpty());
    }

    void openAppSettingsUsesTheOpener() {
        manager().openAppSettings(); // no opener: nothing happens
        int opened = 0;
        // The opener captures opened by reference, and cleanup() clears it.
        manager().setAppSettingsOpener([&] { ++opened; });
        manager().openAppSettings();
        QCOMPARE(opened, 1);
    }

    // Switching the permission on the page shows at once in "notificationsEnabled", as coming back
    // from the system settings does.
    void switchOnThePageRereadsThePermission() {
        // Sets an empty opener and calls openAppSettings(), as when the user goes to the system
        // settings.
        manager().setAppSettingsOpener([] {});
        manager().openAppSettings();
        // Stored as true so that the change to false below is visible.
        m_profile->defaults()->setValue("notificationsEnabled", true);
        // Each change of the allowed flag queues a re-read of the permission, hence the drain.
        center().setNotificationsAllowed(false);
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(), QStringList{"Notifications are not enabled"});
        QCOMPARE(m_profile->defaults()->boolForKey("notificationsEnabled"), false);
        center().setNotificationsAllowed(true);
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(), QStringList{"Notifications are enabled"});
        QCOMPARE(m_profile->defaults()->boolForKey("notificationsEnabled"), true);
    }

    void activationResetsTheBadgeAndRereadsThePermission() {
        // Constructing the app prints its own lines, which the next line discards.
        KelvandorApp app;
        Console::takeCaptured();
        // Provisional counts as not enabled, which the re-read on activation must store.
        center().setAuthorizationStatus(NotificationCenter::Provisional);
        manager().scheduleNotification(Clock::now().addSecs(60), "reachedGoal", "Goal Reached ✅",
                                       std::nullopt, false);
        // Clock::advance takes milliseconds: 120 s, past the notification due in 60 s.
        Clock::advance(120 * 1000); // due while away
        Application::shared().setApplicationIconBadgeNumber(4);
        m_profile->defaults()->setValue("notificationsEnabled", true);
        // Activation resets the badge and prints at once; the permission re-read waits for the
        // queue.
        app.handleScenePhase(Application::Active);
        QCOMPARE(Application::shared().applicationIconBadgeNumber(), 0);
        QCOMPARE(Console::takeCaptured(), QStringList{"App moved to active"});
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(), QStringList{"Notifications are not enabled"});
        QCOMPARE(m_profile->defaults()->boolForKey("notificationsEnabled"), false);
        // Delivery comes from a timer, so QTRY_COMPARE runs the event loop until it fires.
        QTRY_COMPARE(m_fake->delivered.size(), 1); // the re-armed timer
    }

    void permissionPromptAnswersOnce_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("Allow") << "allowButton" << true;
        QTest::newRow("Don’t Allow") << "dontAllowButton" << false;
    }
    void permissionPromptAnswersOnce() {
        QFETCH(QString, button);
        QFETCH(bool, allowed);
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        // Inline QML tests the prompt on its own, outside the app's pages.
        component.setData("import QtQuick\nimport Kelvandor.App\n"
                          "Window { width: 390; height: 844; visible: true\n"
                          "  property alias prompt: prompt\n"
                          "  NotificationPermissionPrompt { id: prompt } }\n",
                          QUrl("qrc:/tst_notificationmanager/Prompt.qml"));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *prompt = window->property("prompt").value<QQuickItem *>();
        // An old-style SIGNAL spy on the QML signal answered(bool).
        QSignalSpy answered(prompt, SIGNAL(answered(bool)));
        auto *title = prompt->findChild<QQuickItem *>("promptTitle");
        // The texts use typographic quotes and apostrophes, and must match exactly.
        QCOMPARE(title->property("text").toString(),
                 QString("“Kelvandor” Would Like to Send You Notifications"));
        QCOMPARE(prompt->findChild<QQuickItem *>("dontAllowButton")->property("text").toString(),
                 QString("Don’t Allow"));
        QCOMPARE(prompt->findChild<QQuickItem *>("allowButton")->property("text").toString(),
                 QString("Allow"));
        auto *target = prompt->findChild<QQuickItem *>(button);
        // The click point is the button's centre in scene coordinates, which QTest::mouseClick on
        // the window expects.
        const QPoint centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
        // A second click on the same spot must not answer again.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
        QCOMPARE(answered.count(), 1);
        QCOMPARE(answered.first().first().toBool(), allowed);
    }

    void settingsPageSwitchFollowsTheCenter() {
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Kelvandor.App\n"
                          "Window { width: 390; height: 844; visible: true\n"
                          "  property alias page: page\n"
                          "  AppNotificationSettingsPage { id: page; anchors.fill: parent } }\n",
                          QUrl("qrc:/tst_notificationmanager/Page.qml"));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *page = window->property("page").value<QQuickItem *>();
        auto *toggle = page->findChild<QQuickItem *>("allowSwitch");
        QVERIFY(toggle);
        // The switch starts on because init() stored the authorized status.
        QCOMPARE(toggle->property("checked").toBool(), true);
        // Clicks the centre of the switch, mapped to window coordinates.
        const auto click = [&] {
            const QPoint p = toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2)).toPoint();
            QTest::mouseClick(window.get(), Qt::LeftButton, {}, p);
        };
        click();
        // Switching off sets the center's status to Denied, and switching on again sets it back to
        // Authorized.
        QCOMPARE(center().authorizationStatus(), NotificationCenter::Denied);
        QCOMPARE(toggle->property("checked").toBool(), false);
        click();
        QCOMPARE(center().authorizationStatus(), NotificationCenter::Authorized);
        // A change made elsewhere shows on the switch.
        center().setAuthorizationStatus(NotificationCenter::Denied);
        // The switch reflects the change at once, with no drain needed.
        QCOMPARE(toggle->property("checked").toBool(), false);
    }
};

// QTEST_MAIN creates a GUI application, which the QML windows need.
QTEST_MAIN(TestNotificationManager)
#include "tst_notificationmanager.moc"
