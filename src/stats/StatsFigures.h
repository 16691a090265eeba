#pragma once
#include "Records.h"

class FetchRequest;

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QTimeZone>
#include <optional>
#include <vector>

namespace ProgressStatsView {

// What the figures read of one fast: its dates as milliseconds since the epoch and its goal.
struct FastValues {
    std::optional<qint64> start;
    std::optional<qint64> end;
    double hourGoal = 0;
};
std::vector<FastValues> fastValues(const QList<KLFastSession *> &fasts);
// The same of every fast of a fetch, in its order, read without making an object per fast.
std::vector<FastValues> fastValues(const FetchRequest &fasts);

// The local calendar as it stands when an update begins: the time zone's offsets over the span the
// fasts cover, now, today and the first day of the week. One update reads it once and uses it for
// every day test, so a zone change in the middle of an update cannot make its parts disagree.
class LocalCalendar {
public:
    // `fasts` only widen the span of offsets kept.
    static LocalCalendar take(qint64 nowMs, const std::vector<FastValues> &fasts = {});

    qint64 now() const { return m_now; }
    // Days as Julian day numbers.
    qint64 today() const { return m_today; }
    qint64 dayOf(qint64 ms) const;
    // The first moment of a day (after a clock change at midnight, the moment of the change).
    qint64 startOfDay(qint64 day) const;
    int firstDayOfWeek() const { return m_firstDayOfWeek; }
    // The first day of the week holding `day`.
    qint64 weekStart(qint64 day) const;
    static QDate date(qint64 day) { return QDate::fromJulianDay(day); }

private:
    int offsetAt(qint64 ms) const; // seconds east of UTC
    std::vector<qint64> m_changes;  // moments of offset changes, ascending
    std::vector<int> m_offsets;     // m_offsets[i]: in force before m_changes[i]; last: after all
    qint64 m_now = 0;
    qint64 m_today = 0;
    int m_firstDayOfWeek = 7;
};

// How a grid day is coloured (as ProgressVM::DayStatus).
enum class DayKind { NoFast = 0, Missed = 1, Met = 2 };

struct GridFigures {
    std::vector<qint64> dayStarts; // oldest first, today last
    std::vector<DayKind> kinds;    // one per day
};
// The last `days` days and, in one pass over the fasts, each day's colour: a fast belongs to the
// day its end (now while it runs) falls on; a met goal wins over a missed one.
GridFigures gridFigures(int days, const std::vector<FastValues> &fasts, const LocalCalendar &calendar);
// The colours alone of `days` days from `firstDay`.
std::vector<DayKind> gridKinds(qint64 firstDay, int days, const std::vector<FastValues> &fasts,
                               const LocalCalendar &calendar);

struct ChartFigures {
    std::vector<qint64> barStarts;
    QList<double> bars; // whole seconds per bar
    double total = 0;   // seconds with fractions, fasts with both dates
};
// The hours chart of `range` (0: 7 days, 1: 4 weeks, 2: 12 months), one pass over the fasts. Sums
// are added in fetch order within each bar and the bars in order, as a bar-by-bar scan adds them.
ChartFigures chartFigures(int range, const std::vector<FastValues> &fasts, const LocalCalendar &calendar);

// The current streak. The first day is the start day of the oldest created fast (the last of the
// fetch), or today; from it every day with an ended fast that met its goal extends the run and a day
// without one ends it, except today, which counts while a fast runs or once a goal is met and
// otherwise leaves the run that ended yesterday standing.
int currentStreak(const std::vector<FastValues> &fasts, const LocalCalendar &calendar);

// Whole hours and whole seconds between a fast's two moments, a missing one or one later than `now`
// read as `now`. Every figure measures a fast this way and files it under the day its end, so
// measured, falls on.
qint64 wholeHours(const FastValues &fast, qint64 now);
qint64 wholeSeconds(const FastValues &fast, qint64 now);

} // namespace ProgressStatsView
