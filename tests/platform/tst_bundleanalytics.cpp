/*
 * Tests the build settings exposed by Bundle, the analytics log that each sent signal appends one
 * line to, and the widget reload counter. init gives every test a fresh home folder, a clock fixed
 * at a known instant and an empty in-memory record of sent signals, so log timestamps and contents
 * can be compared exactly. cleanup puts the system clock back. logLines reads the log back as
 * lines for those comparisons.
 */
#include "Analytics.h"
#include "BuildConfig.h"
#include "Bundle.h"
#include "Clock.h"
#include "TestSupport.h"
#include "WidgetCenter.h"

#include <QRegularExpression>
#include <QtTest>
#include <sys/stat.h>

// Returns the log as lines, or an empty list when the file cannot be opened. Without the trailing
// check, the newline that ends the last line would leave an empty final element.
static QStringList logLines() {
    QFile f(Analytics::logPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

class TestBundleAnalytics : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_home;

private slots:
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        TestSupport::useFreshHome(*m_home);
        // The offset is five hours behind UTC, so this local 01:59:59.250 is logged as
        // 06:59:59.250Z, which shows that timestamps are converted to UTC and keep milliseconds.
        Clock::setFixed(QDateTime(QDate(2024, 3, 10), QTime(1, 59, 59, 250), Qt::OffsetFromUTC, -5 * 3600));
        Analytics::resetSentSignals();
    }
    void cleanup() { Clock::useSystem(); }

    void bundleCarriesTheBuildSettings() {
        // The version must be three dot-separated numbers equal to the build macro. Every link
        // must parse in strict mode as https with a host. The app ID must equal its build macro
        // with surrounding whitespace removed.
        QVERIFY(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(Bundle::shortVersion()).hasMatch());
        QCOMPARE(Bundle::shortVersion(), QStringLiteral(KELVANDOR_VERSION));
        for (const QString &link : {Bundle::reviewURL(), Bundle::appStoreURL(), Bundle::termsOfUseURL(),
                                    Bundle::privacyPolicyURL()}) {
            const QUrl url(link, QUrl::StrictMode);
            QVERIFY2(url.isValid() && url.scheme() == "https" && !url.host().isEmpty(), qPrintable(link));
        }
        QVERIFY(QRegularExpression("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$")
                    .match(Bundle::supportEmailAddress())
                    .hasMatch());
        QCOMPARE(Bundle::analyticsAppID(), QStringLiteral(KELVANDOR_ANALYTICS_APP_ID).trimmed());
    }

    void signalsAreAppendedToTheLocalLog() {
        // The log lives under the fresh home's data folder, so init's fresh home also gives each
        // test an empty log.
        QCOMPARE(Analytics::logPath(), m_home->path() + "/data/Kelvandor/analytics.log");
        Analytics::configure("app-id-1");
        QCOMPARE(Analytics::appID(), QStringLiteral("app-id-1"));
        Analytics::send("appLaunched");
        // One second on the fixed clock moves the second line's stamp to 07:00:00.250Z.
        Clock::advance(1000);
        Analytics::send("completedFastGoal");
        // Each line is UTC time, app ID and signal name, separated by tabs.
        QCOMPARE(logLines(), (QStringList{"2024-03-10T06:59:59.250Z\tapp-id-1\tappLaunched",
                                          "2024-03-10T07:00:00.250Z\tapp-id-1\tcompletedFastGoal"}));
        QCOMPARE(Analytics::sentSignals(), (QStringList{"appLaunched", "completedFastGoal"}));
    }

    void emptyAppIDStillLogs() {
        // A null ID still counts as configured and still logs, leaving the ID field empty between
        // two tabs.
        Analytics::configure(QString());
        QVERIFY(Analytics::isConfigured());
        Analytics::send("appLaunched");
        QCOMPARE(logLines(), QStringList{"2024-03-10T06:59:59.250Z\t\tappLaunched"});
    }

    void logIsAppendedNotReplaced() {
        // Writing a line before configure proves that send opens the log for appending rather than
        // truncating it.
        QDir().mkpath(QFileInfo(Analytics::logPath()).absolutePath());
        {
            QFile f(Analytics::logPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier line\n");
        }
        Analytics::configure("id");
        Analytics::send("onboardingFinished");
        // A newline or tab inside the name each becomes a space, so every signal stays on one line
        // of exactly three fields.
        Analytics::send("odd\nname\twith breaks");
        QCOMPARE(logLines(), (QStringList{"earlier line", "2024-03-10T06:59:59.250Z\tid\tonboardingFinished",
                                          "2024-03-10T06:59:59.250Z\tid\todd name with breaks"}));
    }

    // Something other than a plain file at the log's path is set aside, never written through; the
    // new log is private.
    void logIsNeverAppendedThroughALink_data() {
        // Rows plant a symlink to an existing file, a symlink to nothing, a folder or a named pipe
        // at the log's path.
        QTest::addColumn<QString>("planted");
        QTest::newRow("link to a file") << "link";
        QTest::newRow("dangling link") << "dangling";
        QTest::newRow("folder") << "folder";
        QTest::newRow("fifo") << "fifo";
    }
    void logIsNeverAppendedThroughALink() {
        QFETCH(QString, planted);
        const QString path = Analytics::logPath();
        const QString target = m_home->path() + "/target.txt";
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (planted == "link" || planted == "dangling") {
            if (planted == "link") {
                QFile f(target);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("someone else's file\n");
            }
            QVERIFY(QFile::link(target, path));
        } else if (planted == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        // With the umask cleared, the 0600 checked below can only come from the code setting the
        // mode itself. The old mask is restored right after the send.
        const mode_t mask = ::umask(0);
        Analytics::configure("id");
        Analytics::send("appLaunched");
        ::umask(mask);
        // A link's target must keep its content, and the dangling link must not have created its
        // target.
        if (planted == "link") {
            QFile f(target);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("someone else's file\n"));
        } else {
            QVERIFY(!QFileInfo::exists(target));
        }
        const QFileInfo log(path);
        QVERIFY(!log.isSymLink() && log.isFile());
        QCOMPARE(logLines(), QStringList{"2024-03-10T06:59:59.250Z\tid\tappLaunched"});
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        // What was there is kept beside it for a person to look at.
        const QStringList aside =
            QDir(log.absolutePath()).entryList({"analytics.log.corrupt-*"}, QDir::AllEntries | QDir::System);
        // QDir::System is needed so that a dangling link or fifo that was moved aside still gets
        // listed. Exactly one entry means the planted item was kept beside the new log.
        QCOMPARE(aside.size(), 1);
    }

    void widgetReloadsAreCounted() {
        // The count lives on the shared instance, so it is reset first to keep this test
        // independent of the others.
        WidgetCenter &center = WidgetCenter::shared();
        center.resetCount();
        center.reloadAllTimelines();
        center.reloadAllTimelines();
        QCOMPARE(center.reloadCount(), 2);
        center.resetCount();
        QCOMPARE(center.reloadCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestBundleAnalytics)
#include "tst_bundleanalytics.moc"
