/*
 * Tests where CloudFolder puts the cloud folder. The environment variable wins over the saved
 * setting, which wins over the default inside the data home, and the chosen path is tidied. The
 * key-value store's default file and a new CloudAccount both follow the chosen folder. init clears
 * both sources so each row sees only its own.
 */
#include "CloudAccount.h"
#include "CloudFolder.h"
#include "CloudKeyValueStore.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QtTest>

class TestCloudFolder : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void init() {
        TestSupport::useFreshHome(m_dir);
        qunsetenv(CloudFolder::environmentVariable);
        UserDefaults::standard()->removeObject(QString::fromLatin1(CloudFolder::settingsKey));
    }

    void chosenFolder_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("expected"); // relative to the temporary folder; "default" for the default
        // In setting and environment, %T stands for the temporary home and is replaced before use.
        QTest::newRow("nothing chosen") << "" << "" << "default";
        QTest::newRow("setting") << "%T/sync/a" << "" << "/sync/a";
        QTest::newRow("environment") << "" << "%T/share" << "/share";
        QTest::newRow("environment wins") << "%T/sync/a" << "%T/share" << "/share";
        // Double slashes, "." and ".." are resolved, so sync//a/./b/.. becomes sync/a.
        QTest::newRow("tidied") << "%T/sync//a/./b/.." << "" << "/sync/a";
    }
    void chosenFolder() {
        QFETCH(QString, setting);
        QFETCH(QString, environment);
        QFETCH(QString, expected);
        const QString t = m_dir.path();
        if (!setting.isEmpty())
            UserDefaults::standard()->setValue(QString::fromLatin1(CloudFolder::settingsKey), setting.replace("%T", t));
        if (!environment.isEmpty())
            qputenv(CloudFolder::environmentVariable, environment.replace("%T", t).toUtf8());
        const QString want = expected == u"default" ? t + "/data/Kelvandor/Cloud/iCloud.com.Brannotick.Kelvandor"
                                                    : t + expected;
        QCOMPARE(CloudFolder::path(), want);
        QCOMPARE(CloudFolder::defaultPath(), t + "/data/Kelvandor/Cloud/iCloud.com.Brannotick.Kelvandor");
        // The key-value file and the account move with the folder.
        QCOMPARE(CloudKeyValueStore::defaultFilePath(), want + "/kvstore.json");
        QCOMPARE(CloudAccount().folder(), want);
    }
};

QTEST_GUILESS_MAIN(TestCloudFolder)
#include "tst_cloudfolder.moc"
