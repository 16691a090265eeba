/*
 * Tests how the store opens. Each broken fixture built by makeFixture must fail with an exact
 * description and details, and must leave the folder listing, the file bytes and the modification
 * time as they were. An empty file, a rollback journal left by a kill, and repeated opens must all
 * load. init pins the clock and makes a fresh temporary folder and store path for every test
 * function, and cleanup gives the file back owner permissions so the folder can be removed. The
 * storeURL tests point XDG_DATA_HOME into that folder, and sharedEndsTheProgram reruns this same
 * binary with --open-shared so PersistenceController::shared() ends a child process instead of the
 * test run.
 */
#include "Clock.h"
#include "FetchRequest.h"
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "Records.h"
#include "StoreTestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using StoreTest::RawDb;

namespace {
// Fixed instant the clock is pinned to in init; writeStore stamps each row from it, so
// reopenKeepsRows can compare the last createdAt exactly.
const QDateTime kNow(QDate(2024, 3, 10), QTime(6, 30), Qt::UTC);

// A healthy store with enough rows to span many pages, closed cleanly.
void writeStore(const QString &path, int sessions) {
    auto c = StoreTest::open(path);
    // QVERIFY returns only from this void helper, so callers have to check
    // QTest::currentTestFailed themselves, as startupFailures does after makeFixture.
    QVERIFY(c);
    for (int i = 0; i < sessions; ++i) {
        auto *s = c->viewContext()->insert<KLFastSession>();
        s->setCreatedAt(kNow.addSecs(i));
        // Each note is 1000 copies of one letter, cycling a to z; 300 sessions give about 300 KB
        // of text, enough pages that halving the file cuts into table data.
        s->setNotes(QString(1000, QChar(u'a' + i % 26)));
    }
    // The save commits every inserted row; the container is released at the end of the function,
    // so the store is closed cleanly before the caller touches the file.
    QVERIFY(c->viewContext()->save());
}

// Cuts or extends the file in place to exactly size bytes, with no regard for the database format.
void truncateTo(const QString &path, qint64 size) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.resize(size));
}

// Builds the named broken store at path.
void makeFixture(const QString &name, const QString &path) {
    // Each branch builds exactly one fixture, named as in the rows of startupFailures_data or the
    // setups of sharedEndsTheProgram; an unknown name fails the current test.
    if (name == "garbage") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 8192 bytes filled from a fixed arithmetic pattern, so the fixture is the same on every
        // run.
        QByteArray bytes(8192, 0);
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919 + 13) % 251);
        f.write(bytes);
    } else if (name == "text file") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A short line of plain text, which must give the same not-a-database error as the garbage
        // fixture.
        f.write("These are not the rows you are looking for.\n");
    } else if (name == "truncated to half") {
        // Halving a 300-session store keeps a readable header but drops pages that the header
        // still counts, which the expected row reports as a malformed image and not as a
        // non-database.
        writeStore(path, 300);
        truncateTo(path, QFileInfo(path).size() / 2);
    } else if (name == "truncated header") {
        writeStore(path, 3);
        // 50 bytes is less than SQLite's 100-byte file header.
        truncateTo(path, 50);
    } else if (name == "table missing") {
        writeStore(path, 3);
        RawDb db(path);
        // Drops one model table so the schema check can name KLWeight as the missing table.
        QVERIFY(db.exec(QStringLiteral("DROP TABLE KLWeight")));
    } else if (name == "column missing") {
        // Builds the schema by hand at user_version 1, with every table present but KLWeight
        // lacking the unitTypeIndex column that the expected detail names.
        RawDb db(path);
        QVERIFY(db.exec(
            QStringLiteral("CREATE TABLE KLFastSession (rowKey INTEGER PRIMARY KEY, createdAt REAL, "
                           "endedAt REAL, hourGoal REAL, id TEXT, isActive INTEGER, mood TEXT, name TEXT, "
                           "notes TEXT, startedAt REAL)")));
        QVERIFY(
            db.exec(QStringLiteral("CREATE TABLE KLFastPreset (rowKey INTEGER PRIMARY KEY, createdAt REAL, "
                                   "hours REAL, id TEXT, name TEXT)")));
        QVERIFY(db.exec(
            QStringLiteral("CREATE TABLE KLWeight (rowKey INTEGER PRIMARY KEY, createdAt REAL, id TEXT, "
                           "weight REAL)")));
        QVERIFY(db.exec(QStringLiteral("PRAGMA user_version = 1")));
    } else if (name == "another program's file") {
        // A valid database that holds only an unrelated table and row; the load must refuse it and
        // leave those bytes untouched.
        RawDb db(path);
        QVERIFY(db.exec(QStringLiteral("CREATE TABLE notes (body TEXT)")));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO notes VALUES ('keep me')")));
    } else if (name == "newer schema version") {
        writeStore(path, 3);
        RawDb db(path);
        // Stamps a schema version above the version 1 that the app knows.
        QVERIFY(db.exec(QStringLiteral("PRAGMA user_version = 2")));
    } else if (name == "directory in place of the file") {
        // A directory at the store path; the expected detail adds "not a regular file" to SQLite's
        // cannot-open code.
        QVERIFY(QDir().mkpath(path));
    } else if (name == "unreadable file") {
        writeStore(path, 3);
        // Clears every permission bit; cleanup restores owner read and write so the temporary
        // folder can still be removed.
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    } else {
        QFAIL("unknown fixture");
    }
}
} // namespace

