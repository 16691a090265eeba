/*
 * Helpers that turn dates, weights and stored numbers into the values and texts the screens show.
 * The date texts all go through dateString. hoursBetween and dateAdding fall back to Clock::now(),
 * and hoursBetween first clamps both ends with measuredDate. roundedToPlaces rounds the shortest
 * decimal text of a double rather than its binary value, and weightInUnit sends every converted
 * weight through it.
 */
#include "ValueHelpers.h"
#include "Clock.h"
#include "Formatters.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

QString dateString(const QDateTime &date, const QString &pattern) {
    return Formatters::pattern(date, pattern);
}

QString weekdayName(const QDateTime &date) {
    return dateString(date, QStringLiteral("EEEE"));
}

QString weekdayInitial(const QDateTime &date) {
    return dateString(date, QStringLiteral("E"));
}

QString monthInitial(const QDateTime &date) {
    return dateString(date, QStringLiteral("MMMMM"));
}

QString monthDay(const QDateTime &date) {
    return dateString(date, QStringLiteral("MMM d"));
}

QDateTime measuredDate(const std::optional<QDateTime> &date, const QDateTime &now) {
    if (!date)
        return now;
    return date->isValid() && *date > now ? now : *date;
}

double hoursBetween(std::optional<QDateTime> start, std::optional<QDateTime> end) {
    // Read once, so both ends are clamped against the same instant.
    const QDateTime now = Clock::now();
    const QDateTime from = measuredDate(start, now);
    const QDateTime to = measuredDate(end, now);
    if (!from.isValid() || !to.isValid())
        return 0.0;
    // Integer division drops the partial hour toward zero, as a calendar's hour component does.
    return double(from.msecsTo(to) / 3'600'000);
}

namespace {
// A local wall time on a date. One that a clock change skips is read with the offset in force before
// the change, so 02:30 on a spring-forward night becomes 03:30.
QDateTime localAt(QDate date, QTime time) {
    const QDateTime local(date, time);
    if (local.isValid())
        return local;
    const QDateTime nominal(date, time, Qt::UTC);
    if (!nominal.isValid())
        return {};
    const qint64 nominalMsecs = nominal.toMSecsSinceEpoch();
    // The offset a day earlier stands for the one before the change. With a change from UTC+1 to
    // UTC+2 at 02:00, nominal 02:30 UTC less the earlier 3600 s gives 01:30 UTC, which reads as
    // 03:30 local after the change.
    const int offsetBefore = QDateTime::fromMSecsSinceEpoch(nominalMsecs - 86'400'000).offsetFromUtc();
    return QDateTime::fromMSecsSinceEpoch(nominalMsecs - qint64(offsetBefore) * 1000);
}
} // namespace

QDateTime dateAdding(const QDateTime &date, int month, int day, int year, int hour, int minute, int second) {
    if (!date.isValid())
        return Clock::now();
    if (!month && !day && !year && !hour && !minute && !second)
        return date;
    QDateTime moved = date;
    if (year || month || day) {
        // Larger units first, each clamped to the month's length as it is added.
        const QDateTime local = date.toLocalTime();
        // addYears clamps the same way addMonths does, so Feb 29 2024 plus one year is Feb 28
        // 2025.
        const QDate target = local.date().addYears(year).addMonths(month).addDays(day);
        if (!target.isValid())
            return Clock::now();
        moved = localAt(target, local.time());
        if (!moved.isValid())
            return Clock::now();
    }
    // The parts are widened to qint64 before multiplying, so an hour count such as 1,000,000
    // (3.6e9 s) does not overflow int.
    moved = moved.addSecs(qint64(hour) * 3600 + qint64(minute) * 60 + qint64(second));
    return moved.isValid() ? moved : Clock::now();
}

KLWeight *latestWeight(const QList<KLWeight *> &results) {
    return firstRecord(results);
}

KLFastSession *latestSession(const QList<KLFastSession *> &results) {
    return firstRecord(results);
}

QString sessionTitle(const std::optional<QString> &name, const QString &whenMissing) {
    return name && !name->isEmpty() ? *name : whenMissing;
}

double weightInUnit(double value, int storedUnit, int shownUnit) {
    if (storedUnit == shownUnit)
        return value;
    // Any shown unit other than 0 is kilograms, so pounds are multiplied: 160 lb gives 72.5747792,
    // which rounds to 72.57.
    const double converted = shownUnit != 0 ? value * kilogramsPerPound : value / kilogramsPerPound;
    return roundedToPlaces(converted, 2);
}

double roundedToPlaces(double value, int places) {
    if (!std::isfinite(value))
        return value;
    if (value == 0)
        return 0.0;
    places = std::clamp(places, 0, 1000);

    // The shortest decimal form, as digits d0 d1 d2 ... with d0 standing at 10^exponent.
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string_view text(buffer, written.ptr - buffer);
    const size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.')
            digits += c;
    std::string_view exponentText = text.substr(e + 1);
    if (!exponentText.empty() && exponentText.front() == '+')
        exponentText.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    // This counts the digits after the point in the shortest form. For 2.675 ('2.675e+00', digits
    // 2675, exponent 0) it is 3.
    const int fractionDigits = int(digits.size()) - 1 - exponent;
    if (fractionDigits <= places)
        return value;
    const int keep = exponent + places + 1; // digits that stay
    // A negative keep means the leading digit lies at least two places beyond the last kept one,
    // so the value rounds to zero. For example, 0.0004 to 2 places gives keep -1.
    if (keep < 0)
        return 0.0;
    std::string kept = digits.substr(0, size_t(keep));
    // Because fractionDigits > places, keep < digits.size() and this index exists. With keep 0
    // only this digit decides, so 0.006 to 2 places becomes 0.01 and 0.005 becomes 0.
    const char next = digits[size_t(keep)];
    const bool restNonZero = digits.find_first_not_of('0', size_t(keep) + 1) != std::string::npos;
    const bool lastOdd = !kept.empty() && (kept.back() - '0') % 2 == 1;
    // For 2.675 to 2 places, kept is '267' and next is '5' with nothing after it. The 7 is odd, so
    // the result rounds up to '268'.
    const bool up = next > '5' || (next == '5' && (restNonZero || lastOdd));
    if (up) {
        int i = int(kept.size()) - 1;
        while (i >= 0 && kept[size_t(i)] == '9')
            kept[size_t(i--)] = '0';
        if (i >= 0)
            ++kept[size_t(i)];
        else
            kept.insert(kept.begin(), '1');
    }
    if (kept.find_first_not_of('0') == std::string::npos)
        return 0.0;
    // The exponent puts the last kept digit at 10^-places: '268e-2' for 2.675 and '1000e-2' for
    // 9.996.
    const std::string rounded = (value < 0 ? "-" : "") + kept + 'e' + std::to_string(exponent - keep + 1);
    double result = 0;
    std::from_chars(rounded.data(), rounded.data() + rounded.size(), result);
    return result;
}

QString decimalText(double value) {
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Fixed notation needs at most 309 integer digits or 330 fraction digits.
    char buffer[400];
    // These are the shortest round-trip digits in fixed form. A whole number has no point (72
    // gives '72'), so '.0' is added below.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, written.ptr - buffer);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

qint64 wholePart(double value, qint64 outside) {
    if (!std::isfinite(value))
        return outside;
    const double whole = std::trunc(value);
    // [-2^63, 2^63): the doubles that fit in a qint64.
    if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0)
        return outside;
    // Converting a double outside the qint64 range is undefined, and the check above rules that
    // out.
    return qint64(whole);
}
