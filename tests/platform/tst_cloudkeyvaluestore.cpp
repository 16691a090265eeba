/*
 * Tests CloudKeyValueStore, an in-memory view of a JSON object file. Setter calls are buffered
 * until synchronize writes them by moving a new private file into place. Loading treats a missing
 * or blank file as empty and moves a damaged one aside under a timestamped name. Values of the
 * wrong type read as zero or empty but are kept on write. synchronize re-reads the file and merges
 * only pending keys, so two instances, or an outside writer, do not undo each other. A watch
 * reports outside changes with the list of keys that differ.
 */
#include "Clock.h"
#include "CloudKeyValueStore.h"
#include "TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QSaveFile>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

// The fallback bytes differ from any valid content, so an unreadable file fails a comparison
// instead of matching empty data.
static QByteArray readBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

static QJsonObject readObject(const QString &path) {
    // Anything that is not a JSON object, including unreadable bytes, becomes an empty object.
    return QJsonDocument::fromJson(readBytes(path)).object();
}

// Another process's write: a new file moved into place.
static void replaceFile(const QString &path, const QByteArray &bytes) {
    // The parent is made first because the cloud folder may not exist yet. QSaveFile renames its
    // temporary file over the path on commit, so the path gets a new inode.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    QVERIFY(f.commit());
}

