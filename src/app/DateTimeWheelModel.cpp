/*
 * Works out the wheels from the locale's best patterns and keeps one chosen moment, m_date, which
 * is never after m_maximum. Every change goes through setDate or setMaximumDate: they convert to
 * local time and clamp, call updateRange, then emit dateChanged and indicesChanged and bump the
 * revision so QML re-reads texts and greyed states. Turning a wheel goes through dateFor, which
 * rebuilds the moment from the current components with compose and clamps it; select hands the
 * result to setDate. The day range from m_firstDay to m_lastDay never starts later once set, and
 * each wheel keeps its own remainder of mouse-wheel angle between calls.
 */
#include "DateTimeWheelModel.h"
#include "Clock.h"
#include "Formatters.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

namespace {

// A date pattern without its quoted literals, for looking at its fields.
QString fieldsOnly(const QString &pattern) {
    // A quote toggles the quoted state and is itself dropped, so a doubled quote drops out
    // entirely: "h 'o''clock' a" leaves "h  a".
    QString fields;
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted)
            fields += c;
    }
    return fields;
}

// Digits come from the default QLocale, and the padding uses its zero digit, so 5 becomes "05" in
// that locale's own numerals; negative values are never padded.
QString number(int value, bool twoDigits) {
    const QLocale locale;
    QString text = locale.toString(value);
    if (twoDigits && value >= 0 && value < 10)
        text.prepend(locale.zeroDigit());
    return text;
}

} // namespace

DateTimeWheelModel::DateTimeWheelModel(QObject *parent) : QObject(parent), m_date(Clock::now()) {
    readLocale();
    updateRange();
}

void DateTimeWheelModel::readLocale() {
    // The "jmm" skeleton asks the locale for its preferred hour field, and fieldsOnly keeps quoted
    // words from being read as fields.
    const QString hours = fieldsOnly(Formatters::bestPattern(QStringLiteral("jmm")));
    const qsizetype hourAt = hours.indexOf(QRegularExpression(QStringLiteral("[hHkK]")));
    // h (1 to 12) and K (0 to 11) are twelve-hour clocks, H and k twenty-four-hour ones; an empty
    // pattern falls back to twelve hours.
    m_twelveHour = hours.contains(u'h') || hours.contains(u'K');
    if (hours.isEmpty())
        m_twelveHour = true;
    m_zeroBasedTwelve = hours.contains(u'K');
    // A doubled hour letter means the hours are written with two digits.
    m_twoDigitHours = hours.contains(QStringLiteral("HH")) || hours.contains(QStringLiteral("hh")) ||
                      hours.contains(QStringLiteral("KK"));
    const qsizetype periodAt = hours.indexOf(QRegularExpression(QStringLiteral("[abB]")));
    // With "a h:mm" the period is at 0 and the hour at 2, so the period wheel leads; a
    // twenty-four-hour clock never has a leading period.
    m_amPmLeading = m_twelveHour && periodAt >= 0 && hourAt >= 0 && periodAt < hourAt;
    m_amPm = Formatters::amPmSymbols();
}

QString DateTimeWheelModel::dayPattern() {
    const QString best = Formatters::bestPattern(QStringLiteral("MMMEd"));
    // Used when the locale gives no best pattern.
    if (best.isEmpty())
        return QStringLiteral("EEE MMM d");
    // The wheel's column is narrow: the commas between the fields go, the spaces stay.
    QString pattern;
    bool quoted = false;
    for (const QChar c : best) {
        if (c == u'\'')
            quoted = !quoted;
        // Commas inside quoted literals are kept.
        if (!quoted && c == u',')
            continue;
        pattern += c;
    }
    // simplified collapses the spaces the commas leave between fields: "EEE, MMM d" becomes "EEE
    // MMM d".
    return pattern.simplified();
}

QString DateTimeWheelModel::dayText(QDate day) {
    // An invalid day has no text.
    if (!day.isValid())
        return {};
    if (day == Clock::now().date())
        return Formatters::todayText();
    // Noon: a time every day has, whatever its clock changes.
    return Formatters::pattern(QDateTime(day, QTime(12, 0)), dayPattern());
}

