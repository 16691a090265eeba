#include "Analytics.h"
#include "BuildConfig.h"
#include "Bundle.h"
#include "Clock.h"
#include "TestSupport.h"
#include "WidgetCenter.h"

#include <QRegularExpression>
#include <QtTest>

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
        Clock::setFixed(QDateTime(QDate(2024, 3, 10), QTime(1, 59, 59, 250), Qt::OffsetFromUTC, -5 * 3600));
        Analytics::resetSentSignals();
    }
    void cleanup() { Clock::useSystem(); }

    void bundleCarriesTheBuildSettings() {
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
        QCOMPARE(Analytics::logPath(), m_home->path() + "/data/Kelvandor/analytics.log");
        Analytics::configure("app-id-1");
        QCOMPARE(Analytics::appID(), QStringLiteral("app-id-1"));
        Analytics::send("appLaunched");
        Clock::advance(1000);
        Analytics::send("completedFastGoal");
        QCOMPARE(logLines(), (QStringList{"2024-03-10T06:59:59.250Z\tapp-id-1\tappLaunched",
                                          "2024-03-10T07:00:00.250Z\tapp-id-1\tcompletedFastGoal"}));
        QCOMPARE(Analytics::sentSignals(), (QStringList{"appLaunched", "completedFastGoal"}));
    }

    void emptyAppIDStillLogs() {
        Analytics::configure(QString());
        QVERIFY(Analytics::isConfigured());
        Analytics::send("appLaunched");
        QCOMPARE(logLines(), QStringList{"2024-03-10T06:59:59.250Z\t\tappLaunched"});
    }

    void logIsAppendedNotReplaced() {
        QDir().mkpath(QFileInfo(Analytics::logPath()).absolutePath());
        {
            QFile f(Analytics::logPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier line\n");
        }
        Analytics::configure("id");
        Analytics::send("onboardingFinished");
        Analytics::send("odd\nname\twith breaks");
        QCOMPARE(logLines(), (QStringList{"earlier line", "2024-03-10T06:59:59.250Z\tid\tonboardingFinished",
                                          "2024-03-10T06:59:59.250Z\tid\todd name with breaks"}));
    }

    void widgetReloadsAreCounted() {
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