// A tool that rewrites the file in place.
static void overwriteInPlace(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    // Truncating the same file keeps its inode, unlike replaceFile.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

static ino_t inodeOf(const QString &path) {
    struct stat st {};
    // Returns 0 when stat fails, so a missing file never matches a real inode.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

class TestCloudKeyValueStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    QString folder() const {
        return m_home->path() + "/data/Kelvandor/Cloud/iCloud.com.Brannotick.Kelvandor";
    }
    QString file() const { return folder() + "/kvstore.json"; }
    // Set-aside copies are named kvstore.json.corrupt- followed by a timestamp.
    QStringList setAside() const { return QDir(folder()).entryList({"kvstore.json.corrupt-*"}, QDir::Files); }

private slots:
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        TestSupport::useFreshHome(*m_home);
        // The fixed UTC time makes the aside suffix exact: 05:45 becomes T054500Z in the expected
        // name.
        Clock::setFixed(QDateTime(QDate(2024, 11, 3), QTime(5, 45), Qt::UTC));
    }
    void cleanup() { Clock::useSystem(); }

    void defaultFileIsInTheCloudFolder() {
        QCOMPARE(CloudKeyValueStore::defaultFilePath(), file());
        CloudKeyValueStore store;
        QCOMPARE(store.filePath(), file());
        // The override holds for instances made afterwards, and an empty path brings back the
        // folder-based default.
        CloudKeyValueStore::setDefaultFilePath(m_home->path() + "/elsewhere.json");
        QCOMPARE(CloudKeyValueStore().filePath(), m_home->path() + "/elsewhere.json");
        CloudKeyValueStore::setDefaultFilePath(QString());
        QCOMPARE(CloudKeyValueStore::defaultFilePath(), file());
    }

    void missingFileReadsZeroAndEmpty() {
        CloudKeyValueStore store;
        QCOMPARE(store.doubleForKey("fastingHours"), 0.0);
        QCOMPARE(store.doubleForKey("weightGoal"), 0.0);
        QCOMPARE(store.longLongForKey("fastingReminderHour"), 0);
        QCOMPARE(store.longLongForKey("fastingReminderMinute"), 0);
        QVERIFY(store.arrayForKey("fastingReminderDays").isEmpty());
        QVERIFY(store.integerArrayForKey("fastingReminderDays").isEmpty());
        QVERIFY(!store.contains("fastingHours"));
        // With nothing pending, synchronize succeeds without writing. The next check shows it does
        // not even make the folder.
        QVERIFY(store.synchronize());          // nothing to write
        QVERIFY(!QFileInfo::exists(folder())); // reading makes no folder
    }

    void damagedFileIsSetAsideAndReadsEmpty_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Non-JSON bytes, cut-off JSON, a top-level array or string, a number too large for a
        // double and a second value after the object each count as damage.
        QTest::newRow("garbage") << QByteArray("\x00\xff garbage", 10);
        QTest::newRow("truncated") << QByteArray("{\"fastingHours\": 16");
        QTest::newRow("array at top") << QByteArray("[{\"fastingHours\": 16}]");
        QTest::newRow("string at top") << QByteArray("\"fastingHours\"");
        QTest::newRow("number overflow") << QByteArray("{\"fastingHours\": 1e999}");
        QTest::newRow("trailing garbage") << QByteArray("{\"fastingHours\": 16} {}");
    }
    void damagedFileIsSetAsideAndReadsEmpty() {
        QFETCH(QByteArray, bytes);
        replaceFile(file(), bytes);
        CloudKeyValueStore store;
        QCOMPARE(store.doubleForKey("fastingHours"), 0.0);
        QVERIFY(!store.contains("fastingHours"));
        // The damaged file is moved, not copied: the original path is gone and the aside holds the
        // exact bytes.
        QVERIFY(!QFileInfo::exists(file()));
        const QStringList aside = setAside();
        QCOMPARE(aside, QStringList{"kvstore.json.corrupt-20241103T054500Z"});
        QCOMPARE(readBytes(folder() + '/' + aside.first()), bytes);

        store.setDouble("fastingHours", 18);
        QVERIFY(store.synchronize());
        QCOMPARE(readObject(file()).value("fastingHours").toDouble(), 18.0);
        // A fresh file is written and no second aside appears, since the store now starts from an
        // empty object.
        QCOMPARE(setAside().size(), 1);
    }

    void emptyFileIsAnEmptyStore_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("zero bytes") << QByteArray();
        QTest::newRow("blank") << QByteArray(" \n\t\n");
        // Zero bytes, whitespace alone or an empty object count as an empty store, so none is set
        // aside and the file is left byte for byte.
        QTest::newRow("empty object") << QByteArray("{}");
    }
    void emptyFileIsAnEmptyStore() {
        QFETCH(QByteArray, bytes);
        replaceFile(file(), bytes);
        CloudKeyValueStore store;
        QVERIFY(!store.contains("fastingHours"));
        QVERIFY(setAside().isEmpty());
        QCOMPARE(readBytes(file()), bytes);
    }

    void wrongTypesReadAsMissing() {
        replaceFile(file(), R"({"fastingHours": "16", "weightGoal": true, "fastingReminderHour": null,
                              "fastingReminderMinute": [5], "fastingReminderDays": {"1": 1},
                              "other": "kept"})");
        CloudKeyValueStore store;
        // Each wrongly typed value reads as the getter's zero or empty result; the numeric string
        // "16" is not converted.
        QCOMPARE(store.doubleForKey("fastingHours"), 0.0);
        QCOMPARE(store.doubleForKey("weightGoal"), 0.0);
        QCOMPARE(store.longLongForKey("fastingReminderHour"), 0);
        QCOMPARE(store.longLongForKey("fastingReminderMinute"), 0);
        QCOMPARE(store.longLongForKey("fastingHours"), 0);
        QVERIFY(store.arrayForKey("fastingReminderDays").isEmpty());
        QVERIFY(store.integerArrayForKey("fastingReminderDays").isEmpty());
        QVERIFY(setAside().isEmpty()); // a wrong value is not a damaged file

        // Writing one key keeps the others exactly as they were.
        store.setDouble("fastingHours", 20);
        QVERIFY(store.synchronize());
        const QJsonObject written = readObject(file());
        QCOMPARE(written.value("fastingHours").toDouble(), 20.0);
        QCOMPARE(written.value("weightGoal"), QJsonValue(true));
        QCOMPARE(written.value("other"), QJsonValue("kept"));
        QCOMPARE(written.value("fastingReminderMinute"), QJsonValue(QJsonArray{5}));
    }

    void numbersAtTheEdges_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("asDouble");
        QTest::addColumn<qint64>("asLongLong");
        // An integer is taken exactly as a long long when it fits in 64 bits, a fraction is
        // truncated toward zero, and values outside that range give 0.
        QTest::newRow("largest double")
            << QByteArray("1.7976931348623157e308") << 1.7976931348623157e308 << qint64(0);
        QTest::newRow("most negative") << QByteArray("-1e308") << -1e308 << qint64(0);
        QTest::newRow("beyond 64 bits")
            << QByteArray("12345678901234567890") << 12345678901234567890.0 << qint64(0);
        // 2^53 + 1 has no exact double, so the double reading rounds to 2^53 while the integer
        // reading keeps every digit.
        QTest::newRow("exact beyond 2^53")
            << QByteArray("9007199254740993") << 9007199254740992.0 << qint64(9007199254740993LL);
        QTest::newRow("64-bit minimum") << QByteArray("-9223372036854775808") << -9223372036854775808.0
                                        << std::numeric_limits<qint64>::min();
        // As a double this is 2^63, one past the largest qint64, and the long long reading is
        // expected to be 0. The 64-bit minimum, -2^63, is exact as a double and reads back
        // exactly.
        QTest::newRow("64-bit maximum rounds up")
            << QByteArray("9223372036854775807") << 9223372036854775807.0 << qint64(0);
        QTest::newRow("fraction") << QByteArray("16.75") << 16.75 << qint64(16);
        // -7.9 truncates toward zero to -7, not down to -8.
        QTest::newRow("negative fraction") << QByteArray("-7.9") << -7.9 << qint64(-7);
        // A positive value below 1 truncates to 0.
        QTest::newRow("tiny") << QByteArray("1e-300") << 1e-300 << qint64(0);
    }
    void numbersAtTheEdges() {
        QFETCH(QByteArray, json);
        QFETCH(double, asDouble);
        QFETCH(qint64, asLongLong);
        replaceFile(file(), "{\"n\": " + json + "}");
        CloudKeyValueStore store;
        QCOMPARE(store.doubleForKey("n"), asDouble);
        QCOMPARE(store.longLongForKey("n"), asLongLong);
    }

    void nonFiniteWritesAreIgnored() {
        CloudKeyValueStore store;
        store.setDouble("weightGoal", 150.5);
        // Infinity and NaN are dropped by the setter, so the earlier 150.5 stays both in memory
        // and in the written file.
        store.setDouble("weightGoal", qInf());
        store.setDouble("weightGoal", qQNaN());
        QCOMPARE(store.doubleForKey("weightGoal"), 150.5);
        QVERIFY(store.synchronize());
        QCOMPARE(readObject(file()).value("weightGoal").toDouble(), 150.5);
    }

    void integerLists_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QList<int>>("expected");
        // A list is taken only when every item is a whole number within int range. Whole reals
        // such as 2.0 count, and any other item empties the whole result rather than being
        // skipped.
        QTest::newRow("weekdays") << QByteArray("[1, 3, 7]") << QList<int>{1, 3, 7};
        QTest::newRow("whole reals") << QByteArray("[2.0, 4]") << QList<int>{2, 4};
        QTest::newRow("empty") << QByteArray("[]") << QList<int>{};
        QTest::newRow("text item") << QByteArray("[1, \"2\", 3]") << QList<int>{};
        QTest::newRow("fraction item") << QByteArray("[1, 2.5]") << QList<int>{};
        QTest::newRow("null item") << QByteArray("[1, null]") << QList<int>{};
        QTest::newRow("nested list") << QByteArray("[[1], 2]") << QList<int>{};
        // 3000000000 is beyond the 32-bit int maximum.
        QTest::newRow("beyond int") << QByteArray("[1, 3000000000]") << QList<int>{};
        QTest::newRow("not a list") << QByteArray("5") << QList<int>{};
    }
    void integerLists() {
        QFETCH(QByteArray, json);
        QFETCH(QList<int>, expected);
        replaceFile(file(), "{\"fastingReminderDays\": " + json + "}");
        CloudKeyValueStore store;
        QCOMPARE(store.integerArrayForKey("fastingReminderDays"), expected);
    }

    void listsRoundTrip() {
        {
            CloudKeyValueStore store;
            store.setIntegerArray("fastingReminderDays", {2, 4, 6});
            store.setArray("mixed", {1, QStringLiteral("two")});
            QVERIFY(store.synchronize());
        }
        CloudKeyValueStore again;
        QCOMPARE(again.integerArrayForKey("fastingReminderDays"), (QList<int>{2, 4, 6}));
        // Numbers come back from JSON as doubles, so 1 reads as 1.0, and a list holding text is
        // never an integer list.
        QCOMPARE(again.arrayForKey("mixed"), (QVariantList{1.0, QStringLiteral("two")}));
        QVERIFY(again.integerArrayForKey("mixed").isEmpty());
    }

    void writesWaitForSynchronizeAndReplaceTheFile() {
        replaceFile(file(), R"({"fastingHours": 16})");
        const QString link = m_home->path() + "/old-link.json";
        // A hard link keeps the old inode reachable, so later checks can show the old file was not
        // rewritten.
        QCOMPARE(::link(QFile::encodeName(file()).constData(), QFile::encodeName(link).constData()), 0);
        const ino_t before = inodeOf(file());

        CloudKeyValueStore store;
        store.setDouble("fastingHours", 20);
        store.setLongLong("fastingReminderHour", 8);
        QCOMPARE(store.doubleForKey("fastingHours"), 20.0);                  // readable at once
        QCOMPARE(readObject(file()).value("fastingHours").toDouble(), 16.0); // not written yet
        QVERIFY(store.synchronize());

        const QJsonObject written = readObject(file());
        QCOMPARE(written.value("fastingHours").toDouble(), 20.0);
        QCOMPARE(written.value("fastingReminderHour").toInteger(), 8);
        QVERIFY(inodeOf(file()) != before);                                // a new file moved into place ...
        QCOMPARE(readObject(link).value("fastingHours").toDouble(), 16.0); // ... the old one untouched
        // Hidden is included so that any leftover temporary file would show up.
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"kvstore.json"});
    }

    void removeObjectRemovesFromTheFile() {
        replaceFile(file(), R"({"weightGoal": 140, "fastingHours": 16})");
        CloudKeyValueStore store;
        store.removeObject("weightGoal");
        QVERIFY(!store.contains("weightGoal"));
        // The removal is a pending change in its own right, and synchronize writes it.
        QVERIFY(store.synchronize());
        const QJsonObject written = readObject(file());
        QVERIFY(!written.contains("weightGoal"));
        QCOMPARE(written.value("fastingHours").toDouble(), 16.0);
    }

    void damagedFileFoundAtSynchronizeIsSetAside() {
        replaceFile(file(), R"({"fastingHours": 16})");
        CloudKeyValueStore store;
        // The damage happens after loading and keeps the same inode.
        overwriteInPlace(file(), "{\"half written");
        store.setDouble("weightGoal", 150);
        QVERIFY(store.synchronize());
        QCOMPARE(setAside().size(), 1);
        QCOMPARE(readBytes(folder() + '/' + setAside().first()), QByteArray("{\"half written"));
        // The loaded fastingHours was not pending, so once the damaged file is treated as empty
        // only the new key is written.
        QCOMPARE(readObject(file()), (QJsonObject{{"weightGoal", 150}}));
    }

    void failedWriteIsReportedAndKeptPending() {
        const QString blocker = m_home->path() + "/blocker";
        replaceFile(blocker, "a file where a folder should be");
        // The parent path is a plain file, so the folder cannot be made and writing fails.
        CloudKeyValueStore store(blocker + "/kvstore.json");
        store.setDouble("fastingHours", 14);
        QVERIFY(!store.synchronize());
        // The failed write leaves the value in memory and still pending, so the retry after the
        // blocker is removed writes it.
        QCOMPARE(store.doubleForKey("fastingHours"), 14.0);
        QVERIFY(QFile::remove(blocker));
        QVERIFY(store.synchronize());
        QCOMPARE(readObject(blocker + "/kvstore.json").value("fastingHours").toDouble(), 14.0);
    }

    void fullDiskKeepsTheOldFileAndReportsFailure_data() {
        QTest::addColumn<int>("count"); // numbers written on the full disk
        // Rows vary how much data meets the full disk, from a few bytes to more than one buffered
        // write.
        QTest::newRow("a few bytes") << 1;
        QTest::newRow("within a write buffer") << 300;
        QTest::newRow("beyond a write buffer") << 3000;
    }
    void fullDiskKeepsTheOldFileAndReportsFailure() {
        QFETCH(int, count);
        TestSupport::SmallDisk disk(128);
        // When the small disk cannot be made, the test is skipped with the problem it reports.
        if (!disk.isValid())
            QSKIP(qPrintable(disk.problem()));
        const QString path = disk.path() + "/iCloud.com.Brannotick.Kelvandor/kvstore.json";
        CloudKeyValueStore store(path);
        store.setDouble("fastingHours", 16);
        QVERIFY(store.synchronize());
        const QByteArray before = readBytes(path);
        QVERIFY(disk.fill());
        store.setDouble("weightGoal", 150);
        store.setArray("reminders", QVariantList(count, 12345.5));
        QVERIFY(!store.synchronize());
        // Failure must leave the old bytes in place and no partial temporary file beside them.
        QCOMPARE(readBytes(path), before);
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kvstore.json"});
        // Removing the filler frees room, and the same pending changes are written on the next
        // call.
        QVERIFY(QFile::remove(disk.path() + "/filler"));
        QVERIFY(store.synchronize()); // still pending: written once there is room
        QCOMPARE(readObject(path).value("weightGoal").toDouble(), 150.0);
    }

    void fileIsPrivateAndALinkInItsPlaceIsNotFollowed() {
        // With the umask cleared, the 0600 checked later must come from the store itself. The mask
        // is restored only after the store is gone.
        const mode_t old = ::umask(0);
        const QString outside = m_home->path() + "/outside.json";
        replaceFile(outside, "{\"someoneElse\": 1}");
        QDir().mkpath(folder());
        // A symbolic link planted at the file's path points to a file outside the folder.
        QVERIFY(QFile::link(outside, file()));
        {
            CloudKeyValueStore store;
            store.setDouble("fastingHours", 18);
            QVERIFY(store.synchronize());
        }
        ::umask(old);
        // The link is replaced by a real file rather than written through.
        QCOMPARE(readBytes(outside), QByteArray("{\"someoneElse\": 1}"));
        QVERIFY(!QFileInfo(file()).isSymLink());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(file()).constData(), &st), 0);
        // 07777 also covers the setuid, setgid and sticky bits, so none of them may be set.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(readObject(file()).value("fastingHours").toDouble(), 18.0);
    }

    void externalChangesAreNoticed() {
        replaceFile(file(), R"({"fastingHours": 16, "weightGoal": 150})");
        CloudKeyValueStore store;
        QSignalSpy spy(&store, &CloudKeyValueStore::didChangeExternally);

        replaceFile(file(), R"({"fastingHours": 18, "weightGoal": 150})");
        QVERIFY(spy.wait(5000));
        // The argument lists the keys whose values differ. weightGoal stayed 150, so it is not
        // listed.
        QCOMPARE(spy.takeFirst().at(0).toStringList(), QStringList{"fastingHours"});
        QCOMPARE(store.doubleForKey("fastingHours"), 18.0);

        // The watch survives the replacement: a second change is noticed too.
        replaceFile(file(), R"({"fastingHours": 18, "fastingReminderHour": 9})");
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 5000);
        // A newly added key and a removed key are both reported, in alphabetical order here, and
        // the removed key no longer reads.
        QCOMPARE(spy.takeFirst().at(0).toStringList(), (QStringList{"fastingReminderHour", "weightGoal"}));
        QCOMPARE(store.longLongForKey("fastingReminderHour"), 9);
        QVERIFY(!store.contains("weightGoal"));

        // And so is a tool that rewrites the file in place.
        overwriteInPlace(file(), R"({"fastingHours": 12, "fastingReminderHour": 9})");
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 5000);
        QCOMPARE(spy.takeFirst().at(0).toStringList(), QStringList{"fastingHours"});
        QCOMPARE(store.doubleForKey("fastingHours"), 12.0);
    }

    void fileMadeLaterInAMissingFolderIsNoticed() {
        CloudKeyValueStore store;
        // The folder does not exist when the store is made, yet the store still notices the file
        // another instance creates there later.
        QVERIFY(!QFileInfo::exists(folder()));
        QSignalSpy spy(&store, &CloudKeyValueStore::didChangeExternally);
        CloudKeyValueStore other;
        other.setDouble("fastingHours", 15);
        QVERIFY(other.synchronize());
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 5000);
        QCOMPARE(spy.takeFirst().at(0).toStringList(), QStringList{"fastingHours"});
        QCOMPARE(store.doubleForKey("fastingHours"), 15.0);
    }

    void ownWritesAndDamagedFilesAreNotReported() {
        CloudKeyValueStore store;
        QSignalSpy spy(&store, &CloudKeyValueStore::didChangeExternally);
        store.setDouble("fastingHours", 16);
        QVERIFY(store.synchronize());
        overwriteInPlace(file(), "{ not json");
        // Waits long enough for a file event. Neither the store's own write nor the damaged
        // rewrite may signal.
        QTest::qWait(300);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(store.doubleForKey("fastingHours"), 16.0); // a damaged change is not taken
        QVERIFY(setAside().isEmpty()); // and not moved while someone may still be writing it
    }

    void pendingChangesWinOverExternalOnes() {
        replaceFile(file(), R"({"fastingHours": 16})");
        CloudKeyValueStore store;
        QSignalSpy spy(&store, &CloudKeyValueStore::didChangeExternally);
        store.setDouble("fastingHours", 20); // not yet synchronised
        replaceFile(file(), R"({"fastingHours": 12, "weightGoal": 170})");
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 5000);
        // The outside write also changes fastingHours, but the pending local value wins, so only
        // weightGoal is reported.
        QCOMPARE(spy.takeFirst().at(0).toStringList(), QStringList{"weightGoal"});
        QCOMPARE(store.doubleForKey("fastingHours"), 20.0);
        QVERIFY(store.synchronize());
        // synchronize keeps the outside weightGoal while writing the pending fastingHours.
        QCOMPARE(readObject(file()), (QJsonObject{{"fastingHours", 20}, {"weightGoal", 170}}));
    }

    void twoInstancesMergeTheirWrites() {
        CloudKeyValueStore goal, reminders;
        QSignalSpy remindersSpy(&reminders, &CloudKeyValueStore::didChangeExternally);
        goal.setDouble("fastingHours", 16);
        reminders.setIntegerArray("fastingReminderDays", {1, 3});
        reminders.setLongLong("fastingReminderHour", 7);
        QVERIFY(goal.synchronize());
        QVERIFY(reminders.synchronize()); // before any file event: reads the file as it is now
        QCOMPARE(readObject(file()), (QJsonObject{{"fastingHours", 16},
                                                  {"fastingReminderDays", QJsonArray{1, 3}},
                                                  {"fastingReminderHour", 7}}));
        // The merge during synchronize reports the key it took from the file at once, without
        // waiting for a file event.
        QCOMPARE(remindersSpy.count(), 1); // it took the other's key and said so
        QCOMPARE(remindersSpy.takeFirst().at(0).toStringList(), QStringList{"fastingHours"});
        QCOMPARE(reminders.doubleForKey("fastingHours"), 16.0);

        QSignalSpy goalSpy(&goal, &CloudKeyValueStore::didChangeExternally);
        // goal learns of reminders' keys only through its file watch, so this waits.
        QTRY_VERIFY_WITH_TIMEOUT(!goalSpy.isEmpty(), 5000);
        QCOMPARE(goalSpy.takeFirst().at(0).toStringList(),
                 (QStringList{"fastingReminderDays", "fastingReminderHour"}));
        QCOMPARE(goal.integerArrayForKey("fastingReminderDays"), (QList<int>{1, 3}));

        // A removal in one instance does not come back from the other.
        goal.removeObject("fastingHours");
        reminders.setLongLong("fastingReminderMinute", 30);
        // goal's removal is written first. reminders then re-reads the file and writes only its
        // pending key, so fastingHours stays removed.
        QVERIFY(goal.synchronize());
        QVERIFY(reminders.synchronize());
        const QJsonObject merged = readObject(file());
        QVERIFY(!merged.contains("fastingHours"));
        QCOMPARE(merged.value("fastingReminderMinute").toInteger(), 30);
        QCOMPARE(merged.value("fastingReminderHour").toInteger(), 7);
    }
};

QTEST_GUILESS_MAIN(TestCloudKeyValueStore)
#include "tst_cloudkeyvaluestore.moc"
