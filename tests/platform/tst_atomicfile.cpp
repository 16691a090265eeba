#include "AtomicFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QtTest>
#include <sys/stat.h>

static QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

static mode_t modeOf(const QString &path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

static QStringList entries(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class TestAtomicFile : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    mode_t m_umask = 0;

private slots:
    void init() { m_umask = ::umask(0); } // the loosest umask: modes must not come from it
    void cleanup() { ::umask(m_umask); }

    void writesPrivateFileAndFolders() {
        const QString path = m_dir.path() + "/a/b/file.json";
        QString error;
        QVERIFY2(AtomicFile::write(path, "first", &error), qPrintable(error));
        QCOMPARE(readFile(path), QByteArray("first"));
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(modeOf(m_dir.path() + "/a"), mode_t(0700));
        QCOMPARE(modeOf(m_dir.path() + "/a/b"), mode_t(0700));
        QVERIFY(AtomicFile::write(path, "second"));
        QCOMPARE(readFile(path), QByteArray("second"));
        QCOMPARE(entries(m_dir.path() + "/a/b"), QStringList{"file.json"}); // no temporary left
    }

    void fullDiskLeavesOldFileAndReportsFailure_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("small") << 10;
        QTest::newRow("several pages") << 64 * 1024;
    }
    void fullDiskLeavesOldFileAndReportsFailure() {
        QFETCH(int, size);
        TestSupport::SmallDisk disk(256);
        if (!disk.isValid())
            QSKIP(qPrintable(disk.problem()));
        const QString path = disk.path() + "/kvstore.json";
        const QByteArray old = "{\"fastingGoal\": 16}\n";
        QVERIFY(AtomicFile::write(path, old));
        QVERIFY(disk.fill());
        QString error;
        QVERIFY(!AtomicFile::write(path, QByteArray(size, 'n'), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readFile(path), old);
        QCOMPARE(entries(disk.path()), (QStringList{"filler", "kvstore.json"}));
    }

    void linkAtThePathIsReplacedNotFollowed() {
        const QString outside = m_dir.path() + "/outside.txt";
        QVERIFY(AtomicFile::write(outside, "not yours"));
        const QString path = m_dir.path() + "/settings.conf";
        QVERIFY(QFile::link(outside, path));
        QVERIFY(AtomicFile::write(path, "mine"));
        QCOMPARE(readFile(outside), QByteArray("not yours"));
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(readFile(path), QByteArray("mine"));
        QCOMPARE(modeOf(path), mode_t(0600));
    }

    void folderMayBeALink() {
        const QString real = m_dir.path() + "/real";
        QVERIFY(QDir().mkpath(real));
        const QString linked = m_dir.path() + "/linked";
        QVERIFY(QFile::link(real, linked));
        QVERIFY(AtomicFile::write(linked + "/kvstore.json", "{}"));
        QCOMPARE(readFile(real + "/kvstore.json"), QByteArray("{}"));
    }

    void folderInTheWayFails() {
        const QString path = m_dir.path() + "/taken";
        QVERIFY(QDir().mkpath(path + "/inside"));
        QString error;
        QVERIFY(!AtomicFile::write(path, "x", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QFileInfo(path + "/inside").isDir());
        QCOMPARE(entries(m_dir.path()).filter(".taken"), QStringList());
    }

    void tightenTakesAwayGroupAndOthers() {
        const QString file = m_dir.path() + "/loose.db", folder = m_dir.path() + "/loose";
        QVERIFY(AtomicFile::write(file, "x"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0666) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        QVERIFY(AtomicFile::tighten(file));
        QVERIFY(AtomicFile::tighten(folder));
        QCOMPARE(modeOf(file), mode_t(0600));
        QCOMPARE(modeOf(folder), mode_t(0700));
        QVERIFY(AtomicFile::tighten(m_dir.path() + "/missing"));
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
