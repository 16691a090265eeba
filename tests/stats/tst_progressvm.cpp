/*
 * Checks the statistics view model against a throwaway profile, with fresh settings, a cloud
 * key-value file and an SQLite store per test, and the clock fixed at a Wednesday noon. Helpers
 * insert fast and weight records into the view context with strictly rising creation times. They
 * then hand the fetched records, newest created first, to the model's update and query methods as
 * the screen would. The grid, hour chart and streak change only when their update method is
 * called, so each test sets ranges, then updates, then reads. Expectations around the March and
 * November clock changes branch on whether TZ names New York.
 */
#include "Clock.h"
#include "CloudKeyValueStore.h"
#include "FetchRequest.h"
#include "Palette.h"
#include "ProgressVM.h"
#include "Records.h"
#include "TestSupport.h"
#include "ThemeManager.h"
#include "UserDefaults.h"
#include "app/StoreTestSupport.h"

#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <memory>
#include <optional>

using ProgressStatsView::ProgressVM;
using Status = ProgressVM::DayStatus;

namespace {
// One fast, its days counted from today (0 today, -1 yesterday). An invalid time leaves that date
// empty (a missing end is a running fast).
struct FastSpec {
    // Offsets are resolved against Clock's date at the moment fastsFrom runs, so a test must fix
    // its clock before inserting its specs.
    int startDay = 0;
    QTime start;
    int endDay = 0;
    QTime end;
    // Goal in hours; a day counts as met when the measured length reaches it, so exactly 16 h
    // against 16 is met.
    double goal = 16;
};

// Only an exact TZ of America/New_York selects the clock-change expectations; any other value, an
// unset TZ included, takes the branch that expects no clock change on the tested nights.
bool isNewYork() {
    return qgetenv("TZ") == "America/New_York";
}
} // namespace
// Registration lets QTest::addColumn and QFETCH carry FastSpec values and lists as row data.
Q_DECLARE_METATYPE(FastSpec)
Q_DECLARE_METATYPE(QList<FastSpec>)

// The statistics figures: grid days and colours, chart buckets and total, streak and weights.
class TestProgressVM : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::FreshProfile> m_profile;
    // Holds the store for one test; cleanup resets it before the profile whose directory holds its
    // file.
    std::unique_ptr<PersistentContainer> m_container;
    // Cloud key-value file inside the profile, written by storeGoal and read by the model's goal
    // lookups.
    QString m_cloudPath;
    // Counter behind the creation times; init resets it so every test's records start one minute
    // after the base time.
    int m_created = 0;

    ManagedObjectContext *ctx() const { return m_container->viewContext(); }

    // Builds a local date-time from a day and a wall-clock time, so a span across a clock change
    // keeps its wall-clock ends and differs in elapsed seconds.
    static QDateTime at(QDate day, QTime time) { return QDateTime(day, time); }
    // Read from Clock rather than the system, so the fixed moment decides which date is offset 0.
    static QDate today() { return Clock::now().date(); }

    // Each new record is created after the previous one, so the fetch puts it first.
    KLFastSession *fast(std::optional<QDateTime> start, std::optional<QDateTime> end, double goal) {
        // The record stays unsaved in the view context; a missing start or end is stored as null,
        // and isActive is set exactly when there is no end.
        auto *f = ctx()->insert<KLFastSession>();
        f->setId(QUuid::createUuid());
        f->setStartedAt(start);
        f->setEndedAt(end);
        f->setHourGoal(goal);
        f->setIsActive(!end);
        // One minute past the base time per record, so creation order equals insertion order and
        // the newest-first fetch returns the last inserted record first.
        f->setCreatedAt(QDateTime(QDate(2000, 1, 1), QTime(0, 0)).addSecs(60 * ++m_created));
        return f;
    }
    void fastsFrom(const QList<FastSpec> &specs) {
        // Specs are inserted in list order, so the first spec is the oldest created, which the
        // streak rows rely on; an invalid time becomes a null date.
        for (const FastSpec &s : specs)
            fast(s.start.isValid() ? std::optional(at(today().addDays(s.startDay), s.start)) : std::nullopt,
                 s.end.isValid() ? std::optional(at(today().addDays(s.endDay), s.end)) : std::nullopt,
                 s.goal);
    }
    KLWeight *weight(double value, qint16 unit) {
        // In the weight rows, unit index 0 is named pounds and 1 kilograms.
        auto *w = ctx()->insert<KLWeight>();
        w->setId(QUuid::createUuid());
        w->setWeight(value);
        w->setUnitTypeIndex(unit);
        // Same rising creation time as the fasts, so the weight inserted last is the newest one,
        // the one that decides current weight and the goal's unit.
        w->setCreatedAt(QDateTime(QDate(2000, 1, 1), QTime(0, 0)).addSecs(60 * ++m_created));
        return w;
    }
    // What the screen's fetches hand over: newest created first.
    QList<KLFastSession *> fasts() const {
        return FetchRequest(ctx(), QStringLiteral("KLFastSession"), false).results<KLFastSession>();
    }
    QList<KLWeight *> weights() const {
        return FetchRequest(ctx(), QStringLiteral("KLWeight"), false).results<KLWeight>();
    }
    void storeGoal(double goal) {
        // A separate store object on the same file writes the goal; synchronize must succeed so
        // the file holds it before the model reads.
        CloudKeyValueStore other(m_cloudPath);
        other.setDouble(QStringLiteral("weightGoal"), goal);
        // A failed write marks the test failed and returns from this helper only.
        QVERIFY(other.synchronize());
    }
    // Expected all-zero bars; rows append a tail with <<, so zeros(6) << 10800.0 is seven bars
    // with only today's set.
    static QList<double> zeros(int n) { return QList<double>(n, 0.0); }

