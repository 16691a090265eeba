// Record dates read in local time: the same values as a fresh conversion, in every zone the tests run
// under, and no conversion through the C library once a value has been read.
#include "ManagedObjectContext.h"
#include "Records.h"

#include <QTest>
#include <atomic>
#include <ctime>
#include <dlfcn.h>

namespace {
std::atomic<int> conversions{0};
}

// Count the process's local-time conversions (Qt's among them) and forward them to the C library.
extern "C" time_t mktime(struct tm *t) {
    using Real = time_t (*)(struct tm *);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mktime"));
    ++conversions;
    return real(t);
}
extern "C" struct tm *localtime_r(const time_t *t, struct tm *out) {
    using Real = struct tm *(*)(const time_t *, struct tm *);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "localtime_r"));
    ++conversions;
    return real(t, out);
}

class TestRecordDates : public QObject {
    Q_OBJECT
private slots:
    void sameAsLocalConversion_data();
    void sameAsLocalConversion();
    void repeatedReadsConvertNothing();
    void followsChangesOfValueAndZone();
    void emptyStaysEmpty();
};

void TestRecordDates::sameAsLocalConversion_data() {
    QTest::addColumn<qint64>("utcMSecs");
    // Ordinary days, both daylight-saving changes in New York (the gap and the repeated hour), a
    // year end and a date long before the epoch.
    QTest::newRow("winter") << qint64(1767268800000);      // 2026-01-01 12:00 UTC
    QTest::newRow("before gap") << qint64(1772953199000);  // 2026-03-08 06:59:59 UTC
    QTest::newRow("after gap") << qint64(1772953200000);   // 2026-03-08 07:00 UTC
    QTest::newRow("repeat first") << qint64(1793511000000); // 2026-11-01 05:30 UTC (01:30 EDT)
    QTest::newRow("repeat second") << qint64(1793514600000); // 2026-11-01 06:30 UTC (01:30 EST)
    QTest::newRow("year end") << qint64(1798761599999);    // 2026-12-31 23:59:59.999 UTC
    QTest::newRow("1960") << qint64(-315619200000);        // 1960-01-01 00:00 UTC
}

void TestRecordDates::sameAsLocalConversion() {
    QFETCH(qint64, utcMSecs);
    ManagedObjectContext context(nullptr);
    auto *s = context.insert<KLFastSession>();
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(utcMSecs, Qt::UTC);
    s->setStartedAt(utc);
    const QDateTime expected = utc.toLocalTime();
    for (int read = 0; read < 2; ++read) {
        const std::optional<QDateTime> got = s->startedAt();
        QVERIFY(got.has_value());
        QCOMPARE(got->timeSpec(), Qt::LocalTime);
        QCOMPARE(got->date(), expected.date());
        QCOMPARE(got->time(), expected.time());
        QCOMPARE(got->offsetFromUtc(), expected.offsetFromUtc());
        QCOMPARE(got->isDaylightTime(), expected.isDaylightTime());
        QCOMPARE(got->toMSecsSinceEpoch(), utcMSecs);
        // Arithmetic across a change of the clocks stays in local time.
        QCOMPARE(got->addDays(1), expected.addDays(1));
        QCOMPARE(got->addDays(1).toMSecsSinceEpoch(), expected.addDays(1).toMSecsSinceEpoch());
    }
}

void TestRecordDates::repeatedReadsConvertNothing() {
    ManagedObjectContext context(nullptr);
    QList<KLFastSession *> sessions;
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1767268800000, Qt::UTC);
    for (int i = 0; i < 50; ++i) {
        auto *s = context.insert<KLFastSession>();
        s->setStartedAt(start.addDays(i * 7));
        s->setEndedAt(start.addDays(i * 7).addSecs(16 * 3600));
        sessions.append(s);
    }
    for (KLFastSession *s : sessions) {
        QVERIFY(s->startedAt().has_value());
        QVERIFY(s->endedAt().has_value());
    }
    // A probe that the conversions are counted at all.
    const int before = conversions.load();
    const QDateTime probe = start.toLocalTime();
    QVERIFY(probe.toMSecsSinceEpoch() == start.toMSecsSinceEpoch());
    QVERIFY(conversions.load() >= before + 2);

    const int counted = conversions.load();
    QDate newest;
    for (int round = 0; round < 3; ++round)
        for (KLFastSession *s : sessions) {
            const QDate day = s->startedAt()->date();
            if (!newest.isValid() || day > newest)
                newest = day;
            QVERIFY(s->endedAt()->time().isValid());
        }
    QCOMPARE(conversions.load(), counted);
    QCOMPARE(newest, start.addDays(49 * 7).toLocalTime().date());
}

void TestRecordDates::followsChangesOfValueAndZone() {
    ManagedObjectContext context(nullptr);
    auto *w = context.insert<KLWeight>();
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(1772953200000, Qt::UTC);
    w->setCreatedAt(first);
    QCOMPARE(w->createdAt()->toMSecsSinceEpoch(), first.toMSecsSinceEpoch());
    const QDateTime second = first.addSecs(3600 * 30);
    w->setCreatedAt(second);
    QCOMPARE(w->createdAt()->toMSecsSinceEpoch(), second.toMSecsSinceEpoch());
    QCOMPARE(w->createdAt()->time(), second.toLocalTime().time());

    // Another zone for the process: the next read is in that zone's time.
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray other = zone == "Asia/Kolkata" ? "Pacific/Auckland" : "Asia/Kolkata";
    qputenv("TZ", other);
    tzset();
    const QDateTime there = second.toLocalTime();
    const QTime seen = w->createdAt()->time();
    const qint64 instant = w->createdAt()->toMSecsSinceEpoch();
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    tzset();
    QCOMPARE(seen, there.time());
    QCOMPARE(instant, second.toMSecsSinceEpoch());
    QCOMPARE(w->createdAt()->time(), second.toLocalTime().time());
}

void TestRecordDates::emptyStaysEmpty() {
    ManagedObjectContext context(nullptr);
    auto *s = context.insert<KLFastSession>();
    QVERIFY(!s->endedAt().has_value());
    s->setEndedAt(QDateTime::fromMSecsSinceEpoch(1767268800000, Qt::UTC));
    QVERIFY(s->endedAt().has_value());
    s->setEndedAt(std::nullopt);
    QVERIFY(!s->endedAt().has_value());
}

QTEST_GUILESS_MAIN(TestRecordDates)
#include "tst_record_dates.moc"
