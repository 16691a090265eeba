/*
 * Turns dates, times and durations into text with ICU, following the default QLocale and the
 * system time zone. A FormatterSet holds the ICU objects of one locale and zone, each built on
 * first use; a failed build is remembered as null and not retried. One global set, guarded by
 * setMutex, serves every public function: each takes the lock, calls formatters(), which replaces
 * the set when the locale name, BCP 47 name or zone id has changed, and formats with what it gets.
 * relativeText fits ICU's relative day words to the app's Clock. A failure gives an empty string
 * or a fixed English text.
 */
#include "Formatters.h"
#include "Clock.h"
#include "Logging.h"
#include <QLocale>
#include <QMutex>
#include <QTimeZone>
#include <QtNumeric>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numsys.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <vector>

namespace {

using icu::UnicodeString;

// Both sides are UTF-16, so the buffer is reinterpreted in place; the length is passed explicitly,
// so no terminator is needed.
QString toQString(const UnicodeString &s) {
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

UnicodeString toUnicode(const QString &s) {
    return UnicodeString(reinterpret_cast<const char16_t *>(s.utf16()), int32_t(s.size()));
}

// ICU's UDate is milliseconds since the epoch held in a double.
UDate toUDate(const QDateTime &date) {
    return UDate(date.toMSecsSinceEpoch());
}

icu::Locale icuLocale(const QLocale &locale) {
    // The C locale has no ICU counterpart; its texts are American English.
    if (locale.language() == QLocale::C)
        return icu::Locale("en", "US");
    UErrorCode status = U_ZERO_ERROR;
    // The locale goes to ICU as its BCP 47 tag, such as "en-GB"; a parse failure or a bogus result
    // falls back to en-US.
    icu::Locale result = icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    if (U_FAILURE(status) || result.isBogus())
        return icu::Locale("en", "US");
    return result;
}

std::unique_ptr<icu::TimeZone> icuZone(const QByteArray &id) {
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(UnicodeString::fromUTF8(icu::StringPiece(id.constData(), id.size()))));
    // ICU gives its Unknown zone, not null, for an id it does not know; both cases fall back to
    // the host's zone.
    if (!zone || *zone == icu::TimeZone::getUnknown())
        zone.reset(icu::TimeZone::detectHostTimeZone());
    return zone;
}

// Every ICU formatter of one locale and zone, each made on first use.
class FormatterSet {
public:
    FormatterSet(QString key, const QLocale &locale, const QByteArray &zoneId)
        : key(std::move(key)), m_locale(icuLocale(locale)), m_zone(icuZone(zoneId)) {}

    const QString key;

    icu::DateFormat *pattern(const QString &pattern) {
        auto it = m_patterns.find(pattern);
        if (it != m_patterns.end())
            return it->second.get();
        // Past 64 cached patterns the whole map is emptied and refilled from scratch.
        if (m_patterns.size() >= 64) // patterns come from code; this only bounds a misuse
            m_patterns.clear();
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(toUnicode(pattern), m_locale, status);
        if (U_FAILURE(status)) {
            qCWarning(lcApp) << "date pattern not usable:" << pattern << u_errorName(status);
            format.reset();
        } else {
            format->setTimeZone(*m_zone);
        }
        // A pattern that failed is stored as a null entry, so it returns null without being
        // rebuilt or warned about again until the map is cleared.
        return m_patterns.emplace(pattern, std::move(format)).first->second.get();
    }

