/*
 * Tests the timer view model on its own against a temporary store, a notification center with a
 * do-nothing deliverer, a fixed clock and a manually run main queue, covering starting, ticking,
 * ending, re-timing, failed saves and restore. Work posted to the main queue runs only when a test
 * calls drain or advance, so a state can be checked both before and after the asynchronous save
 * outcome or screen update. init builds a fresh profile, store and notification center for each
 * test and cleanup takes them down again, while one window with a presentation layer lives for the
 * whole case so presented sheets have a host. Console output is captured and read with
 * takeCaptured to see which log lines a step wrote, and raw SQL on the store file confirms what
 * reached disk.
 */
#include "Application.h"
#include "Clock.h"
#include "CloudKeyValueStore.h"
#include "Console.h"
#include "FetchRequest.h"
#include "Formatters.h"
#include "KelvandorApp.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "Records.h"
#include "StoreReview.h"
#include "TestSupport.h"
#include "TimerVM.h"
#include "UserDefaults.h"
#include "WidgetCenter.h"
#include "app/StoreTestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>
#include <cmath>
#include <limits>
#include <memory>

using TimerView::TimerVM;

namespace {
// Accepts every request and shows nothing, so scheduling is checked through pendingRequests alone.
struct FakeDeliverer : NotificationDeliverer {
    void deliver(const NotificationRequest &) override {}
};

// A window whose presentation layer covers an empty base item, so sheets the view model presents
// have somewhere to go without the timer page.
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

// Builds a local-time moment; seconds default to zero.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}
// With the default 16-hour goal a fast started here ends 57600 seconds later, at midnight of the
// next day.
const QDateTime kEight = local(2024, 3, 4, 8, 0); // a Monday, far from any clock change
// Log lines the view model writes; tests count them in the captured output to see whether a save,
// an update, an end or a scheduling ran.
const QString kSaved = QStringLiteral("✅ Saved Fast Session");
const QString kUpdated = QStringLiteral("✅ Updated Fast Goal & Start Time");
const QString kEnded = QStringLiteral("✅ Ended Fast");
const QString kScheduled = QStringLiteral("Scheduled a notification for fast");
} // namespace

class TestTimerVM : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::FreshProfile> m_profile;
    // Per-test notification center, installed as the shared one in init and unset in cleanup
    // before it is destroyed.
    std::unique_ptr<NotificationCenter> m_center;
    std::unique_ptr<PersistentContainer> m_container;
    // Path of the store file, kept so RawDb can read it directly and a relaunch can reopen it.
    QString m_storePath;
    // Engine and window last for the whole case: the engine is parented to the test object, the
    // window is deleted in cleanupTestCase.
    QQmlEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

    ManagedObjectContext *ctx() const { return m_container->viewContext(); }

    // Each view model works on the per-test view context, the same one the fetches and stored
    // sessions below use.
    std::unique_ptr<TimerVM> makeVM() {
        auto vm = std::make_unique<TimerVM>(ctx());
        vm->backgroundTimer()->stop(); // the tests tick by hand with the fixed clock
        return vm;
    }
    // The pending request with this identifier, or nullopt, so a missing schedule fails the test
    // instead of matching something else.
    std::optional<NotificationRequest> pending(const QString &id) const {
        for (const auto &r : m_center->pendingRequests())
            if (r.identifier == id)
                return r;
        return std::nullopt;
    }
    // All sessions the context fetches; tests count them to catch a second record beside the held
    // one.
    QList<KLFastSession *> sessions() const {
        FetchRequest f(ctx(), QStringLiteral("KLFastSession"), false);
        return f.results<KLFastSession>();
    }
    // Inserts a session without saving it; an invalid start leaves startedAt unset and uses the
    // clock's now as the creation time.
    KLFastSession *storedSession(const QDateTime &start, double hourGoal, bool active,
                                 std::optional<QDateTime> end = std::nullopt) {
        auto *s = ctx()->insert<KLFastSession>();
        s->setId(QUuid::createUuid());
        s->setName(QStringLiteral("stored"));
        if (start.isValid())
            s->setStartedAt(start);
        s->setHourGoal(hourGoal);
        s->setIsActive(active);
        s->setEndedAt(end);
        s->setCreatedAt(start.isValid() ? start : Clock::now());
        return s;
    }
    // Writes the goal through a second store instance and synchronizes it, so the view model finds
    // it when it reads the cloud value on appearance.
    void writeCloudGoal(double hours) {
        CloudKeyValueStore other;
        other.setDouble(QStringLiteral("fastingHours"), hours);
        QVERIFY(other.synchronize());
    }
    // A fast started from the dial at the fixed clock, its save and its screen update done.
    void startFromDial(TimerVM &vm) {
        // After the drain the save outcome has run, so activeSession is set.
        vm.startFast();
        MainQueue::drain();
    }