QDateTime DateTimeWheelModel::compose(QDate day, QTime time, const QDateTime &reference) {
    if (!day.isValid() || !time.isValid())
        return {};
    const auto isWallTime = [&](const QDateTime &moment) {
        return moment.isValid() && moment.date() == day && moment.time() == time;
    };
    if (reference.isValid()) {
        // The reference's offset is tried first; converting back to local time and comparing the
        // wall time checks that this occurrence really exists on that day.
        const QDateTime sameOffset =
            QDateTime(day, time, Qt::OffsetFromUTC, reference.offsetFromUtc()).toLocalTime();
        if (isWallTime(sameOffset))
            return sameOffset;
    }
    const QDateTime local(day, time);
    // Outside a gap, Qt's own reading is taken; inside a gap Qt moves the time, so the comparison
    // fails.
    if (isWallTime(local))
        return local;
    // In a gap: the offset in force well before it (no zone changes its clock twice in 36 hours).
    const qint64 wallAsUtc = QDateTime(day, time, Qt::UTC).toMSecsSinceEpoch();
    const int before = QDateTime::fromMSecsSinceEpoch(wallAsUtc - 36LL * 3600 * 1000).offsetFromUtc();
    return QDateTime(day, time, Qt::OffsetFromUTC, before).toLocalTime();
}

void DateTimeWheelModel::setDate(const QDateTime &date) {
    // Invalid dates are ignored rather than clearing the selection.
    if (!date.isValid())
        return;
    const QDateTime value = clamped(date.toLocalTime());
    if (value == m_date)
        return;
    m_date = value;
    // The range is updated before indicesChanged: a date before the first day widens the range
    // first, so dayIndex is never negative when read.
    updateRange();
    emit dateChanged();
    emit indicesChanged();
    bump();
}

void DateTimeWheelModel::setMaximumDate(const QDateTime &maximum) {
    const QDateTime value = maximum.isValid() ? maximum.toLocalTime() : QDateTime();
    if (value == m_maximum && value.isValid() == m_maximum.isValid())
        return;
    m_maximum = value;
    // Lowering the maximum below the chosen moment pulls the moment down to it, and dateChanged is
    // emitted only in that case.
    const bool moved = m_maximum.isValid() && m_date > m_maximum;
    if (moved)
        m_date = m_maximum;
    updateRange();
    emit maximumDateChanged();
    if (moved)
        emit dateChanged();
    emit indicesChanged();
    bump();
}

void DateTimeWheelModel::updateRange() {
    // With no maximum and a selection 400 days ago, first becomes the selected day and last
    // becomes today plus 365 days, giving 766 days. With a maximum, the last day is always seven
    // days after the maximum's day.
    const QDate reference = m_maximum.isValid() ? m_maximum.date() : Clock::now().date();
    const QDate selected = m_date.date();
    QDate first = reference.addDays(-pastDays);
    if (m_firstDay.isValid())
        first = std::min(first, m_firstDay);
    first = std::min(first, selected);
    const QDate last = m_maximum.isValid() ? reference.addDays(daysAfterMaximum)
                                           : std::max(reference, selected).addDays(pastDays);
    // Signals only when either end has moved.
    if (first == m_firstDay && last == m_lastDay)
        return;
    m_firstDay = first;
    m_lastDay = last;
    emit rangeChanged();
}

void DateTimeWheelModel::extendPast() {
    // This bypasses updateRange. The same date now sits 365 entries further in, so the indices
    // change too.
    m_firstDay = m_firstDay.addDays(-pastDays);
    emit rangeChanged();
    emit indicesChanged();
    bump();
}

void DateTimeWheelModel::bump() {
    ++m_revision;
    emit revisionChanged();
}

QDateTime DateTimeWheelModel::clamped(const QDateTime &date) const {
    // An invalid maximum sets no limit.
    return m_maximum.isValid() && date > m_maximum ? m_maximum : date;
}

int DateTimeWheelModel::dayIndex() const {
    // Never negative, since updateRange keeps the first day at or before the selected day.
    return int(m_firstDay.daysTo(m_date.date()));
}

int DateTimeWheelModel::hourIndex() const {
    const int hour = m_date.time().hour();
    // 13:00 gives entry 1; midnight and noon give entry 0, which text shows as 12 unless the clock
    // is K.
    return m_twelveHour ? hour % 12 : hour;
}

int DateTimeWheelModel::minuteIndex() const {
    return m_date.time().minute();
}

int DateTimeWheelModel::amPmIndex() const {
    // Entry 0 is before noon and entry 1 from noon on.
    return m_date.time().hour() >= 12 ? 1 : 0;
}

int DateTimeWheelModel::hourOfDayFor(int hourIndex) const {
    // Entry 3 gives 15 while the date is in the afternoon and 3 while it is in the morning.
    return m_twelveHour ? hourIndex + 12 * amPmIndex() : hourIndex;
}

int DateTimeWheelModel::count(Wheel wheel) const {
    switch (wheel) {
    case Day:
        return dayCount();
    case Hour:
        return hourCount();
    case Minute:
        return minuteCount();
    case AmPm:
        // A twenty-four-hour clock has no period entries, so text, select and isAfterMaximum
        // reject every index on that wheel.
        return m_twelveHour ? amPmCount() : 0;
    }
    return 0;
}

