/*
 * Tests how CloudAccount decides from a folder on disk and an enabled switch whether a cloud
 * account is available, how its asynchronous status query answers, and when it emits
 * accountChanged. Status is Available only when the folder exists as a directory and the account
 * is enabled. Each test starts with the Cloud folder under the shared temporary directory removed.
 */
#include "CloudAccount.h"
#include "MainQueue.h"
#include "TestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

class TestCloudAccount : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString folder() const { return m_dir.path() + "/Cloud/container"; }

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        // Both removals run because an earlier test may have left Cloud behind as a folder or as a
        // plain file; either call may find nothing.
        QDir(m_dir.path() + "/Cloud").removeRecursively();
        QFile::remove(m_dir.path() + "/Cloud");
    }

    void status_data() {
        QTest::addColumn<QString>("layout"); // what is at the folder's place
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("status");
        QTest::newRow("folder present") << "dir" << true << int(CloudAccount::Available);
        QTest::newRow("folder missing") << "none" << true << int(CloudAccount::NoAccount);
        QTest::newRow("parent missing too") << "nothing" << true << int(CloudAccount::NoAccount);
        QTest::newRow("a file in its place") << "file" << true << int(CloudAccount::NoAccount);
        QTest::newRow("switched off") << "dir" << false << int(CloudAccount::NoAccount);
    }
    void status() {
        QFETCH(QString, layout);
        QFETCH(bool, enabled);
        QFETCH(int, status);
        // "dir" makes the folder. "none" and "file" make only its parent, and "file" then puts a
        // plain file at the folder's path. "nothing" leaves even the parent absent.
        if (layout == "dir")
            QVERIFY(QDir().mkpath(folder()));
        if (layout == "none" || layout == "file")
            QVERIFY(QDir().mkpath(m_dir.path() + "/Cloud"));
        if (layout == "file") {
            QFile f(folder());
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        CloudAccount account;
        account.setFolder(folder());
        account.setEnabled(enabled);
        QCOMPARE(int(account.status()), status);

        // The query answers the same on the next turn of the main queue, without an error.
        MainQueue::setManual(true);
        std::optional<int> answer;
        // Starts non-empty so that the later comparison proves the callback passed an empty error.
        QString error = "unset";
        account.accountStatus([&](CloudAccount::Status s, const QString &e) {
            answer = int(s);
            error = e;
        });
        QVERIFY(!answer);
        MainQueue::drain();
        MainQueue::setManual(false);
        QCOMPARE(answer, std::optional<int>(status));
        QCOMPARE(error, QString());
    }

    void defaultFolderIsInsideTheDataHome() {
        QVERIFY(CloudAccount::defaultFolder().endsWith("/Kelvandor/Cloud/iCloud.com.Brannotick.Kelvandor"));
        CloudAccount account;
        QCOMPARE(account.folder(), CloudAccount::defaultFolder());
        account.setFolder(folder());
        account.setFolder(QString());
        QCOMPARE(account.folder(), CloudAccount::defaultFolder());
    }

    void changeNotices() {
        // The parent exists from the start, so the account can notice the folder appearing inside
        // it.
        QVERIFY(QDir().mkpath(m_dir.path() + "/Cloud"));
        CloudAccount account;
        account.setFolder(folder());
        QSignalSpy spy(&account, &CloudAccount::accountChanged);

        QVERIFY(QDir().mkpath(folder())); // the folder appears
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(account.status(), CloudAccount::Available);

        QFile f(folder() + "/kvstore.json"); // work inside it is no account change
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Gives a file-system notice time to arrive before confirming that none was sent.
        QTest::qWait(200);
        QCOMPARE(spy.count(), 1);

        QVERIFY(QDir(folder()).removeRecursively()); // and goes away
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(account.status(), CloudAccount::NoAccount);

        // The status is already NoAccount, yet turning the switch off still notifies. The count is
        // checked without waiting, so this notice is sent at once.
        account.setEnabled(false);
        QCOMPARE(spy.count(), 3);
        account.setEnabled(false); // no change, no notice
        QCOMPARE(spy.count(), 3);
        // Pointing at a different folder notifies even while the account is disabled.
        account.setFolder(m_dir.path());
        QCOMPARE(spy.count(), 4);
    }
};

QTEST_MAIN(TestCloudAccount)
#include "tst_cloudaccount.moc"
