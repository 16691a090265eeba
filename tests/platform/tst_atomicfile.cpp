/*
 * Tests AtomicFile under a umask of 0: single writes, tighten, and FolderBatch. Written files must
 * end up whole with mode 0600 and created folders with 0700. A failed write must leave the old
 * content and no temporary file. A symlink at the target is replaced, not written through.
 * FolderBatch writes temporaries first, puts them in place only on commit, and is checked against
 * AtomicFile::syncCount.
 */
#include "AtomicFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>
#include <sys/stat.h>

// A marker is returned instead of empty data, so a missing file cannot match an expected empty
// content.
static QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

static mode_t modeOf(const QString &path) {
    struct stat st;
    // lstat reports a symlink itself rather than its target, and only the permission bits are
    // kept; -1 means the stat failed.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

static QStringList entries(const QString &folder) {
    // Hidden entries are included so that leftover dot-prefixed temporaries are counted.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class TestAtomicFile : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    mode_t m_umask = 0;

private slots:
    // Under umask 0, default creation modes come out as 0666 or 0777, so a 0600 or 0700 result
    // shows the mode was set explicitly.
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
        // A second write over the file must not leave its temporary beside it.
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
        // The test is skipped where the small filesystem cannot be set up.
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
        // Only the filler and the untouched original remain, so the failed temporary was removed.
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

    // A symlink in the folder part of the path is followed; only a link at the file name itself is
    // replaced.
    void folderMayBeALink() {
        const QString real = m_dir.path() + "/real";
        QVERIFY(QDir().mkpath(real));
        const QString linked = m_dir.path() + "/linked";
        QVERIFY(QFile::link(real, linked));
        QVERIFY(AtomicFile::write(linked + "/kvstore.json", "{}"));
        QCOMPARE(readFile(real + "/kvstore.json"), QByteArray("{}"));
    }

    // A folder at the target path makes the write fail without touching the folder or leaving a
    // temporary whose name contains ".taken".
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
        // Tightening a path that does not exist counts as success.
        QVERIFY(AtomicFile::tighten(m_dir.path() + "/missing"));
    }

    // A batch puts every file in place whole, private, replacing a link rather than following it,
    // with a sync per file for a few files and one for the whole batch of many, plus one of the
    // folder; nothing is in place before the commit, and nothing is left of a batch never committed.
    void folderBatchWritesEveryFileWithFewSyncs_data() {
        // Expected syncs: 1 file gives 1 + 1 for the folder = 2; 7 files give 7 + 1 = 8; 300 files
        // give one batch sync + 1 = 2.
        QTest::addColumn<int>("files");
        QTest::addColumn<quint64>("syncs");
        QTest::newRow("one") << 1 << quint64(2);
        QTest::newRow("a few, each synced") << 7 << quint64(8);
        QTest::newRow("many, synced at once") << 300 << quint64(2);
    }
    void folderBatchWritesEveryFileWithFewSyncs() {
        QFETCH(int, files);
        QFETCH(quint64, syncs);
        const QString folder = m_dir.path() + "/batch-" + QString::number(files);
        QVERIFY(QDir().mkpath(folder));
        const QString outside = folder + "-outside.txt";
        QVERIFY(AtomicFile::write(outside, "not yours"));
        // f0 starts as a link to a file outside the folder and f1 holds "old", so commit must
        // replace both.
        QVERIFY(QFile::link(outside, folder + "/f0.json"));
        QVERIFY(AtomicFile::write(folder + "/f1.json", "old"));
        // Syncs are counted from here, so the setup writes above are not included.
        const quint64 before = AtomicFile::syncCount();
        {
            AtomicFile::FolderBatch batch(folder, QStringLiteral("mark"));
            QCOMPARE(batch.error(), QString());
            for (int i = 0; i < files; ++i) {
                QString error;
                struct stat st;
                // add reports the stat of the written temporary, whose size must equal the bytes
                // given.
                QVERIFY2(batch.add(QStringLiteral("f%1.json").arg(i), QByteArray::number(i), &error, &st),
                         qPrintable(error));
                QCOMPARE(qint64(st.st_size), qint64(QByteArray::number(i).size()));
            }
            // Written, not yet in place: only temporary files with the writer's mark.
            QCOMPARE(readFile(folder + "/f1.json"), QByteArray("old"));
            QCOMPARE(entries(folder).filter(QRegularExpression("^\\.f\\d+\\.json\\.tmp-mark-")).size(),
                     files);
            // The test expects one empty string per added file.
            QCOMPARE(batch.commit(), QStringList(files));
        }
        // The batch was destroyed at the closing brace, so any syncs done on destruction are
        // counted too.
        QCOMPARE(AtomicFile::syncCount() - before, syncs);
        QCOMPARE(readFile(outside), QByteArray("not yours"));
        QVERIFY(!QFileInfo(folder + "/f0.json").isSymLink());
        for (int i = 0; i < files; ++i) {
            QCOMPARE(readFile(folder + QStringLiteral("/f%1.json").arg(i)), QByteArray::number(i));
            QCOMPARE(modeOf(folder + QStringLiteral("/f%1.json").arg(i)), mode_t(0600));
        }
        // With one file the folder holds f0 plus the earlier f1, which makes 2; otherwise f0 to
        // f(n-1) already include f1.
        QCOMPARE(entries(folder).size(), std::max(files, 2)); // no temporary file left

        {
            // A batch destroyed without commit must leave existing files unchanged, create no new
            // ones and leave no temporaries; the entry count stays the same.
            AtomicFile::FolderBatch abandoned(folder, QStringLiteral("mark"));
            struct stat st;
            QVERIFY(abandoned.add(QStringLiteral("f1.json"), "never", nullptr, &st));
            QVERIFY(abandoned.add(QStringLiteral("new.json"), "never", nullptr, &st));
        }
        QCOMPARE(readFile(folder + "/f1.json"), files > 1 ? QByteArray("1") : QByteArray("old"));
        QVERIFY(!QFileInfo::exists(folder + "/new.json"));
        QCOMPARE(entries(folder).size(), std::max(files, 2));
    }

    void folderBatchOnAFullDiskLeavesTheOldFiles() {
        TestSupport::SmallDisk disk(256);
        if (!disk.isValid())
            QSKIP(qPrintable(disk.problem()));
        QVERIFY(AtomicFile::write(disk.path() + "/a.json", "old a"));
        QVERIFY(disk.fill());
        AtomicFile::FolderBatch batch(disk.path(), QString());
        QString error;
        struct stat st;
        // The 64 KiB write cannot fit on the filled disk.
        QVERIFY(!batch.add(QStringLiteral("a.json"), QByteArray(64 * 1024, 'n'), &error, &st));
        QVERIFY(!error.isEmpty());
        // Nothing was added successfully, so commit returns an empty list.
        QCOMPARE(batch.commit(), QStringList());
        QCOMPARE(readFile(disk.path() + "/a.json"), QByteArray("old a"));
        QCOMPARE(entries(disk.path()), (QStringList{"a.json", "filler"}));
    }

    // A linked folder and a missing folder both set an error in the constructor and make every add
    // fail, so nothing is written through the link into the real folder.
    void folderBatchNeedsAFolderNotALink() {
        const QString real = m_dir.path() + "/batch-real";
        QVERIFY(QDir().mkpath(real));
        QVERIFY(QFile::link(real, m_dir.path() + "/batch-linked"));
        for (const QString &folder : {m_dir.path() + "/batch-linked", m_dir.path() + "/batch-missing"}) {
            AtomicFile::FolderBatch batch(folder, QString());
            QVERIFY(!batch.error().isEmpty());
            QString error;
            struct stat st;
            QVERIFY(!batch.add(QStringLiteral("a.json"), "x", &error, &st));
            QVERIFY(!error.isEmpty());
        }
        QCOMPARE(entries(real), QStringList());
    }
};

// No GUI application object is needed for file tests.
QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
