#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

// Date and duration texts in the user's locale (QLocale()) and the process time zone, written by
// ICU with CLDR data. The ICU formatters are built once per locale and zone and then reused; a
// change of the default locale or of TZ is picked up on the next call. Safe to call from any thread.
namespace Formatters {

// The instant written with a Unicode date pattern ("EEEE", "MMM d", ...). Empty for an invalid date.
QString pattern(const QDateTime &date, const QString &pattern);

// Long date style without a time: "December 15, 2026", "15. Dezember 2026".
QString longDate(const QDateTime &date);

// Short date and short time: "12/15/26, 8:00 AM".
QString shortDateTime(const QDateTime &date);

// Short date and short time with relative day words, today and tomorrow counted from Clock::now():
// "Today, 8:00 AM", "Tomorrow, 8:30 PM", "Heute, 08:00"; days without a word of their own are
// written as shortDateTime(). The word is capitalised as at the start of a sentence.
QString shortRelativeDateTime(const QDateTime &date);

// Hours and minutes of a length in seconds, abbreviated: "17h 32m", "152h 5m", "200h", "32m".
// Hours are never rolled into days, a zero unit is left out, leftover seconds are dropped; a length
// that is not above 0 (or not finite) gives "0h 0m".
QString abbreviatedHoursMinutes(double seconds);

// Hours, minutes and seconds joined by colons, minutes and seconds two digits, hours as many digits
// as they need and never rolled into days: "35:59:59", "0:00:01", "0:00:00". A negative length is
// written with a leading minus. The components are added up before they are written, so 75 minutes
// read "1:15:00".
QString positionalTime(qint64 totalSeconds);
QString positionalTime(qint64 hours, qint64 minutes, qint64 seconds);

// The locale's own pattern for a Unicode skeleton ("MMMEd" gives "EEE, MMM d" in English, "EEE, d. MMM"
// in German; "j" gives "h a" or "HH"). Empty when ICU has none.
QString bestPattern(const QString &skeleton);

// The word for today on its own, capitalised as at the start of a sentence: "Today", "Heute".
QString todayText();

// The two day-period symbols, morning first: "AM", "PM".
QStringList amPmSymbols();

// What ICU writes a Gregorian date with in the current locale: the long-date pattern, the month and
// weekday names (months January first, weekdays Sunday first; format and stand-alone forms, wide and
// abbreviated) and the ten digits. `gregorian` is false, and the rest empty, where the locale's
// calendar is another one or its numbers are not written with ten digits.
struct DateSymbols {
    bool gregorian = false;
    QString longDatePattern;
    QStringList months, shortMonths, standaloneMonths, shortStandaloneMonths;
    QStringList weekdays, shortWeekdays, standaloneWeekdays, shortStandaloneWeekdays;
    QStringList digits;
};
DateSymbols dateSymbols();

} // namespace Formatters
