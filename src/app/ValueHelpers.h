#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class KLFastSession;
class KLWeight;

// Small pure helpers shared by the screens. Local time is the process time zone (TZ).

// Date texts in the user's locale by Unicode pattern; empty for an invalid date.
QString dateString(const QDateTime &date, const QString &pattern);
QString weekdayName(const QDateTime &date);    // "EEEE": Monday
QString weekdayInitial(const QDateTime &date); // "E": Mon
QString monthInitial(const QDateTime &date);   // "MMMMM": J
QString monthDay(const QDateTime &date);       // "MMM d": Jan 5

// A fast's date as every figure measures it: an empty one, or one later than `now` (another
// machine's clock, a damaged file), is `now`. An invalid date stays invalid.
QDateTime measuredDate(const std::optional<QDateTime> &date, const QDateTime &now);

// Whole hours elapsed from start to end, a partial hour dropped toward zero (15 h 59 min give 15,
// -61 min give -1, -59 min give 0). Both are measured dates against one reading of Clock::now(); an
// invalid date gives 0. Elapsed time, so a night with a daylight-saving change counts 23 or 25 hours.
double hoursBetween(std::optional<QDateTime> start, std::optional<QDateTime> end);

// The date moved by years, months and days on the local calendar (same wall time; a month end is
// clamped, Jan 31 + 1 month is the end of February; a wall time skipped by a clock change moves
// forward by the skipped length), then by hours, minutes and seconds as elapsed time. All zero gives
// the date unchanged; a date that cannot be formed gives Clock::now().
QDateTime dateAdding(const QDateTime &date, int month, int day, int year, int hour, int minute, int second);

// The whole part of a stored number (truncated toward zero), or `outside` when it is not finite or
// lies beyond what a qint64 holds. Every stored double goes through this before it becomes an integer.
qint64 wholePart(double value, qint64 outside = 0);

// The first element of a fetch result (the newest, as results are sorted newest first), or nullptr.
template <typename T> T *firstRecord(const QList<T *> &results) {
    return results.isEmpty() ? nullptr : results.first();
}
KLWeight *latestWeight(const QList<KLWeight *> &results);
KLFastSession *latestSession(const QList<KLFastSession *> &results);

// Rounded to at most `places` decimals, half to even at the last kept place, on the number's
// shortest decimal form (so 2.675 gives 2.68 although its binary value lies below 2.675). Not finite
// numbers come back unchanged; a result of zero is +0.
double roundedToPlaces(double value, int places);

// A fast's name as its screens show it: the name, or `whenMissing` without one (an empty name is
// none).
QString sessionTitle(const std::optional<QString> &name, const QString &whenMissing);

// Kilograms in one pound, exactly; every conversion between the two weight units uses it.
inline constexpr double kilogramsPerPound = 0.45359237;

// A weight stored in `storedUnit` as shown in `shownUnit` (0 pounds, any other value kilograms):
// unchanged in its own unit, else converted and rounded to 2 decimals.
double weightInUnit(double value, int storedUnit, int shownUnit);

// The shortest text that reads back as the same number, always with a fraction and never with an
// exponent: "72.0", "177.78", "1000000000000000000000.0". Not finite: "nan", "inf", "-inf".
QString decimalText(double value);
