/*
 * Tests a notification center that keeps pending requests and delivered notifications in a JSON
 * file, hands due requests to a deliverer, and accepts requests only under a stored permission
 * status. Each test gets a fresh profile whose status is "authorized", a manual MainQueue, and a
 * clock fixed at a Monday 09:00 UTC. makeCenter() builds centers on the same file with a
 * FakeDeliverer, so destroying one center and making another reads back what the first saved, as a
 * relaunch would. Other tests cover weekly triggers across daylight saving and zone changes,
 * damaged or unwritable files, the D-Bus deliverer against a fake server on a private bus, and QML
 * access to the shared center.
 */
#include "Application.h"
#include "Clock.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "DesktopBus.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QTimeZone>
#include <QtTest>

using Status = NotificationCenter::AuthorizationStatus;

namespace {
using TestSupport::FakeNotificationServer;

// Records what the center hands over for showing.
struct FakeDeliverer : NotificationDeliverer {
    // Each request handed over for showing, in order. Tests compare it whole or through
    // identifiers().
    QList<NotificationRequest> delivered;
    // Collects the identifiers exactly as given, including ones never delivered such as "not
    // there".
    QStringList withdrawn;
    void deliver(const NotificationRequest &request) override { delivered.append(request); }
    void withdraw(const QStringList &identifiers) override { withdrawn += identifiers; }
    QStringList identifiers() const {
        QStringList ids;
        for (const auto &r : delivered)
            ids.append(r.identifier);
        return ids;
    }
};

// Every optional field is set here (body, badge 1, default sound, time sensitive), so round trips
// through the file cover all of them. pendingAndDeliveredSurviveARelaunch clears them again to
// cover the empty case.
NotificationRequest oneTime(const QString &id, const QDateTime &at, const QString &title = "Title") {
    NotificationRequest r;
    r.identifier = id;
    r.title = title;
    r.body = QStringLiteral("Body of ") + id;
    r.badge = 1;
    r.defaultSound = true;
    r.timeSensitive = true;
    r.trigger = NotificationTrigger::at(at);
    return r;
}

// Weekday numbers as the data rows use them: from Monday 4 March, weekday 4 comes next on
// Wednesday the 6th, 7 on Saturday the 9th and 1 on Sunday the 10th. invalidTriggersAreRefused
// refuses 0 and 8.
NotificationRequest weekly(const QString &id, int weekday, int hour, int minute) {
    NotificationRequest r;
    r.identifier = id;
    r.title = QStringLiteral("Time to Fast");
    r.trigger = NotificationTrigger::weekly(weekday, hour, minute);
    return r;
}

// Empty when there is none, so that a comparison fails instead of crashing.
QDateTime utc(const std::optional<QDateTime> &moment) {
    return moment ? moment->toUTC() : QDateTime();
}

// Builds the moment from New York wall-clock time whatever TZ the process has, so expected values
// stay put when a test changes the zone.
QDateTime ny(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone("America/New_York"));
}

} // namespace

class TestNotificationCenter : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::FreshProfile> m_profile;
    // TZ as it was before any test changed it. cleanup() puts it back after every test, since
    // several tests change the zone.
    QByteArray m_zone;
    const QDateTime m_start = QDateTime(QDate(2024, 3, 4), QTime(9, 0), Qt::UTC); // a Monday

    // The file sits in the fresh profile's data directory, so tests never share state through it.
    QString path() const { return m_profile->path() + "/data/Kelvandor/notifications.json"; }

    // The center owns the deliverer. The pointer written to fake is valid only while that center
    // lives, so removesPendingAndDelivered points it at the new center's deliverer after the
    // reset.
    std::unique_ptr<NotificationCenter> makeCenter(FakeDeliverer **fake = nullptr) {
        auto center = std::make_unique<NotificationCenter>(path());
        auto deliverer = std::make_unique<FakeDeliverer>();
        if (fake)
            *fake = deliverer.get();
        center->setDeliverer(std::move(deliverer));
        return center;
    }

