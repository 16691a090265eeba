/*
 * Tests the free date and number helpers through data tables: hoursBetween, dateAdding, wholePart,
 * roundedToPlaces, decimalText and the latest-record pickers. The times in the tables are text
 * that moment turns into optional QDateTimes. A text without Z is read in the zone that the row
 * sets through TestSupport::setTimeZone, and Clock::setFixed pins the current time for helpers
 * that read the clock. initTestCase saves TZ once, and cleanup restores both the zone and the
 * system clock after every test, so neither a row's zone nor its fixed time carries over into the
 * next test.
 */
#include "Clock.h"
#include "ManagedObjectContext.h"
#include "Records.h"
#include "TestSupport.h"
#include "ValueHelpers.h"
#include <QtTest>
#include <cmath>
#include <limits>

// A local wall time ("2026-03-08T12:00:00") or, with a trailing Z, a UTC instant; empty is "none".
static std::optional<QDateTime> moment(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    // A bad text in a table aborts the whole run, so an invalid time never reaches a helper by
    // accident.
    if (!parsed.isValid())
        qFatal("bad moment in test table: %s", qPrintable(text));
    return parsed;
}

class TestValueHelpers : public QObject {
    Q_OBJECT
    QByteArray m_zone;

private slots:
    // Saves the environment's zone so cleanup can restore it after rows that change it.
    void initTestCase() { m_zone = qgetenv("TZ"); }
    void cleanup() {
        Clock::useSystem();
        TestSupport::setTimeZone(m_zone);
    }