    icu::DateFormat *longDate() {
        return dateFormat(m_longDate, icu::DateFormat::kLong, icu::DateFormat::kNone);
    }
    icu::DateFormat *shortDateTime() {
        return dateFormat(m_shortDateTime, icu::DateFormat::kShort, icu::DateFormat::kShort);
    }
    // The relative ones and the plain forms they are compared with share one capitalisation.
    icu::DateFormat *relativeDate() {
        return dateFormat(m_relativeDate, icu::DateFormat::kShortRelative, icu::DateFormat::kNone, true);
    }
    icu::DateFormat *relativeDateTime() {
        return dateFormat(m_relativeDateTime, icu::DateFormat::kShortRelative, icu::DateFormat::kShort, true);
    }
    icu::DateFormat *sentenceShortDate() {
        return dateFormat(m_sentenceShortDate, icu::DateFormat::kShort, icu::DateFormat::kNone, true);
    }
    icu::DateFormat *sentenceShortDateTime() {
        return dateFormat(m_sentenceShortDateTime, icu::DateFormat::kShort, icu::DateFormat::kShort, true);
    }
    icu::DateFormat *shortTime() {
        return dateFormat(m_shortTime, icu::DateFormat::kNone, icu::DateFormat::kShort);
    }

    icu::MeasureFormat *duration() {
        // The flag records the attempt, so a failed build returns null on every later call without
        // retrying.
        if (!m_durationMade) {
            m_durationMade = true;
            UErrorCode status = U_ZERO_ERROR;
            m_duration = std::make_unique<icu::MeasureFormat>(m_locale, UMEASFMT_WIDTH_NARROW, status);
            if (U_FAILURE(status)) {
                qCWarning(lcApp) << "no duration formatter:" << u_errorName(status);
                m_duration.reset();
            }
        }
        return m_duration.get();
    }

    icu::DateTimePatternGenerator *patternGenerator() {
        if (!m_generatorMade) {
            m_generatorMade = true;
            UErrorCode status = U_ZERO_ERROR;
            m_generator.reset(icu::DateTimePatternGenerator::createInstance(m_locale, status));
            if (U_FAILURE(status)) {
                qCWarning(lcApp) << "no date pattern generator:" << u_errorName(status);
                m_generator.reset();
            }
        }
        return m_generator.get();
    }

    const icu::Locale &locale() const { return m_locale; }

    icu::Calendar *calendar() {
        if (!m_calendarMade) {
            m_calendarMade = true;
            UErrorCode status = U_ZERO_ERROR;
            // The calendar adopts the zone it is given, so it gets a clone and m_zone keeps its
            // own.
            m_calendar.reset(icu::Calendar::createInstance(m_zone->clone(), m_locale, status));
            if (U_FAILURE(status))
                m_calendar.reset();
        }
        return m_calendar.get();
    }

private:
    // One lazily built date formatter; `made` tells an unbuilt slot from one whose build failed
    // and left `format` null.
    struct Slot {
        std::unique_ptr<icu::DateFormat> format;
        bool made = false;
    };

    icu::DateFormat *dateFormat(Slot &slot, icu::DateFormat::EStyle dateStyle,
                                icu::DateFormat::EStyle timeStyle, bool sentenceStart = false) {
        if (!slot.made) {
            slot.made = true;
            slot.format.reset(icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, m_locale));
            if (slot.format) {
                slot.format->setTimeZone(*m_zone);
                if (sentenceStart) {
                    UErrorCode status = U_ZERO_ERROR;
                    // The status is not checked; if setting the context fails, the formatter keeps
                    // its default capitalisation.
                    slot.format->setContext(UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE, status);
                }
            } else {
                qCWarning(lcApp) << "no date formatter for styles" << dateStyle << timeStyle;
            }
        }
        return slot.format.get();
    }

    icu::Locale m_locale;
    std::unique_ptr<icu::TimeZone> m_zone;
    std::map<QString, std::unique_ptr<icu::DateFormat>> m_patterns;
    Slot m_longDate, m_shortDateTime, m_relativeDate, m_relativeDateTime, m_sentenceShortDate,
        m_sentenceShortDateTime, m_shortTime;
    std::unique_ptr<icu::MeasureFormat> m_duration;
    bool m_durationMade = false;
    std::unique_ptr<icu::Calendar> m_calendar;
    bool m_calendarMade = false;
    std::unique_ptr<icu::DateTimePatternGenerator> m_generator;
    bool m_generatorMade = false;
};