private slots:
    // Read once here, before any test can change it.
    void initTestCase() { m_zone = qgetenv("TZ"); }

    void init() {
        m_profile = std::make_unique<TestSupport::FreshProfile>();
        QVERIFY(m_profile->isValid());
        // Allowed unless a test says otherwise.
        m_profile->defaults()->setValue(NotificationCenter::authorizationStatusKey, "authorized");
        MainQueue::setManual(true);
        Clock::setFixed(m_start);
        // The badge starts at 0, so the 3 seen in deliveredOnceAtTheInstant can only come from its
        // request.
        Application::shared().setApplicationIconBadgeNumber(0);
    }
    // Undone in the reverse order of init, with the profile last, so nothing still running uses a
    // deleted profile.
    void cleanup() {
        TestSupport::setTimeZone(m_zone);
        MainQueue::clear();
        MainQueue::setManual(false);
        Clock::useSystem();
        m_profile.reset();
    }

    void defaultFileIsInTheDataHome() { QCOMPARE(NotificationCenter::defaultFilePath(), path()); }

    // After 60 s only "soon" is due and is shown. The relaunched center lists "later" and the
    // weekly request as pending, with the same next moments. It keeps "soon" as delivered, with
    // its body and badge still unset and dated at its moment. Since "soon" is no longer pending,
    // it is not shown twice.
    void pendingAndDeliveredSurviveARelaunch() {
        FakeDeliverer *fake = nullptr;
        auto first = makeCenter(&fake);
        NotificationRequest noBody = oneTime("soon", m_start.addSecs(60));
        noBody.body.reset();
        noBody.badge.reset();
        noBody.defaultSound = false;
        noBody.timeSensitive = false;
        const QList<NotificationRequest> requests = {oneTime("later", m_start.addDays(2)), noBody,
                                                     weekly("dailyReminder4", 4, 7, 30)};
        for (const auto &r : requests)
            first->add(r);
        // Moves the fixed clock exactly onto the moment of "soon".
        MainQueue::advance(60);
        QCOMPARE(first->deliverDueNotifications(), 1);
        const auto nextWeekly = first->nextFireDate("dailyReminder4");
        QVERIFY(nextWeekly);
        first.reset();

        auto second = makeCenter();
        QCOMPARE(second->pendingRequests(), (QList<NotificationRequest>{requests[0], requests[2]}));
        QCOMPARE(second->nextFireDate("later"), std::optional(m_start.addDays(2)));
        QCOMPARE(second->nextFireDate("dailyReminder4"), nextWeekly);
        QCOMPARE(second->deliveredNotifications().size(), 1);
        QCOMPARE(second->deliveredNotifications().first().request, noBody);
        QCOMPARE(second->deliveredNotifications().first().date, m_start.addSecs(60));
        // Nothing is shown again after the relaunch.
        QCOMPARE(second->deliverDueNotifications(), 0);
    }

    // The second "reachedGoal" replaces the first, so nothing is due at 3600 s and "Second" is
    // shown at 5400 s. "other" is still pending then, until a past moment replaces it and drops
    // it.
    void sameIdentifierReplacesThePendingRequest() {
        FakeDeliverer *fake = nullptr;
        auto center = makeCenter(&fake);
        center->add(oneTime("reachedGoal", m_start.addSecs(3600), "First"));
        center->add(oneTime("other", m_start.addSecs(7200)));
        center->add(oneTime("reachedGoal", m_start.addSecs(5400), "Second"));
        QCOMPARE(center->pendingRequests().size(), 2);
        MainQueue::advance(3600);
        QCOMPARE(center->deliverDueNotifications(), 0);
        MainQueue::advance(1800);
        QCOMPARE(center->deliverDueNotifications(), 1);
        QCOMPARE(fake->delivered.first().title, QString("Second"));
        // A past moment still replaces: the old request is gone and the new one never fires.
        center->add(oneTime("other", m_start));
        QVERIFY(center->pendingRequests().isEmpty());
    }

    // "a" is shown at 10 s. Removing pending "b" and an unknown name leaves "c". Removing
    // delivered ones passes every given name to withdraw, known or not. After the relaunch, 90
    // more seconds bring the clock to 100 s and only "c" is shown.
    void removesPendingAndDelivered() {
        FakeDeliverer *fake = nullptr;
        auto center = makeCenter(&fake);
        center->add(oneTime("a", m_start.addSecs(10)));
        center->add(oneTime("b", m_start.addSecs(100)));
        center->add(oneTime("c", m_start.addSecs(100)));
        MainQueue::advance(10);
        QCOMPARE(center->deliverDueNotifications(), 1);

        center->removePendingNotificationRequests({"b", "not there"});
        QCOMPARE(center->pendingRequests().size(), 1);
        QCOMPARE(center->pendingRequests().first().identifier, QString("c"));
        center->removeDeliveredNotifications({"a", "not there"});
        QVERIFY(center->deliveredNotifications().isEmpty());
        QCOMPARE(fake->withdrawn, (QStringList{"a", "not there"}));
        center.reset();

        auto reread = makeCenter(&fake);
        QCOMPARE(reread->pendingRequests().size(), 1);
        QVERIFY(reread->deliveredNotifications().isEmpty());
        MainQueue::advance(90);
        QCOMPARE(reread->deliverDueNotifications(), 1);
        QCOMPARE(fake->identifiers(), QStringList{"c"});
    }

    // Due at exactly 90 s: 89.999 s gives nothing and the next millisecond gives one delivery.
    // armedFor() reports the moment the center waits for and is empty once nothing is pending.
    // Three more hours bring nothing new.
    void deliveredOnceAtTheInstant() {
        FakeDeliverer *fake = nullptr;
        auto center = makeCenter(&fake);
        QSignalSpy spy(center.get(), &NotificationCenter::notificationDelivered);
        NotificationRequest r = oneTime("reachedGoal", m_start.addMSecs(90'000));
        r.badge = 3;
        center->add(r);
        QCOMPARE(center->armedFor(), std::optional(m_start.addMSecs(90'000)));
        MainQueue::advance(89.999);
        QCOMPARE(center->deliverDueNotifications(), 0);
        QVERIFY(fake->delivered.isEmpty());
        MainQueue::advance(0.001);
        QCOMPARE(center->deliverDueNotifications(), 1);
        QCOMPARE(fake->delivered, QList<NotificationRequest>{r});
        QCOMPARE(spy.count(), 1);
        QVERIFY(center->pendingRequests().isEmpty());
        QCOMPARE(center->armedFor(), std::nullopt);
        QCOMPARE(Application::shared().applicationIconBadgeNumber(), 3); // the badge it carried
        for (int i = 0; i < 3; ++i) {
            MainQueue::advance(3600);
            QCOMPARE(center->deliverDueNotifications(), 0);
        }
        QCOMPARE(fake->delivered.size(), 1);
    }

    // With the clock already at the moment, rearm() leads to delivery through the event loop
    // without any drain or advance. Waiting 50 ms more shows it happens only once.
    void timerDeliversThroughTheEventLoop() {
        FakeDeliverer *fake = nullptr;
        auto center = makeCenter(&fake);
        center->add(oneTime("reachedGoal", m_start.addSecs(3600)));
        Clock::advance(3600 * 1000);
        center->rearm(); // as at activation
        QTRY_COMPARE(fake->delivered.size(), 1);
        QTest::qWait(50);
        QCOMPARE(fake->delivered.size(), 1);
    }

    void pastMomentNeverFires_data() {
        QTest::addColumn<qint64>("offsetSecs");
        QTest::newRow("now") << qint64(0);
        QTest::newRow("a second ago") << qint64(-1);
        QTest::newRow("a day ago") << qint64(-86400);
    }
    // Now, a second ago and a day ago all behave alike: accepted, never pending, never armed,
    // never shown.
    void pastMomentNeverFires() {
        QFETCH(qint64, offsetSecs);
        FakeDeliverer *fake = nullptr;
        auto center = makeCenter(&fake);
        // Starts with a value, so has_value() turns false only if the callback really ran and
        // reported no error.
        std::optional<NotificationError> error{NotificationError{"not called"}};
        center->add(oneTime("exceededGoal", m_start.addSecs(offsetSecs)), [&](auto e) { error = e; });
        MainQueue::drain();
        QCOMPARE(error.has_value(), false); // accepted, as the platform does
        QVERIFY(center->pendingRequests().isEmpty());
        QCOMPARE(center->armedFor(), std::nullopt);
        MainQueue::advance(7200);
        QCOMPARE(center->deliverDueNotifications(), 0);
        QVERIFY(fake->delivered.isEmpty());
    }

    // The app was closed when the moment came: shown at the next start only while still timely.
    void missedWhileClosed_data() {
        QTest::addColumn<qint64>("lateSecs");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a minute late") << qint64(60) << true;
        QTest::newRow("just under 12 h") << qint64(12 * 3600 - 1) << true;
        QTest::newRow("exactly 12 h") << qint64(12 * 3600) << true;
        QTest::newRow("just over 12 h") << qint64(12 * 3600 + 1) << false;
        QTest::newRow("three days") << qint64(3 * 86400) << false;
    }
    // The first center is destroyed at the end of its statement, so the clock moves while no
    // center exists. Either way the late request is no longer pending: it is shown or dropped.
    void missedWhileClosed() {
        QFETCH(qint64, lateSecs);
        QFETCH(bool, shown);
        makeCenter()->add(oneTime("reachedGoal", m_start.addSecs(600)));
        MainQueue::advance(double(600 + lateSecs));
        FakeDeliverer *fake = nullptr;
        auto relaunched = makeCenter(&fake);
        QCOMPARE(relaunched->deliverDueNotifications(), shown ? 1 : 0);
        QCOMPARE(fake->delivered.size(), shown ? 1 : 0);
        QVERIFY(relaunched->pendingRequests().isEmpty());
        QCOMPARE(relaunched->deliveredNotifications().size(), shown ? 1 : 0);
    }

    // The next fire is strictly after "after": at 07:30 itself it is a week on. On the
    // spring-forward Sunday, 02:30 does not exist and gives 03:30. The fall-back Sunday's 07:30 is
    // unambiguous. From Sunday noon, 23:59 the same day comes next.
    void weeklyNextFireDate_data() {
        QTest::addColumn<QDateTime>("after");
        QTest::addColumn<int>("weekday");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("Wednesday 07:30 from Monday")
            << ny(2024, 3, 4, 9, 0) << 4 << QTime(7, 30) << ny(2024, 3, 6, 7, 30);
        QTest::newRow("later the same day")
            << ny(2024, 3, 6, 7, 0) << 4 << QTime(7, 30) << ny(2024, 3, 6, 7, 30);
        QTest::newRow("at that minute: next week")
            << ny(2024, 3, 6, 7, 30) << 4 << QTime(7, 30) << ny(2024, 3, 13, 7, 30);
        QTest::newRow("Sunday of spring forward")
            << ny(2024, 3, 9, 12, 0) << 1 << QTime(7, 30) << ny(2024, 3, 10, 7, 30);
        QTest::newRow("in the skipped hour")
            << ny(2024, 3, 9, 12, 0) << 1 << QTime(2, 30) << ny(2024, 3, 10, 3, 30);
        QTest::newRow("Sunday of fall back")
            << ny(2024, 11, 1, 12, 0) << 1 << QTime(7, 30) << ny(2024, 11, 3, 7, 30);
        QTest::newRow("Saturday at midnight")
            << ny(2024, 3, 4, 9, 0) << 7 << QTime(0, 0) << ny(2024, 3, 9, 0, 0);
        QTest::newRow("Sunday 23:59 from Sunday noon")
            << ny(2024, 3, 3, 12, 0) << 1 << QTime(23, 59) << ny(2024, 3, 3, 23, 59);
    }
    // Weekly triggers follow local wall time, hence the zone. Comparing in UTC matches equal
    // instants whatever time spec each side carries.
    void weeklyNextFireDate() {
        QFETCH(QDateTime, after);
        QFETCH(int, weekday);
        QFETCH(QTime, time);
        QFETCH(QDateTime, expected);
        TestSupport::setTimeZone("America/New_York");
        const auto next =
            NotificationTrigger::weekly(weekday, time.hour(), time.minute()).nextFireDate(after);
        QVERIFY(next);
        QCOMPARE(next->toUTC(), expected.toUTC());
    }

    // Accepted ranges per these rows: weekday 1 to 7, hour 0 to 23, minute 0 to 59.
    void invalidTriggersAreRefused_data() {
        QTest::addColumn<int>("weekday");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::newRow("weekday 0") << 0 << 7 << 30;
        QTest::newRow("weekday 8") << 8 << 7 << 30;
        QTest::newRow("hour 24") << 4 << 24 << 0;
        QTest::newRow("minute 60") << 4 << 7 << 60;
        QTest::newRow("negative") << 4 << -1 << 0;
    }
    // The second add has an invalid moment and an empty callback, so refusing it must not need a
    // callback. The empty pending list shows both were refused.
    void invalidTriggersAreRefused() {
        QFETCH(int, weekday);
        QFETCH(int, hour);
        QFETCH(int, minute);
        auto center = makeCenter();
        std::optional<NotificationError> error;
        center->add(weekly("w", weekday, hour, minute), [&](auto e) { error = e; });
        center->add(oneTime("i", QDateTime()), {});
        MainQueue::drain();
        QVERIFY(error.has_value());
        QVERIFY(center->pendingRequests().isEmpty());
    }

    // Each week armedFor() names that Wednesday. One second before, nothing is shown; at the
    // moment, one is shown, and a second call adds none. The request stays pending and moves on a
    // week. On 6 March (EST) 07:30 is 12:30 UTC; on 13 March (EDT) it is 11:30.
    void weeklyRepeatsEveryWeekAcrossDaylightSaving() {
        TestSupport::setTimeZone("America/New_York");
        Clock::setFixed(ny(2024, 2, 26, 9, 0)); // Monday
        FakeDeliverer *fake = nullptr;
        auto center = makeCenter(&fake);
        center->add(weekly("dailyReminder4", 4, 7, 30));
        // Wednesdays Feb 28, Mar 6 (EST), Mar 13, Mar 20 (EDT).
        const QList<QDateTime> wednesdays = {ny(2024, 2, 28, 7, 30), ny(2024, 3, 6, 7, 30),
                                             ny(2024, 3, 13, 7, 30), ny(2024, 3, 20, 7, 30)};
        for (int week = 0; week < wednesdays.size(); ++week) {
            const QDateTime due = wednesdays.at(week);
            QCOMPARE(utc(center->armedFor()), due.toUTC());
            Clock::setFixed(due.addSecs(-1));
            QCOMPARE(center->deliverDueNotifications(), 0);
            Clock::setFixed(due);
            QCOMPARE(center->deliverDueNotifications(), 1);
            QCOMPARE(center->deliverDueNotifications(), 0);
            QCOMPARE(fake->delivered.size(), week + 1);
            QCOMPARE(center->pendingRequests().size(), 1); // stays pending
        }
        // The UTC moment moves with daylight saving; the local time does not.
        QCOMPARE(wednesdays[1].toUTC().time(), QTime(12, 30));
        QCOMPARE(wednesdays[2].toUTC().time(), QTime(11, 30));
        QCOMPARE(center->deliveredNotifications().size(), 1); // the newest replaces the older ones
    }

    // Back at 08:30 on 13 March, an hour after that day's 07:30, the missed reminder is shown once
    // and the next is 20 March. On Friday 29 March the 27th's reminder is more than two days old
    // and is not shown, while 3 April still comes.
    void weeklyAfterLongAbsenceFiresOnlyWhenTimely() {
        TestSupport::setTimeZone("America/New_York");
        Clock::setFixed(ny(2024, 2, 26, 9, 0));
        makeCenter()->add(weekly("dailyReminder4", 4, 7, 30));
        // Closed for three weeks, back one hour after the third Wednesday.
        Clock::setFixed(ny(2024, 3, 13, 8, 30));
        FakeDeliverer *fake = nullptr;
        auto center = makeCenter(&fake);
        QCOMPARE(center->deliverDueNotifications(), 1);
        QCOMPARE(utc(center->nextFireDate("dailyReminder4")), ny(2024, 3, 20, 7, 30).toUTC());
        // Back on a Friday: nothing is shown, the next Wednesday still comes.
        Clock::setFixed(ny(2024, 3, 29, 12, 0));
        QCOMPARE(center->deliverDueNotifications(), 0);
        QCOMPARE(utc(center->nextFireDate("dailyReminder4")), ny(2024, 4, 3, 7, 30).toUTC());
        QCOMPARE(fake->delivered.size(), 1);
    }

    // The next moment is worked out from the current clock, so after going back to 4 March it is 6
    // March, not 27 March.
    void clockMovedBackDoesNotSkipAWeek() {
        TestSupport::setTimeZone("America/New_York");
        Clock::setFixed(ny(2024, 3, 20, 9, 0));
        auto center = makeCenter();
        center->add(weekly("dailyReminder4", 4, 7, 30));
        QCOMPARE(utc(center->nextFireDate("dailyReminder4")), ny(2024, 3, 27, 7, 30).toUTC());
        Clock::setFixed(ny(2024, 3, 4, 9, 0)); // two weeks back
        QCOMPARE(utc(center->nextFireDate("dailyReminder4")), ny(2024, 3, 6, 7, 30).toUTC());
    }

    // The one-time goal keeps its instant (21:00 New York on 5 March is 02:00 UTC, 03:00 in
    // Berlin). The weekly time moves to 07:30 Berlin on 6 March, 06:30 UTC. The goal is still
    // earlier, so it stays armed, and after it is shown the weekly moment is armed.
    void zoneChangeKeepsInstantsAndMovesWeeklyTimes() {
        TestSupport::setTimeZone("America/New_York");
        Clock::setFixed(ny(2024, 3, 4, 9, 0));
        FakeDeliverer *fake = nullptr;
        auto center = makeCenter(&fake);
        const QDateTime goal = ny(2024, 3, 5, 21, 0);
        center->add(oneTime("reachedGoal", goal));
        center->add(weekly("dailyReminder4", 4, 7, 30));
        QCOMPARE(utc(center->armedFor()), goal.toUTC());

        TestSupport::setTimeZone("Europe/Berlin");
        center->checkClockAndZone();
        QCOMPARE(utc(center->nextFireDate("reachedGoal")), goal.toUTC());
        const QDateTime weeklyNext = *center->nextFireDate("dailyReminder4");
        const QTimeZone berlin("Europe/Berlin");
        QCOMPARE(weeklyNext.toTimeZone(berlin).time(), QTime(7, 30));
        QCOMPARE(weeklyNext.toTimeZone(berlin).date(), QDate(2024, 3, 6));
        QCOMPARE(utc(center->armedFor()), goal.toUTC());
        Clock::setFixed(goal);
        QCOMPARE(center->deliverDueNotifications(), 1);
        QCOMPARE(utc(center->armedFor()), weeklyNext.toUTC());
        QCOMPARE(fake->identifiers(), QStringList{"reachedGoal"});
    }

    // checkClockAndZone() with no change shows nothing. After the wall clock jumps three hours,
    // the same call shows what became due.
    void clockJumpDeliversWhatBecameDue() {
        FakeDeliverer *fake = nullptr;
        auto center = makeCenter(&fake);
        center->add(oneTime("reachedGoal", m_start.addSecs(3 * 3600)));
        center->checkClockAndZone(); // no jump: nothing
        QVERIFY(fake->delivered.isEmpty());
        Clock::advance(3 * 3600 * 1000); // the wall clock jumps; the monotonic one does not
        center->checkClockAndZone();
        QCOMPARE(fake->identifiers(), QStringList{"reachedGoal"});
    }

    // A permission withdrawn after adding means that at the moment nothing is shown, nothing is
    // recorded as delivered, and the request is dropped.
    void notShownWhenPermissionWasWithdrawn() {
        FakeDeliverer *fake = nullptr;
        auto center = makeCenter(&fake);
        center->add(oneTime("reachedGoal", m_start.addSecs(60)));
        center->setAuthorizationStatus(NotificationCenter::Denied);
        MainQueue::advance(60);
        QCOMPARE(center->deliverDueNotifications(), 0);
        QVERIFY(fake->delivered.isEmpty());
        QVERIFY(center->deliveredNotifications().isEmpty());
        QVERIFY(center->pendingRequests().isEmpty());
    }

    void addingNeedsPermission_data() {
        QTest::addColumn<Status>("status");
        QTest::addColumn<bool>("kept");
        QTest::newRow("not determined") << NotificationCenter::NotDetermined << false;
        QTest::newRow("denied") << NotificationCenter::Denied << false;
        QTest::newRow("authorized") << NotificationCenter::Authorized << true;
        QTest::newRow("provisional") << NotificationCenter::Provisional << true;
        QTest::newRow("ephemeral") << NotificationCenter::Ephemeral << true;
    }
    // add() answers on a later turn. Only NotDetermined and Denied refuse; the other three keep
    // the request.
    void addingNeedsPermission() {
        QFETCH(Status, status);
        QFETCH(bool, kept);
        auto center = makeCenter();
        center->setAuthorizationStatus(status);
        bool called = false;
        std::optional<NotificationError> error;
        center->add(oneTime("reachedGoal", m_start.addSecs(60)), [&](auto e) {
            called = true;
            error = e;
        });
        QVERIFY(!called); // answered on a later turn
        MainQueue::drain();
        QVERIFY(called);
        QCOMPARE(error.has_value(), !kept);
        QCOMPARE(center->pendingRequests().size(), kept ? 1 : 0);
    }

    void permissionPromptAskedOnceAndKept_data() {
        QTest::addColumn<bool>("allow");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("stored");
        QTest::newRow("allow") << true << NotificationCenter::Authorized << "authorized";
        QTest::newRow("don't allow") << false << NotificationCenter::Denied << "denied";
    }
    // Two requests made while one prompt is open share it, so prompts is 1. The first answer
    // settles both and a second answer is ignored, and callbacks run only on a later turn. The
    // status is stored as a string, signalled once, answered later without a prompt (still on a
    // later turn, hence size 2 before the drain), and read back by a new center.
    void permissionPromptAskedOnceAndKept() {
        QFETCH(bool, allow);
        QFETCH(Status, status);
        QFETCH(QString, stored);
        m_profile->defaults()->removeObject(NotificationCenter::authorizationStatusKey);
        auto center = makeCenter();
        QCOMPARE(center->authorizationStatus(), NotificationCenter::NotDetermined);
        int prompts = 0;
        std::function<void(bool)> answer;
        center->setPermissionPrompter([&](std::function<void(bool)> a) {
            ++prompts;
            answer = std::move(a);
        });
        QList<bool> results;
        const auto options =
            NotificationCenter::Alert | NotificationCenter::Sound | NotificationCenter::Badge;
        auto record = [&](bool granted, std::optional<NotificationError> error) {
            QVERIFY(!error);
            results.append(granted);
        };
        // No prompter is set per test before this, so the prompt only opens when authorization is
        // requested.
        center->requestAuthorization(options, record);
        center->requestAuthorization(options, record); // while the prompt is open
        MainQueue::drain();
        QCOMPARE(prompts, 1);
        QVERIFY(results.isEmpty());
        QSignalSpy changed(center.get(), &NotificationCenter::authorizationStatusChanged);
        answer(allow);
        answer(!allow);             // a second answer is ignored
        QVERIFY(results.isEmpty()); // off the answering stack
        MainQueue::drain();
        QCOMPARE(results, (QList<bool>{allow, allow}));
        QCOMPARE(center->authorizationStatus(), status);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_profile->defaults()->value(NotificationCenter::authorizationStatusKey).toString(), stored);

        // Later requests answer with the kept status, without asking.
        center->requestAuthorization(options, record);
        QCOMPARE(results.size(), 2);
        MainQueue::drain();
        QCOMPARE(results, (QList<bool>{allow, allow, allow}));
        QCOMPARE(prompts, 1);
        auto relaunched = makeCenter();
        QCOMPARE(relaunched->authorizationStatus(), status);
    }

    // With no prompter, the request answers false with a described error and the status stays
    // undetermined, so a later request can still ask.
    void withoutAPrompterTheRequestFailsAndStaysUndetermined() {
        m_profile->defaults()->removeObject(NotificationCenter::authorizationStatusKey);
        auto center = makeCenter();
        std::optional<bool> granted;
        std::optional<NotificationError> error;
        center->requestAuthorization(NotificationCenter::Alert,
                                     [&](bool g, std::optional<NotificationError> e) {
                                         granted = g;
                                         error = e;
                                     });
        MainQueue::drain();
        QCOMPARE(granted, std::optional(false));
        QVERIFY(error && !error->localizedDescription.isEmpty());
        QCOMPARE(center->authorizationStatus(), NotificationCenter::NotDetermined);
    }

    // Switching notifications on in settings while a prompt is open answers the open request with
    // true and signals a change by the user. The prompt's late false changes nothing. Setting the
    // same value again gives no signal; switching off gives Denied and a second signal.
    void settingsSwitchAnswersAnOpenPrompt() {
        m_profile->defaults()->removeObject(NotificationCenter::authorizationStatusKey);
        auto center = makeCenter();
        std::function<void(bool)> answer;
        center->setPermissionPrompter([&](std::function<void(bool)> a) { answer = std::move(a); });
        QList<bool> results;
        center->requestAuthorization(NotificationCenter::Alert,
                                     [&](bool g, std::optional<NotificationError>) { results.append(g); });
        QSignalSpy byUser(center.get(), &NotificationCenter::authorizationChangedInSettings);
        center->setNotificationsAllowed(true);
        MainQueue::drain();
        QCOMPARE(results, QList<bool>{true});
        QCOMPARE(byUser.count(), 1);
        answer(false); // the stale prompt changes nothing
        MainQueue::drain();
        QCOMPARE(center->authorizationStatus(), NotificationCenter::Authorized);
        QCOMPARE(results, QList<bool>{true});
        center->setNotificationsAllowed(true); // no change, no notice
        QCOMPARE(byUser.count(), 1);
        center->setNotificationsAllowed(false);
        QCOMPARE(center->authorizationStatus(), NotificationCenter::Denied);
        QCOMPARE(byUser.count(), 2);
    }

    void settingsReportTheStatus_data() {
        QTest::addColumn<Status>("status");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("not determined") << NotificationCenter::NotDetermined << false;
        QTest::newRow("denied") << NotificationCenter::Denied << false;
        QTest::newRow("authorized") << NotificationCenter::Authorized << true;
        QTest::newRow("provisional") << NotificationCenter::Provisional << true;
        QTest::newRow("ephemeral") << NotificationCenter::Ephemeral << true;
    }
    // The settings answer comes on a later turn. notificationsAllowed is true for authorized,
    // provisional and ephemeral. The status set here is stored, so a new center reads it back.
    void settingsReportTheStatus() {
        QFETCH(Status, status);
        QFETCH(bool, allowed);
        auto center = makeCenter();
        center->setAuthorizationStatus(status);
        std::optional<Status> answered;
        center->getNotificationSettings([&](Status s) { answered = s; });
        QVERIFY(!answered);
        MainQueue::drain();
        QCOMPARE(answered, std::optional(status));
        QCOMPARE(center->notificationsAllowed(), allowed);
        QCOMPARE(makeCenter()->authorizationStatus(), status);
    }

    // A stored string that is not a known status reads as NotDetermined.
    void unknownStoredStatusIsNotDetermined() {
        m_profile->defaults()->setValue(NotificationCenter::authorizationStatusKey, "maybe");
        QCOMPARE(makeCenter()->authorizationStatus(), NotificationCenter::NotDetermined);
    }

    void damagedFileIsSetAsideNotDeleted_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"pending\": [");
        QTest::newRow("an array") << QByteArray("[1, 2]");
        QTest::newRow("other version") << QByteArray(R"({"version": 7, "pending": [], "delivered": []})");
        QTest::newRow("lists missing") << QByteArray(R"({"version": 1})");
    }
    // Each row is broken in its own way: invalid JSON, an array root, version 7, missing lists. In
    // every case the center starts empty, the bytes are kept unchanged in one
    // notifications.json.corrupt-* file, and later adds write a fresh file that a new center
    // reads.
    void damagedFileIsSetAsideNotDeleted() {
        QFETCH(QByteArray, content);
        // The file is written here before any center exists, so its directory is made first.
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        auto center = makeCenter();
        QVERIFY(center->pendingRequests().isEmpty());
        const QStringList aside =
            QDir(QFileInfo(path()).absolutePath()).entryList({"notifications.json.corrupt-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(QFileInfo(path()).absolutePath() + "/" + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
        // Works on normally afterwards.
        center->add(oneTime("reachedGoal", m_start.addSecs(60)));
        QCOMPARE(makeCenter()->pendingRequests().size(), 1);
    }

    // The first add writes a file naming "reachedGoal". After the disk is filled, the second add
    // must log the write warning and leave the old bytes as they were. The file is also checked
    // for no group or other read permission.
    void fullDiskKeepsTheOldFile() {
        TestSupport::SmallDisk disk(128);
        if (!disk.isValid())
            QSKIP(qPrintable(disk.problem()));
        const QString file = disk.path() + "/notifications.json";
        NotificationCenter center(file);
        center.setDeliverer(std::make_unique<FakeDeliverer>());
        center.add(oneTime("reachedGoal", m_start.addSecs(600)));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        QVERIFY(before.contains("reachedGoal"));
        QVERIFY(disk.fill());
        // ignoreMessage also makes the test fail if this warning never appears, so the failed
        // write must be reported.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not write the notification file .*"));
        NotificationRequest big = oneTime("exceededGoal", m_start.addSecs(1200));
        // A 6000-character body makes the new file larger than the one already written.
        big.body = QString(6000, 'x');
        center.add(big);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    }

    // A good entry is written, then an entry with weekday 9 and a bare string are appended to the
    // file. On reading, only "good" is kept and one corrupt-* copy is set aside.
    void badEntriesAreDroppedGoodOnesKept() {
        makeCenter()->add(oneTime("good", m_start.addSecs(600)));
        QFile f(path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        QJsonArray pending = root.value("pending").toArray();
        QJsonObject bad = pending.first().toObject();
        bad.insert("identifier", "bad");
        bad.insert("trigger", QJsonObject{{"weekday", 9}, {"hour", 7}, {"minute", 30}});
        pending.append(bad);
        pending.append(QJsonValue("not an entry"));
        root.insert("pending", pending);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(root).toJson());
        f.close();

        auto center = makeCenter();
        QCOMPARE(center->pendingRequests().size(), 1);
        QCOMPARE(center->pendingRequests().first().identifier, QString("good"));
        QCOMPARE(QDir(QFileInfo(path()).absolutePath())
                     .entryList({"notifications.json.corrupt-*"}, QDir::Files)
                     .size(),
                 1);
        QCOMPARE(makeCenter()->pendingRequests().size(), 1); // the rewritten file reads cleanly
    }

    // A named connection that was never opened leaves the deliverer no bus. Delivery then emits
    // loggedInstead with the request's identifier.
    void desktopDelivererWithoutABusLogs() {
        DesktopNotificationDeliverer deliverer(QDBusConnection(QStringLiteral("no such connection")));
        QSignalSpy logged(&deliverer, &DesktopNotificationDeliverer::loggedInstead);
        deliverer.deliver(oneTime("reachedGoal", m_start));
        QCOMPARE(logged.count(), 1);
        QCOMPARE(logged.first().first().toString(), QString("reachedGoal"));
    }

    // org.freedesktop.Notifications against a fake server on a private bus.
    void desktopDelivererTalksToTheNotificationServer() {
        if (!TestSupport::PrivateSessionBus::daemonInstalled())
            QSKIP("dbus-daemon is not installed");
        // Nothing on the private bus provides notifications until the fake server below registers.
        TestSupport::PrivateSessionBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.problem()));
        QDBusConnection serverConn = bus.connect("fake-server");
        QDBusConnection clientConn = bus.connect("client");
        QVERIFY(serverConn.isConnected() && clientConn.isConnected());

        DesktopNotificationDeliverer deliverer(clientConn);
        QSignalSpy presented(&deliverer, &DesktopNotificationDeliverer::presented);
        QSignalSpy logged(&deliverer, &DesktopNotificationDeliverer::loggedInstead);
        // No server yet: the failed call falls back to the log.
        deliverer.deliver(oneTime("early", m_start));
        QTRY_COMPARE(logged.count(), 1);

        FakeNotificationServer server;
        QVERIFY(server.registerOn(serverConn));

        NotificationRequest r = oneTime("reachedGoal", m_start, "Goal Reached ✅");
        r.body = QStringLiteral("You did it! Tap here to end your fast.");
        deliverer.deliver(r);
        QTRY_COMPARE(presented.count(), 1);
        QCOMPARE(server.calls.size(), 1);
        const auto &call = server.calls.first();
        QCOMPARE(call.appName, QString("Kelvandor"));
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.summary, QString("Goal Reached ✅"));
        QCOMPARE(call.body, QString("You did it! Tap here to end your fast."));
        QCOMPARE(call.expireTimeout, -1);
        QCOMPARE(call.hints.value("sound-name").toString(), QString("message-new-instant"));
        const uint id = deliverer.shownId("reachedGoal");
        QCOMPARE(id, 42u);

        // The same identifier again replaces what is shown; withdrawing closes it.
        deliverer.deliver(r);
        // The second call's replacesId must equal the id the server gave the first one.
        QTRY_COMPARE(server.calls.size(), 2);
        QCOMPARE(server.calls.at(1).replacesId, id);
        QTRY_COMPARE(presented.count(), 2); // its answer is in before the withdrawal
        // Only the shown identifier is closed. "never shown" has no id, so only one close reaches
        // the server.
        deliverer.withdraw({"reachedGoal", "never shown"});
        QTRY_COMPARE(server.closed, QList<uint>{id});
        QCOMPARE(deliverer.shownId("reachedGoal"), 0u);
        QCOMPARE(logged.count(), 1);
    }

    // A withdrawal while the server has not answered yet: when the answer comes, what it showed is
    // closed and not recorded. A newer delivery of the same identifier wins over an older answer.
    void desktopDelivererClosesWhatWasWithdrawnInFlight() {
        if (!TestSupport::PrivateSessionBus::daemonInstalled())
            QSKIP("dbus-daemon is not installed");
        TestSupport::PrivateSessionBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.problem()));
        QDBusConnection serverConn = bus.connect("fake-server");
        FakeNotificationServer server;
        QVERIFY(server.registerOn(serverConn));
        DesktopNotificationDeliverer deliverer(bus.connect("client"));
        QSignalSpy presented(&deliverer, &DesktopNotificationDeliverer::presented);
        QSignalSpy logged(&deliverer, &DesktopNotificationDeliverer::loggedInstead);

        server.holdReplies = true;
        deliverer.deliver(oneTime("reachedGoal", m_start));
        QTRY_COMPARE(server.heldReplies.size(), 1);
        deliverer.withdraw({"reachedGoal"});
        server.releaseReplies(serverConn);
        QTRY_COMPARE(server.closed, QList<uint>{42u});
        QCOMPARE(deliverer.shownId("reachedGoal"), 0u);
        QCOMPARE(presented.count(), 0);

        // Delivered twice before either answer: only the newer stays on screen and is recorded.
        deliverer.deliver(oneTime("exceededGoal", m_start));
        deliverer.deliver(oneTime("exceededGoal", m_start));
        QTRY_COMPARE(server.heldReplies.size(), 2);
        server.releaseReplies(serverConn);
        QTRY_COMPARE(presented.count(), 1);
        QTRY_COMPARE(server.closed, (QList<uint>{42u, 43u}));
        QCOMPARE(deliverer.shownId("exceededGoal"), 44u);

        // Answered first and withdrawn after: closed as before.
        server.holdReplies = false;
        deliverer.withdraw({"exceededGoal"});
        QTRY_COMPARE(server.closed, (QList<uint>{42u, 43u, 44u}));
        QCOMPARE(logged.count(), 0);
    }

    void qmlSeesTheSharedCenter() {
        auto center = makeCenter();
        NotificationCenter::setShared(center.get());
        // The shared pointer is cleared even when a check returns early, since the center is
        // destroyed at the end of this test.
        auto restore = qScopeGuard([] { NotificationCenter::setShared(nullptr); });
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        // The document reads the singleton, binds to notificationsAllowed and calls a setter.
        // After switchOff the binding must read false, so the property's change has to reach QML.
        component.setData("import QtQml\nimport Kelvandor.Platform\nQtObject {\n"
                          "  property QtObject center: NotificationCenter\n"
                          "  property bool allowed: NotificationCenter.notificationsAllowed\n"
                          "  function switchOff() { NotificationCenter.setNotificationsAllowed(false) }\n"
                          "}\n",
                          QUrl("qrc:/notification-center-test.qml"));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QCOMPARE(root->property("center").value<QObject *>(), center.get());
        QCOMPARE(root->property("allowed").toBool(), true);
        QMetaObject::invokeMethod(root.get(), "switchOff");
        QCOMPARE(center->authorizationStatus(), NotificationCenter::Denied);
        QCOMPARE(root->property("allowed").toBool(), false);
    }
};

// A full application, because the QML engine and the D-Bus tests need one.
QTEST_MAIN(TestNotificationCenter)
#include "tst_notificationcenter.moc"