int DateTimeWheelModel::currentIndex(Wheel wheel) const {
    switch (wheel) {
    case Day:
        return dayIndex();
    case Hour:
        return hourIndex();
    case Minute:
        return minuteIndex();
    case AmPm:
        return amPmIndex();
    }
    return -1;
}

QString DateTimeWheelModel::text(Wheel wheel, int index) const {
    if (index < 0 || index >= count(wheel))
        return {};
    switch (wheel) {
    case Day:
        return dayText(dayAt(index));
    case Hour:
        if (m_twelveHour)
            return number(m_zeroBasedTwelve || index != 0 ? index : 12, m_twoDigitHours);
        return number(index, m_twoDigitHours);
    case Minute:
        return number(index, true);
    case AmPm:
        // An index past the symbols list gives an empty text.
        return m_amPm.value(index);
    }
    return {};
}

QDateTime DateTimeWheelModel::withComponents(QDate day, int hourOfDay, int minute, int second,
                                             int msec) const {
    // m_date is the reference, so an hour that occurs twice keeps the current occurrence where it
    // can.
    return compose(day, QTime(hourOfDay, minute, second, msec), m_date);
}

bool DateTimeWheelModel::isAfterMaximum(Wheel wheel, int index) const {
    // With no maximum, nothing is greyed.
    if (!m_maximum.isValid() || index < 0 || index >= count(wheel))
        return false;
    const QDate day = m_date.date();
    const int hour = m_date.time().hour();
    switch (wheel) {
    case Day:
        // Each entry is tested at its earliest moment: a day by its date, an hour at minute 0, a
        // minute at second 0 of the current hour, and a period at 0:00 or 12:00 of the current
        // day.
        return dayAt(index) > m_maximum.date();
    case Hour:
        return withComponents(day, hourOfDayFor(index), 0, 0, 0) > m_maximum;
    case Minute:
        return withComponents(day, hour, index, 0, 0) > m_maximum;
    case AmPm:
        return withComponents(day, 12 * index, 0, 0, 0) > m_maximum;
    }
    return false;
}

QDateTime DateTimeWheelModel::dateFor(Wheel wheel, int index) const {
    if (index < 0 || index >= count(wheel))
        return m_date;
    const QTime time = m_date.time();
    QDate day = m_date.date();
    int hour = time.hour();
    int minute = time.minute();
    switch (wheel) {
    case Day:
        day = dayAt(index);
        break;
    case Hour:
        hour = hourOfDayFor(index);
        break;
    case Minute:
        minute = index;
        break;
    case AmPm:
        // Switching the period keeps the hour within its period: 15:00 with entry 0 becomes 3:00.
        hour = hour % 12 + 12 * index;
        break;
    }
    const QDateTime result = withComponents(day, hour, minute, time.second(), time.msec());
    // An invalid composition leaves the date as it is, and any later result becomes the maximum.
    return result.isValid() ? clamped(result) : m_date;
}

void DateTimeWheelModel::select(Wheel wheel, int index) {
    if (index < 0 || index >= count(wheel))
        return;
    // Kept so that a clamp or a no-op can still be told to QML below.
    const QDateTime before = m_date;
    setDate(dateFor(wheel, index));
    // A wheel turned past the maximum springs back: its index must be read again even when the
    // date itself did not change.
    if (m_date == before)
        emit indicesChanged();
}

int DateTimeWheelModel::indexAfterWheel(Wheel wheel, int angleDelta) {
    // The guard also keeps the index inside m_wheelAngle.
    if (wheel < Day || wheel > AmPm)
        return -1;
    int &angle = m_wheelAngle[wheel];
    // A turn the other way starts afresh rather than first paying back what the last one left.
    if ((angle > 0 && angleDelta < 0) || (angle < 0 && angleDelta > 0))
        angle = 0;
    angle += angleDelta;
    // Division truncates toward zero and the remainder keeps its sign: an angle of 300 gives 2
    // notches and leaves 60.
    const int notches = angle / wheelNotch;
    angle -= notches * wheelNotch;
    const int n = count(wheel);
    const int from = currentIndex(wheel);
    // The remainder is already taken even when no index comes back; an AM/PM wheel on a
    // twenty-four-hour clock has count 0 and always returns -1.
    if (notches == 0 || n <= 0 || from < 0)
        return -1;
    // A positive delta (a turn away from the user) moves to an earlier entry.
    const int to = from - notches;
    if (wheel == Hour || wheel == Minute)
        return ((to % n) + n) % n;
    return std::clamp(to, 0, n - 1);
}
