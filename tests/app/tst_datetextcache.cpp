#include "DateTextCache.h"
#include "Formatters.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// What ICU writes for the local date of an instant, read straight from the formatters.
QStringList icuTexts(const QDateTime &instant) {
    return {Formatters::pattern(instant, QStringLiteral("EEEE")), Formatters::longDate(instant)};
}

QStringList texts(const DateTextCache::Texts &t) {
    return {t.weekday, t.longDate};
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
} // namespace

class TestDateTextCache : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString path() const { return m_dir.filePath(QStringLiteral("date-texts")); }

private slots:
    void cleanup() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QFile::remove(path());
    }

    // The kept description writes every day of three years as ICU does, in locales with other
    // patterns, names, digits and scripts; locales whose calendar is not Gregorian are never kept.
    void writesWhatIcuWrites_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("sample"); // the long date of 2026-12-16
        QTest::newRow("en_US") << "en_US" << true << "December 16, 2026";
        QTest::newRow("de_DE") << "de_DE" << true << "16. Dezember 2026";
        QTest::newRow("fr_FR") << "fr_FR" << true << "16 décembre 2026";
        QTest::newRow("ru_RU (genitive month)") << "ru_RU" << true << "16 декабря 2026\u202fг.";
        QTest::newRow("pl_PL") << "pl_PL" << true << "16 grudnia 2026";
        QTest::newRow("ja_JP") << "ja_JP" << true << "2026年12月16日";
        QTest::newRow("zh_CN") << "zh_CN" << true << "2026年12月16日";
        QTest::newRow("ko_KR") << "ko_KR" << true << "2026년 12월 16일";
        QTest::newRow("ar_EG (Arabic digits)") << "ar_EG" << true << "١٦ ديسمبر ٢٠٢٦";
        QTest::newRow("bn_BD (Bengali digits)") << "bn_BD" << true << "১৬ ডিসেম্বর, ২০২৬";
        QTest::newRow("es_ES (quoted words)") << "es_ES" << true << "16 de diciembre de 2026";
        QTest::newRow("pt_BR") << "pt_BR" << true << "16 de dezembro de 2026";
        QTest::newRow("hu_HU") << "hu_HU" << true << "2026. december 16.";
        QTest::newRow("fa_IR (Persian calendar)") << "fa_IR" << false << QString();
        QTest::newRow("th_TH (Buddhist calendar)") << "th_TH" << false << QString();
        QTest::newRow("C") << "C" << true << "December 16, 2026";
    }
    void writesWhatIcuWrites() {
        QFETCH(QString, locale);
        QFETCH(bool, kept);
        QFETCH(QString, sample);
        QLocale::setDefault(QLocale(locale));
        const std::optional<DateTextCache::Description> description = DateTextCache::fromIcu();
        QCOMPARE(description.has_value(), kept);
        if (!description)
            return;
        const QString &pattern = description->symbols.longDatePattern;
        QVERIFY2(description->format(pattern, QDate(2026, 12, 16)), qPrintable(pattern));
        QCOMPARE(description->format(pattern, QDate(2026, 12, 16)).value_or(QString()), sample);
        QCOMPARE(Formatters::longDate(QDateTime(QDate(2026, 12, 16), QTime(12, 0))), sample);
        for (int year : {2025, 2026, 2030}) {
            for (QDate date(year, 1, 1); date.year() == year; date = date.addDays(1)) {
                const QDateTime noon(date, QTime(12, 0));
                const QString weekday = Formatters::pattern(noon, QStringLiteral("EEEE"));
                const QString longDate = Formatters::longDate(noon);
                if (description->format(QStringLiteral("EEEE"), date) != weekday ||
                    description->format(pattern, date) != longDate)
                    QFAIL(qPrintable(QStringLiteral("%1: %2 / %3 against ICU's %4 / %5")
                                         .arg(date.toString(Qt::ISODate),
                                              description->format(QStringLiteral("EEEE"), date).value_or("-"),
                                              description->format(pattern, date).value_or("-"), weekday,
                                              longDate)));
            }
        }
    }

    // The pattern letters it writes itself, and what it leaves to ICU.
    void patternFields_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected"); // "-" for no text
        QTest::newRow("numbers") << "d.M.yy / dd.MM.yyyy / y" << "5.3.09 / 05.03.2009 / 2009";
        QTest::newRow("names") << "EEE EEEE MMM MMMM" << "Thu Thursday Mar March";
        QTest::newRow("stand-alone names") << "ccc cccc LLL LLLL" << "Thu Thursday Mar March";
        QTest::newRow("quotes") << "'on' d 'o''clock' ''" << "on 5 o'clock '";
        QTest::newRow("unclosed quote") << "d 'of" << "5 of";
        QTest::newRow("era: ICU's") << "d MMM y G" << "-";
        QTest::newRow("narrow month: ICU's") << "MMMMM" << "-";
        QTest::newRow("day of year: ICU's") << "D" << "-";
    }
    void patternFields() {
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        const std::optional<DateTextCache::Description> description = DateTextCache::fromIcu();
        QVERIFY(description);
        QCOMPARE(description->format(pattern, QDate(2009, 3, 5)).value_or(QStringLiteral("-")), expected);
    }

    // The first launch takes the texts from ICU and keeps the description; the next one writes them
    // from the file.
    void keptForTheNextLaunch() {
        const QDateTime instant(QDate(2026, 12, 16), QTime(9, 30));
        {
            DateTextCache first(path());
            const DateTextCache::Texts t = first.texts(instant);
            QVERIFY(!t.fromKept);
            QCOMPARE(texts(t), icuTexts(instant));
            QVERIFY(QFile::exists(path()));
            // The same run writes later days from what it now holds.
            const DateTextCache::Texts later = first.texts(instant.addDays(1));
            QVERIFY(later.fromKept);
            QCOMPARE(texts(later), icuTexts(instant.addDays(1)));
        }
        const QByteArray kept = readAll(path());
        DateTextCache next(path());
        const DateTextCache::Texts t = next.texts(instant);
        QVERIFY(t.fromKept);
        QCOMPARE(texts(t), (QStringList{"Wednesday", "December 16, 2026"}));
        QCOMPARE(readAll(path()), kept); // read, not written again
    }

    // A file from another locale, a damaged or cut one: the texts come from ICU and the file is
    // written afresh, usable by the next launch.
    void damagedOrForeignFileIsReplaced_data() {
        QTest::addColumn<QByteArray>("bytes");
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        const QByteArray german = DateTextCache::serialize(DateTextCache::currentKey(), DateTextCache::fromIcu());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QByteArray english = DateTextCache::serialize(DateTextCache::currentKey(), DateTextCache::fromIcu());
        QTest::newRow("another locale's") << german;
        QTest::newRow("cut short") << english.left(english.size() / 2);
        QTest::newRow("a list one name short") << QByteArray(english).replace("\tDecember", "");
        QTest::newRow("not ours") << QByteArray("\x89PNG\r\n\x1a\n garbage");
        QTest::newRow("empty") << QByteArray();
    }
    void damagedOrForeignFileIsReplaced() {
        QFETCH(QByteArray, bytes);
        QVERIFY(writeAll(path(), bytes));
        const QDateTime instant(QDate(2026, 12, 16), QTime(9, 30));
        DateTextCache cache(path());
        const DateTextCache::Texts t = cache.texts(instant);
        QVERIFY(!t.fromKept);
        QCOMPARE(texts(t), (QStringList{"Wednesday", "December 16, 2026"}));
        DateTextCache next(path());
        QVERIFY(next.texts(instant).fromKept);
    }

    // A locale whose calendar is not Gregorian is kept as "ICU only": later launches do not check
    // it again and still show ICU's texts.
    void otherCalendarsStayWithIcu() {
        QLocale::setDefault(QLocale(QStringLiteral("th_TH")));
        const QDateTime instant(QDate(2026, 12, 16), QTime(9, 30));
        DateTextCache first(path());
        QCOMPARE(texts(first.texts(instant)), icuTexts(instant));
        QVERIFY(readAll(path()).contains("\nicu\n"));
        DateTextCache next(path());
        const DateTextCache::Texts t = next.texts(instant);
        QVERIFY(!t.fromKept);
        QCOMPARE(texts(t), icuTexts(instant));
        QVERIFY(t.longDate.contains(QStringLiteral("2569"))); // the Buddhist year
    }

    // The locale changing while the app runs: the texts follow it.
    void followsTheLocale() {
        const QDateTime instant(QDate(2026, 12, 16), QTime(9, 30));
        DateTextCache cache(path());
        QCOMPARE(cache.texts(instant).longDate, QStringLiteral("December 16, 2026"));
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        QCOMPARE(texts(cache.texts(instant)), (QStringList{"Mittwoch", "16. Dezember 2026"}));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(texts(cache.texts(instant)), (QStringList{"Wednesday", "December 16, 2026"}));
    }

    // A file that cannot be written (a full disk, a read-only folder) changes nothing but the next
    // launch's speed.
    void unwritableFolder() {
        TestSupport::SmallDisk disk(16);
        if (!disk.isValid())
            QSKIP(qPrintable(disk.problem()));
        QVERIFY(disk.fill());
        DateTextCache cache(disk.path() + QStringLiteral("/date-texts"));
        const QDateTime instant(QDate(2026, 12, 16), QTime(9, 30));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the date texts could not be kept"));
        QCOMPARE(texts(cache.texts(instant)), (QStringList{"Wednesday", "December 16, 2026"}));
        QVERIFY(cache.texts(instant.addDays(1)).fromKept);
    }
};

QTEST_GUILESS_MAIN(TestDateTextCache)
#include "tst_datetextcache.moc"
