/*
 * Turns stored fasts into the numbers the progress view draws: a day grid, an hours chart and the
 * current streak. Fasts are first reduced to FastValues, either from session objects or straight
 * from a fetch's number columns. A LocalCalendar is then taken once from the system zone over the
 * span they cover. Every figure measures each fast with measured(), so a running fast ends now,
 * and files it under the local day its end falls on, using the calendar's cached offsets instead
 * of asking the zone again.
 */
#include "StatsFigures.h"
#include "FetchRequest.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

namespace ProgressStatsView {

namespace {
constexpr qint64 msPerDay = 86'400'000;
constexpr qint64 unixEpochDay = 2440588; // Julian day of 1970-01-01

// Floors instead of truncating, so instants before the epoch land on the earlier day: floorDiv(-1,
// 7) has q 0, remainder -1 and differing signs, so it gives -1.
qint64 floorDiv(qint64 a, qint64 b) {
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// A date of a fast as it is measured: missing, or later than now, it is now.
qint64 measured(const std::optional<qint64> &ms, qint64 now) {
    return ms ? std::min(*ms, now) : now;
}

qint64 endOrNow(const FastValues &f, qint64 now) {
    return measured(f.end, now);
}
} // namespace

// Null entries are skipped, so the result can be shorter than the list and its indexes need not
// match it.
std::vector<FastValues> fastValues(const QList<KLFastSession *> &fasts) {
    std::vector<FastValues> values;
    values.reserve(size_t(fasts.size()));
    for (const KLFastSession *f : fasts) {
        if (!f)
            continue;
        values.push_back({f->startedAtMSecs(), f->endedAtMSecs(), f->hourGoal()});
    }
    return values;
}

namespace {
// A date read as a number: NaN when missing.
std::optional<qint64> msecsOf(double value) {
    if (std::isnan(value))
        return std::nullopt;
    return qint64(value);
}
} // namespace

// Sized to the fetch's count up front; a row the reader never visits keeps a default entry with no
// dates and a goal of 0, and a row outside that size is dropped.
std::vector<FastValues> fastValues(const FetchRequest &fasts) {
    std::vector<FastValues> values(size_t(std::max(0, fasts.count())));
    fasts.readNumbers({"startedAt", "endedAt", "hourGoal"}, [&](int row, const double *v) {
        if (row >= 0 && size_t(row) < values.size())
            values[size_t(row)] = {msecsOf(v[0]), msecsOf(v[1]), v[2]};
    });
    return values;
}

qint64 wholeHours(const FastValues &fast, qint64 now) {
    // The partial hour dropped toward zero.
    return (measured(fast.end, now) - measured(fast.start, now)) / 3'600'000;
}

qint64 wholeSeconds(const FastValues &fast, qint64 now) {
    return (measured(fast.end, now) - measured(fast.start, now)) / 1000;
}

// --- the calendar

LocalCalendar LocalCalendar::take(qint64 nowMs, const std::vector<FastValues> &fasts) {
    LocalCalendar c;
    c.m_now = nowMs;
    // The span starts at now alone, so with no fasts it still covers today.
    qint64 lo = nowMs, hi = nowMs;
    for (const FastValues &f : fasts) {
        for (const std::optional<qint64> &v : {f.start, f.end}) {
            if (v) {
                lo = std::min(lo, *v);
                hi = std::max(hi, *v);
            }
        }
    }
    // A year either side covers the bars' and the grid's day starts.
    lo -= 400 * msPerDay;
    hi += 2 * msPerDay;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(lo, QTimeZone::utc());
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(hi, QTimeZone::utc());
    // With a valid zone, m_offsets starts with the offset in force at the span's start, and each
    // kept transition appends one change and its new offset, so m_offsets stays one longer than
    // m_changes, as offsetAt needs.
    if (zone.isValid()) {
        c.m_offsets.push_back(zone.offsetFromUtc(from));
        const QTimeZone::OffsetDataList changes = zone.transitions(from, to);
        for (const QTimeZone::OffsetData &d : changes) {
            const qint64 at = d.atUtc.toMSecsSinceEpoch();
            // A transition that keeps the current offset, or is not strictly after the last kept
            // change, is dropped, so m_changes stays strictly ascending for upper_bound.
            if (d.offsetFromUtc == c.m_offsets.back() || (!c.m_changes.empty() && at <= c.m_changes.back()))
                continue;
            c.m_changes.push_back(at);
            c.m_offsets.push_back(d.offsetFromUtc);
        }
    } else {
        // Without a usable zone, today's offset stands for the whole span and m_changes stays
        // empty.
        c.m_offsets.push_back(QDateTime::fromMSecsSinceEpoch(nowMs).offsetFromUtc());
    }
    // Must follow the offsets, since dayOf reads them.
    c.m_today = c.dayOf(nowMs);
    c.m_firstDayOfWeek = int(QLocale().firstDayOfWeek());
    return c;
}

int LocalCalendar::offsetAt(qint64 ms) const {
    // upper_bound finds the first change after ms, and its index picks the offset in force before
    // that change, or the last offset once all changes are past; a moment exactly at a change
    // takes the new offset.
    const auto it = std::upper_bound(m_changes.begin(), m_changes.end(), ms);
    return m_offsets[size_t(it - m_changes.begin())];
}

qint64 LocalCalendar::dayOf(qint64 ms) const {
    // Shifts the instant into local wall time, then counts whole days: ms 0 with offset +3600
    // gives 3,600,000, which floors to day 0, Julian day 2440588.
    return floorDiv(ms + qint64(offsetAt(ms)) * 1000, msPerDay) + unixEpochDay;
}

qint64 LocalCalendar::startOfDay(qint64 day) const {
    // local is the day's midnight written as if it were UTC milliseconds; each probe's offset
    // turns it back into a real instant, and that instant counts only if converting it forward
    // again reads exactly midnight.
    const qint64 local = (day - unixEpochDay) * msPerDay;
    // Any offset in force around midnight may be the one; the earliest moment reading 00:00 wins.
    qint64 best = std::numeric_limits<qint64>::max();
    for (const qint64 probe : {local - msPerDay, local, local + msPerDay}) {
        const qint64 t = local - qint64(offsetAt(probe)) * 1000;
        if (t + qint64(offsetAt(t)) * 1000 == local)
            best = std::min(best, t);
    }
    if (best != std::numeric_limits<qint64>::max())
        return best;
    // Midnight was skipped by a clock change: the day begins at the change.
    for (auto it = std::upper_bound(m_changes.begin(), m_changes.end(), local - msPerDay);
         it != m_changes.end() && *it <= local + msPerDay; ++it)
        if (*it + qint64(offsetAt(*it)) * 1000 >= local)
            return *it;
    // Last resort when neither search finds a moment: midnight under the offset in force at local.
    return local - qint64(offsetAt(local)) * 1000;
}

qint64 LocalCalendar::weekStart(qint64 day) const {
    // Gives 1 for Monday through 7 for Sunday, the numbering firstDayOfWeek uses; with weeks
    // starting Sunday (7) and a Wednesday (3), (3 - 7 + 7) % 7 steps back 3 days.
    const int dayOfWeek = int(day - floorDiv(day, 7) * 7) + 1; // Julian day 0 is a Monday
    return day - ((dayOfWeek - m_firstDayOfWeek + 7) % 7);
}

// --- the figures

std::vector<DayKind> gridKinds(qint64 firstDay, int days, const std::vector<FastValues> &fasts,
                               const LocalCalendar &calendar) {
    days = std::max(0, days);
    std::vector<DayKind> kinds(size_t(days), DayKind::NoFast);
    const qint64 now = calendar.now();
    for (const FastValues &f : fasts) {
        const qint64 i = calendar.dayOf(endOrNow(f, now)) - firstDay;
        if (i < 0 || i >= days)
            continue;
        DayKind &kind = kinds[size_t(i)];
        // Whole hours meet the goal, so 15 h 59 min misses a 16-hour goal; Met overwrites any kind
        // and Missed only NoFast, so one met fast colours the day whatever the order of the fasts.
        if (double(wholeHours(f, now)) >= f.hourGoal)
            kind = DayKind::Met;
        else if (kind == DayKind::NoFast)
            kind = DayKind::Missed;
    }
    return kinds;
}

GridFigures gridFigures(int days, const std::vector<FastValues> &fasts, const LocalCalendar &calendar) {
    GridFigures g;
    days = std::max(0, days);
    // The window ends today: with 7 days it begins six days before.
    const qint64 first = calendar.today() - (days - 1);
    g.dayStarts.reserve(size_t(days));
    for (int k = 0; k < days; ++k)
        g.dayStarts.push_back(calendar.startOfDay(first + k));
    g.kinds = gridKinds(first, days, fasts, calendar);
    return g;
}

ChartFigures chartFigures(int range, const std::vector<FastValues> &fasts, const LocalCalendar &calendar) {
    ChartFigures c;
    const qint64 now = calendar.now();
    const qint64 today = calendar.today();
    const QDate todayDate = LocalCalendar::date(today);
    // Any range other than 1 or 2 is treated as the 7-day chart.
    const int count = range == 2 ? 12 : range == 1 ? 4 : 7;
    for (int v = -(count - 1); v <= 0; ++v) {
        // Bar v starts at the local start of the day v months, weeks or days from today; the last
        // bar is today.
        const QDate d =
            range == 2 ? todayDate.addMonths(v) : todayDate.addDays(range == 1 ? qint64(v) * 7 : v);
        c.barStarts.push_back(calendar.startOfDay(d.toJulianDay()));
    }
    // Which bar a fast's day falls in, or -1.
    const qint64 thisWeek = calendar.weekStart(today);
    const int thisMonth = todayDate.year() * 12 + todayDate.month() - 1;
    auto barOf = [&](qint64 day) -> int {
        qint64 i = -1;
        if (range == 2) {
            const QDate d = LocalCalendar::date(day);
            // Months counted as year*12 + month need no case for a year boundary: with today in
            // March 2024, a day in April 2023 is -11 months away, which with count 12 gives bar 0.
            i = qint64(d.year() * 12 + d.month() - 1 - thisMonth) + count - 1;
        } else if (range == 1) {
            const qint64 w = calendar.weekStart(day) - thisWeek;
            // A week start that is not a whole number of weeks from this week's start gives no
            // bar.
            if (w % 7 == 0)
                i = w / 7 + count - 1;
        } else {
            i = day - today + count - 1;
        }
        return i >= 0 && i < count ? int(i) : -1;
    };
    std::vector<double> sums(size_t(count), 0.0);
    std::vector<std::vector<double>> fractions(static_cast<size_t>(count));
    for (const FastValues &f : fasts) {
        if (range != 0 && !f.end)
            continue; // the running fast counts only in the 7-day chart
        const int bar = barOf(calendar.dayOf(endOrNow(f, now)));
        if (bar < 0)
            continue;
        // Bars add whole seconds truncated per fast, while total adds unrounded seconds, so the
        // two can differ by under a second per fast.
        sums[size_t(bar)] += double(wholeSeconds(f, now));
        const bool counted = range == 0 ? (f.start && f.end) : bool(f.start);
        if (counted)
            fractions[size_t(bar)].push_back(double(measured(f.end, now) - measured(f.start, now)) / 1000.0);
    }
    // Adding each bar's values in fetch order, bar after bar, gives the total the same
    // floating-point result as a bar-by-bar scan.
    for (int i = 0; i < count; ++i) {
        c.bars.append(sums[size_t(i)]);
        for (double s : fractions[size_t(i)])
            c.total += s;
    }
    return c;
}

int currentStreak(const std::vector<FastValues> &fasts, const LocalCalendar &calendar) {
    const qint64 today = calendar.today();
    const qint64 now = calendar.now();
    qint64 first = today;
    // The oldest fast is taken to be last in the fetch; its start day is the earliest day a run
    // may begin.
    if (!fasts.empty() && fasts.back().start)
        first = calendar.dayOf(measured(fasts.back().start, now));
    // No run can be longer than the fasts that could make it.
    const qint64 from = std::max(first, today - qint64(fasts.size()) - 1);
    std::vector<char> met(size_t(today - from + 1), 0);
    bool running = false;
    for (const FastValues &f : fasts) {
        // Any fast without an end marks today as running and is never filed under a day.
        if (!f.end) {
            running = true;
            continue;
        }
        const qint64 day = calendar.dayOf(endOrNow(f, now));
        if (day < from || day > today)
            continue;
        if (double(wholeHours(f, now)) >= f.hourGoal)
            met[size_t(day - from)] = 1;
    }
    int count = 0;
    // Today counts when met or while a fast runs; otherwise the run that ended yesterday still
    // stands, since the loop starts at yesterday either way.
    if (met[size_t(today - from)] || running)
        ++count;
    for (qint64 day = today - 1; day >= from && met[size_t(day - from)]; --day)
        ++count;
    return count;
}

} // namespace ProgressStatsView