    // Rows expect whole hours truncated toward zero, for example -61 minutes gives -1 and -59
    // minutes gives 0. An empty start or end is replaced by the current time, and any time later
    // than now is moved back to now before subtracting.
    void hoursBetween_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("now"); // the fixed clock
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<double>("hours");
        const QByteArray ny = "America/New_York", berlin = "Europe/Berlin", utc = "UTC";
        const QString now = "2026-06-01T12:00:00";
        const QString later = "2026-12-01T12:00:00"; // after every date of the rows that take it
        // A difference of 15:59:59, or one millisecond short of 16 hours, truncates to 15; only a
        // full 16 hours gives 16.
        QTest::newRow("15h59m is 15") << utc << later << "2026-06-01T00:00:00"
                                      << "2026-06-01T15:59:59" << 15.0;
        QTest::newRow("exactly 16") << utc << later << "2026-06-01T00:00:00"
                                    << "2026-06-01T16:00:00" << 16.0;
        QTest::newRow("one ms short") << utc << later << "2026-06-01T00:00:00"
                                      << "2026-06-01T15:59:59.999" << 15.0;
        QTest::newRow("-59 min is 0") << utc << now << "2026-06-01T10:00:00"
                                      << "2026-06-01T09:01:00" << 0.0;
        QTest::newRow("-61 min is -1") << utc << now << "2026-06-01T10:00:00"
                                       << "2026-06-01T08:59:00" << -1.0;
        QTest::newRow("-3h30 is -3") << utc << now << "2026-06-01T10:00:00"
                                     << "2026-06-01T06:30:00" << -3.0;
        QTest::newRow("both empty") << ny << now << ""
                                    << "" << 0.0;
        QTest::newRow("running fast") << ny << now << "2026-05-31T18:30:00"
                                      << "" << 17.0;
        QTest::newRow("empty start") << ny << now << ""
                                     << "2026-06-01T08:59:00" << -3.0;
        // A date later than now (another machine's clock, a damaged file) counts as now.
        QTest::newRow("empty start, end ahead") << ny << now << ""
                                                << "2026-06-01T14:59:00" << 0.0;
        QTest::newRow("running, started 2 h ahead") << utc << now << "2026-06-01T14:00:00"
                                                    << "" << 0.0;
        QTest::newRow("12 h wholly tomorrow") << utc << now << "2026-06-02T08:00:00"
                                              << "2026-06-02T20:00:00" << 0.0;
        QTest::newRow("ends ahead: up to now") << utc << now << "2026-05-31T20:00:00"
                                               << "2026-06-02T20:00:00" << 16.0;
        QTest::newRow("starts ahead, ended before now") << utc << now << "2026-06-01T14:00:00"
                                                        << "2026-06-01T09:30:00" << -2.0;
        // 12:00Z is 08:00 New York daylight time, so 08:00 to 10:00 local is 2 hours.
        QTest::newRow("UTC and local mixed") << ny << now << "2026-06-01T12:00:00Z"
                                             << "2026-06-01T10:00:00" << 2.0;
        QTest::newRow("200 hours") << utc << later << "2026-06-01T00:00:00"
                                   << "2026-06-09T08:00:00" << 200.0;
        // Elapsed time across the clock changes, not the wall clock's difference.
        QTest::newRow("NY 2024 spring, 15 h") << ny << later << "2024-03-09T20:00:00"
                                              << "2024-03-10T12:00:00" << 15.0;
        QTest::newRow("NY spring night 23 h") << ny << later << "2026-03-08T00:00:00"
                                              << "2026-03-09T00:00:00" << 23.0;
        QTest::newRow("NY autumn night 25 h") << ny << later << "2026-11-01T00:00:00"
                                              << "2026-11-02T00:00:00" << 25.0;
        QTest::newRow("Berlin spring 23 h") << berlin << later << "2026-03-29T00:00:00"
                                            << "2026-03-30T00:00:00" << 23.0;
        QTest::newRow("Berlin autumn 25 h") << berlin << later << "2026-10-25T00:00:00"
                                            << "2026-10-26T00:00:00" << 25.0;
        // The clock jumps from 02:00 to 03:00, so 01:59 to 03:00 is one elapsed minute, which
        // truncates to 0.
        QTest::newRow("NY spring 01:59 to 03:00") << ny << later << "2026-03-08T01:59:00"
                                                  << "2026-03-08T03:00:00" << 0.0;
    }
    void hoursBetween() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, now);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(double, hours);
        TestSupport::setTimeZone(zone);
        Clock::setFixed(*moment(now));
        const double result = ::hoursBetween(moment(start), moment(end));
        QCOMPARE(result, hours);
        // QCOMPARE on doubles is fuzzy, so this also proves the result is an exact whole number.
        QVERIFY(result == std::trunc(result));
    }

    // An invalid QDateTime as either argument is expected to give 0.
    void hoursBetweenInvalidDate() {
        QCOMPARE(::hoursBetween(QDateTime(), QDateTime::currentDateTime()), 0.0);
        QCOMPARE(::hoursBetween(QDateTime::currentDateTime(), QDateTime()), 0.0);
    }

    // The rows model a 16-hour goal reached by comparing the truncated hours with >= 16, so the
    // goal counts as met at exactly 960 minutes and not at 959.
    void goalMet_data() {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("met");
        QTest::newRow("15h59m") << 15 * 60 + 59 << false;
        QTest::newRow("16h") << 16 * 60 << true;
        QTest::newRow("16h01m") << 16 * 60 + 1 << true;
    }
    void goalMet() {
        QFETCH(int, minutes);
        QFETCH(bool, met);
        const QDateTime start = QDateTime::fromString("2026-06-01T06:00:00Z", Qt::ISODate);
        // The current time is the start plus the given minutes, and the absent end stands for that
        // current time.
        Clock::setFixed(start.addSecs(minutes * 60));
        QCOMPARE(::hoursBetween(start, std::nullopt) >= 16.0, met);
    }

    // Month, day and year steps keep the wall time across a clock change, so one day can be 23 or
    // 25 elapsed hours. Hour, minute and second steps add real elapsed time instead.
    void dateAdding_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QList<int>>("by"); // month, day, year, hour, minute, second
        QTest::addColumn<QString>("expected");
        QTest::addColumn<qint64>("elapsed"); // seconds from `from` to the result
        const QByteArray ny = "America/New_York", berlin = "Europe/Berlin", utc = "UTC";
        using L = QList<int>;
        QTest::newRow("zero") << ny << "2026-03-08T01:30:00" << L{0, 0, 0, 0, 0, 0} << "2026-03-08T01:30:00"
                              << 0ll;
        QTest::newRow("1 day, NY spring")
            << ny << "2026-03-07T12:00:00" << L{0, 1, 0, 0, 0, 0} << "2026-03-08T12:00:00" << 23 * 3600ll;
        QTest::newRow("1 day, NY autumn")
            << ny << "2026-10-31T12:00:00" << L{0, 1, 0, 0, 0, 0} << "2026-11-01T12:00:00" << 25 * 3600ll;
        QTest::newRow("-1 day, NY spring")
            << ny << "2026-03-09T00:00:00" << L{0, -1, 0, 0, 0, 0} << "2026-03-08T00:00:00" << -23 * 3600ll;
        QTest::newRow("1 day, Berlin spring")
            << berlin << "2026-03-28T08:00:00" << L{0, 1, 0, 0, 0, 0} << "2026-03-29T08:00:00" << 23 * 3600ll;
        // A day step that lands in the skipped hour moves forward: 02:30 plus one day becomes
        // 03:30, which is still 24 elapsed hours.
        QTest::newRow("1 day into NY gap")
            << ny << "2026-03-07T02:30:00" << L{0, 1, 0, 0, 0, 0} << "2026-03-08T03:30:00" << 24 * 3600ll;
        QTest::newRow("1 day into Berlin gap")
            << berlin << "2026-03-28T02:15:00" << L{0, 1, 0, 0, 0, 0} << "2026-03-29T03:15:00" << 24 * 3600ll;
        QTest::newRow("24 hours, NY spring")
            << ny << "2026-03-08T00:00:00" << L{0, 0, 0, 24, 0, 0} << "2026-03-09T01:00:00" << 24 * 3600ll;
        QTest::newRow("36 h goal in seconds") << ny << "2026-03-07T20:00:00" << L{0, 0, 0, 0, 0, 36 * 3600}
                                              << "2026-03-09T09:00:00" << 36 * 3600ll;
        // With Z both ends are UTC instants, so 30 minutes across the autumn change is exactly
        // 1800 seconds.
        QTest::newRow("30 min over NY autumn")
            << ny << "2026-11-01T05:45:00Z" << L{0, 0, 0, 0, 30, 0} << "2026-11-01T06:15:00Z" << 1800ll;
        // Month and year steps clamp to the last day of the month: Jan 31 plus one month is Feb
        // 28, or Feb 29 in a leap year.
        QTest::newRow("Jan 31 + 1 month")
            << utc << "2026-01-31T09:00:00" << L{1, 0, 0, 0, 0, 0} << "2026-02-28T09:00:00" << 28 * 86400ll;
        QTest::newRow("Jan 31 + 1 month, leap")
            << utc << "2024-01-31T09:00:00" << L{1, 0, 0, 0, 0, 0} << "2024-02-29T09:00:00" << 29 * 86400ll;
        QTest::newRow("Mar 31 - 1 month")
            << utc << "2026-03-31T09:00:00" << L{-1, 0, 0, 0, 0, 0} << "2026-02-28T09:00:00" << -31 * 86400ll;
        QTest::newRow("Feb 29 + 1 year")
            << utc << "2024-02-29T09:00:00" << L{0, 0, 1, 0, 0, 0} << "2025-02-28T09:00:00" << 365 * 86400ll;
        // The year is applied before the month. Feb 29 2024 plus one year is Feb 28 2025, and plus
        // one month is Mar 28, which is 365 + 28 = 393 days.
        QTest::newRow("year then month")
            << utc << "2024-02-29T09:00:00" << L{1, 0, 1, 0, 0, 0} << "2025-03-28T09:00:00" << 393 * 86400ll;
        // 2026-01-01 plus 1 year, 1 month and 2 days is 2027-02-03, which is 365 + 31 + 2 = 398
        // days before adding 03:04:05.
        QTest::newRow("all six") << utc << "2026-01-01T00:00:00" << L{1, 2, 1, 3, 4, 5}
                                 << "2027-02-03T03:04:05" << (398 * 86400ll + 3 * 3600 + 4 * 60 + 5);
    }
    void dateAdding() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, from);
        QFETCH(QList<int>, by);
        QFETCH(QString, expected);
        QFETCH(qint64, elapsed);
        TestSupport::setTimeZone(zone);
        const QDateTime start = *moment(from);
        const QDateTime result = ::dateAdding(start, by[0], by[1], by[2], by[3], by[4], by[5]);
        QVERIFY(result.isValid());
        // Compares epoch milliseconds, so only the instant matters and not how the result's zone
        // is represented.
        QCOMPARE(result.toMSecsSinceEpoch(), moment(expected)->toMSecsSinceEpoch());
        // secsTo measures real elapsed time, which differs from the wall-clock step around clock
        // changes.
        QCOMPARE(start.secsTo(result), elapsed);
    }

    // An invalid start, or a step too large to form a date, gives the fixed current time rather
    // than an invalid QDateTime.
    void dateAddingUnformable() {
        const QDateTime fixed = QDateTime::fromString("2026-06-01T12:00:00Z", Qt::ISODate);
        Clock::setFixed(fixed);
        QCOMPARE(::dateAdding(QDateTime(), 0, 0, 0, 0, 30, 0), fixed);
        const QDateTime start = QDateTime::fromString("2026-01-01T00:00:00Z", Qt::ISODate);
        QCOMPARE(::dateAdding(start, 0, 0, 1'000'000'000, 0, 0, 0), fixed);
        // The same start with a sane step is not "now".
        QCOMPARE(::dateAdding(start, 0, 0, 0, 0, 30, 0), start.addSecs(1800));
    }

    // An empty list gives nullptr. Otherwise each picker is expected to return the first element
    // of the list it is given, whatever order the records were inserted in.
    void latestRecords() {
        ManagedObjectContext context(nullptr);
        QCOMPARE(latestWeight({}), nullptr);
        QCOMPARE(latestSession({}), nullptr);
        auto *newer = context.insert<KLWeight>(), *older = context.insert<KLWeight>();
        QCOMPARE(latestWeight({newer, older}), newer);
        QCOMPARE(latestWeight({older}), older);
        auto *session = context.insert<KLFastSession>(), *other = context.insert<KLFastSession>();
        QCOMPARE(latestSession({other, session}), other);
        QCOMPARE(firstRecord(QList<ManagedObject *>{session, newer}), session);
        QCOMPARE(firstRecord(QList<ManagedObject *>{}), nullptr);
    }

    // Stored numbers become integers only through this check (a cast of 1e308 is undefined).
    void wholePart_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("outside");
        QTest::addColumn<qint64>("expected");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // Fractions are cut toward zero: 16.5 gives 16 and -16.5 gives -16.
        QTest::newRow("16.5") << 16.5 << qint64(0) << qint64(16);
        QTest::newRow("-16.5 toward zero") << -16.5 << qint64(0) << qint64(-16);
        // Values that do not fit a qint64 return the second argument, and so do nan and both
        // infinities.
        QTest::newRow("1e308") << 1e308 << qint64(0) << qint64(0);
        QTest::newRow("-1e308") << -1e308 << qint64(-1) << qint64(-1);
        // qint64 holds -2^63 to 2^63 - 1, so 2^63 falls outside while -2^63 fits.
        // 9223372036854774784 is the largest double below 2^63.
        QTest::newRow("2^63 is outside") << 9223372036854775808.0 << qint64(7) << qint64(7);
        QTest::newRow("-2^63 fits") << -9223372036854775808.0 << qint64(7)
                                    << std::numeric_limits<qint64>::min();
        QTest::newRow("largest below 2^63") << 9223372036854774784.0 << qint64(0)
                                            << qint64(9223372036854774784LL);
        QTest::newRow("nan") << nan << qint64(5) << qint64(5);
        QTest::newRow("inf") << inf << qint64(5) << qint64(5);
        QTest::newRow("-inf") << -inf << qint64(0) << qint64(0);
    }
    void wholePart() {
        QFETCH(double, value);
        QFETCH(qint64, outside);
        QFETCH(qint64, expected);
        QCOMPARE(::wholePart(value, outside), expected);
    }

    // The rows expect halves of the decimal form to go to the even digit: 0.125 to 0.12, 0.015 to
    // 0.02, 2.675 to 2.68 and 2.5 to 2.
    void roundedToPlaces_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("expected"); // as decimalText, so the double must match exactly
        QTest::newRow("72.4567") << 72.4567 << 2 << "72.46";
        QTest::newRow("80") << 80.0 << 2 << "80.0";
        QTest::newRow("1234.5") << 1234.5 << 2 << "1234.5";
        QTest::newRow("0.125 tie to even") << 0.125 << 2 << "0.12";
        QTest::newRow("0.135 tie to even") << 0.135 << 2 << "0.14";
        QTest::newRow("2.675 shortest form") << 2.675 << 2 << "2.68";
        QTest::newRow("1.005 tie to even") << 1.005 << 2 << "1.0";
        QTest::newRow("0.0051") << 0.0051 << 2 << "0.01";
        QTest::newRow("0.005 tie to zero") << 0.005 << 2 << "0.0";
        QTest::newRow("0.015 tie up") << 0.015 << 2 << "0.02";
        QTest::newRow("0.0001") << 0.0001 << 2 << "0.0";
        QTest::newRow("9.995 carries") << 9.995 << 2 << "10.0";
        QTest::newRow("999.999 carries") << 999.999 << 2 << "1000.0";
        QTest::newRow("-2.675") << -2.675 << 2 << "-2.68";
        // Expected as positive zero text, unlike decimalText(-0.0), which keeps the sign.
        QTest::newRow("-0.001 is +0") << -0.001 << 2 << "0.0";
        QTest::newRow("lb to kg") << 160.0 * 0.45 << 2 << "72.0";
        QTest::newRow("kg to lb") << 80.0 / 0.45 << 2 << "177.78";
        QTest::newRow("2.5 to 0 places") << 2.5 << 0 << "2.0";
        QTest::newRow("3.5 to 0 places") << 3.5 << 0 << "4.0";
        QTest::newRow("0.5 to 0 places") << 0.5 << 0 << "0.0";
        QTest::newRow("0.6 to 0 places") << 0.6 << 0 << "1.0";
        // A negative places value behaves like 0 places here, so 7.5 rounds to 8.
        QTest::newRow("negative places") << 7.5 << -1 << "8.0";
        QTest::newRow("1e21") << 1e21 << 2 << "1000000000000000000000.0";
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << 2 << "0.3";
        QTest::newRow("12 places") << 0.1 + 0.2 << 12 << "0.3";
        // Seventeen places keep the full double, so the error in 0.1 + 0.2 shows.
        QTest::newRow("17 places kept") << 0.1 + 0.2 << 17 << "0.30000000000000004";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 2 << "nan";
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << 2 << "inf";
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << 2 << "-inf";
    }
    void roundedToPlaces() {
        QFETCH(double, value);
        QFETCH(int, places);
        QFETCH(QString, expected);
        QCOMPARE(::decimalText(::roundedToPlaces(value, places)), expected);
    }

    // The rows expect plain positional text with at least one digit after the point and no
    // exponent, for example 72 as 72.0 and 1e-7 as 0.0000001.
    void decimalText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("72") << 72.0 << "72.0";
        QTest::newRow("177.78") << 177.78 << "177.78";
        QTest::newRow("160") << 160.0 << "160.0";
        QTest::newRow("0") << 0.0 << "0.0";
        QTest::newRow("-0") << -0.0 << "-0.0";
        QTest::newRow("-3.5") << -3.5 << "-3.5";
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("1e21") << 1e21 << "1000000000000000000000.0";
        QTest::newRow("2^53 + 2") << 9007199254740994.0 << "9007199254740994.0";
        QTest::newRow("1e-7") << 1e-7 << "0.0000001";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "nan";
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << "inf";
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << "-inf";
    }
    void decimalText() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(::decimalText(value), expected);
    }

    // Every finite text reads back as the same number, whatever its size.
    void decimalTextReadsBack() {
        // These range from the smallest subnormal to the largest finite double, which needs
        // hundreds of digits in positional form.
        const double values[] = {std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::denorm_min(),
                                 std::numeric_limits<double>::min(),
                                 1e23,
                                 123456.789e-300,
                                 -987.654321e200};
        for (double v : values) {
            const QString text = ::decimalText(v);
            QVERIFY2(!text.contains(u'e') && text.contains(u'.'), qPrintable(text));
            bool ok = false;
            QVERIFY2(text.toDouble(&ok) == v && ok, qPrintable(text));
        }
    }
};

// Runs under a QCoreApplication, since none of these helpers needs a GUI.
QTEST_GUILESS_MAIN(TestValueHelpers)
#include "tst_value_helpers.moc"
