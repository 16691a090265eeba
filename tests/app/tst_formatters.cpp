/*
 * Checks the free date helpers and the Formatters functions against tables of locales, time zones
 * and instants. Each test first calls use() to set the default QLocale and the process time zone,
 * then parses its moments with at(), so rows without an offset are read in that zone. cleanup()
 * puts back the system clock, the en_US locale and the TZ saved in initTestCase(), so no row's
 * settings reach the next test. Relative dates are read against a fixed Clock, and expected
 * English times go through en() to match CLDR spacing.
 */
#include "Clock.h"
#include "Formatters.h"
#include "TestSupport.h"
#include "ValueHelpers.h"
#include <QtTest>
#include <limits>

// CLDR puts a narrow no-break space between an English time and its AM/PM marker.
static QString en(QString text) {
    // The argument is taken by value, so the replacements work on a local copy. Text without " AM"
    // or " PM" comes back unchanged, which is why the German and French rows need no wrapper.
    return text.replace(QStringLiteral(" AM"), QStringLiteral("\u202fAM"))
        .replace(QStringLiteral(" PM"), QStringLiteral("\u202fPM"));
}

// Parses an ISO 8601 moment. Text with a trailing Z is an instant in UTC; text without an offset
// is local time in whatever zone is set when this runs, so callers parse only after use().
static QDateTime at(const QString &text) {
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    // A malformed row aborts the whole run with qFatal. Otherwise it would fail one comparison
    // against an invalid QDateTime, which gives empty text and could look like a passing
    // invalid-date case.
    if (!parsed.isValid())
        qFatal("bad moment in test table: %s", qPrintable(text));
    return parsed;
}

class TestFormatters : public QObject {
    Q_OBJECT
    QByteArray m_zone;

    // Both settings are process-wide. The locale is what the formatters translate with, and the
    // zone decides which wall-clock fields an instant shows.
    void use(const QString &locale, const QByteArray &zone) {
        QLocale::setDefault(QLocale(locale));
        TestSupport::setTimeZone(zone);
    }

private slots:
    // Keeps the starting TZ value so that cleanup() can restore it after every test function.
    void initTestCase() { m_zone = qgetenv("TZ"); }
    // Runs after each test function, failed ones included, so a fixed clock, a German locale or a
    // foreign zone never reaches the next test.
    void cleanup() {
        Clock::useSystem();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        TestSupport::setTimeZone(m_zone);
    }