// m_dir and m_path are remade by init for every test function, so no fixture or store carries over
// into the next one.
class TestStoreStartup : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;

private slots:
    // Runs before each test function and before each data row.
    void init() {
        Clock::setFixed(kNow);
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath(QStringLiteral("Kelvandor.sqlite"));
    }
    void cleanup() {
        // Only a regular file gets its permissions back; the directory fixture is left for
        // QTemporaryDir to remove.
        if (QFileInfo(m_path).isFile())
            QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_dir.reset();
        Clock::useSystem();
    }

    // Every way the store can fail to load: the exact message, and the file exactly as it was.
    void startupFailures_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("detail"); // details after the path
        // Each detail is placed after the store path inside braces, as startupFailures builds the
        // expected details; the sqliteCode values are SQLite's result codes for the matching
        // descriptions.
        QTest::newRow("garbage") << "garbage"
                                 << "file is not a database"
                                 << "sqliteCode: 26";
        QTest::newRow("text file") << "text file"
                                   << "file is not a database"
                                   << "sqliteCode: 26";
        QTest::newRow("truncated to half") << "truncated to half"
                                           << "database disk image is malformed"
                                           << "sqliteCode: 11";
        QTest::newRow("truncated header") << "truncated header"
                                          << "database disk image is malformed"
                                          << "sqliteCode: 11";
        // These three rows open as SQLite files but fail the app's own comparison of the schema
        // against the model.
        QTest::newRow("table missing") << "table missing"
                                       << "The store's schema does not match the model."
                                       << "reason: the table KLWeight is missing";
        QTest::newRow("column missing") << "column missing"
                                        << "The store's schema does not match the model."
                                        << "reason: the table KLWeight has no column unitTypeIndex";
        QTest::newRow("another program's file") << "another program's file"
                                                << "The store's schema does not match the model."
                                                << "reason: the file holds tables of another program";
        QTest::newRow("newer schema version") << "newer schema version"
                                              << "The store was written by a newer version of the app."
                                              << "schemaVersion: 2, knownSchemaVersion: 1";
        // The directory and unreadable cases share SQLite's cannot-open code; only the directory
        // case adds a reason.
        QTest::newRow("directory in place of the file") << "directory in place of the file"
                                                        << "unable to open database file"
                                                        << "sqliteCode: 14, reason: not a regular file";
        QTest::newRow("unreadable file") << "unreadable file"
                                         << "unable to open database file"
                                         << "sqliteCode: 14";
    }
    void startupFailures() {
        QFETCH(QString, fixture);
        QFETCH(QString, description);
        QFETCH(QString, detail);
        // Root can read a file with no permission bits, so the open would not fail and the row
        // would fail for the wrong reason.
        if (fixture == "unreadable file" && geteuid() == 0)
            QSKIP("root reads any file; the directory case covers a file that cannot be opened");
        makeFixture(fixture, m_path);
        // A failed QVERIFY inside makeFixture returns only from the helper, so this stops the test
        // before it compares against a half-built fixture.
        if (QTest::currentTestFailed())
            return;
        // Snapshots the listing, the bytes and the modification time before the load; a failed
        // load must leave all three unchanged.
        const QStringList listingBefore = StoreTest::folderListing(m_dir->path());
        const QByteArray bytesBefore = StoreTest::fileBytes(m_path);
        const QDateTime modifiedBefore = QFileInfo(m_path).lastModified();
        // The fixture must not already have a -wal file, or the later listing check could not show
        // that the load made none.
        QVERIFY(!listingBefore.contains(QStringLiteral("Kelvandor.sqlite-wal")));

        PersistentContainer container(QStringLiteral("Kelvandor"));
        StoreError error;
        // The load must fail, give the exact message, and leave the container with no view
        // context.
        QVERIFY(!container.loadPersistentStore(m_path, &error));
        QCOMPARE(error.description, description);
        // Details read "{path: <store path>, <detail>}", using the detail column of the data row.
        QCOMPARE(error.details, QStringLiteral("{path: %1, %2}").arg(m_path, detail));
        QCOMPARE(container.viewContext(), nullptr);

        QCOMPARE(StoreTest::folderListing(m_dir->path()), listingBefore); // no -wal, -shm or journal
        QCOMPARE(StoreTest::fileBytes(m_path), bytesBefore);
        QCOMPARE(QFileInfo(m_path).lastModified(), modifiedBefore);
    }

    // A file that exists but holds no schema at all (a creation cut short, or an empty file) is set up.
    void emptyFileIsSetUp() {
        {
            // Opening for writing and closing at the end of the block leaves a zero-byte file.
            QFile f(m_path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        auto c = StoreTest::open(m_path);
        QVERIFY(c);
        c->viewContext()->insert<KLWeight>()->setWeight(81.5);
        QVERIFY(c->viewContext()->save());
        // Closes the store before the raw connection reads the file.
        c.reset();
        RawDb db(m_path, true);
        // Setting the store up stamped schema version 1, and the one saved weight is in the table.
        QCOMPARE(db.value(QStringLiteral("PRAGMA user_version")), QStringLiteral("1"));
        QCOMPARE(db.value(QStringLiteral("SELECT weight FROM KLWeight")), QStringLiteral("81.5"));
    }

    // Another tool switched the file to a rollback journal and was killed mid-transaction: the
    // copies taken while its transaction had spilled pages into the file are what the kill leaves.
    // SQLite's own recovery plays the journal back, and so must the app.
    void rollbackJournalLeftByAKillIsRecovered() {
        writeStore(m_path, 5);
        const QString crashed = m_dir->filePath(QStringLiteral("crashed/Kelvandor.sqlite"));
        const QString byTool = m_dir->filePath(QStringLiteral("tool/Kelvandor.sqlite"));
        QVERIFY(QDir().mkpath(QFileInfo(crashed).path()));
        QVERIFY(QDir().mkpath(QFileInfo(byTool).path()));
        {
            RawDb db(m_path);
            QCOMPARE(db.value(QStringLiteral("PRAGMA journal_mode=DELETE")), QStringLiteral("delete"));
            // A ten-page cache makes the large transaction spill changed pages into the database
            // file before commit, which is the state a kill in the middle of it leaves behind.
            QVERIFY(db.exec(QStringLiteral("PRAGMA cache_size=10")));
            QVERIFY(db.exec(QStringLiteral("BEGIN")));
            QVERIFY(db.exec(QStringLiteral("UPDATE KLFastSession SET notes = 'uncommitted'")));
            // 400 rows of 2000 "z" characters each, far more than ten pages, so pages are sure to
            // be spilled.
            QVERIFY(db.exec(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                "INSERT INTO KLFastSession (notes) SELECT printf('%.2000c', 'z') FROM n")));
            // Copies the file and its journal while the transaction is still open, once for the
            // app to open and once for SQLite's own recovery to be checked against.
            for (const QString &to : {crashed, byTool}) {
                QVERIFY(QFile::copy(m_path, to));
                QVERIFY(QFile::copy(m_path + "-journal", to + "-journal"));
            }
            // The rollback restores m_path; only the two copies keep the mid-transaction state.
            QVERIFY(db.exec(QStringLiteral("ROLLBACK")));
        }
        // A non-empty journal beside the copy is what makes SQLite treat it as a transaction to
        // roll back.
        QVERIFY(QFileInfo(crashed + "-journal").size() > 0);
        QVERIFY(StoreTest::fileBytes(crashed) != StoreTest::fileBytes(m_path)); // pages were spilled
        {
            RawDb tool(byTool); // what the sqlite3 tool does on opening it
            // SQLite's recovery on open gives back the five committed sessions and a sound file.
            QCOMPARE(tool.value(QStringLiteral("SELECT count(*) FROM KLFastSession")), QStringLiteral("5"));
            QCOMPARE(tool.value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        }
        StoreError error;
        // The app must open the crashed copy the same way, without reporting an error.
        auto c = StoreTest::open(crashed, &error);
        QVERIFY2(c, qPrintable(error.description + u' ' + error.details));
        FetchRequest f(c->viewContext(), QStringLiteral("KLFastSession"), true);
        QCOMPARE(f.count(), 5);
        for (KLFastSession *s : f.results<KLFastSession>())
            QCOMPARE(s->notes().value_or(QString()).size(), 1000); // the committed text, not the rolled-back one
        // A write after recovery and a close: the journal must be gone and the store back in WAL
        // mode.
        c->viewContext()->insert<KLWeight>()->setWeight(70);
        QVERIFY(c->viewContext()->save());
        c.reset();
        QVERIFY(!QFileInfo::exists(crashed + "-journal"));
        RawDb db(crashed, true);
        QCOMPARE(db.value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QCOMPARE(db.value(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    }

    // A new store and its folder are private whatever the umask; an older, looser one is tightened.
    void storeFilesArePrivate() {
        // Points the data home into the temporary folder, so storeURL creates its folders there.
        qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")).toUtf8());
        // A umask of 0 would leave new files and folders open to everyone, so the 0600 and 0700
        // checks prove the store sets its own modes; umask returns the old mask, which is restored
        // once the store is written.
        const mode_t old = ::umask(0);
        const QString url = PersistenceController::storeURL(QStringLiteral("group.com.Brannotick.Kelvandor"),
                                                            QStringLiteral("Kelvandor"));
        writeStore(url, 1);
        ::umask(old);
        // Returns the permission bits, including setuid, setgid and sticky, or all ones when stat
        // fails, so a missing path fails the comparison.
        const auto modeOf = [](const QString &path) {
            struct stat st;
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
        };
        QCOMPARE(modeOf(url), mode_t(0600));
        QCOMPARE(modeOf(QFileInfo(url).path()), mode_t(0700));
        // The folder one level above the group folder is private too.
        QCOMPARE(modeOf(m_dir->filePath(QStringLiteral("data/Kelvandor"))), mode_t(0700));
        // Loosens the file to 0644; opening it again must tighten it back to 0600 and create the
        // -wal file with the same mode.
        QVERIFY(::chmod(QFile::encodeName(url).constData(), 0644) == 0);
        auto c = StoreTest::open(url);
        QVERIFY(c);
        QCOMPARE(modeOf(url), mode_t(0600));
        QCOMPARE(modeOf(url + "-wal"), mode_t(0600));
    }

    // Reopening keeps every row; the version is not bumped and nothing is recreated.
    void reopenKeepsRows() {
        // Three opens in a row, each container released at the end of its round.
        writeStore(m_path, 50);
        for (int round = 0; round < 3; ++round) {
            auto c = StoreTest::open(m_path);
            QVERIFY(c);
            FetchRequest f(c->viewContext(), QStringLiteral("KLFastSession"), true);
            QCOMPARE(f.count(), 50);
            // The last fetched session carries the createdAt written for i = 49.
            QCOMPARE(f.results<KLFastSession>().last()->createdAt(), kNow.addSecs(49));
        }
        RawDb db(m_path, true);
        QCOMPARE(db.value(QStringLiteral("PRAGMA user_version")), QStringLiteral("1"));
        QCOMPARE(db.value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    }

    // The store file's place: made inside $XDG_DATA_HOME when missing.
    void storeURLMakesTheGroupFolder() {
        // storeURL returns data/Kelvandor/<group>/<name>.sqlite, creates the group folder and
        // leaves the file itself uncreated.
        qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")).toUtf8());
        const QString url = PersistenceController::storeURL(QStringLiteral("group.com.Brannotick.Kelvandor"),
                                                            QStringLiteral("Kelvandor"));
        QCOMPARE(url, m_dir->filePath(
                          QStringLiteral("data/Kelvandor/group.com.Brannotick.Kelvandor/Kelvandor.sqlite")));
        QVERIFY(QFileInfo(QFileInfo(url).path()).isDir());
        QVERIFY(!QFileInfo::exists(url));
    }

    // PersistenceController::shared() in a child process: the message on stderr and exit status 1.
    void sharedEndsTheProgram_data() {
        // setup is none, store, a makeFixture name, or "data under a file", which the test handles
        // itself.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expectedStderr"); // %1: the store's path
        QTest::addColumn<QString>("expectedStdout");
        // Stdout lists one registered-object count per entity; the 3 in the existing-store row
        // comes from the sessions written by writeStore.
        QTest::newRow("fresh profile") << "none" << 0 << ""
                                       << "opened 0 0 0\n";
        QTest::newRow("existing store") << "store" << 0 << ""
                                        << "opened 3 0 0\n";
        QTest::newRow("garbage store")
            << "garbage" << 1 << "Unresolved error file is not a database, {path: %1, sqliteCode: 26}\n"
            << "";
        QTest::newRow("newer store")
            << "newer schema version" << 1
            << "Unresolved error The store was written by a newer version of the app., "
               "{path: %1, schemaVersion: 2, knownSchemaVersion: 1}\n"
            << "";
        // XDG_DATA_HOME points under a plain file, so no folder can be made there and shared()
        // fails before any store is opened.
        QTest::newRow("group folder cannot be made")
            << "data under a file" << 1 << "Shared file container could not be created.\n"
            << "";
    }
    void sharedEndsTheProgram() {
        QFETCH(QString, setup);
        QFETCH(int, exitCode);
        QFETCH(QString, expectedStderr);
        QFETCH(QString, expectedStdout);
        // Not const: the blocker case replaces it with a path under a file.
        QString data = m_dir->filePath(QStringLiteral("data"));
        const QString folder = data + QStringLiteral("/Kelvandor/group.com.Brannotick.Kelvandor");
        const QString path = folder + QStringLiteral("/Kelvandor.sqlite");
        if (setup == "data under a file") {
            // plain-file exists as a regular file, so no folder can be made beneath it.
            QFile blocker(m_dir->filePath(QStringLiteral("plain-file")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            data = blocker.fileName() + QStringLiteral("/data");
        } else if (setup != "none") {
            QVERIFY(QDir().mkpath(folder));
            if (setup == "store")
                writeStore(path, 3);
            else
                makeFixture(setup, path);
        }
        // Taken before the child runs; the checks at the end are skipped when these bytes are
        // empty.
        const QByteArray before = StoreTest::fileBytes(path);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open-shared")});
        // The child gets 30 seconds to end on its own; NormalExit means it exited and did not
        // crash, and the exit code is compared after the output.
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // Any %1 in the expected text is replaced by the store path.
        QCOMPARE(QString::fromUtf8(child.readAllStandardError()),
                 expectedStderr.contains(QStringLiteral("%1")) ? expectedStderr.arg(path) : expectedStderr);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), expectedStdout);
        QCOMPARE(child.exitCode(), exitCode);
        // A failed start must leave the store's bytes alone and create no -wal or -shm file.
        if (exitCode != 0 && !before.isEmpty()) {
            QCOMPARE(StoreTest::fileBytes(path), before);
            QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")));
            QVERIFY(!QFileInfo::exists(path + QStringLiteral("-shm")));
        }
    }
};

// The child of sharedEndsTheProgram: opens the shared store and prints what it holds.
static int openShared(int argc, char **argv) {
    // Either shared() returns the controller, or the process ends with status 1 and the message
    // the parent checks on stderr.
    QCoreApplication app(argc, argv);
    PersistenceController &controller = PersistenceController::shared();
    // A second call must return the same object; 3 is an exit code that no data row expects.
    if (&controller != &PersistenceController::shared()) // one instance
        return 3;
    ManagedObjectContext *context = controller.viewContext();
    QStringList counts;
    // One count per entity, in the order of EntityDescription::all(), joined by spaces.
    for (const EntityDescription *entity : EntityDescription::all())
        counts << QString::number(context->registeredObjects(*entity).size());
    std::printf("opened %s\n", qPrintable(counts.join(u' ')));
    return 0;
}

// The same binary is the test runner and, with --open-shared as its first argument, the child
// process.
int main(int argc, char **argv) {
    if (argc > 1 && qstrcmp(argv[1], "--open-shared") == 0)
        return openShared(argc, argv);
    QCoreApplication app(argc, argv);
    TestStoreStartup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_store_startup.moc"
