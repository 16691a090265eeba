#pragma once
// The statistics figures as plain scans, written the long way round: each grid day scans every fast,
// each bar scans every fast, the streak walks every day from the oldest fast's start and scans every
// fast for each. Slow, obviously right; the app's own computation must give the same results.
#include "Clock.h"
#include "Records.h"
#include "ValueHelpers.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>

namespace StatsReference {

inline QDate localDay(const QDateTime &moment) {
    return moment.toLocalTime().date();
}
// A fast's date as it is measured: missing, or later than now, it is now.
inline QDateTime measured(const std::optional<QDateTime> &date) {
    const QDateTime now = Clock::now();
    return date && *date < now ? *date : now;
}
inline QDateTime endOrNow(const KLFastSession *f) {
    return measured(f->endedAt());
}
inline double wholeSeconds(const KLFastSession *f) {
    return double(measured(f->startedAt()).msecsTo(measured(f->endedAt())) / 1000);
}
inline double seconds(const KLFastSession *f) {
    return double(measured(f->startedAt()).msecsTo(measured(f->endedAt()))) / 1000.0;
}
inline QDate weekStart(QDate day) {
    const int first = int(QLocale().firstDayOfWeek());
    return day.addDays(-((day.dayOfWeek() - first + 7) % 7));
}

// The grid's days, oldest first, today last.
inline QList<QDateTime> gridDays(int days) {
    QList<QDateTime> list;
    const QDate today = Clock::now().date();
    for (int k = 0; k < days; ++k)
        list.prepend(today.addDays(-k).startOfDay());
    return list;
}

// 0 no fast, 1 goal missed, 2 goal met.
inline int dayKind(const QDateTime &day, const QList<KLFastSession *> &fasts) {
    bool missed = false;
    for (const KLFastSession *f : fasts) {
        if (localDay(endOrNow(f)) != day.date())
            continue;
        if (hoursBetween(f->startedAt(), f->endedAt()) >= f->hourGoal())
            return 2;
        missed = true;
    }
    return missed ? 1 : 0;
}

struct Chart {
    QList<QDateTime> dates;
    QList<double> bars;
    double total = 0;
};

inline Chart chart(int range, const QList<KLFastSession *> &fasts) {
    Chart c;
    const QDate today = Clock::now().date();
    const int count = range == 2 ? 12 : range == 1 ? 4 : 7;
    for (int v = -(count - 1); v <= 0; ++v)
        c.dates.append((range == 2 ? today.addMonths(v) : today.addDays(range == 1 ? 7 * v : v)).startOfDay());
    for (const QDateTime &bar : std::as_const(c.dates)) {
        double sum = 0;
        for (const KLFastSession *f : fasts) {
            if (range == 0) {
                if (localDay(endOrNow(f)) != bar.date())
                    continue;
                if (f->startedAt() && f->endedAt())
                    c.total += seconds(f);
            } else {
                if (!f->endedAt())
                    continue;
                const QDate end = localDay(endOrNow(f));
                const bool same = range == 2 ? (end.year() == bar.date().year() && end.month() == bar.date().month())
                                             : weekStart(end) == weekStart(bar.date());
                if (!same)
                    continue;
                if (f->startedAt())
                    c.total += seconds(f);
            }
            sum += wholeSeconds(f);
        }
        c.bars.append(sum);
    }
    return c;
}

inline bool goalMet(const KLFastSession *f, QDate day) {
    return f->endedAt() && localDay(endOrNow(f)) == day &&
           hoursBetween(f->startedAt(), f->endedAt()) >= f->hourGoal();
}

// Every day from the oldest fast's start day up to today; today counts with a met goal or a running
// fast and otherwise leaves the run standing.
inline int streak(const QList<KLFastSession *> &fasts) {
    const QDate today = Clock::now().date();
    const KLFastSession *oldest = fasts.isEmpty() ? nullptr : fasts.last();
    QDate day = oldest && oldest->startedAt() ? localDay(measured(oldest->startedAt())) : today;
    bool running = false;
    for (const KLFastSession *f : fasts)
        running = running || !f->endedAt();
    int count = 0;
    while (day.isValid() && day <= today) {
        bool met = false;
        for (auto it = fasts.crbegin(); it != fasts.crend() && !met; ++it)
            met = goalMet(*it, day);
        if (met || (day == today && running))
            ++count;
        else if (day != today)
            count = 0;
        if (day == today)
            break;
        day = day.addDays(1);
    }
    return count;
}

} // namespace StatsReference