// ICU formatters are not safe for concurrent use; one lock guards the set.
QMutex setMutex;
// Replaced as a whole when the key changes, which drops every cached formatter of the old locale
// or zone.
std::unique_ptr<FormatterSet> currentSet;

// The set of the current default locale and process time zone. Call with setMutex held.
FormatterSet &formatters() {
    // A default-constructed QLocale is the current default, so a later QLocale::setDefault is
    // picked up on the next call.
    const QLocale locale;
    const QByteArray zoneId = QTimeZone::systemTimeZoneId();
    // All three parts go into the key, such as "de_DE|de-DE|Europe/Berlin", so a change to any one
    // of them builds a new set.
    const QString key = locale.name() + u'|' + locale.bcp47Name() + u'|' + QString::fromUtf8(zoneId);
    if (!currentSet || currentSet->key != key)
        currentSet = std::make_unique<FormatterSet>(key, locale, zoneId);
    return *currentSet;
}

QString format(icu::DateFormat *format, const QDateTime &date) {
    // A missing formatter or an invalid date gives an empty string.
    if (!format || !date.isValid())
        return {};
    UnicodeString text;
    format->format(toUDate(date), text);
    return toQString(text);
}

// ICU's relative formatter counts days from the real clock, not from Clock::now(). So the word is
// taken from ICU for the day that lies as many days from the real today as the date lies from
// Clock's today, at noon (a time every day has), and the date's own time is put in place of noon.
QString relativeText(FormatterSet &set, const QDateTime &date) {
    // Days from Clock's today to the date, both in local time: a date on the day after Clock's
    // today gives 1, so ICU formats noon on the day after the real today and gives the locale's
    // word for tomorrow.
    const qint64 dayOffset = Clock::now().toLocalTime().date().daysTo(date.toLocalTime().date());
    icu::Calendar *calendar = set.calendar();
    icu::DateFormat *relativeDate = set.relativeDate(), *relativeDateTime = set.relativeDateTime(),
                    *plainDate = set.sentenceShortDate(), *time = set.shortTime();
    // Only offsets of a week or less, with every needed formatter present, try a relative word;
    // anything else goes straight to the plain date and time.
    if (calendar && relativeDate && relativeDateTime && plainDate && time && qAbs(dayOffset) <= 7) {
        // Up to three tries, each repeated only when the real date changed while formatting.
        for (int attempt = 0; attempt < 3; ++attempt) {
            UErrorCode status = U_ZERO_ERROR;
            calendar->setTime(icu::Calendar::getNow(), status);
            // The real Julian day is read before and after formatting; a difference means midnight
            // passed and the offset no longer matches the word.
            const int32_t realDay = calendar->get(UCAL_JULIAN_DAY, status);
            calendar->add(UCAL_DATE, int32_t(dayOffset), status);
            // Noon is used because every day has it, whatever its daylight-saving changes.
            calendar->set(UCAL_HOUR_OF_DAY, 12);
            calendar->set(UCAL_MINUTE, 0);
            calendar->set(UCAL_SECOND, 0);
            calendar->set(UCAL_MILLISECOND, 0);
            const UDate noon = calendar->getTime(status);
            UnicodeString dayText, plainDayText, full;
            relativeDate->format(noon, dayText);
            plainDate->format(noon, plainDayText);
            relativeDateTime->format(noon, full);
            calendar->setTime(icu::Calendar::getNow(), status);
            const int32_t realDayAfter = calendar->get(UCAL_JULIAN_DAY, status);
            if (U_FAILURE(status))
                break;
            if (realDayAfter != realDay)
                continue; // midnight passed meanwhile
            // When the relative text equals the plain date, the locale has no word for that
            // offset, such as five days away, so the plain form is used.
            if (dayText == plainDayText)
                break; // no word for that day
            UnicodeString noonText, timeText;
            time->format(noon, noonText);
            time->format(toUDate(date), timeText);
            // The last match is taken because the time follows the day word in the combined text;
            // if the locale writes it otherwise and no match is found, the plain form is used.
            const int32_t at = full.lastIndexOf(noonText);
            if (at < 0)
                break;
            full.replace(at, noonText.length(), timeText);
            return toQString(full);
        }
    }
    // The fallback is the short date and time, capitalised like the relative forms.
    return format(set.sentenceShortDateTime(), date);
}

} // namespace

