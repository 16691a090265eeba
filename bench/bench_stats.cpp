// The statistics' full update against the plain scans it replaces, in the same run:
//   one update = the grid of 365 days with its colours, the 7-day, 4-week and 12-month charts and
//   the streak, from the fetched fasts. Printed for 10 years of daily fasts (3 650) and for 36 500
//   fasts (ten a day), each as the app's time, the reference's time and their ratio; the app's
//   growth from 3 650 to 36 500 fasts shows whether its cost is linear. Figures:
//   stats_update_3650, stats_update_36500   the app's time over the reference's (runs paired in turn)
//   stats_growth_36500_over_3650            the app's time at 36 500 over its time at 3 650 (10 is linear)
#include "../tests/stats/StatsReference.h"
#include "Clock.h"
#include "Figures.h"
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "Records.h"
#include "StatsFigures.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace ProgressStatsView;

namespace {
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Ten years of fasts ending by today, `perDay` a day, newest created first.
QList<KLFastSession *> makeFasts(ManagedObjectContext *ctx, int perDay, const QDateTime &now) {
    QList<KLFastSession *> list;
    const int days = 3650;
    QDateTime created(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    for (int d = days; d >= 1; --d) {
        for (int k = 0; k < perDay; ++k) {
            auto *f = ctx->insert<KLFastSession>();
            const QDateTime start = QDateTime(now.date().addDays(-d), QTime(19, 0)).addSecs(k * 60);
            f->setStartedAt(start);
            f->setEndedAt(start.addSecs(16 * 3600 + k * 600));
            f->setHourGoal(16);
            created = created.addSecs(1);
            f->setCreatedAt(created);
            list.prepend(f);
        }
    }
    return list;
}

struct Figures {
    int streak = 0;
    double total = 0;
};

Figures appUpdate(const QList<KLFastSession *> &fasts) {
    const std::vector<FastValues> values = fastValues(fasts);
    const LocalCalendar calendar = LocalCalendar::take(Clock::now().toMSecsSinceEpoch(), values);
    const GridFigures grid = gridFigures(365, values, calendar);
    Figures f;
    for (int range = 0; range < 3; ++range)
        f.total += chartFigures(range, values, calendar).total;
    f.streak = currentStreak(values, calendar) + int(grid.kinds.size()) * 0;
    return f;
}

Figures referenceUpdate(const QList<KLFastSession *> &fasts) {
    const QList<QDateTime> days = StatsReference::gridDays(365);
    int met = 0;
    for (const QDateTime &d : days)
        met += StatsReference::dayKind(d, fasts) == 2;
    Figures f;
    for (int range = 0; range < 3; ++range)
        f.total += StatsReference::chart(range, fasts).total;
    f.streak = StatsReference::streak(fasts) + met * 0;
    return f;
}

double timeMs(const std::function<void()> &work) {
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}
} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    PersistentContainer container(QStringLiteral("Kelvandor"));
    StoreError error;
    if (!container.loadPersistentStore(dir.path() + QStringLiteral("/Kelvandor.sqlite"), &error)) {
        std::fprintf(stderr, "cannot open a store: %s\n", qPrintable(error.description));
        return 1;
    }
    const QDateTime now(QDate::currentDate(), QTime(12, 0));
    Clock::setFixed(now);
    std::vector<double> previousTimes;
    for (int perDay : {1, 10}) {
        const QList<KLFastSession *> fasts = makeFasts(container.viewContext(), perDay, now);
        Figures a, r;
        std::vector<double> appTimes;
        for (int i = 0; i < 31; ++i)
            appTimes.push_back(timeMs([&] { a = appUpdate(fasts); }));
        // The reference is slow: a few runs, each paired with one of the app's.
        const int referenceRuns = perDay == 1 ? 3 : 1;
        std::vector<double> referenceTimes, pairedApp;
        for (int i = 0; i < referenceRuns; ++i) {
            pairedApp.push_back(timeMs([&] { a = appUpdate(fasts); }));
            referenceTimes.push_back(timeMs([&] { r = referenceUpdate(fasts); }));
        }
        const double app = median(appTimes), reference = median(referenceTimes);
        std::printf("fasts=%lld  update_ms=%.3f  reference_ms=%.1f  ratio=%.0fx  same=%s\n",
                    qlonglong(fasts.size()), app, reference, reference / app,
                    (a.streak == r.streak && a.total == r.total) ? "yes" : "NO");
        figures::print(perDay == 1 ? "stats_update_3650" : "stats_update_36500", pairedApp, referenceTimes,
                       1.0);
        if (!previousTimes.empty()) {
            std::printf("growth_36500_over_3650=%.1f (10.0 is linear)\n", app / median(previousTimes));
            figures::print("stats_growth_36500_over_3650", appTimes, previousTimes, 10.0);
        }
        previousTimes = appTimes;
        for (KLFastSession *f : fasts)
            container.viewContext()->deleteObject(f);
    }
    return 0;
}