    void datePatterns_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QStringList>("expected"); // weekdayName, weekdayInitial, monthInitial, monthDay
        QTest::newRow("en Mon") << "en_US"
                                << "2026-01-05T15:00:00Z" << QStringList{"Monday", "Mon", "J", "Jan 5"};
        QTest::newRow("en Wed") << "en_US"
                                << "2026-05-20T15:00:00Z" << QStringList{"Wednesday", "Wed", "M", "May 20"};
        QTest::newRow("de Mon") << "de_DE"
                                << "2026-01-05T15:00:00Z" << QStringList{"Montag", "Mo.", "J", "Jan. 5"};
        QTest::newRow("de Wed") << "de_DE"
                                << "2026-05-20T15:00:00Z" << QStringList{"Mittwoch", "Mi.", "M", "Mai 20"};
        QTest::newRow("fr Mon") << "fr_FR"
                                << "2026-01-05T15:00:00Z" << QStringList{"lundi", "lun.", "J", "janv. 5"};
        QTest::newRow("fr Wed") << "fr_FR"
                                << "2026-05-20T15:00:00Z" << QStringList{"mercredi", "mer.", "M", "mai 20"};
    }
    void datePatterns() {
        QFETCH(QString, locale);
        QFETCH(QString, date);
        QFETCH(QStringList, expected);
        // UTC makes the 15:00Z instants show 15:00 on the same calendar day in every row.
        use(locale, "UTC");
        const QDateTime d = at(date);
        // Worked row: 2026-01-05 is a Monday, so en_US gives "Monday", "Mon", "J" for January and
        // "Jan 5". The German and French rows show that each piece, abbreviation dots included,
        // follows the locale.
        QCOMPARE((QStringList{weekdayName(d), weekdayInitial(d), monthInitial(d), monthDay(d)}), expected);
        // The explicit pattern holds only digits, so in every locale it matches the row's ISO date
        // prefix plus " 15:00", e.g. "2026-05-20 15:00".
        QCOMPARE(dateString(d, "yyyy-MM-dd HH:mm"), date.left(10) + " 15:00");
    }

    void invalidDateGivesNoText() {
        // A default-constructed QDateTime is invalid, and each formatter is expected to give an
        // empty string rather than a placeholder.
        QCOMPARE(weekdayName(QDateTime()), QString());
        QCOMPARE(Formatters::longDate(QDateTime()), QString());
        QCOMPARE(Formatters::shortRelativeDateTime(QDateTime()), QString());
    }

    // The same instant in changing zones and locales: nothing stays cached from the previous ones.
    void followsZoneAndLocale() {
        // The Z fixes the instant whatever zone is set. 03:00 UTC on 6 January is 22:00 on 5
        // January in New York (UTC−5) and 12:00 on 6 January in Tokyo (UTC+9), so the weekday and
        // date flip between steps.
        const QDateTime instant = at("2026-01-06T03:00:00Z");
        const struct {
            const char *locale, *zone, *weekday, *longDate;
        } steps[] = {
            {"en_US", "UTC", "Tuesday", "January 6, 2026"},
            {"en_US", "America/New_York", "Monday", "January 5, 2026"},
            {"en_US", "Asia/Tokyo", "Tuesday", "January 6, 2026"},
            {"de_DE", "Asia/Tokyo", "Dienstag", "6. Januar 2026"},
            {"de_DE", "America/New_York", "Montag", "5. Januar 2026"},
            {"en_US", "UTC", "Tuesday", "January 6, 2026"},
        };
        // The last step returns to en_US and UTC, which checks that the first result comes back
        // rather than one left over from a German or New York step.
        for (const auto &step : steps) {
            use(step.locale, step.zone);
            QCOMPARE(weekdayName(instant), QString::fromUtf8(step.weekday));
            QCOMPARE(Formatters::longDate(instant), QString::fromUtf8(step.longDate));
        }
    }

    void longAndShortDate_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("longDate");
        QTest::addColumn<QString>("shortDateTime");
        // Worked row: en_US gives a two-digit year "26" and a 12-hour time. de_DE below uses a
        // 24-hour clock, and fr_FR a four-digit year with no comma.
        QTest::newRow("en") << "en_US" << QByteArray("UTC") << "2026-12-15T08:00:00"
                            << "December 15, 2026" << en("12/15/26, 8:00 AM");
        QTest::newRow("de") << "de_DE" << QByteArray("Europe/Berlin") << "2026-12-15T20:05:00"
                            << "15. Dezember 2026"
                            << "15.12.26, 20:05";
        QTest::newRow("fr") << "fr_FR" << QByteArray("Europe/Berlin") << "2026-12-05T08:00:00"
                            << "5 décembre 2026"
                            << "05/12/2026 08:00";
        // 02:00 UTC on 15 December is 21:00 EST on 14 December, so both formats show the earlier
        // day.
        QTest::newRow("en, UTC instant in NY")
            << "en_US" << QByteArray("America/New_York") << "2026-12-15T02:00:00Z"
            << "December 14, 2026" << en("12/14/26, 9:00 PM");
    }
    void longAndShortDate() {
        QFETCH(QString, locale);
        QFETCH(QByteArray, zone);
        QFETCH(QString, date);
        QFETCH(QString, longDate);
        QFETCH(QString, shortDateTime);
        // use() comes before at() so that rows without Z are read as wall-clock times in the row's
        // zone.
        use(locale, zone);
        QCOMPARE(Formatters::longDate(at(date)), longDate);
        QCOMPARE(Formatters::shortDateTime(at(date)), shortDateTime);
    }

    void relative_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("now"); // fixed clock, far from the real date
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("expected");
        const QByteArray utc = "UTC", ny = "America/New_York", berlin = "Europe/Berlin";
        // The shared "now" is 10:00 on 10 June 2031, read in each row's zone.
        const QString now = "2031-06-10T10:00:00";
        QTest::newRow("en today") << "en_US" << utc << now << "2031-06-10T08:00:00" << en("Today, 8:00 AM");
        QTest::newRow("en tomorrow") << "en_US" << utc << now << "2031-06-11T20:30:00"
                                     << en("Tomorrow, 8:30 PM");
        QTest::newRow("en yesterday")
            << "en_US" << utc << now << "2031-06-09T23:59:00" << en("Yesterday, 11:59 PM");
        // In English only yesterday, today and tomorrow get words; two days ahead falls back to
        // the short date and time.
        QTest::newRow("en in 2 days")
            << "en_US" << utc << now << "2031-06-12T08:00:00" << en("6/12/31, 8:00 AM");
        QTest::newRow("en in a year")
            << "en_US" << utc << now << "2032-06-10T08:00:00" << en("6/10/32, 8:00 AM");
        // The two moments are two seconds apart but fall on different calendar days, so the
        // calendar day decides, not the elapsed time.
        QTest::newRow("en just after midnight") << "en_US" << utc << "2031-06-10T23:59:59"
                                                << "2031-06-11T00:00:01" << en("Tomorrow, 12:00 AM");
        QTest::newRow("de today") << "de_DE" << berlin << now << "2031-06-10T08:00:00"
                                  << "Heute, 08:00";
        QTest::newRow("de tomorrow") << "de_DE" << berlin << now << "2031-06-11T20:30:00"
                                     << "Morgen, 20:30";
        // German keeps words for two days on either side (Übermorgen, Vorgestern); three days out
        // falls back to the numeric date.
        QTest::newRow("de in 2 days") << "de_DE" << berlin << now << "2031-06-12T08:00:00"
                                      << "Übermorgen, 08:00";
        QTest::newRow("de 2 days ago") << "de_DE" << berlin << now << "2031-06-08T08:00:00"
                                       << "Vorgestern, 08:00";
        QTest::newRow("de in 3 days") << "de_DE" << berlin << now << "2031-06-13T08:00:00"
                                      << "13.06.31, 08:00";
        // French joins the word and the time with a space, not a comma.
        QTest::newRow("fr today") << "fr_FR" << berlin << now << "2031-06-10T08:00:00"
                                  << "Aujourd’hui 08:00";
        QTest::newRow("fr tomorrow") << "fr_FR" << berlin << now << "2031-06-11T20:30:00"
                                     << "Demain 20:30";
        // Days and times of the date's own zone, around the clock changes.
        QTest::newRow("NY into the gap day") << "en_US" << ny << "2026-03-07T10:00:00"
                                             << "2026-03-08T03:30:00" << en("Tomorrow, 3:30 AM");
        // On 8 March 2026 New York clocks jump from 02:00 to 03:00. Seen from 7 March, 03:30 after
        // the jump is Tomorrow; seen from noon on the 8th, 01:30 before the jump is still Today.
        QTest::newRow("NY on the gap day") << "en_US" << ny << "2026-03-08T12:00:00"
                                           << "2026-03-08T01:30:00" << en("Today, 1:30 AM");
        // 05:30 UTC is 01:30 EDT, the first of the two 01:30s on the fall-back day of 1 November,
        // and it shows as Today at 1:30 AM.
        QTest::newRow("NY repeated hour") << "en_US" << ny << "2026-11-01T12:00:00"
                                          << "2026-11-01T05:30:00Z" << en("Today, 1:30 AM");
        // 03:00 UTC on 11 June is 23:00 EDT on 10 June, the same local day as the fixed now.
        QTest::newRow("NY UTC instant")
            << "en_US" << ny << now << "2031-06-11T03:00:00Z" << en("Today, 11:00 PM");
        // 25 October 2026 has 25 hours in Berlin, yet 07:00 the next morning is still Morgen, one
        // calendar day on.
        QTest::newRow("Berlin autumn") << "de_DE" << berlin << "2026-10-25T09:00:00"
                                       << "2026-10-26T07:00:00"
                                       << "Morgen, 07:00";
    }
    void relative() {
        QFETCH(QString, locale);
        QFETCH(QByteArray, zone);
        QFETCH(QString, now);
        QFETCH(QString, date);
        QFETCH(QString, expected);
        // Locale and zone come first so that at(now) and at(date) below are read in the row's
        // zone.
        use(locale, zone);
        Clock::setFixed(at(now));
        QCOMPARE(Formatters::shortRelativeDateTime(at(date)), expected);
    }

    void abbreviatedHoursMinutes_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        const double nan = std::numeric_limits<double>::quiet_NaN(),
                     inf = std::numeric_limits<double>::infinity();
        // 59.9 s past 17:32 still gives 32m, because seconds are dropped, not rounded up.
        QTest::newRow("en 17h 32m") << "en_US" << 17 * 3600 + 32 * 60 + 59.9 << "17h 32m";
        QTest::newRow("en 152h 5m") << "en_US" << 152 * 3600 + 5 * 60.0 << "152h 5m";
        // A zero part is left out: whole hours give just "200h", and less than an hour gives just
        // minutes.
        QTest::newRow("en 200h") << "en_US" << 200 * 3600.0 << "200h";
        QTest::newRow("en 32m") << "en_US" << 32 * 60 + 10.0 << "32m";
        // 59 s has zero hours and zero minutes yet gives "0m", while an input of exactly 0 gives
        // "0h 0m" below.
        QTest::newRow("en under a minute") << "en_US" << 59.0 << "0m";
        // The hour count uses the locale's digit grouping.
        QTest::newRow("en thousands") << "en_US" << 5840 * 3600.0 << "5,840h";
        QTest::newRow("en 0") << "en_US" << 0.0 << "0h 0m";
        // Negative, NaN and infinite inputs all give the same "0h 0m" as zero.
        QTest::newRow("en negative") << "en_US" << -3600.0 << "0h 0m";
        QTest::newRow("en nan") << "en_US" << nan << "0h 0m";
        QTest::newRow("en inf") << "en_US" << inf << "0h 0m";
        // German spells the units as abbreviated words joined by a comma, but a German zero still
        // gives "0h 0m".
        QTest::newRow("de 17h 32m") << "de_DE" << 17 * 3600 + 32 * 60.0 << "17 Std., 32 Min.";
        QTest::newRow("de 200h") << "de_DE" << 200 * 3600.0 << "200 Std.";
        QTest::newRow("de 32m") << "de_DE" << 32 * 60.0 << "32 Min.";
        QTest::newRow("de 0") << "de_DE" << 0.0 << "0h 0m";
        QTest::newRow("fr 17h 32m") << "fr_FR" << 17 * 3600 + 32 * 60.0 << "17h 32min";
        QTest::newRow("fr 200h") << "fr_FR" << 200 * 3600.0 << "200h";
    }
    void abbreviatedHoursMinutes() {
        QFETCH(QString, locale);
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        use(locale, "UTC");
        QCOMPARE(Formatters::abbreviatedHoursMinutes(seconds), expected);
    }

    void positionalTime_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        // Hours do not wrap at 24, so 36 hours shows as "36:00:00". Hours get no leading zero,
        // while minutes and seconds always have two digits.
        QTest::newRow("36 h") << 36 * 3600ll << "36:00:00";
        QTest::newRow("36 h less 1 s") << 36 * 3600ll - 1 << "35:59:59";
        QTest::newRow("1 s") << 1ll << "0:00:01";
        QTest::newRow("0") << 0ll << "0:00:00";
        QTest::newRow("9:59:59") << 10 * 3600ll - 1 << "9:59:59";
        QTest::newRow("168 h") << 168 * 3600ll << "168:00:00";
        QTest::newRow("negative") << -(3600ll + 30 * 60 + 5) << "-1:30:05";
        // The qint64 minimum is −9,223,372,036,854,775,808 s. 2,562,047,788,015,215 hours take up
        // 9,223,372,036,854,774,000 s, leaving 1,808 s, which is 30 min 8 s. The magnitude of this
        // value does not fit in qint64, yet the expected text carries all of it.
        QTest::newRow("int64 min") << std::numeric_limits<qint64>::min() << "-2562047788015215:30:08";
    }
    void positionalTime() {
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        QCOMPARE(Formatters::positionalTime(seconds), expected);
    }

    void positionalTimeComponents() {
        QCOMPARE(Formatters::positionalTime(35, 59, 59), QStringLiteral("35:59:59"));
        // 75 minutes carry into the hours: 0 h plus 75 min is 1:15:00.
        QCOMPARE(Formatters::positionalTime(0, 75, 0), QStringLiteral("1:15:00"));
        // Negative parts add up to one negative total, −2 h − 30 min, shown with a single leading
        // minus.
        QCOMPARE(Formatters::positionalTime(-2, -30, 0), QStringLiteral("-2:30:00"));
        // qint64-max hours cannot be expressed as seconds within qint64, and the expected result
        // is an empty string.
        QCOMPARE(Formatters::positionalTime(std::numeric_limits<qint64>::max(), 0, 0), QString());
    }
};

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication only; nothing here opens a window.
QTEST_GUILESS_MAIN(TestFormatters)
#include "tst_formatters.moc"
