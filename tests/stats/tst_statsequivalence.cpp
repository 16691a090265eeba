#include "Clock.h"
#include "FetchRequest.h"
#include "ProgressVM.h"
#include "Records.h"
#include "StatsFigures.h"
#include "StatsReference.h"
#include "TestSupport.h"
#include "app/StoreTestSupport.h"

#include <QRandomGenerator>
#include <QtTest>
#include <memory>

using ProgressStatsView::ProgressVM;

// The statistics' one-pass figures against the plain scans, over random histories: gaps, missing
// dates, running fasts, fasts across midnight and across the nights the clocks change.
class TestStatsEquivalence : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<PersistentContainer> m_container;
    QList<KLFastSession *> m_made;
    int m_endedAhead = 0; // ended records whose end lies later than now

    ManagedObjectContext *ctx() const { return m_container->viewContext(); }

    // The nights the clocks change in the zones the test runs in, and a few ordinary days.
    static QList<QDate> anchorDays() {
        return {QDate(2024, 3, 10), QDate(2024, 11, 3), QDate(2024, 4, 7), QDate(2024, 10, 6),
                QDate(2025, 3, 30), QDate(2024, 2, 29), QDate(2023, 12, 31), QDate(2024, 7, 15)};
    }

    // A history made for one random seed, newest created first as the fetch gives it.
    QList<KLFastSession *> history(QRandomGenerator &rng, const QDateTime &now) {
        for (KLFastSession *f : std::as_const(m_made))
            ctx()->deleteObject(f);
        m_made.clear();
        const QList<QDate> anchors = anchorDays();
        const int count = int(rng.bounded(0, 70));
        QDateTime created(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
        // A run of daily fasts with gaps, some days later the odd one.
        QDate day = now.date().addDays(-int(rng.bounded(0, 120)));
        for (int i = 0; i < count; ++i) {
            const int kind = int(rng.bounded(0, 10));
            QDateTime start;
            if (kind == 0) {
                // On a clock-change night, between midnight and four.
                const QDate night = anchors.at(int(rng.bounded(0, anchors.size())));
                start = QDateTime(night.addDays(-1), QTime(20, 0)).addSecs(rng.bounded(0, 8 * 3600));
            } else {
                if (rng.bounded(0, 5) == 0)
                    day = day.addDays(int(rng.bounded(2, 6))); // a gap
                else
                    day = day.addDays(1);
                start = QDateTime(day, QTime(0, 0)).addSecs(rng.bounded(0, 24 * 3600));
            }
            const qint64 length = rng.bounded(0, 30 * 3600); // across midnight often
            QDateTime end = start.addSecs(length);
            auto *f = ctx()->insert<KLFastSession>();
            f->setId(QUuid::createUuid());
            const int missing = int(rng.bounded(0, 20));
            f->setStartedAt(missing == 0 ? std::nullopt : std::optional(start));
            // An end later than now is mostly a running fast, and now and then a record from a
            // machine whose clock runs ahead.
            const bool running = missing == 1 || (i == count - 1 && rng.bounded(0, 3) == 0) ||
                                 (end > now && rng.bounded(0, 4) != 0);
            f->setEndedAt(running ? std::nullopt : std::optional(end));
            m_endedAhead += !running && end > now;
            f->setIsActive(running);
            f->setHourGoal(double(rng.bounded(0, 25)) + (rng.bounded(0, 4) == 0 ? 0.5 : 0.0));
            created = created.addSecs(60);
            f->setCreatedAt(created);
            m_made.prepend(f);
        }
        return m_made;
    }

private slots:
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        TestSupport::useFreshHome(*m_home);
        m_container = StoreTest::open(m_home->path() + "/Kelvandor.sqlite");
        QVERIFY(m_container);
    }
    void cleanup() {
        m_made.clear();
        m_container.reset();
        Clock::useSystem();
    }

    // Identical grid days and colours for every range, identical bars, dates and totals for every
    // chart range, identical streaks.
    void randomHistories() {
        QRandomGenerator rng(20241103);
        // The table must reach the cases it is about.
        int withStreak = 0, withMet = 0, withMissed = 0, withTotal = 0;
        const QList<QDate> anchors = anchorDays();
        for (int round = 0; round < 400; ++round) {
            const QDate anchor = anchors.at(round % anchors.size());
            const QDateTime now =
                QDateTime(anchor.addDays(int(rng.bounded(0, 3))), QTime(0, 0)).addSecs(rng.bounded(0, 24 * 3600));
            Clock::setFixed(now);
            const QList<KLFastSession *> fasts = history(rng, now);
            const QByteArray where = QByteArray("round ") + QByteArray::number(round) + " at " +
                                     now.toString(Qt::ISODate).toLatin1() + " with " +
                                     QByteArray::number(fasts.size()) + " fasts";

            ProgressVM vm;
            for (int range = 0; range < 4; ++range) {
                vm.setGridRange(range);
                vm.setHourChartRange(range);
                vm.update(fasts);
                const QList<QDateTime> days = StatsReference::gridDays(vm.gridDayCount());
                QVERIFY2(vm.fastDates() == days, where);
                for (int i = 0; i < days.size(); ++i)
                    QVERIFY2(int(vm.dayStatusAt(i)) == StatsReference::dayKind(days.at(i), fasts),
                             where + " grid day " + days.at(i).toString(Qt::ISODate).toLatin1());
                if (range < 3) {
                    const StatsReference::Chart chart = StatsReference::chart(range, fasts);
                    QVERIFY2(vm.totalHourDates() == chart.dates, where);
                    QVERIFY2(vm.fastingHours() == chart.bars, where + " chart " + QByteArray::number(range));
                    QVERIFY2(vm.totalFastingHours() == chart.total, where);
                }
                if (range == 3) {
                    withStreak += vm.currentStreak() > 1;
                    withTotal += vm.totalFastingHours() > 0;
                    for (int i = 0; i < vm.gridDayCount(); ++i) {
                        withMet += vm.dayStatusAt(i) == ProgressVM::DayStatus::Met;
                        withMissed += vm.dayStatusAt(i) == ProgressVM::DayStatus::Missed;
                    }
                }
                QVERIFY2(vm.currentStreak() == StatsReference::streak(fasts),
                         where + ": streak " + QByteArray::number(vm.currentStreak()) + " against " +
                             QByteArray::number(StatsReference::streak(fasts)));
            }
            // The fetch itself, read without its list of objects, gives the same figures.
            FetchRequest request(ctx(), QStringLiteral("KLFastSession"), false);
            ProgressVM fromFetch;
            fromFetch.setGridRange(vm.gridRange());
            fromFetch.setHourChartRange(vm.hourChartRange());
            fromFetch.update(QVariant::fromValue<QObject *>(&request));
            QVERIFY2(fromFetch.fastDates() == vm.fastDates(), where);
            for (int i = 0; i < vm.gridDayCount(); ++i)
                QVERIFY2(fromFetch.dayStatusAt(i) == vm.dayStatusAt(i), where);
            QVERIFY2(fromFetch.fastingHours() == vm.fastingHours(), where);
            QVERIFY2(fromFetch.totalFastingHours() == vm.totalFastingHours(), where);
            QVERIFY2(fromFetch.currentStreak() == vm.currentStreak(), where);
        }
        QVERIFY(withStreak > 40);
        QVERIFY(withTotal > 40);
        QVERIFY(withMet > 400 && withMissed > 400);
        QVERIFY(m_endedAhead > 20);
    }

    // A long daily history: the streak runs back to its first gap, and only that far.
    void longRun() {
        const QDateTime now(QDate(2024, 11, 5), QTime(13, 0)); // after the last fast's end
        Clock::setFixed(now);
        QDateTime created(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
        for (int d = 3000; d >= 1; --d) {
            if (d == 2000)
                continue; // one gap, long ago
            auto *f = ctx()->insert<KLFastSession>();
            const QDateTime start(now.date().addDays(-d), QTime(19, 0));
            f->setStartedAt(start);
            f->setEndedAt(start.addSecs(17 * 3600));
            f->setHourGoal(16);
            created = created.addSecs(60);
            f->setCreatedAt(created);
            m_made.prepend(f);
        }
        ProgressVM vm;
        vm.update(m_made);
        QCOMPARE(vm.currentStreak(), StatsReference::streak(m_made));
        QCOMPARE(vm.currentStreak(), 1999); // ended today at noon
    }

    // One update reads the time zone once: a calendar taken before a zone change keeps giving the
    // days of the zone it was taken in.
    void calendarReadOnce() {
        const QByteArray zone = qgetenv("TZ");
        // Just after the fast's end, which is already the next day in Kiritimati.
        const qint64 now = QDateTime(QDate(2024, 3, 10), QTime(23, 45), Qt::UTC).toMSecsSinceEpoch();
        const qint64 evening = QDateTime(QDate(2024, 3, 10), QTime(23, 30), Qt::UTC).toMSecsSinceEpoch();
        std::vector<ProgressStatsView::FastValues> fasts{{evening - 17 * 3600'000LL, evening, 16}};
        qputenv("TZ", "Pacific/Kiritimati"); // UTC+14: that evening is the next day there
        const ProgressStatsView::LocalCalendar before = ProgressStatsView::LocalCalendar::take(now, fasts);
        qputenv("TZ", "America/Los_Angeles");
        const ProgressStatsView::LocalCalendar after = ProgressStatsView::LocalCalendar::take(now, fasts);
        qputenv("TZ", zone);
        QCOMPARE(before.dayOf(evening), QDate(2024, 3, 11).toJulianDay());
        QCOMPARE(after.dayOf(evening), QDate(2024, 3, 10).toJulianDay());
        // Grid, chart and streak of the same update agree on the day.
        const auto grid = ProgressStatsView::gridFigures(7, fasts, before);
        const auto chart = ProgressStatsView::chartFigures(0, fasts, before);
        QCOMPARE(int(grid.kinds.back()), int(ProgressStatsView::DayKind::Met));
        QCOMPARE(chart.bars.back(), 17.0 * 3600);
        QCOMPARE(ProgressStatsView::currentStreak(fasts, before), 1);
    }
};

QTEST_MAIN(TestStatsEquivalence)
#include "tst_statsequivalence.moc"