private slots:
    void initTestCase() {
        // Software rendering so the window can be exposed without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        m_engine = new QQmlEngine(this);
        m_engine->addImportPath("qrc:/");
        QQmlComponent component(m_engine);
        component.setData(kWindow, QUrl("qrc:/timervm-test-window.qml"));
        m_window = qobject_cast<QQuickWindow *>(component.create());
        QVERIFY2(m_window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // The application tracks this window for the whole case.
        Application::shared().trackWindow(m_window);
    }
    void cleanupTestCase() {
        Application::shared().trackWindow(nullptr);
        delete m_window;
    }

    void init() {
        m_profile = std::make_unique<TestSupport::FreshProfile>();
        QVERIFY(m_profile->isValid());
        // Defaults are registered after the fresh profile exists, so every test starts from the
        // registered values.
        KelvandorApp::registerDefaults();
        // Notifications count as authorized, so startFast schedules the goal reminders.
        m_profile->defaults()->setValue(NotificationCenter::authorizationStatusKey, "authorized");
        Clock::setFixed(kEight);
        // Manual main queue: posted work waits for drain or advance.
        MainQueue::setManual(true);
        m_center = std::make_unique<NotificationCenter>(m_profile->path() + "/data/notifications.json");
        m_center->setDeliverer(std::make_unique<FakeDeliverer>());
        NotificationCenter::setShared(m_center.get());
        m_storePath = m_profile->path() + "/Kelvandor.sqlite";
        m_container = StoreTest::open(m_storePath);
        QVERIFY(m_container);
        WidgetCenter::shared().resetCount();
        // The application is active at the start of each test; the review tests change that
        // themselves.
        Application::shared().applicationStateDidChange(Qt::ApplicationActive);
        // Review requests are recorded and counted instead of shown.
        StoreReview::shared().setRecording(true);
        Console::setCapturing(true);
        // Discards whatever setup logged, so each test reads only its own lines.
        Console::takeCaptured();
    }
    // Queued work is cleared first so none of it runs against the store or center being torn down,
    // and the shared center is unset before it is destroyed.
    void cleanup() {
        MainQueue::clear();
        MainQueue::setManual(false);
        Console::setCapturing(false);
        StoreReview::shared().setRecording(false);
        StoreReview::shared().takeRequests();
        m_container.reset();
        NotificationCenter::setShared(nullptr);
        m_center.reset();
        m_profile.reset();
        Clock::useSystem();
    }

    // ---- starting -------------------------------------------------------------------------------

    void startFromDialAtEight() {
        // Idle with nothing stored: zero time and the default 16:8 name.
        auto vm = makeVM();
        QCOMPARE(vm->remainingTime(), QStringLiteral("00:00:00"));
        QCOMPARE(vm->selectedFastName(), QStringLiteral("16:8"));
        // startFast sets the times, schedules the reminders and reloads the widgets at once; the
        // save and the screen update wait for the queue.
        vm->startFast();

        QVERIFY(vm->isFasting());
        // 16 × 3600 = 57600 seconds, so the end is midnight after the eight o'clock start.
        QCOMPARE(vm->fastingSeconds(), 57600.0f);
        QCOMPARE(vm->fastStartTime(), std::optional<QDateTime>(kEight));
        QCOMPARE(vm->fastEndTime(), std::optional<QDateTime>(local(2024, 3, 5, 0, 0)));
        QCOMPARE(vm->remainingTime(), QStringLiteral("16:00:00"));
        QVERIFY(!vm->exceededTime());
        QVERIFY(!vm->fastingTimesDisplayed()); // one screen update later
        QVERIFY(!vm->activeSession());         // the save's outcome comes on the next turn

        const auto reached = pending("reachedGoal");
        const auto exceeded = pending("exceededGoal");
        QVERIFY(reached && exceeded);
        // The reached reminder fires at the end, the exceeded one 30 minutes after it.
        QCOMPARE(reached->trigger.instant(), local(2024, 3, 5, 0, 0).toUTC());
        QCOMPARE(reached->title, QStringLiteral("Goal Reached ✅"));
        QCOMPARE(reached->body,
                 std::optional<QString>(QStringLiteral("You did it! Tap here to end your fast.")));
        QCOMPARE(exceeded->trigger.instant(), local(2024, 3, 5, 0, 30).toUTC());
        QCOMPARE(exceeded->title, QStringLiteral("Goal Exceeded"));
        QCOMPARE(exceeded->body, std::optional<QString>(QStringLiteral("Tap here to end your fast.")));
        QStringList lines = Console::takeCaptured();
        // One scheduling line per reminder, and no save line until the queue runs.
        QCOMPARE(lines.count(kScheduled), 2);
        QVERIFY(!lines.contains(kSaved));
        QCOMPARE(WidgetCenter::shared().reloadCount(), 1);

        // Draining runs the save outcome and the start-time handler.
        MainQueue::drain();
        lines = Console::takeCaptured();
        QVERIFY(lines.contains(kSaved));
        // The start-time change handler ran startFast() once more: scheduled again, nothing re-saved.
        QCOMPARE(lines.count(kScheduled), 2);
        QVERIFY(!lines.contains(kUpdated));
        QVERIFY(vm->fastingTimesDisplayed());
        QCOMPARE(m_center->pendingRequests().size(), 2);

        const QList<KLFastSession *> all = sessions();
        QCOMPARE(all.size(), 1);
        KLFastSession *s = all.first();
        QCOMPARE(vm->activeSession(), s);
        // The record is named after the start's long date and created at the fixed clock.
        QCOMPARE(s->name(), std::optional<QString>(Formatters::longDate(kEight)));
        QCOMPARE(s->startedAt(), std::optional<QDateTime>(kEight));
        QCOMPARE(s->createdAt(), std::optional<QDateTime>(kEight));
        QCOMPARE(s->hourGoal(), 16.0);
        QVERIFY(s->isActive());
        QVERIFY(s->id().has_value());
        QVERIFY(!s->endedAt() && !s->mood() && !s->notes());
        // Nothing unsaved is left in the context.
        QVERIFY(!ctx()->hasChanges());

        MainQueue::drain(); // settled: no further runs
        QVERIFY(Console::takeCaptured().isEmpty());
        // Reads the file through its own connection, so the count reflects what reached disk.
        StoreTest::RawDb db(m_storePath, true);
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) || '|' || sum(isActive) FROM KLFastSession")),
                 QStringLiteral("1|1"));
    }

    // 16.5 hours still counts 57600 seconds, since the countdown uses whole hours. One millisecond
    // after the start the text already reads 15:59:59, so the remaining time is cut to whole
    // seconds, and hours above 99 are written out in full.
    void startLengths_data() {
        QTest::addColumn<double>("hours");
        QTest::addColumn<float>("seconds");
        QTest::addColumn<QString>("firstText"); // a moment after the start
        QTest::newRow("16") << 16.0 << 57600.0f << "15:59:59";
        QTest::newRow("16.5 times 16 hours") << 16.5 << 57600.0f << "15:59:59";
        QTest::newRow("36, hours only") << 36.0 << 129600.0f << "35:59:59";
        QTest::newRow("1") << 1.0 << 3600.0f << "0:59:59";
        QTest::newRow("168") << 168.0 << 604800.0f << "167:59:59";
    }
    void startLengths() {
        QFETCH(double, hours);
        QFETCH(float, seconds);
        QFETCH(QString, firstText);
        auto vm = makeVM();
        // The goal is set before starting, so the start uses it.
        vm->setFastingHours(hours);
        startFromDial(*vm);
        QCOMPARE(vm->fastingSeconds(), seconds);
        QCOMPARE(vm->fastEndTime(), std::optional<QDateTime>(kEight.addSecs(qint64(seconds))));
        QCOMPARE(vm->activeSession()->hourGoal(), hours); // the fraction is kept in the record
        Clock::advance(1);
        vm->updateProgress();
        QCOMPARE(vm->remainingTime(), firstText);
    }

    // The goal is elapsed time: across a daylight-saving night the wall clock of the end moves.
    void fastAcrossAClockChange() {
        // Evening start so the fast spans the night of the clock change.
        const QDateTime start = local(2024, 3, 9, 20, 0); // New York springs forward that night
        Clock::setFixed(start);
        auto vm = makeVM();
        startFromDial(*vm);
        // addSecs counts elapsed seconds, so across the change the end's wall time differs from
        // the start's plus sixteen on the clock face.
        QCOMPARE(vm->fastEndTime(), std::optional<QDateTime>(start.addSecs(57600)));
        QCOMPARE(pending("reachedGoal")->trigger.instant(), start.addSecs(57600).toUTC());
        // Eight elapsed hours is half of the goal: progress 0.5 and 8:00:00 left.
        Clock::setFixed(start.addSecs(8 * 3600));
        vm->updateProgress();
        QCOMPARE(vm->remainingTime(), QStringLiteral("8:00:00"));
        QCOMPARE(vm->progress(), 0.5f);
    }

    // Below 24 hours a name is the goal and the rest of the day, both cut to whole hours: 16.5
    // gives 16:7, since 24 − 16.5 = 7.5. From 24 hours on only the hours are shown.
    void names_data() {
        QTest::addColumn<double>("hours");
        QTest::addColumn<QString>("name");
        QTest::newRow("13") << 13.0 << "13:11";
        QTest::newRow("16") << 16.0 << "16:8";
        QTest::newRow("16.5") << 16.5 << "16:7";
        QTest::newRow("20") << 20.0 << "20:4";
        QTest::newRow("23") << 23.0 << "23:1";
        QTest::newRow("24") << 24.0 << "24 hrs";
        QTest::newRow("36") << 36.0 << "36 hrs";
        QTest::newRow("1") << 1.0 << "1:23";
        QTest::newRow("168") << 168.0 << "168 hrs";
    }
    void names() {
        QFETCH(double, hours);
        QFETCH(QString, name);
        QCOMPARE(TimerVM::fastName(hours), name);
        auto vm = makeVM();
        vm->setFastingHours(hours);
        if (hours != 16.0)
            QCOMPARE(vm->selectedFastName(), QStringLiteral("16:8")); // the handler runs one update later
        // After the drain the name matches the static fastName.
        MainQueue::drain();
        QCOMPARE(vm->selectedFastName(), name);
    }

    // Each value is below one hour, above 168, or not a finite number, and is rejected with a
    // warning.
    void goalsOutsideTheRangeAreIgnored_data() {
        QTest::addColumn<double>("hours");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("below one") << 0.5;
        QTest::newRow("negative") << -16.0;
        QTest::newRow("above 168") << 169.0;
        QTest::newRow("huge") << 1e300;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
    }
    void goalsOutsideTheRangeAreIgnored() {
        QFETCH(double, hours);
        auto vm = makeVM();
        vm->setFastingHours(20);
        // ignoreMessage also requires the warning: the test fails if it isn't logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Ignored a fasting goal"));
        vm->setFastingHours(hours);
        // The earlier 20-hour goal survives, and a start still gives 20 × 3600 = 72000 seconds.
        QCOMPARE(vm->fastingHours(), 20.0);
        startFromDial(*vm);
        QCOMPARE(vm->fastingSeconds(), 72000.0f);
        vm->updateProgress();
        // A rejected goal leaves no bad divisor, so progress stays finite.
        QVERIFY(std::isfinite(vm->progress()));
        QCOMPARE(vm->selectedFastName(), QStringLiteral("20:4"));
    }

    // cloud is the value written to the key-value store, 0 meaning none is written; out-of-range
    // values fall back to the 16-hour default.
    void cloudGoalAtFirstAppearance_data() {
        QTest::addColumn<double>("cloud");
        QTest::addColumn<double>("hours");
        QTest::addColumn<QString>("name");
        QTest::newRow("20") << 20.0 << 20.0 << "20:4";
        QTest::newRow("168") << 168.0 << 168.0 << "168 hrs";
        QTest::newRow("absent (0)") << 0.0 << 16.0 << "16:8";
        QTest::newRow("beyond 168") << 500.0 << 16.0 << "16:8";
        QTest::newRow("negative") << -3.0 << 16.0 << "16:8";
        QTest::newRow("below one") << 0.25 << 16.0 << "16:8";
    }
    void cloudGoalAtFirstAppearance() {
        QFETCH(double, cloud);
        QFETCH(double, hours);
        QFETCH(QString, name);
        if (cloud != 0)
            writeCloudGoal(cloud);
        auto vm = makeVM();
        // The warning is expected only for a written value that is invalid; the absent case logs
        // nothing.
        if (!TimerVM::isValidGoal(cloud) && cloud != 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Ignored a fasting goal"));
        vm->handleAppear();
        MainQueue::drain();
        QCOMPARE(vm->fastingHours(), hours);
        QCOMPARE(vm->selectedFastName(), name);
        // A fresh profile makes this the first app open.
        QVERIFY(vm->firstAppOpen());
    }

    // ---- the tick -------------------------------------------------------------------------------

    void tickAroundTheGoal_data() {
        // progress is elapsed over goal seconds: one second before, 57599 / 57600; a day after,
        // (57600 + 86400) / 57600 = 2.5. From the goal on the text is the zero-padded 00:00:00,
        // before it the hours are unpadded.
        QTest::addColumn<qint64>("offset"); // seconds from the goal time
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("exceeded");
        QTest::addColumn<float>("progress");
        QTest::newRow("start") << qint64(-57600) << "16:00:00" << false << 0.0f;
        QTest::newRow("half way") << qint64(-28800) << "8:00:00" << false << 0.5f;
        QTest::newRow("one second before") << qint64(-1) << "0:00:01" << false << 1.0f - 1.0f / 57600.0f;
        QTest::newRow("at the goal") << qint64(0) << "00:00:00" << true << 1.0f;
        QTest::newRow("a minute after") << qint64(60) << "00:00:00" << true << 1.0f + 60.0f / 57600.0f;
        QTest::newRow("a day after") << qint64(86400) << "00:00:00" << true << 2.5f;
    }
    void tickAroundTheGoal() {
        QFETCH(qint64, offset);
        QFETCH(QString, text);
        QFETCH(bool, exceeded);
        QFETCH(float, progress);
        auto vm = makeVM();
        startFromDial(*vm);
        // Sets the clock relative to the goal end and ticks once by hand.
        Clock::setFixed(vm->fastEndTime()->addSecs(offset));
        vm->handleTimerTick();
        QCOMPARE(vm->remainingTime(), text);
        QCOMPARE(vm->exceededTime(), exceeded);
        // Adding 1 to both sides lets qFuzzyCompare work when the expected progress is 0.
        QVERIFY2(qFuzzyCompare(1.0f + vm->progress(), 1.0f + progress),
                 qPrintable(QString::number(vm->progress(), 'g', 9)));
    }

    void idleTickChangesNothing() {
        auto vm = makeVM();
        // makeVM stops the timer but leaves its one-second interval.
        QVERIFY(vm->backgroundTimer()->interval() == 1000);
        QSignalSpy text(vm.get(), &TimerVM::remainingTimeChanged);
        QSignalSpy progress(vm.get(), &TimerVM::progressChanged);
        vm->handleAppear(); // empty store: nothing to restore
        // MainQueue::advance also moves the fixed clock, here by five seconds, with nothing to
        // restore.
        MainQueue::advance(5);
        vm->handleTimerTick();
        QCOMPARE(vm->remainingTime(), QStringLiteral("00:00:00"));
        QVERIFY(!vm->lastFastTime());
        // No change signals: an idle tick without a last fast leaves the text and progress
        // untouched.
        QCOMPARE(text.size(), 0);
        QCOMPARE(progress.size(), 0);
        vm->setProgress(0.5f); // not fasting: stays 0
        QCOMPARE(vm->progress(), 0.0f);
    }

    // Made without makeVM, so the background timer runs: an hour after the start a real tick
    // within 2.5 seconds must show 15:00:00.
    void ownTimerTicksOncePerSecond() {
        auto vm = std::make_unique<TimerVM>(ctx());
        QVERIFY(vm->backgroundTimer()->isActive());
        QCOMPARE(vm->backgroundTimer()->interval(), 1000);
        vm->startFast();
        MainQueue::drain();
        Clock::advance(3600 * 1000);
        QTRY_COMPARE_WITH_TIMEOUT(vm->remainingTime(), QStringLiteral("15:00:00"), 2500);
    }

    // ---- ending ---------------------------------------------------------------------------------

    void endBeforeTheGoal() {
        auto vm = makeVM();
        startFromDial(*vm);
        KLFastSession *s = vm->activeSession();
        QVERIFY(s);
        Console::takeCaptured();
        // Two hours of queue time, and of fixed clock, into the fast.
        MainQueue::advance(2 * 3600);
        vm->updateProgress();
        QVERIFY(vm->progress() > 0);
        const QDateTime end = Clock::now();
        vm->endFast();
        QVERIFY(!vm->isFasting());
        QCOMPARE(vm->progress(), 0.0f);
        QVERIFY(!vm->fastStartTime() && !vm->fastEndTime());
        QCOMPARE(vm->lastFastTime(), std::optional<QDateTime>(end));
        // Not fasting, the dial counts time since the last fast: right at the end that is 0:00:00,
        // unpadded, unlike the idle 00:00:00 with no last fast.
        QCOMPARE(vm->remainingTime(), QStringLiteral("0:00:00"));
        // Ending removes both goal reminders.
        QVERIFY(m_center->pendingRequests().isEmpty());
        QCOMPARE(vm->activeSession(), s); // until the outcome arrives
        MainQueue::drain();
        // The end's save outcome clears the held session; ended before the goal, no completion
        // sheet opens.
        QVERIFY(Console::takeCaptured().contains(kEnded));
        QVERIFY(!vm->activeSession());
        QVERIFY(!vm->fastCompletedViewPresented());
        QVERIFY(!vm->fastingTimesDisplayed());
        QVERIFY(!s->isActive());
        QCOMPARE(s->endedAt(), std::optional<QDateTime>(end));
        // 65 seconds later the time since the last fast reads 0:01:05, and progress stays 0.
        MainQueue::advance(65);
        vm->handleTimerTick();
        QCOMPARE(vm->remainingTime(), QStringLiteral("0:01:05"));
        QCOMPARE(vm->progress(), 0.0f);
        StoreTest::RawDb db(m_storePath, true);
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) || '|' || sum(isActive) FROM KLFastSession")),
                 QStringLiteral("1|0"));
    }

    void endAfterTheGoalOpensCompletion() {
        auto vm = makeVM();
        startFromDial(*vm);
        KLFastSession *s = vm->activeSession();
        // Five minutes past the goal, seen by a tick.
        MainQueue::advance(16 * 3600 + 300);
        vm->handleTimerTick();
        QVERIFY(vm->exceededTime());
        vm->endFast();
        QVERIFY(vm->exceededTime()); // read by the outcome on the next turn
        MainQueue::drain();
        QVERIFY(vm->fastCompletedViewPresented());
        QCOMPARE(vm->activeSession(), s);
        QVERIFY(!s->isActive());
        QVERIFY(!vm->exceededTime());
        // The session stays held until the completion sheet is dismissed.
        vm->handleCompletedDismiss();
        QVERIFY(!vm->activeSession());
    }

    // Whether the goal was reached is read from the clock at End, also when no tick saw it.
    void completionDecidedAtEndFromTheClock_data() {
        // Exactly at the goal counts as reached; one second before does not.
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("completed");
        QTest::newRow("one second before") << qint64(-1) << false;
        QTest::newRow("at the goal") << qint64(0) << true;
        QTest::newRow("ten seconds after") << qint64(10) << true;
    }
    void completionDecidedAtEndFromTheClock() {
        QFETCH(qint64, offset);
        QFETCH(bool, completed);
        auto vm = makeVM();
        startFromDial(*vm);
        Clock::setFixed(vm->fastEndTime()->addSecs(offset));
        vm->endFast(); // no tick since the start
        MainQueue::drain();
        QCOMPARE(vm->fastCompletedViewPresented(), completed);
        QCOMPARE(vm->activeSession() != nullptr, completed);
        QVERIFY(!vm->exceededTime());
    }

    // ---- re-timing ------------------------------------------------------------------------------

    void moveStartBackTwoHours() {
        // Moving the start two hours back: 06:00 + 16 h = 22:00 the same day, and the end follows
        // only once the queue runs.
        auto vm = makeVM();
        startFromDial(*vm);
        KLFastSession *s = vm->activeSession();
        Console::takeCaptured();
        MainQueue::advance(3600);
        const QDateTime newStart = kEight.addSecs(-2 * 3600);
        vm->setFastStartTime(newStart);
        QCOMPARE(vm->fastEndTime(), std::optional<QDateTime>(local(2024, 3, 5, 0, 0))); // not yet
        MainQueue::drain();
        QCOMPARE(vm->fastEndTime(), std::optional<QDateTime>(local(2024, 3, 4, 22, 0)));
        // The clock is at 09:00 after the one-hour advance, so 22:00 leaves 13:00:00.
        QCOMPARE(vm->remainingTime(), QStringLiteral("13:00:00"));
        const QStringList lines = Console::takeCaptured();
        // One update line, and both reminders scheduled again for the new end.
        QCOMPARE(lines.count(kUpdated), 1);
        QCOMPARE(lines.count(kScheduled), 2);
        QCOMPARE(m_center->pendingRequests().size(), 2);
        QCOMPARE(pending("reachedGoal")->trigger.instant(), local(2024, 3, 4, 22, 0).toUTC());
        QCOMPARE(pending("exceededGoal")->trigger.instant(), local(2024, 3, 4, 22, 30).toUTC());
        QCOMPARE(sessions().size(), 1);
        QCOMPARE(s->startedAt(), std::optional<QDateTime>(newStart));
        StoreTest::RawDb db(m_storePath, true);
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM KLFastSession")), QStringLiteral("1"));
        // A second widget reload on top of the one from the start.
        QCOMPARE(WidgetCenter::shared().reloadCount(), 2);
    }

    // The goal's name changes once the queue runs, but the end moves only when the plans sheet
    // closes: 08:00 + 20 h = 04:00 the next day.
    void goalChangedWhileFasting() {
        auto vm = makeVM();
        startFromDial(*vm);
        vm->setFastingHours(20);
        MainQueue::drain();
        QCOMPARE(vm->selectedFastName(), QStringLiteral("20:4"));
        QCOMPARE(vm->fastEndTime(),
                 std::optional<QDateTime>(local(2024, 3, 5, 0, 0))); // until the sheet closes
        vm->handleFastPlansDismiss();
        QCOMPARE(vm->fastEndTime(), std::optional<QDateTime>(local(2024, 3, 5, 4, 0)));
        MainQueue::drain();
        QCOMPARE(vm->activeSession()->hourGoal(), 20.0);
        QCOMPARE(sessions().size(), 1);
    }

    // ---- failures -------------------------------------------------------------------------------

    void failedFirstSaveStillHoldsTheRecord() {
        // Another connection's write lock makes the first save fail with "database is locked".
        auto vm = makeVM();
        {
            StoreTest::RawDb lock(m_storePath);
            QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Save failed: \"database is locked\""));
            vm->startFast();
            // Unlike a successful start, no widget reload is counted.
            QCOMPARE(WidgetCenter::shared().reloadCount(), 0);
            MainQueue::drain();
            // The lock is released before the end, so the later save can write.
            QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        }
        const QStringList lines = Console::takeCaptured();
        QVERIFY2(lines.contains(QStringLiteral("database is locked")), qPrintable(lines.join('\n')));
        QVERIFY(!lines.contains(kSaved));
        QVERIFY(vm->isFasting()); // the fast goes on
        QVERIFY(vm->activeSession());
        QCOMPARE(sessions().size(), 1);
        // 17 hours in, past the 16-hour goal, so ending opens completion.
        MainQueue::advance(17 * 3600);
        vm->endFast();
        MainQueue::drain();
        QVERIFY(Console::takeCaptured().contains(kEnded));
        QVERIFY(vm->fastCompletedViewPresented());
        StoreTest::RawDb db(m_storePath, true);
        // One record, inactive and with an end time: the end's save wrote what the first save
        // couldn't.
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) || '|' || sum(isActive) || '|' || (endedAt IS NOT "
                                         "NULL) FROM KLFastSession")),
                 QStringLiteral("1|0|1"));
    }

    // ---- appearance and restore ------------------------------------------------------------------

    void appOpenCounts_data() {
        // Counts 1 to 10 cover the review requests at 5 and 10.
        QTest::addColumn<int>("count");
        for (int n = 1; n <= 10; ++n)
            QTest::addRow("open %d", n) << n;
    }
    void appOpenCounts() {
        QFETCH(int, count);
        // Stored one less, so this appearance brings the count to the row's value.
        m_profile->defaults()->setValue("appOpenCount", count - 1);
        auto vm = makeVM();
        vm->handleAppear();
        QCOMPARE(vm->appOpenCount(), count);
        QVERIFY(Console::takeCaptured().contains(QStringLiteral("App Open Count: %1").arg(count)));
        // The onboarding and the review wait 0.2 seconds: nothing at 0.19, both at 0.20, and the
        // review only on a multiple of five.
        MainQueue::advance(0.19);
        QVERIFY(!vm->onboardingPresented());
        QCOMPARE(StoreReview::shared().requestCount(), 0);
        MainQueue::advance(0.01);
        QVERIFY(vm->onboardingPresented());
        QCOMPARE(StoreReview::shared().requestCount(), count % 5 == 0 ? 1 : 0);
        // Back on the tab in the same launch: not counted again.
        vm->handleAppear();
        MainQueue::advance(1);
        QCOMPARE(vm->appOpenCount(), count);
        QCOMPARE(StoreReview::shared().requestCount(), count % 5 == 0 ? 1 : 0);
    }

    // An appearance is the screen coming on the screen: a hidden start counts nothing until then.
    void appearsWhenOnScreen() {
        // Counting happens when the screen first comes on; hiding it first counts nothing.
        auto vm = makeVM();
        vm->setOnScreen(false);
        MainQueue::advance(1);
        QCOMPARE(vm->appOpenCount(), 0);
        QVERIFY(!vm->firstAppOpen());
        vm->setOnScreen(true);
        QCOMPARE(vm->appOpenCount(), 1);
        QVERIFY(vm->firstAppOpen());
        // Hidden and shown again in the same launch: not counted again.
        vm->setOnScreen(false);
        vm->setOnScreen(true);
        vm->setOnScreen(true);
        MainQueue::advance(1);
        QCOMPARE(vm->appOpenCount(), 1);
    }

    void firstRunPagesOnlyUntilDismissedOnce() {
        // Once onboarding has been presented and stored, it doesn't show again.
        m_profile->defaults()->setValue("onboardingPresented", true);
        auto vm = makeVM();
        vm->handleAppear();
        MainQueue::advance(1);
        QVERIFY(!vm->onboardingPresented());
    }

    void noReviewWithoutAnActiveScene() {
        // Suspended at appearance: the count still rises from 4 to 5, but the review waits for an
        // activation.
        m_profile->defaults()->setValue("appOpenCount", 4);
        Application::shared().applicationStateDidChange(Qt::ApplicationSuspended);
        auto vm = makeVM();
        vm->handleAppear();
        MainQueue::advance(1);
        QCOMPARE(vm->appOpenCount(), 5);
        QCOMPARE(StoreReview::shared().requestCount(), 0);
        // The first activation, however late, starts the delay; later ones ask nothing more.
        Application::shared().applicationStateDidChange(Qt::ApplicationActive);
        MainQueue::advance(0.19);
        QCOMPARE(StoreReview::shared().requestCount(), 0);
        MainQueue::advance(0.01);
        QCOMPARE(StoreReview::shared().requestCount(), 1);
        Application::shared().applicationStateDidChange(Qt::ApplicationInactive);
        Application::shared().applicationStateDidChange(Qt::ApplicationActive);
        MainQueue::advance(1);
        QCOMPARE(StoreReview::shared().requestCount(), 1);
    }

    void noLateReviewOnOtherLaunches() {
        // From 5 to 6 the count isn't a multiple of five, so even an activation after appearance
        // asks for no review.
        m_profile->defaults()->setValue("appOpenCount", 5);
        Application::shared().applicationStateDidChange(Qt::ApplicationSuspended);
        auto vm = makeVM();
        vm->handleAppear();
        Application::shared().applicationStateDidChange(Qt::ApplicationActive);
        MainQueue::advance(1);
        QCOMPARE(vm->appOpenCount(), 6);
        QCOMPARE(StoreReview::shared().requestCount(), 0);
    }

    void restoreKeepsTheRecordsGoal_data() {
        // Three hours into a stored fast, remaining is goal minus 3 h: 20 gives 17:00:00, 18 gives
        // 15:00:00. A cloud value overrides the record, an out-of-range record falls back to 16,
        // and 16.5 counts 16 whole hours, leaving 13:00:00.
        QTest::addColumn<double>("cloud");
        QTest::addColumn<double>("recordGoal");
        QTest::addColumn<double>("hours");
        QTest::addColumn<QString>("text"); // three hours into the fast
        QTest::newRow("no cloud goal: the record's") << 0.0 << 20.0 << 20.0 << "17:00:00";
        QTest::newRow("cloud goal wins") << 18.0 << 20.0 << 18.0 << "15:00:00";
        QTest::newRow("record out of range: default") << 0.0 << 500.0 << 16.0 << "13:00:00";
        QTest::newRow("record fraction kept") << 0.0 << 16.5 << 16.5 << "13:00:00";
    }
    void restoreKeepsTheRecordsGoal() {
        QFETCH(double, cloud);
        QFETCH(double, recordGoal);
        QFETCH(double, hours);
        QFETCH(QString, text);
        if (cloud != 0)
            writeCloudGoal(cloud);
        // Active, started three hours before the fixed clock, saved before the view model exists.
        KLFastSession *s = storedSession(kEight.addSecs(-3 * 3600), recordGoal, true);
        QVERIFY(ctx()->save());
        auto vm = makeVM();
        vm->handleAppear();
        // The restore happens within handleAppear: fasting, the goal and the text are set before
        // the queue runs.
        QVERIFY(vm->isFasting());
        QCOMPARE(vm->activeSession(), s);
        QCOMPARE(vm->fastingHours(), hours);
        QCOMPARE(vm->remainingTime(), text);
        MainQueue::drain();
        // Draining saves the settled goal back to the record, logged as an update.
        QVERIFY(Console::takeCaptured().contains(kUpdated));
        QCOMPARE(s->hourGoal(), hours);
        QCOMPARE(vm->selectedFastName(), TimerVM::fastName(hours));
        QVERIFY(vm->fastingTimesDisplayed());
        QCOMPARE(sessions().size(), 1);
    }

    void restoreAfterAFast() {
        // Ended 1 h 5 s before now, so the dial shows time since then: 1:00:05.
        storedSession(kEight.addSecs(-20 * 3600), 16, false, kEight.addSecs(-3600 - 5));
        QVERIFY(ctx()->save());
        auto vm = makeVM();
        vm->handleAppear();
        QVERIFY(!vm->isFasting());
        QCOMPARE(vm->lastFastTime(), std::optional<QDateTime>(kEight.addSecs(-3600 - 5)));
        QCOMPARE(vm->remainingTime(), QStringLiteral("1:00:05"));
        QCOMPARE(vm->progress(), 0.0f);
        MainQueue::drain();
        QVERIFY(!vm->fastingTimesDisplayed());
    }

    // Every fast deleted on the statistics tab: the dial reads zero instead of keeping the old text.
    void noLastFastShowsZero() {
        KLFastSession *s = storedSession(kEight.addSecs(-20 * 3600), 16, false, kEight.addSecs(-3600));
        QVERIFY(ctx()->save());
        auto vm = makeVM();
        vm->handleAppear();
        QCOMPARE(vm->remainingTime(), QStringLiteral("1:00:00"));
        ctx()->deleteObject(s);
        QVERIFY(ctx()->save());
        // A minute after the deletion, the next appearance finds no last fast.
        MainQueue::advance(60);
        vm->handleAppear();
        QVERIFY(!vm->lastFastTime());
        QCOMPARE(vm->remainingTime(), QStringLiteral("00:00:00"));
    }

    // Kinds: 0 an ended fast whose end lies in the future, 1 an active fast with no start, 2 an
    // active fast starting two hours later, 3 one starting a year later.
    void durationsNeverNegative_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("last end later than now") << 0;
        QTest::newRow("running fast without a start") << 1;
        QTest::newRow("running fast starting later") << 2;
        QTest::newRow("running fast starting in a year") << 3;
    }
    void durationsNeverNegative() {
        QFETCH(int, kind);
        KLFastSession *s = nullptr;
        if (kind == 0)
            s = storedSession(kEight.addSecs(-3600), 16, false, kEight.addSecs(3600));
        else if (kind == 1)
            s = storedSession(QDateTime(), 16, true);
        else if (kind == 2)
            s = storedSession(kEight.addSecs(2 * 3600), 16, true);
        else
            s = storedSession(kEight.addDays(365), 16, true);
        QVERIFY(ctx()->save());
        auto vm = makeVM();
        vm->handleAppear();
        MainQueue::drain();
        QVERIFY(!vm->remainingTime().startsWith(u'-'));
        QVERIFY(vm->progress() >= 0);
        switch (kind) {
        case 0:
            // An end in the future reads as zero time since.
            QCOMPARE(vm->remainingTime(), QStringLiteral("0:00:00"));
            break;
        case 1:
            // The held record gets the start; no second record beside it.
            QCOMPARE(vm->fastStartTime(), std::optional<QDateTime>(kEight));
            QCOMPARE(s->startedAt(), std::optional<QDateTime>(kEight));
            QCOMPARE(sessions().size(), 1);
            QCOMPARE(vm->remainingTime(), QStringLiteral("16:00:00"));
            break;
        default:
            // A start later than now counts as now: the whole goal is left, never more.
            QCOMPARE(vm->progress(), 0.0f);
            QCOMPARE(vm->remainingTime(), QStringLiteral("16:00:00"));
            break;
        }
    }

    // A fast started in one launch comes back in the next one from the store file alone.
    void relaunchRestoresTheRunningFast() {
        QUuid id;
        {
            auto vm = makeVM();
            vm->handleAppear();
            startFromDial(*vm);
            id = *vm->activeSession()->id();
        }
        // Queued work of the first view model is dropped before the store closes, as quitting
        // would.
        MainQueue::clear();
        m_container.reset();
        // Three hours pass between the launches.
        MainQueue::advance(3 * 3600);
        m_profile->defaults()->setValue("firstAppOpen", false); // as the application does at start-up
        m_container = StoreTest::open(m_storePath);
        QVERIFY(m_container);
        auto vm = makeVM();
        vm->handleAppear();
        QVERIFY(vm->isFasting());
        QVERIFY(vm->activeSession());
        QCOMPARE(vm->activeSession()->id(), std::optional<QUuid>(id));
        QCOMPARE(vm->fastStartTime(), std::optional<QDateTime>(kEight));
        QCOMPARE(vm->fastEndTime(), std::optional<QDateTime>(local(2024, 3, 5, 0, 0)));
        QCOMPARE(vm->remainingTime(), QStringLiteral("13:00:00"));
        // The stored count carries over: this is the second open.
        QCOMPARE(vm->appOpenCount(), 2);
        MainQueue::drain();
        QVERIFY(vm->fastingTimesDisplayed());
        QCOMPARE(sessions().size(), 1);
        // 14 more hours, 17 in all, past the goal: completion opens on the same record.
        MainQueue::advance(14 * 3600);
        vm->handleTimerTick();
        vm->endFast();
        MainQueue::drain();
        QVERIFY(vm->fastCompletedViewPresented());
        QCOMPARE(vm->activeSession()->id(), std::optional<QUuid>(id));
        // The container is closed before the raw read of the file.
        m_container.reset();
        StoreTest::RawDb db(m_storePath, true);
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) || '|' || sum(isActive) FROM KLFastSession")),
                 QStringLiteral("1|0"));
    }

    // QML makes its own view model, bound to the context it is given.
    void creatableInQml() {
        QQmlComponent component(m_engine);
        component.setData("import Kelvandor.Timer\nTimerVM { }", QUrl("qrc:/timervm-test.qml"));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *vm = qobject_cast<TimerVM *>(object.get());
        QVERIFY(vm);
        // The QML-made view model is bound to the test's context afterwards, so its saves land in
        // the same store.
        vm->setContext(ctx());
        QCOMPARE(object->property("remainingTime").toString(), QStringLiteral("00:00:00"));
        QCOMPARE(object->property("selectedFastName").toString(), QStringLiteral("16:8"));
        QVERIFY(!object->property("fastStartTime").isValid());
        // Invoked through the meta-object, as QML would call it.
        QVERIFY(QMetaObject::invokeMethod(object.get(), "startFast"));
        QCOMPARE(object->property("fastStartTime").toDateTime(), kEight);
        MainQueue::drain();
        QCOMPARE(sessions().size(), 1);
    }
};

QTEST_MAIN(TestTimerVM)
#include "tst_timervm.moc"