private slots:
    void init() {
        // Profile first: the settings, the cloud file and the SQLite file all live under its path.
        m_profile = std::make_unique<TestSupport::FreshProfile>();
        QVERIFY(m_profile->isValid());
        // Unit 0 unless a test stores another, which is the 0 initialState reads back.
        m_profile->defaults()->registerDefaults({{QStringLiteral("weightUnitType"), 0}});
        m_cloudPath = m_profile->path() + "/cloud/kvstore.json";
        // Stores opened without a path use this profile's file, which is how the goal written by
        // storeGoal reaches the model.
        CloudKeyValueStore::setDefaultFilePath(m_cloudPath);
        // A Wednesday, three days after the spring clock change in New York.
        Clock::setFixed(QDateTime(QDate(2024, 3, 13), QTime(12, 0)));
        // Opened after the clock is fixed and inside the fresh profile, so no record carries over
        // from an earlier test.
        m_container = StoreTest::open(m_profile->path() + "/Kelvandor.sqlite");
        QVERIFY(m_container);
        m_created = 0;
    }
    void cleanup() {
        // The store closes while its file still exists; the default cloud path is cleared so no
        // later test reads this profile's file; the real clock returns last.
        m_container.reset();
        CloudKeyValueStore::setDefaultFilePath(QString());
        m_profile.reset();
        Clock::useSystem();
    }

    void initialState() {
        // A model before any update: empty lists, zero ranges and totals. Its grid column already
        // reads minimum 20 and spacing 3, while a range-0 grid after updateGrid lays out 40 and 5.
        ProgressVM vm;
        QVERIFY(vm.fastingHours().isEmpty());
        QVERIFY(vm.totalHourDates().isEmpty());
        QVERIFY(vm.fastDates().isEmpty());
        QCOMPARE(vm.gridRange(), 0);
        QCOMPARE(vm.hourChartRange(), 0);
        QCOMPARE(vm.totalFastingHours(), 0.0);
        QCOMPARE(vm.currentStreak(), 0);
        QCOMPARE(vm.sessionDetailViewPresented(), false);
        QCOMPARE(vm.weightUnitTypeIndex(), 0);
        QCOMPARE(vm.gridColumns().size(), 1);
        const QVariantMap grid = vm.gridColumns().first().toMap();
        QCOMPARE(grid.value("minimum").toDouble(), 20.0);
        QCOMPARE(grid.value("spacing").toDouble(), 3.0);
        QVERIFY(std::isinf(grid.value("maximum").toDouble()));
        QCOMPARE(grid.value("alignment").toString(), QStringLiteral("center"));
        QCOMPARE(vm.categoryColumns().size(), 1);
        const QVariantMap tiles = vm.categoryColumns().first().toMap();
        QCOMPARE(tiles.value("minimum").toDouble(), 150.0);
        QCOMPARE(tiles.value("spacing").toDouble(), 12.0);
        QVERIFY(std::isinf(tiles.value("maximum").toDouble()));
        // Unlike the grid column, the tile column carries no alignment key at all.
        QVERIFY(!tiles.contains("alignment"));
    }

    // The grid's days: `days` starts of days, oldest first, today last, whatever the clock changes.
    void grid_data() {
        // Each of the four ranges runs at three moments: plain noon, late on the spring change day
        // and just after midnight on the autumn change day, where a local day lasts 23 or 25
        // hours.
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("days");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("spacing");
        const QDateTime wed(QDate(2024, 3, 13), QTime(12, 0));
        const QDateTime springDay(QDate(2024, 3, 10), QTime(23, 30));
        const QDateTime autumnDay(QDate(2024, 11, 3), QTime(0, 30));
        const std::pair<const char *, QDateTime> moments[] = {
            {"wed", wed}, {"spring day", springDay}, {"autumn day", autumnDay}};
        for (const auto &[name, now] : moments) {
            QTest::addRow("%s, 7 days", name) << now << 0 << 7 << 40.0 << 5.0;
            QTest::addRow("%s, 28 days", name) << now << 1 << 28 << 20.0 << 3.0;
            QTest::addRow("%s, 90 days", name) << now << 2 << 90 << 20.0 << 3.0;
            QTest::addRow("%s, 365 days", name) << now << 3 << 365 << 15.0 << 2.0;
        }
        // Ranges outside 0 to 3 fall back to 7 days, but with the 28-day column sizes 20 and 3.
        QTest::newRow("unknown range 4") << wed << 4 << 7 << 20.0 << 3.0;
        QTest::newRow("unknown range -1") << wed << -1 << 7 << 20.0 << 3.0;
    }
    void grid() {
        QFETCH(QDateTime, now);
        QFETCH(int, range);
        QFETCH(int, days);
        QFETCH(double, minimum);
        QFETCH(double, spacing);
        Clock::setFixed(now);
        fastsFrom({{-1, QTime(8, 0), 0, QTime(9, 0), 16}}); // the grid's days do not depend on fasts
        ProgressVM vm;
        // The range is set before the spy exists, so the spy counts only the update's signal: one
        // fastDatesChanged per updateGrid.
        vm.setGridRange(range);
        QSignalSpy datesSpy(&vm, &ProgressVM::fastDatesChanged);
        vm.updateGrid(fasts());
        QCOMPARE(datesSpy.count(), 1);

        const QList<QDateTime> dates = vm.fastDates();
        QCOMPARE(dates.size(), days);
        // Today's start of day comes last and the first date is days - 1 back, so a 7-day grid on
        // a Wednesday starts on the Thursday before.
        QCOMPARE(dates.last(), now.date().startOfDay());
        QCOMPARE(dates.first().date(), now.date().addDays(-(days - 1)));
        for (int i = 0; i < dates.size(); ++i) {
            // Every date sits at local midnight, including those on either side of a clock change,
            // and neighbours are one calendar day apart.
            QCOMPARE(dates.at(i).toLocalTime().time(), QTime(0, 0));
            if (i > 0)
                QCOMPARE(dates.at(i - 1).date().daysTo(dates.at(i).date()), 1);
        }
        // fastDatesValue is the QVariant form of the same list, checked by size and last element.
        QCOMPARE(vm.fastDatesValue().size(), days);
        QCOMPARE(vm.fastDatesValue().last().toDateTime(), dates.last());

        const QVariantMap item = vm.gridColumns().first().toMap();
        QCOMPARE(vm.gridColumns().size(), 1);
        QCOMPARE(item.value("minimum").toDouble(), minimum);
        QCOMPARE(item.value("spacing").toDouble(), spacing);
        QVERIFY(std::isinf(item.value("maximum").toDouble()));
        QCOMPARE(item.value("alignment").toString(), QStringLiteral("center"));

        // Every update starts afresh.
        vm.updateGrid(fasts());
        QCOMPARE(vm.fastDates().size(), days);
    }

    // The colour of a grid day: met wins over missed, missed over no fast; a running fast ends now.
    void dayStatus_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QList<FastSpec>>("specs");
        QTest::addColumn<int>("todayStatus");
        QTest::addColumn<int>("yesterdayStatus");
        const QDateTime wed(QDate(2024, 3, 13), QTime(12, 0));
        // Statuses are compared as ints so one column type serves every row.
        const auto M = int(Status::Met), X = int(Status::Missed), N = int(Status::NoFast);
        QTest::newRow("no fasts") << wed << QList<FastSpec>{} << N << N;
        QTest::newRow("20:00 yesterday to 13:00 today, goal 16")
            << QDateTime(QDate(2024, 3, 13), QTime(14, 0))
            << QList<FastSpec>{{-1, QTime(20, 0), 0, QTime(13, 0), 16}} << M << N;
        // Running from 09:00 with now fixed at 12:00 gives 3 h against 16, missed; it sits on
        // today because its missing end is taken as now.
        QTest::newRow("running for 3 hours")
            << wed << QList<FastSpec>{{0, QTime(9, 0), 0, QTime(), 16}} << X << N;
        QTest::newRow("running past its goal")
            << wed << QList<FastSpec>{{-1, QTime(19, 0), 0, QTime(), 16}} << M << N;
        // 18:01 yesterday to 10:00 is 15 h 59 min, so one minute short is still missed.
        QTest::newRow("15 h 59 min against 16")
            << wed << QList<FastSpec>{{-1, QTime(18, 1), 0, QTime(10, 0), 16}} << X << N;
        QTest::newRow("exactly 16 h")
            << wed << QList<FastSpec>{{-1, QTime(18, 0), 0, QTime(10, 0), 16}} << M << N;
        // Both creation orders give met: a day shows its best status, not the status of its first
        // or last fast.
        QTest::newRow("missed then met on one day")
            << wed
            << QList<FastSpec>{{0, QTime(1, 0), 0, QTime(2, 0), 16}, {-1, QTime(10, 0), 0, QTime(11, 0), 20}}
            << M << N;
        QTest::newRow("met then missed on one day")
            << wed
            << QList<FastSpec>{{-1, QTime(10, 0), 0, QTime(11, 0), 20}, {0, QTime(1, 0), 0, QTime(2, 0), 16}}
            << M << N;
        // The fast starts and ends yesterday, so today stays without a fast; a fast is placed on
        // the day of its end.
        QTest::newRow("yesterday missed, today none")
            << wed << QList<FastSpec>{{-1, QTime(8, 0), -1, QTime(9, 0), 16}} << N << X;
        // With no start, the start is taken as now: 12:00 to 02:00 is minus 10 h, below even a
        // zero goal.
        QTest::newRow("no start, ended today: hours from now")
            << wed << QList<FastSpec>{{0, QTime(), 0, QTime(2, 0), 0}} << X << N;
        // Dates later than now count as now.
        QTest::newRow("ends tomorrow: today, measured up to now")
            << wed << QList<FastSpec>{{-1, QTime(18, 0), 1, QTime(10, 0), 16}} << M << N;
        QTest::newRow("ends tomorrow, too short up to now")
            << wed << QList<FastSpec>{{-1, QTime(21, 0), 1, QTime(10, 0), 16}} << X << N;
        // Both ends cut to now give 0 h against 12, missed, placed on today rather than on
        // tomorrow, which is outside the grid.
        QTest::newRow("12 h wholly tomorrow: today, 0 hours")
            << wed << QList<FastSpec>{{1, QTime(8, 0), 1, QTime(20, 0), 12}} << X << N;
        // The start is cut to now and the end is missing: 0 h, which reaches a zero goal.
        QTest::newRow("running, started 2 h ahead, goal 0")
            << wed << QList<FastSpec>{{0, QTime(14, 0), 0, QTime(), 0}} << M << N;
        // 20:00 to 13:00 across the spring change lasts 16 hours in New York and 17 in UTC.
        QTest::newRow("spring night, goal 17")
            << QDateTime(QDate(2024, 3, 10), QTime(14, 0))
            << QList<FastSpec>{{-1, QTime(20, 0), 0, QTime(13, 0), 17}} << (isNewYork() ? X : M) << N;
        // And 18 hours across the autumn change.
        QTest::newRow("autumn night, goal 18")
            << QDateTime(QDate(2024, 11, 3), QTime(14, 0))
            << QList<FastSpec>{{-1, QTime(20, 0), 0, QTime(13, 0), 18}} << (isNewYork() ? M : X) << N;
    }
    void dayStatus() {
        QFETCH(QDateTime, now);
        QFETCH(QList<FastSpec>, specs);
        QFETCH(int, todayStatus);
        QFETCH(int, yesterdayStatus);
        Clock::setFixed(now);
        fastsFrom(specs);
        ProgressVM vm;
        vm.updateGrid(fasts());
        // Index of today, the last grid day; yesterday is the one before it.
        const int last = int(vm.fastDates().size()) - 1;
        QCOMPARE(int(vm.dayStatus(last, fasts())), todayStatus);
        QCOMPARE(int(vm.dayStatus(last - 1, fasts())), yesterdayStatus);
        // Outside the days: the background.
        QCOMPARE(vm.dayStatus(last + 1, fasts()), Status::NoFast);
        QCOMPARE(vm.dayStatus(-1, fasts()), Status::NoFast);
    }

    void dayColor() {
        // Today: 18:00 to 10:00 is 16 h, met. Two days back: 1 h, missed. Yesterday has none. With
        // 7 days these are indices 6, 4 and 5.
        fastsFrom({{-1, QTime(18, 0), 0, QTime(10, 0), 16}, {-2, QTime(8, 0), -2, QTime(9, 0), 16}});
        ProgressVM vm;
        QCOMPARE(vm.dayColor(0, fasts()), Palette::systemGroupedBackground()); // no days yet
        vm.updateGrid(fasts());
        QCOMPARE(vm.dayColor(6, fasts()), ThemeManager::shared()->primaryColor());
        QCOMPARE(vm.dayColor(4, fasts()), Palette::systemGray());
        QCOMPARE(vm.dayColor(5, fasts()), Palette::systemGroupedBackground());
        // Index 7 is one past the last day and falls back to the background colour.
        QCOMPARE(vm.dayColor(7, fasts()), Palette::systemGroupedBackground());
        // From QML, the fetch itself.
        FetchRequest request(ctx(), QStringLiteral("KLFastSession"), false);
        // The fetch object wrapped in a QVariant gives the same colour as the typed list.
        QCOMPARE(vm.dayColor(6, QVariant::fromValue<QObject *>(&request)),
                 ThemeManager::shared()->primaryColor());
    }

    // The 7-day chart: one bar per day, the running fast in today's bar, only ended fasts in the total.
    void dailyChart_data() {
        // Bars and total are in seconds despite the hours in the names: 10800 is 3 h and 61200 is
        // 17 h.
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QList<FastSpec>>("specs");
        QTest::addColumn<QList<double>>("bars");
        QTest::addColumn<double>("total");
        QTest::addColumn<bool>("hasData");
        const QDateTime wed(QDate(2024, 3, 13), QTime(12, 0));
        QTest::newRow("no fasts") << wed << QList<FastSpec>{} << zeros(7) << 0.0 << false;
        // A running fast fills today's bar with its 3 h up to now but adds nothing to the total,
        // and alone it leaves hasData false.
        QTest::newRow("only a running fast of 3 h")
            << wed << QList<FastSpec>{{0, QTime(9, 0), 0, QTime(), 16}} << (zeros(6) << 10800.0) << 0.0
            << false;
        QTest::newRow("20:00 yesterday to 13:00 today")
            << QDateTime(QDate(2024, 3, 13), QTime(14, 0))
            << QList<FastSpec>{{-1, QTime(20, 0), 0, QTime(13, 0), 16}} << (zeros(6) << 61200.0) << 61200.0
            << true;
        // Bars go by end day: 08:00 three days back to 00:30 two days back is 16.5 h = 59400 in
        // bar 4, the 2 h fast six days back is bar 0, and the running fast puts 1 h in bar 6. The
        // total is 59400 + 7200 = 66600, without the running hour.
        QTest::newRow("running and ended") << wed
                                           << QList<FastSpec>{{-3, QTime(8, 0), -2, QTime(0, 30), 16},
                                                              {-6, QTime(1, 0), -6, QTime(3, 0), 16},
                                                              {0, QTime(11, 0), 0, QTime(), 16}}
                                           << QList<double>{7200, 0, 0, 0, 59400, 0, 3600} << 66600.0 << true;
        // 1 h and 3 h yesterday add up to 14400 in bar 5.
        QTest::newRow("two on one day add up")
            << wed
            << QList<FastSpec>{{-1, QTime(1, 0), -1, QTime(2, 0), 16}, {-1, QTime(5, 0), -1, QTime(8, 0), 16}}
            << (zeros(5) << 14400.0 << 0.0) << 14400.0 << true;
        // It ends seven days back, while the bars cover six days back up to today.
        QTest::newRow("ended 7 days ago is outside")
            << wed << QList<FastSpec>{{-8, QTime(20, 0), -7, QTime(13, 0), 16}} << zeros(7) << 0.0 << false;
        // With no start, the start is taken as now: 12:00 to 10:00 is -7200 in today's bar, and
        // the total keeps only yesterday's 3600.
        QTest::newRow("no start: seconds from now, not in the total")
            << wed
            << QList<FastSpec>{{0, QTime(), 0, QTime(10, 0), 16}, {-1, QTime(8, 0), -1, QTime(9, 0), 16}}
            << (zeros(5) << 3600.0 << -7200.0) << 3600.0 << true;
        // Dates later than now count as now.
        QTest::newRow("running, started 2 h ahead: 0 in today's bar")
            << wed
            << QList<FastSpec>{{-2, QTime(8, 0), -2, QTime(9, 0), 16}, {0, QTime(14, 0), 0, QTime(), 16}}
            << (zeros(4) << 3600.0 << 0.0 << 0.0) << 3600.0 << true;
        // 20:00 yesterday to an end cut to 12:00 is 16 h = 57600, in today's bar and in the total.
        QTest::newRow("ends tomorrow: in today's bar, up to now")
            << wed << QList<FastSpec>{{-1, QTime(20, 0), 1, QTime(8, 0), 16}} << (zeros(6) << 57600.0)
            << 57600.0 << true;
        // The 12 h fast tomorrow shrinks to 0 at now and lands in today's bar; only yesterday's
        // hour reaches the total.
        QTest::newRow("wholly tomorrow: 0 in today's bar")
            << wed
            << QList<FastSpec>{{-1, QTime(1, 0), -1, QTime(2, 0), 16}, {1, QTime(8, 0), 1, QTime(20, 0), 12}}
            << (zeros(5) << 3600.0 << 0.0) << 3600.0 << true;
        // A fast across the spring change: 16 elapsed hours in New York, 17 in UTC.
        QTest::newRow("spring night")
            << QDateTime(QDate(2024, 3, 10), QTime(14, 0))
            << QList<FastSpec>{{-1, QTime(20, 0), 0, QTime(13, 0), 17}}
            << (zeros(6) << (isNewYork() ? 57600.0 : 61200.0)) << (isNewYork() ? 57600.0 : 61200.0) << true;
    }
    void dailyChart() {
        QFETCH(QDateTime, now);
        QFETCH(QList<FastSpec>, specs);
        QFETCH(QList<double>, bars);
        QFETCH(double, total);
        QFETCH(bool, hasData);
        Clock::setFixed(now);
        fastsFrom(specs);
        ProgressVM vm;
        // No range is set, so this is the 7-day chart.
        vm.updateHourChart(fasts());
        QCOMPARE(vm.fastingHours(), bars);
        QCOMPARE(vm.totalFastingHours(), total);
        QCOMPARE(vm.hasChartData(fasts()), hasData);
        const QList<QDateTime> dates = vm.totalHourDates();
        // The seven bar dates are the local midnights from six days back to today, whatever fasts
        // exist.
        QCOMPARE(dates.size(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(dates.at(i).date(), now.date().addDays(i - 6));
            QCOMPARE(dates.at(i).toLocalTime().time(), QTime(0, 0));
        }
        // A second update recomputes instead of adding up.
        vm.updateHourChart(fasts());
        QCOMPARE(vm.fastingHours(), bars);
        QCOMPARE(vm.totalFastingHours(), total);
    }

    // Bars hold whole seconds; the total keeps the fraction.
    void fractionsOfSeconds() {
        // Both start at 08:00, before the fixed noon, so both have ended: 3600.750 s today and
        // 1.999 s yesterday.
        const QDateTime start(today(), QTime(8, 0));
        fast(start, start.addMSecs(3'600'750), 1);
        fast(start.addSecs(-86400), start.addSecs(-86400).addMSecs(1'999), 1);
        // The 7-day chart truncates today's bar to 3600. In the week and month charts both fasts
        // share the last bar as 3600 + 1 = 3601, so each fast is cut to whole seconds before
        // adding, while the total keeps 3602.749.
        for (int range : {0, 1, 2}) {
            ProgressVM vm;
            vm.setHourChartRange(range);
            vm.updateHourChart(fasts());
            QCOMPARE(vm.fastingHours().last(), range == 0 ? 3600.0 : 3601.0);
            QCOMPARE(vm.totalFastingHours(), 3602.749);
        }
    }

    // The 4-week chart: calendar weeks (Sunday first here) dated from today back in whole weeks.
    void weeklyChart() {
        // Wednesday 13 March 2024; its week began on Sunday 10 March, the day of the spring change.
        fastsFrom({
            {-4, QTime(1, 0), -4, QTime(21, 0), 16},  // Saturday 9 March: the previous week (20 h)
            {-4, QTime(22, 0), -3, QTime(4, 0), 16},  // across the change into Sunday: this week
            {-1, QTime(10, 0), -1, QTime(11, 0), 16}, // Tuesday: this week (1 h)
            {-27, QTime(1, 0), -25, QTime(8, 0), 16}, // Saturday 17 February: before the window
            {-22, QTime(8, 0), -21, QTime(8, 0), 16}, // Tuesday 20 to Wednesday 21 February: first bar
            {0, QTime(6, 0), 0, QTime(), 16},         // running: left out
        });
        // Bars go by the week of the end. The 6 h wall-clock night ends Sunday and joins the
        // current week with Tuesday's 1 h. The fast ending 21 February fills bar 0 with 24 h. The
        // one ending 17 February falls in the week before bar 0.
        ProgressVM vm;
        vm.setHourChartRange(1);
        vm.updateHourChart(fasts());
        const QList<QDateTime> dates = vm.totalHourDates();
        QCOMPARE(dates.size(), 4);
        for (int i = 0; i < 4; ++i) {
            // Bar dates step back from today in whole weeks, each at local midnight, rather than
            // sitting on each week's Sunday.
            QCOMPARE(dates.at(i).date(), today().addDays(-7 * (3 - i)));
            QCOMPARE(dates.at(i).toLocalTime().time(), QTime(0, 0));
        }
        // 22:00 to 04:00 over the spring change lasts 5 hours in New York, 6 in UTC.
        const double night = (isNewYork() ? 5 : 6) * 3600.0;
        // Bar 1 has no fast, and the running fast stays out of every bar and the total.
        QCOMPARE(vm.fastingHours(), (QList<double>{24 * 3600.0, 0, 20 * 3600.0, night + 3600}));
        QCOMPARE(vm.totalFastingHours(), 24 * 3600.0 + 20 * 3600.0 + night + 3600);
        QVERIFY(vm.hasChartData(fasts()));
    }

    // The 12-month chart: twelve consecutive months ending with this one, a month end clamped.
    void monthlyChart() {
        // Fixing the 31st shows the clamping: each bar date is the 31st or, in shorter months, the
        // month's last day.
        Clock::setFixed(QDateTime(QDate(2024, 3, 31), QTime(12, 0)));
        fastsFrom({
            {-397, QTime(8, 0), -396, QTime(8, 0), 16}, // 1 March 2023: before the window
            {-335, QTime(1, 0), -335, QTime(3, 0), 16}, // 1 May 2023: second bar
            {-46, QTime(8, 0), -45, QTime(9, 0), 16},   // 14 to 15 February: Feb bar, 25 h
            {-31, QTime(22, 0), -30, QTime(2, 0), 16},  // 29 February 22:00 to 1 March 02:00: March bar
            {-22, QTime(20, 0), -21, QTime(13, 0), 16}, // 9 to 10 March, across the spring change
            {0, QTime(6, 0), 0, QTime(), 16},           // running: left out
        });
        // Fasts count in the month of their end. The one starting 29 February ends 1 March and
        // counts in March. The one ending 1 March 2023 lies before the first bar, April 2023.
        ProgressVM vm;
        vm.setHourChartRange(2);
        vm.updateHourChart(fasts());
        const QList<QDate> expectedDates{{2023, 4, 30},  {2023, 5, 31}, {2023, 6, 30},  {2023, 7, 31},
                                         {2023, 8, 31},  {2023, 9, 30}, {2023, 10, 31}, {2023, 11, 30},
                                         {2023, 12, 31}, {2024, 1, 31}, {2024, 2, 29},  {2024, 3, 31}};
        QList<QDate> dates;
        for (const QDateTime &d : vm.totalHourDates()) {
            dates << d.date();
            QCOMPARE(d.toLocalTime().time(), QTime(0, 0));
        }
        QCOMPARE(dates, expectedDates);
        // The spring night's 17 wall-clock hours are 16 elapsed hours in New York.
        const double spring = (isNewYork() ? 16 : 17) * 3600.0;
        // May holds 2 h, February 25 h, and March the 4 h plus the spring night.
        QList<double> bars = zeros(12);
        bars[1] = 2 * 3600.0;
        bars[10] = 25 * 3600.0;
        bars[11] = 4 * 3600.0 + spring;
        QCOMPARE(vm.fastingHours(), bars);
        QCOMPARE(vm.totalFastingHours(), 2 * 3600.0 + 25 * 3600.0 + 4 * 3600.0 + spring);

        // The total covers only the window of the chosen range.
        vm.setHourChartRange(0);
        // Back on 7 days, no ended fast falls in the last week, so the total is 0, while today's
        // bar holds the running fast's 06:00 to 12:00.
        vm.updateHourChart(fasts());
        QCOMPARE(vm.totalFastingHours(), 0.0);
        QVERIFY(!vm.hasChartData(fasts()));
        QCOMPARE(vm.fastingHours().last(), 6 * 3600.0); // the running fast, today
    }

    void emptyCharts_data() {
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("bars");
        QTest::newRow("7 days") << 0 << 7;
        QTest::newRow("4 weeks") << 1 << 4;
        QTest::newRow("12 months") << 2 << 12;
        // An unknown range falls back to the 7 daily bars.
        QTest::newRow("unknown range") << 9 << 7;
    }
    void emptyCharts() {
        QFETCH(int, range);
        QFETCH(int, bars);
        ProgressVM vm;
        vm.setHourChartRange(range);
        // With no fasts, every range still yields its full set of zero bars, the last dated today.
        vm.updateHourChart(fasts());
        QCOMPARE(vm.fastingHours(), zeros(bars));
        QCOMPARE(vm.totalHourDates().size(), bars);
        QCOMPARE(vm.totalHourDates().last(), today().startOfDay());
        QCOMPARE(vm.totalFastingHours(), 0.0);
        QVERIFY(!vm.hasChartData(fasts()));
        // A running fast alone adds nothing to the weekly and monthly bars.
        fastsFrom({{0, QTime(9, 0), 0, QTime(), 16}});
        vm.updateHourChart(fasts());
        // The 7-day chart puts the running 09:00 to 12:00, 10800 s, in today's bar; the week and
        // month bars leave it out.
        QCOMPARE(vm.fastingHours().last(), range == 1 || range == 2 ? 0.0 : 10800.0);
        QCOMPARE(vm.totalFastingHours(), 0.0);
        QVERIFY(!vm.hasChartData(fasts()));
    }

    void hasChartData_data() {
        QTest::addColumn<QList<FastSpec>>("specs");
        QTest::addColumn<bool>("expected");
        // Data means an ended fast of nonzero length inside the chart's window; running fasts,
        // zero-length ones and a fast 30 days back in a 7-day chart do not count.
        QTest::newRow("none") << QList<FastSpec>{} << false;
        // Running for three days, it still counts as no data.
        QTest::newRow("only the running one, even long")
            << QList<FastSpec>{{-3, QTime(9, 0), 0, QTime(), 16}} << false;
        QTest::newRow("one ended") << QList<FastSpec>{{-1, QTime(9, 0), -1, QTime(10, 0), 16}} << true;
        QTest::newRow("one ended, zero long")
            << QList<FastSpec>{{-1, QTime(9, 0), -1, QTime(9, 0), 16}} << false;
        QTest::newRow("running and an old one outside")
            << QList<FastSpec>{{-30, QTime(9, 0), -30, QTime(10, 0), 16}, {0, QTime(9, 0), 0, QTime(), 16}}
            << false;
        QTest::newRow("running and one inside")
            << QList<FastSpec>{{-2, QTime(9, 0), -2, QTime(10, 0), 16}, {0, QTime(9, 0), 0, QTime(), 16}}
            << true;
    }
    void hasChartData() {
        QFETCH(QList<FastSpec>, specs);
        QFETCH(bool, expected);
        fastsFrom(specs);
        ProgressVM vm;
        vm.updateHourChart(fasts());
        QCOMPARE(vm.hasChartData(fasts()), expected);
        // The screen passes a plain list of records.
        QVariantList plain;
        for (KLFastSession *f : fasts())
            plain << QVariant::fromValue<QObject *>(f);
        // A QVariantList of QObject pointers gives the same answer as the typed list.
        QCOMPARE(vm.hasChartData(QVariant(plain)), expected);
    }

    // The streak: the days from the earliest-created fast's start day up to today, each with a met
    // goal; today counts while a fast runs or once a goal is met, and until then leaves yesterday's
    // run standing.
    void streak_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QList<FastSpec>>("specs"); // oldest created first
        QTest::addColumn<int>("expected");
        const QDateTime wed(QDate(2024, 3, 13), QTime(18, 0));
        QTest::newRow("no fasts") << wed << QList<FastSpec>{} << 0;
        QTest::newRow("started today and met today")
            << wed << QList<FastSpec>{{0, QTime(0, 30), 0, QTime(17, 0), 16}} << 1;
        // Met days by end: day -2 by 00:00 to 17:00, day -1 by 19:00 to 12:00, today by 20:00 to
        // 13:00, each at least 16 h; the walk starts at day -2, the first created fast's start,
        // giving 3.
        QTest::newRow("met on D, D+1 and today") << wed
                                                 << QList<FastSpec>{{-2, QTime(0, 0), -2, QTime(17, 0), 16},
                                                                    {-2, QTime(19, 0), -1, QTime(12, 0), 16},
                                                                    {-1, QTime(20, 0), 0, QTime(13, 0), 16}}
                                                 << 3;
        QTest::newRow("only fast started yesterday, running")
            << wed << QList<FastSpec>{{-1, QTime(20, 0), 0, QTime(), 16}} << 1;
        QTest::newRow("met on earlier days, nothing today")
            << wed
            << QList<FastSpec>{{-2, QTime(0, 0), -2, QTime(17, 0), 16},
                               {-2, QTime(19, 0), -1, QTime(12, 0), 16}}
            << 2; // today is not over yet
        QTest::newRow("met on earlier days, running today")
            << wed
            << QList<FastSpec>{{-2, QTime(0, 0), -2, QTime(17, 0), 16},
                               {-2, QTime(19, 0), -1, QTime(12, 0), 16},
                               {0, QTime(16, 0), 0, QTime(), 16}}
            << 3;
        // Days -5 and -4 are met and -3 has nothing, so only the run of -2, -1 and today counts:
        // 3.
        QTest::newRow("a gap resets the count") << wed
                                                << QList<FastSpec>{{-5, QTime(0, 0), -5, QTime(17, 0), 16},
                                                                   {-5, QTime(19, 0), -4, QTime(12, 0), 16},
                                                                   {-2, QTime(0, 0), -2, QTime(17, 0), 16},
                                                                   {-2, QTime(19, 0), -1, QTime(12, 0), 16},
                                                                   {-1, QTime(20, 0), 0, QTime(13, 0), 16}}
                                                << 3;
        // The fast ending on day -2 met its goal, but day -1 has nothing, so only today's running
        // fast counts: 1.
        QTest::newRow("a missed day resets, a running fast still counts today")
            << wed
            << QList<FastSpec>{{-3, QTime(0, 0), -2, QTime(17, 0), 16}, {0, QTime(10, 0), 0, QTime(), 16}}
            << 1;
        // Days -2 and -1 each have two met fasts, yet each day adds one, so with today the count
        // is 3.
        QTest::newRow("two met on one day count once")
            << wed
            << QList<FastSpec>{{-2, QTime(0, 0), -2, QTime(1, 0), 1},
                               {-2, QTime(19, 0), -1, QTime(12, 0), 16},
                               {-1, QTime(12, 0), -1, QTime(14, 0), 1},
                               {-1, QTime(20, 0), 0, QTime(13, 0), 16}}
            << 3;
        // Day -1's 20:01 to 12:00 is 15 h 59 min, missed, so only today's 16 h remains: 1. The
        // next row moves that start to 20:00 and keeps all four days.
        QTest::newRow("15 h 59 min breaks the run")
            << wed
            << QList<FastSpec>{{-3, QTime(0, 0), -3, QTime(1, 0), 1},
                               {-3, QTime(20, 0), -2, QTime(12, 0), 16},
                               {-2, QTime(20, 1), -1, QTime(12, 0), 16},
                               {-1, QTime(20, 0), 0, QTime(12, 0), 16}}
            << 1;
        QTest::newRow("exactly 16 h keeps it") << wed
                                               << QList<FastSpec>{{-3, QTime(0, 0), -3, QTime(1, 0), 1},
                                                                  {-3, QTime(20, 0), -2, QTime(12, 0), 16},
                                                                  {-2, QTime(20, 0), -1, QTime(12, 0), 16},
                                                                  {-1, QTime(20, 0), 0, QTime(12, 0), 16}}
                                               << 4;
        QTest::newRow("a missed fast today is not a running one")
            << wed
            << QList<FastSpec>{{-2, QTime(0, 0), -1, QTime(17, 0), 16}, {0, QTime(8, 0), 0, QTime(9, 0), 16}}
            << 1; // yesterday's run stands, today is not counted
        // The first created fast starts on day -1, so day -2, though met by the second record,
        // lies before the walk: day -1 (17 h) and today (16.5 h) give 2.
        QTest::newRow("the earliest-created fast's start, not the earliest start")
            << wed
            << QList<FastSpec>{{-1, QTime(6, 0), -1, QTime(23, 0), 16},
                               {-2, QTime(5, 0), -2, QTime(22, 0), 16},
                               {-1, QTime(23, 30), 0, QTime(16, 0), 16}}
            << 2; // the day before the first day is not tested
        // The first created fast has no start, so its start is taken as now, and the walk begins
        // today, which is met by 23:30 to 16:00.
        QTest::newRow("earliest-created fast without a start")
            << wed
            << QList<FastSpec>{{0, QTime(), -1, QTime(23, 0), 16}, {-1, QTime(23, 30), 0, QTime(16, 0), 16}}
            << 1; // the walk starts today
        // A first start some 40000 days back still gives 2: that day's 1 h misses, breaking the
        // run long before the last two days.
        QTest::newRow("oldest start far back, met only lately")
            << wed
            << QList<FastSpec>{{-40000, QTime(8, 0), -40000, QTime(9, 0), 16},
                               {-2, QTime(20, 0), -1, QTime(12, 0), 16},
                               {-1, QTime(20, 0), 0, QTime(12, 0), 16}}
            << 2;
        // Dates later than now count as now.
        QTest::newRow("the oldest-created fast starts tomorrow: the walk starts today")
            << wed
            << QList<FastSpec>{{1, QTime(8, 0), 1, QTime(20, 0), 12},
                               {-2, QTime(0, 0), -2, QTime(17, 0), 16},
                               {0, QTime(10, 0), 0, QTime(), 16}}
            << 1;
        // Now is 18:00 here: 18:00 yesterday to an end cut to now is 24 h, met today, and the walk
        // starts yesterday, which has no fast ending on it, giving 1.
        QTest::newRow("a goal met by an end ahead counts today")
            << wed << QList<FastSpec>{{-1, QTime(18, 0), 1, QTime(10, 0), 16}} << 1;
        // 20:00 to 12:30 across the spring change: 16 h in UTC, 15 h in New York.
        QTest::newRow("spring night") << QDateTime(QDate(2024, 3, 10), QTime(14, 0))
                                      << QList<FastSpec>{{-2, QTime(8, 0), -1, QTime(9, 0), 16},
                                                         {-1, QTime(20, 0), 0, QTime(12, 30), 16}}
                                      << (isNewYork() ? 1 : 2);
    }
    void streak() {
        QFETCH(QDateTime, now);
        QFETCH(QList<FastSpec>, specs);
        QFETCH(int, expected);
        Clock::setFixed(now);
        fastsFrom(specs);
        ProgressVM vm;
        // The spy is attached before the update: every update emits currentStreakChanged once,
        // even when the value stays at 0.
        QSignalSpy spy(&vm, &ProgressVM::currentStreakChanged);
        vm.updateCurrentStreak(fasts());
        QCOMPARE(vm.currentStreak(), expected);
        QCOMPARE(spy.count(), 1);
    }

    // It follows the store only at the next update.
    void streakUpdatesOnlyWhenAsked() {
        Clock::setFixed(QDateTime(QDate(2024, 3, 13), QTime(18, 0)));
        fastsFrom({{-2, QTime(0, 0), -2, QTime(17, 0), 16}, {-2, QTime(19, 0), -1, QTime(12, 0), 16}});
        ProgressVM vm;
        vm.updateCurrentStreak(fasts());
        QCOMPARE(vm.currentStreak(), 2); // met on D and D + 1, nothing yet today
        // Inserting alone changes nothing; the new fast shows only after the next update.
        fastsFrom({{0, QTime(17, 0), 0, QTime(), 16}});
        QCOMPARE(vm.currentStreak(), 2);
        vm.updateCurrentStreak(fasts());
        QCOMPARE(vm.currentStreak(), 3); // a fast started today
        // The next morning without an ended fast, the running one still carries today.
        Clock::setFixed(QDateTime(QDate(2024, 3, 14), QTime(8, 0)));
        // At 08:00 the running fast has lasted 15 h and still carries today, but 13 March had no
        // ended fast meeting its goal, so the run is today alone.
        vm.updateCurrentStreak(fasts());
        QCOMPARE(vm.currentStreak(), 1); // yesterday had no ended fast meeting its goal
    }

    void currentWeight_data() {
        QTest::addColumn<double>("entry");
        QTest::addColumn<int>("entryUnit");
        QTest::addColumn<int>("display");
        QTest::addColumn<double>("expected");
        // The exact factor 0.45359237.
        QTest::newRow("160 lb shown in kg") << 160.0 << 0 << 1 << 72.57;
        // 160 × 0.45359237 = 72.5748 rounds to 72.57, and 72.5 / 0.45359237 = 159.836 rounds to
        // 159.84. Converted values keep two decimals; same-unit values come back as stored.
        QTest::newRow("72.5 kg shown in lb") << 72.5 << 1 << 0 << 159.84;
        QTest::newRow("80 kg shown in lb") << 80.0 << 1 << 0 << 176.37;
        QTest::newRow("80.3 kg shown in lb") << 80.3 << 1 << 0 << 177.03;
        QTest::newRow("same unit, kg, unrounded") << 72.4567 << 1 << 1 << 72.4567;
        QTest::newRow("same unit, lb, unrounded") << 160.125 << 0 << 0 << 160.125;
        QTest::newRow("161.011 lb shown in kg") << 161.011 << 0 << 1 << 73.03;
    }
    void currentWeight() {
        QFETCH(double, entry);
        QFETCH(int, entryUnit);
        QFETCH(int, display);
        QFETCH(double, expected);
        m_profile->defaults()->setValue(QStringLiteral("weightUnitType"), display);
        weight(999, qint16(1 - entryUnit)); // older: not used
        weight(entry, qint16(entryUnit));
        ProgressVM vm;
        QCOMPARE(vm.weightUnitTypeIndex(), display);
        QCOMPARE(vm.currentWeight(weights()), expected);
        FetchRequest request(ctx(), QStringLiteral("KLWeight"), false);
        // The fetch object wrapped in a QVariant gives the same weight as the typed list.
        QCOMPARE(vm.currentWeight(QVariant::fromValue<QObject *>(&request)), expected);
    }

    void weightGoal_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<double>("goal");
        QTest::addColumn<int>("entryUnit");
        QTest::addColumn<int>("display");
        QTest::addColumn<double>("expected");
        // The goal is stored without a unit and read in the unit of the newest weight entry: 150
        // with a pound entry, shown in kilograms, is 150 × 0.45359237 = 68.04.
        QTest::newRow("150 lb shown in kg") << true << 150.0 << 0 << 1 << 68.04;
        QTest::newRow("80 kg shown in lb") << true << 80.0 << 1 << 0 << 176.37;
        QTest::newRow("same unit, unrounded") << true << 150.777 << 1 << 1 << 150.777;
        // With no goal stored, the result is 0 whatever the units.
        QTest::newRow("nothing stored") << false << 0.0 << 0 << 1 << 0.0;
    }
    void weightGoal() {
        QFETCH(bool, stored);
        QFETCH(double, goal);
        QFETCH(int, entryUnit);
        QFETCH(int, display);
        QFETCH(double, expected);
        m_profile->defaults()->setValue(QStringLiteral("weightUnitType"), display);
        if (stored)
            storeGoal(goal);
        weight(70, qint16(1 - entryUnit)); // older entry in the other unit: the newest one decides
        weight(70, qint16(entryUnit));
        ProgressVM vm;
        QCOMPARE(vm.weightGoal(weights()), expected);
    }

    void noWeightEntries() {
        // A stored goal alone gives 0 when there is no weight entry, and a null QVariant is taken
        // as no entries.
        storeGoal(150);
        m_profile->defaults()->setValue(QStringLiteral("weightUnitType"), 1);
        ProgressVM vm;
        QCOMPARE(vm.currentWeight(weights()), 0.0);
        QCOMPARE(vm.weightGoal(weights()), 0.0);
        QCOMPARE(vm.weightGoal(QVariant()), 0.0);
    }

    // Every call reads the cloud goal and the unit as they are then.
    void weightsFollowChanges() {
        // A pound entry with the display in pounds, so goals read back unconverted: 150, then 140
        // after the next write.
        weight(160, 0);
        storeGoal(150);
        ProgressVM vm;
        QSignalSpy unitSpy(&vm, &ProgressVM::weightUnitTypeIndexChanged);
        QCOMPARE(vm.weightGoal(weights()), 150.0);
        storeGoal(140);
        QCOMPARE(vm.weightGoal(weights()), 140.0);
        // The settings change reaches the model as one weightUnitTypeIndexChanged; 140 lb then
        // reads 63.50 kg and 160 lb reads 72.57 kg.
        m_profile->defaults()->setValue(QStringLiteral("weightUnitType"), 1);
        QCOMPARE(unitSpy.count(), 1);
        QCOMPARE(vm.weightUnitTypeIndex(), 1);
        QCOMPARE(vm.weightGoal(weights()), 63.5);
        QCOMPARE(vm.currentWeight(weights()), 72.57);
    }

    // Reading only: nothing in the store, the settings or the cloud file changes.
    void writesNothing() {
        // Saved first, so any change the model made to a record would show in hasChanges.
        fastsFrom({{-1, QTime(20, 0), 0, QTime(10, 0), 16}, {0, QTime(11, 0), 0, QTime(), 16}});
        weight(160, 0);
        QVERIFY(ctx()->save());
        QVERIFY(m_profile->defaults()->setValue(QStringLiteral("weightUnitType"), 1));
        storeGoal(150);
        // Both files are copied after every write, then compared byte for byte once every update
        // and query has run at all four ranges.
        const QByteArray cloudBefore = StoreTest::fileBytes(m_cloudPath);
        const QByteArray settingsBefore = StoreTest::fileBytes(m_profile->defaults()->fileName());
        ProgressVM vm;
        for (int range : {0, 1, 2, 3}) {
            vm.setGridRange(range);
            vm.setHourChartRange(range);
            vm.updateGrid(fasts());
            vm.updateHourChart(fasts());
            vm.updateCurrentStreak(fasts());
            vm.hasChartData(fasts());
            vm.dayColor(0, fasts());
            vm.currentWeight(weights());
            vm.weightGoal(weights());
        }
        QVERIFY(!ctx()->hasChanges());
        QCOMPARE(StoreTest::fileBytes(m_cloudPath), cloudBefore);
        QCOMPARE(StoreTest::fileBytes(m_profile->defaults()->fileName()), settingsBefore);
    }

    void ranges() {
        ProgressVM vm;
        QSignalSpy grid(&vm, &ProgressVM::gridRangeChanged);
        QSignalSpy chart(&vm, &ProgressVM::hourChartRangeChanged);
        QSignalSpy detail(&vm, &ProgressVM::sessionDetailViewPresentedChanged);
        vm.setGridRange(3);
        // A second set to the same value emits nothing, so each spy counts 1.
        vm.setGridRange(3);
        vm.setHourChartRange(2);
        vm.setSessionDetailViewPresented(true);
        QCOMPARE(grid.count(), 1);
        QCOMPARE(chart.count(), 1);
        QCOMPARE(detail.count(), 1);
        QVERIFY(vm.sessionDetailViewPresented());
        // Nothing is recomputed by a range change alone: the screen asks for it.
        QVERIFY(vm.fastDates().isEmpty());
        QVERIFY(vm.fastingHours().isEmpty());
        // A null QVariant serves as no fasts; the 365 days come from range 3 alone.
        vm.updateGrid(QVariant());
        QCOMPARE(vm.fastDates().size(), 365);
    }

    // A history row measures its fast with dates later than now taken as now.
    void historyRowWithDatesAhead_data() {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<double>("goal");
        QTest::addColumn<bool>("met");
        const QDateTime now(QDate(2024, 3, 13), QTime(12, 0));
        // Both ends are cut to now: 0 h against 12.
        QTest::newRow("12 h wholly tomorrow")
            << now.addDays(1).addSecs(-4 * 3600) << now.addDays(1).addSecs(8 * 3600) << 12.0 << false;
        // Start 16 h before now and end cut to now: 16 h meets 16, while the next row's 15 h does
        // not.
        QTest::newRow("16 h up to now, ends tomorrow")
            << now.addSecs(-16 * 3600) << now.addDays(1) << 16.0 << true;
        QTest::newRow("15 h up to now, ends tomorrow")
            << now.addSecs(-15 * 3600) << now.addDays(1) << 16.0 << false;
        // Both ends in the past: 17 h against 17, measured as stored.
        QTest::newRow("in the past, as stored")
            << now.addSecs(-20 * 3600) << now.addSecs(-3 * 3600) << 17.0 << true;
    }
    void historyRowWithDatesAhead() {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(double, goal);
        QFETCH(bool, met);
        // Every row passes false as the last argument; symbol and tint agree on met or not met.
        QCOMPARE(ProgressVM::historySymbol(start, end, goal, false),
                 met ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"));
        QCOMPARE(ProgressVM::historyTint(start, end, goal, false),
                 met ? ThemeManager::shared()->primaryColor() : Palette::systemGray());
    }

    // What a screen reader says for the grid: its range and its days by colour, the running fast's
    // day counted as the grid colours it.
    void gridSummary_data() {
        QTest::addColumn<int>("range");
        QTest::addColumn<QList<FastSpec>>("specs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no fasts") << 0 << QList<FastSpec>{}
                                  << "Last 7 days: 0 goals met, 0 not met, 7 without a fast";
        // Met on day -1 (17 h) and day -4 (18 h), missed on day -2 (12 h), leaving 4 of 7 days
        // without a fast; a wider range adds its extra days to that last count.
        const QList<FastSpec> week{{-2, QTime(20, 0), -1, QTime(13, 0), 16},
                                   {-3, QTime(20, 0), -2, QTime(8, 0), 16},
                                   {-5, QTime(20, 0), -4, QTime(14, 0), 16}};
        QTest::newRow("a week") << 0 << week << "Last 7 days: 2 goals met, 1 not met, 4 without a fast";
        // One met day reads "goal" in the singular.
        QTest::newRow("one met") << 0 << QList<FastSpec>{week.first()}
                                 << "Last 7 days: 1 goal met, 0 not met, 6 without a fast";
        QTest::newRow("28 days") << 1 << week << "Last 28 days: 2 goals met, 1 not met, 25 without a fast";
        QTest::newRow("90 days") << 2 << week << "Last 90 days: 2 goals met, 1 not met, 87 without a fast";
    }
    void gridSummary() {
        QFETCH(int, range);
        QFETCH(QList<FastSpec>, specs);
        QFETCH(QString, expected);
        fastsFrom(specs);
        ProgressVM vm;
        vm.setGridRange(range);
        QSignalSpy changed(&vm, &ProgressVM::dayColorsChanged);
        vm.updateGrid(fasts());
        QCOMPARE(vm.gridSummaryText(), expected);
        // dayColorsChanged only has to fire at least once per update.
        QVERIFY(changed.count() >= 1);
    }

    // The bars read one by one with their labels; an empty bar reads "none"; the year's by month name.
    void hourChartSummary() {
        // Wednesday gets 20:00 to 11:30, 15h 30m, and Monday 20:00 to 13:00, 17h; other days read
        // none.
        fastsFrom({{-1, QTime(20, 0), 0, QTime(11, 30), 16}, {-3, QTime(20, 0), -2, QTime(13, 0), 16}});
        ProgressVM vm;
        vm.updateHourChart(fasts());
        // Wednesday March 13: the week runs from Thursday March 7.
        QCOMPARE(vm.hourChartSummaryText(),
                 QStringLiteral("Last 7 days: Thu none, Fri none, Sat none, Sun none, Mon 17h, Tue none, "
                                "Wed 15h 30m"));
        // Under the year chart both fasts fall in March, 17h + 15h 30m = 32h 30m, and the bars
        // read by month name, starting with April.
        vm.setHourChartRange(2);
        vm.updateHourChart(fasts());
        QVERIFY2(vm.hourChartSummaryText().startsWith(QStringLiteral("Year to date: April none, ")),
                 qPrintable(vm.hourChartSummaryText()));
        QVERIFY2(vm.hourChartSummaryText().endsWith(QStringLiteral(", February none, March 32h 30m")),
                 qPrintable(vm.hourChartSummaryText()));
    }

    // A history row says whether its fast met the goal, in whole hours as the symbol shows it.
    void historyOutcome_data() {
        QTest::addColumn<double>("hours");
        QTest::addColumn<double>("goal");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("expected");
        QTest::newRow("met") << 16.5 << 16.0 << false << "Goal met";
        QTest::newRow("exactly") << 16.0 << 16.0 << false << "Goal met";
        QTest::newRow("short") << 15.9 << 16.0 << false << "Goal not met";
        // Active passes a null end, and the text reads in progress whatever the hours.
        QTest::newRow("running") << 3.0 << 16.0 << true << "In progress";
    }
    void historyOutcome() {
        QFETCH(double, hours);
        QFETCH(double, goal);
        QFETCH(bool, active);
        QFETCH(QString, expected);
        const QDateTime start(QDate(2024, 3, 12), QTime(8, 0));
        // Hours become whole seconds: 15.9 h is 57240 s, short of 16 h.
        const QDateTime end = start.addSecs(qint64(hours * 3600));
        QCOMPARE(ProgressVM::historyOutcomeText(start, active ? QVariant() : QVariant(end), goal, active), expected);
    }

    // The goal of a damaged record that no integer holds reads as the empty goal.
    void historyGoalTextOfAnyStoredGoal_data() {
        // 16.5 is cut to 16. 9.3e18 lies past the largest qint64, about 9.22e18, and like ±1e308
        // and NaN it reads as 0.
        QTest::addColumn<double>("goal");
        QTest::addColumn<QString>("expected");
        QTest::newRow("16.5") << 16.5 << "16 hour goal";
        QTest::newRow("1e308") << 1e308 << "0 hour goal";
        QTest::newRow("-1e308") << -1e308 << "0 hour goal";
        QTest::newRow("9.3e18") << 9.3e18 << "0 hour goal";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "0 hour goal";
    }
    void historyGoalTextOfAnyStoredGoal() {
        QFETCH(double, goal);
        QFETCH(QString, expected);
        QCOMPARE(ProgressVM::historyGoalText(goal), expected);
    }
};

// Runs each private slot as a test, with init and cleanup around it, and feeds the rows of each
// _data slot to its partner.
QTEST_GUILESS_MAIN(TestProgressVM)
#include "tst_progressvm.moc"