namespace Formatters {

QString pattern(const QDateTime &date, const QString &pattern) {
    QMutexLocker lock(&setMutex);
    return format(formatters().pattern(pattern), date);
}

QString longDate(const QDateTime &date) {
    QMutexLocker lock(&setMutex);
    return format(formatters().longDate(), date);
}

QString shortDateTime(const QDateTime &date) {
    QMutexLocker lock(&setMutex);
    return format(formatters().shortDateTime(), date);
}

QString shortRelativeDateTime(const QDateTime &date) {
    if (!date.isValid())
        return {};
    QMutexLocker lock(&setMutex);
    return relativeText(formatters(), date);
}

QString abbreviatedHoursMinutes(double seconds) {
    const QString none = QStringLiteral("0h 0m");
    // Zero, negatives, NaN and infinities all give the fixed text; the negated comparison is also
    // true for NaN.
    if (!std::isfinite(seconds) || !(seconds > 0))
        return none;
    // Whole minutes, then whole hours: 3725 seconds gives 62 minutes, 1 hour and 2 minutes, while
    // any leftover seconds are dropped.
    const double totalMinutes = std::floor(seconds / 60);
    const double hours = std::floor(totalMinutes / 60);
    const double minutes = totalMinutes - hours * 60;

    QMutexLocker lock(&setMutex);
    icu::MeasureFormat *duration = formatters().duration();
    if (!duration)
        return none;
    UErrorCode status = U_ZERO_ERROR;
    std::vector<icu::Measure> measures;
    measures.reserve(2);
    // 3600 seconds gives only an hour measure, and 30 seconds gives only a zero-minute measure, so
    // the list is never empty.
    if (hours > 0)
        measures.emplace_back(icu::Formattable(hours), icu::MeasureUnit::createHour(status), status);
    if (minutes > 0 || hours == 0)
        measures.emplace_back(icu::Formattable(minutes), icu::MeasureUnit::createMinute(status), status);
    UnicodeString text;
    icu::FieldPosition position;
    duration->formatMeasures(measures.data(), int32_t(measures.size()), text, position, status);
    if (U_FAILURE(status) || text.isEmpty())
        return none;
    return toQString(text);
}

QString positionalTime(qint64 totalSeconds) {
    const bool negative = totalSeconds < 0;
    // The magnitude is negated in unsigned arithmetic, so even the most negative qint64 has no
    // overflow; -3725 gives "-1:02:05".
    const quint64 magnitude = negative ? quint64(0) - quint64(totalSeconds) : quint64(totalSeconds);
    return QStringLiteral("%1%2:%3:%4")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 3600)
        .arg(magnitude % 3600 / 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

QString positionalTime(qint64 hours, qint64 minutes, qint64 seconds) {
    qint64 fromHours = 0, fromMinutes = 0, total = 0;
    // Each multiplication and addition is checked, so huge parts give an empty string, not a
    // wrapped total.
    if (qMulOverflow(hours, qint64(3600), &fromHours) || qMulOverflow(minutes, qint64(60), &fromMinutes) ||
        qAddOverflow(fromHours, fromMinutes, &total) || qAddOverflow(total, seconds, &total))
        return {}; // no text; callers show their fixed text
    return positionalTime(total);
}

QString bestPattern(const QString &skeleton) {
    QMutexLocker lock(&setMutex);
    icu::DateTimePatternGenerator *generator = formatters().patternGenerator();
    if (!generator)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    // Turns a skeleton such as "MMMd" into the locale's own full pattern with its order and
    // punctuation.
    const UnicodeString result = generator->getBestPattern(toUnicode(skeleton), status);
    return U_FAILURE(status) ? QString() : toQString(result);
}

QString todayText() {
    QMutexLocker lock(&setMutex);
    UErrorCode status = U_ZERO_ERROR;
    // Built afresh on every call rather than kept in the set.
    icu::RelativeDateTimeFormatter formatter(formatters().locale(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE, status);
    UnicodeString text;
    if (U_SUCCESS(status))
        formatter.format(UDAT_DIRECTION_THIS, UDAT_ABSOLUTE_DAY, text, status);
    if (U_FAILURE(status) || text.isEmpty())
        return QStringLiteral("Today");
    return toQString(text);
}

QStringList amPmSymbols() {
    QMutexLocker lock(&setMutex);
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(formatters().locale(), status);
    int32_t count = 0;
    const UnicodeString *strings = U_SUCCESS(status) ? symbols.getAmPmStrings(count) : nullptr;
    // Too few symbols or a failure gives the English pair.
    if (!strings || count < 2)
        return {QStringLiteral("AM"), QStringLiteral("PM")};
    return {toQString(strings[0]), toQString(strings[1])};
}

DateSymbols dateSymbols() {
    QMutexLocker lock(&setMutex);
    FormatterSet &set = formatters();
    DateSymbols result;
    icu::Calendar *calendar = set.calendar();
    // Only a Gregorian calendar is described; otherwise the result is a default DateSymbols with
    // gregorian false.
    if (!calendar || std::strcmp(calendar->getType(), "gregorian") != 0)
        return result;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberingSystem> numbers(icu::NumberingSystem::createInstance(set.locale(), status));
    // Only a decimal, non-algorithmic numbering system is used, whose description lists its ten
    // digits in order.
    if (U_FAILURE(status) || !numbers || numbers->isAlgorithmic() || numbers->getRadix() != 10)
        return result;
    const UnicodeString digits = numbers->getDescription();
    // Stepping by code point keeps any digit outside the Basic Multilingual Plane whole.
    for (int32_t i = 0; i < digits.length(); i = digits.moveIndex32(i, 1))
        result.digits << toQString(UnicodeString(digits.char32At(i)));
    auto *longDate = dynamic_cast<icu::SimpleDateFormat *>(set.longDate());
    icu::DateFormatSymbols symbols(set.locale(), status);
    if (result.digits.size() != 10 || !longDate || U_FAILURE(status))
        return {};
    UnicodeString pattern;
    result.longDatePattern = toQString(longDate->toPattern(pattern));

    using Symbols = icu::DateFormatSymbols;
    // Months start at index 0 and take as many names as ICU gives; weekdays skip the empty slot,
    // so their lists start at Sunday.
    auto names = [&symbols](bool months, Symbols::DtContextType context, Symbols::DtWidthType width) {
        int32_t count = 0;
        const UnicodeString *strings =
            months ? symbols.getMonths(count, context, width) : symbols.getWeekdays(count, context, width);
        QStringList list;
        // ICU's weekdays start at index 1 (Sunday); index 0 is empty.
        for (int32_t i = months ? 0 : 1; strings && i < count; ++i)
            list << toQString(strings[i]);
        return list;
    };
    result.months = names(true, Symbols::FORMAT, Symbols::WIDE);
    result.shortMonths = names(true, Symbols::FORMAT, Symbols::ABBREVIATED);
    result.standaloneMonths = names(true, Symbols::STANDALONE, Symbols::WIDE);
    result.shortStandaloneMonths = names(true, Symbols::STANDALONE, Symbols::ABBREVIATED);
    result.weekdays = names(false, Symbols::FORMAT, Symbols::WIDE);
    result.shortWeekdays = names(false, Symbols::FORMAT, Symbols::ABBREVIATED);
    result.standaloneWeekdays = names(false, Symbols::STANDALONE, Symbols::WIDE);
    result.shortStandaloneWeekdays = names(false, Symbols::STANDALONE, Symbols::ABBREVIATED);
    // Set only here, once every list has been filled.
    result.gregorian = true;
    return result;
}

} // namespace Formatters
