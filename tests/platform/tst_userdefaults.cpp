/*
 * Tests UserDefaults, a key-value store kept in an INI-format file, with a fresh home and a fixed
 * clock for every test. A read gives the stored value first, then the registered default, then the
 * caller's fallback, and stored text is converted to the registered type. A file that does not
 * read whole is renamed aside with a timestamped suffix before anything is written, while keys on
 * sound lines are kept. Other tests cover persistence across instances, per-key change signals,
 * full disks, file permissions, batched and failed writes, and the QML StoredSetting wrapper bound
 * to the standard instance.
 */
#include "Clock.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>
#include <sys/stat.h>

// The registered defaults of the app's start-up.
static QVariantMap startUpDefaults() {
    // Only bools and ints, so both conversion paths are exercised; notificationsEnabled and
    // alternateIconName are absent, so tests use them as unregistered keys.
    return {{"hapticFeedback", true}, {"appOpenCount", 0},         {"onboardingPresented", false},
            {"firstAppOpen", false},  {"appPrimaryColorIndex", 0}, {"selectedTimerShape", 0},
            {"weightUnitType", 0}};
}

static void writeFile(const QString &path, const QByteArray &bytes) {
    // Creates any missing parent folders first; a failed QVERIFY returns from this helper and
    // marks the calling test failed.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

static QByteArray readFile(const QString &path) {
    QFile f(path);
    // A missing or unreadable file gives a marker text instead of an empty array, so an equality
    // check against real contents fails.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

static mode_t modeOf(const QString &path) {
    struct stat st;
    // Masks to the permission bits (07777), dropping the file-type bits, so results compare
    // directly with 0600 or 0700; a failed stat gives -1, which matches no mode.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// Lists the copies set aside next to the file, named after it with a .corrupt- suffix; Hidden
// makes dot-named entries count too.
static QStringList setAsideFiles(const QString &path) {
    const QFileInfo info(path);
    return QDir(info.absolutePath())
        .entryList({info.fileName() + ".corrupt-*"}, QDir::AllEntries | QDir::Hidden);
}

class TestUserDefaults : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // The path the tests expect the store to use inside the fresh home.
    QString confPath() const { return m_home->path() + "/config/Kelvandor/Kelvandor.conf"; }

private slots:
    // Runs before each test: a new temporary home so no file carries over, and a fixed clock so
    // set-aside names get a predictable timestamp.
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        TestSupport::useFreshHome(*m_home);
        Clock::setFixed(QDateTime(QDate(2024, 3, 10), QTime(7, 0), Qt::UTC));
    }
    void cleanup() {
        // Clears the standard instance, so the pointer set in storedSettingFollowsTheStore does
        // not outlive the stack object it points to.
        UserDefaults::setStandard(nullptr);
        Clock::useSystem();
    }

    void defaultFileFollowsXdgConfigHome() {
        // The static path and the path of a default-built instance must both be the one inside the
        // fresh home.
        QCOMPARE(UserDefaults::defaultFilePath(), confPath());
        UserDefaults defaults;
        QCOMPARE(defaults.fileName(), confPath());
    }

    void registeredDefaultsOnAFreshProfile_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        const QVariantMap table = startUpDefaults();
        for (auto it = table.begin(); it != table.end(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key() << it.value();
    }
    void registeredDefaultsOnAFreshProfile() {
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        UserDefaults defaults;
        // Before registering, nothing is stored or registered, so value() is invalid.
        QVERIFY(!defaults.value(key).isValid());
        defaults.registerDefaults(startUpDefaults());
        QCOMPARE(defaults.value(key), expected);
        // The metatype must match too, so a bool default cannot come back as an int or as text.
        QCOMPARE(defaults.value(key).metaType(), expected.metaType());
        // contains() reports only stored keys, never registered ones.
        QVERIFY(!defaults.contains(key));
        // The typed getter for the registered type must agree with value().
        if (expected.metaType() == QMetaType::fromType<bool>())
            QCOMPARE(defaults.boolForKey(key), expected.toBool());
        else
            QCOMPARE(defaults.integerForKey(key), expected.toInt());
        // A wrapper's own default does not beat a registered one.
        QCOMPARE(defaults.valueOr(key, QVariant(QStringLiteral("other"))), expected);
        QVERIFY(!QFileInfo::exists(confPath())); // registering writes nothing
    }

    void unregisteredKeyReadsTheWrapperDefault() {
        UserDefaults defaults;
        defaults.registerDefaults(startUpDefaults());
        QVERIFY(!defaults.value("notificationsEnabled").isValid());
        // An unregistered key falls through to valueOr's fallback; the plain typed getter has no
        // fallback and gives false.
        QCOMPARE(defaults.valueOr("notificationsEnabled", true), QVariant(true));
        QCOMPARE(defaults.boolForKey("notificationsEnabled"), false);
        QVERIFY(defaults.setValue("notificationsEnabled", false));
        // A stored false now beats the fallback true.
        QCOMPARE(defaults.valueOr("notificationsEnabled", true), QVariant(false));
    }

    void valuesPersistAcrossInstancesWithTheirTypes() {
        {
            UserDefaults defaults;
            defaults.registerDefaults(startUpDefaults());
            QVERIFY(defaults.setValue("hapticFeedback", false));
            QVERIFY(defaults.setValue("appOpenCount", 7));
            QVERIFY(defaults.setValue("selectedTimerShape", 2));
            QVERIFY(defaults.setValue("notificationsEnabled", false));
            QVERIFY(defaults.setValue("alternateIconName", QStringLiteral("AppIcon-3")));
        }
        // The first instance's scope has ended, so the file is read as that instance left it.
        const QByteArray text = readFile(confPath());
        QVERIFY2(text.contains("hapticFeedback=false"), text.constData());
        QVERIFY(text.contains("appOpenCount=7"));
        QVERIFY(!text.contains("onboardingPresented")); // registered values stay in memory

        // A copy at a new path is parsed from disk (QSettings caches files it has seen).
        const QString copy = m_home->path() + "/copy.conf";
        QVERIFY(QFile::copy(confPath(), copy));
        UserDefaults again(copy);
        again.registerDefaults(startUpDefaults());
        QCOMPARE(again.value("hapticFeedback"), QVariant(false));
        QCOMPARE(again.value("appOpenCount"), QVariant(7));
        QCOMPARE(again.integerForKey("selectedTimerShape"), 2);
        QCOMPARE(again.boolForKey("hapticFeedback"), false);
        QCOMPARE(again.valueOr("notificationsEnabled", true), QVariant(false));
        QCOMPARE(again.value("alternateIconName").toString(), QStringLiteral("AppIcon-3"));
        // firstAppOpen was never written, so this is the registered default.
        QCOMPARE(again.value("firstAppOpen"), QVariant(false));

        UserDefaults sameFile; // the same file as the first instance
        // No registerDefaults call here; the stored 7 still reads as an integer.
        QCOMPARE(sameFile.integerForKey("appOpenCount"), 7);
    }

    void storedTextIsReadInTheRegisteredType_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("bool false") << QByteArray("hapticFeedback=false") << "hapticFeedback"
                                    << QVariant(false);
        QTest::newRow("bool as number")
            << QByteArray("hapticFeedback=0") << "hapticFeedback" << QVariant(false);
        // Text that is not a bool reads as the registered default true, though contains() still
        // reports the key as stored.
        QTest::newRow("bool nonsense")
            << QByteArray("hapticFeedback=maybe") << "hapticFeedback" << QVariant(true);
        QTest::newRow("int") << QByteArray("weightUnitType=1") << "weightUnitType" << QVariant(1);
        QTest::newRow("int written as real")
            << QByteArray("selectedTimerShape=2.0") << "selectedTimerShape" << QVariant(2);
        QTest::newRow("int nonsense") << QByteArray("appOpenCount=lots") << "appOpenCount" << QVariant(0);
        // The number is outside int range, so it reads as the default 0 rather than a truncated
        // value.
        QTest::newRow("int too large")
            << QByteArray("appOpenCount=99999999999") << "appOpenCount" << QVariant(0);
        // With no registered type the stored text comes back as a string.
        QTest::newRow("unregistered stays text")
            << QByteArray("notificationsEnabled=true") << "notificationsEnabled"
            << QVariant(QStringLiteral("true"));
    }
    void storedTextIsReadInTheRegisteredType() {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        // Each row is a well-formed file, a [General] header and one key, so no copy may be set
        // aside.
        writeFile(confPath(), "[General]\n" + line + "\n");
        UserDefaults defaults;
        defaults.registerDefaults(startUpDefaults());
        QCOMPARE(defaults.value(key), expected);
        QVERIFY(defaults.contains(key));
        QVERIFY(setAsideFiles(confPath()).isEmpty());
    }

    void typedGettersOfUnregisteredKeys() {
        UserDefaults defaults;
        QVERIFY(defaults.setValue("text", QStringLiteral("abc")));
        QVERIFY(defaults.setValue("real", 2.75));
        QVERIFY(defaults.setValue("flag", true));
        // Unregistered keys convert from what was stored: text that is no number gives 0, the real
        // 2.75 gives 2, true gives 1 and a missing key gives 0.
        QCOMPARE(defaults.integerForKey("text"), 0);
        QCOMPARE(defaults.doubleForKey("text"), 0.0);
        QCOMPARE(defaults.boolForKey("text"), false);
        QCOMPARE(defaults.doubleForKey("real"), 2.75);
        QCOMPARE(defaults.integerForKey("real"), 2);
        QCOMPARE(defaults.integerForKey("flag"), 1);
        QCOMPARE(defaults.integerForKey("missing"), 0);
        QCOMPARE(defaults.doubleForKey("missing"), 0.0);
    }

    void changesAreSignalledPerKey() {
        UserDefaults defaults;
        defaults.registerDefaults(startUpDefaults());
        // Records each valueChanged emission with its key as the first argument.
        QSignalSpy spy(&defaults, &UserDefaults::valueChanged);
        QVERIFY(defaults.setValue("appPrimaryColorIndex", 4));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().at(0).toString(), QStringLiteral("appPrimaryColorIndex"));
        QVERIFY(defaults.setValue("appPrimaryColorIndex", 4)); // same value: no signal
        QCOMPARE(spy.count(), 0);
        // Removing a stored key signals once, falls back to the registered 0 and takes the key out
        // of the file.
        QVERIFY(defaults.removeObject("appPrimaryColorIndex"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(defaults.value("appPrimaryColorIndex"), QVariant(0));
        QVERIFY(!defaults.contains("appPrimaryColorIndex"));
        QVERIFY(!readFile(confPath()).contains("appPrimaryColorIndex"));
        QVERIFY(defaults.setValue("weightUnitType", QVariant())); // an empty value removes
        QVERIFY(!defaults.contains("weightUnitType"));
        // An empty key is refused and setValue returns false.
        QVERIFY(!defaults.setValue(QString(), 1));
    }

    void damagedFileIsSetAside_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QVariant>("kept"); // what the sound lines give hapticFeedback
        // The explicit length keeps the leading zero byte; kept is invalid where nothing sound is
        // left, so hapticFeedback falls back to the registered true.
        QTest::newRow("binary") << QByteArray("\x00\x01\x02garbage\xff\xfe[[[=\n", 16) << QVariant();
        QTest::newRow("not UTF-8") << QByteArray("hapticFeedback=\xff\xfe\xfd\n") << QVariant();
        QTest::newRow("open section") << QByteArray("[General\nhapticFeedback=false\n") << QVariant();
        // The prose line is dropped, but the sound key line after it still counts.
        QTest::newRow("prose") << QByteArray("just some text\nhapticFeedback=false\n") << QVariant(false);
        QTest::newRow("no key") << QByteArray("[General]\n=false\n") << QVariant();
    }
    void damagedFileIsSetAside() {
        QFETCH(QByteArray, bytes);
        QFETCH(QVariant, kept);
        writeFile(confPath(), bytes);
        UserDefaults defaults;
        defaults.registerDefaults(startUpDefaults());
        // Worked case: 'open section' keeps nothing, so value() is the registered true and
        // contains() is false.
        QCOMPARE(defaults.value("hapticFeedback"), kept.isValid() ? kept : QVariant(true));
        QCOMPARE(defaults.contains("hapticFeedback"), kept.isValid());
        // Damage does not switch the store to volatile mode; the last two checks show writes still
        // reach a new file.
        QVERIFY(!defaults.isVolatile());
        const QStringList aside = setAsideFiles(confPath());
        QCOMPARE(aside.size(), 1);
        // The suffix carries the fixed clock time as a compact UTC timestamp.
        QVERIFY2(aside.first().startsWith("Kelvandor.conf.corrupt-20240310T070000Z"),
                 qPrintable(aside.first()));
        // The copy set aside is byte for byte the damaged file.
        QCOMPARE(readFile(QFileInfo(confPath()).absolutePath() + '/' + aside.first()), bytes);
        QVERIFY(defaults.setValue("appOpenCount", 3));
        QVERIFY(readFile(confPath()).contains("appOpenCount=3"));
    }

    // One odd line amid good ones: the file is set aside before anything is written, and every
    // key on a sound line survives (in memory, in the new file, and in the next run).
    void oddLineKeepsTheOtherKeys_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("lost"); // keys that cannot be trusted after it
        QTest::newRow("quote in a key") << QByteArray("hapticFeedback\"=false") << QStringList();
        QTest::newRow("open quote") << QByteArray("alternateIconName=\"AppIcon-2") << QStringList();
        QTest::newRow("stray quote") << QByteArray("alternateIconName=App\"Icon") << QStringList();
        QTest::newRow("lone backslash") << QByteArray("alternateIconName=AppIcon\\") << QStringList();
        QTest::newRow("unknown escape") << QByteArray("alternateIconName=App\\qIcon") << QStringList();
        QTest::newRow("NUL byte") << QByteArray("alternateIconName=App\0Icon", 26) << QStringList();
        QTest::newRow("invalid UTF-8") << QByteArray("alternateIconName=\xc3\x28") << QStringList();
        QTest::newRow("no equals sign") << QByteArray("alternateIconName") << QStringList();
        // A cut-short section header makes the keys after it unreliable, so appOpenCount and
        // weightUnitType count as lost; keys before it and in [Goals] survive.
        QTest::newRow("section cut short")
            << QByteArray("[Reminders") << QStringList{"appOpenCount", "weightUnitType"};
        // A 10 MB line must be treated like any other odd line: set aside, with the other keys
        // kept.
        QTest::newRow("line of 10 MB") << "alternateIconName=" + QByteArray(10 * 1024 * 1024, 'x') << QStringList();
        QTest::newRow("section header of 10 MB")
            << "[" + QByteArray(10 * 1024 * 1024, 'x') + "]" << QStringList{"appOpenCount", "weightUnitType"};
    }
    void oddLineKeepsTheOtherKeys() {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, lost);
        // The odd line sits between good keys, ahead of a second section, so keys before it, after
        // it and in another group are all checked.
        const QByteArray bytes = "[General]\nhapticFeedback=false\nselectedTimerShape=2\n" + line +
                                 "\nappOpenCount=41\nweightUnitType=1\n[Goals]\nweekly=5\n";
        writeFile(confPath(), bytes);
        // The key in [Goals] is addressed as 'Goals/weekly'.
        const QVariantMap expected{{"hapticFeedback", false}, {"selectedTimerShape", 2},
                                   {"appOpenCount", 41},      {"weightUnitType", 1},
                                   {"Goals/weekly", 5}};
        {
            UserDefaults defaults;
            defaults.registerDefaults(startUpDefaults());
            const QStringList aside = setAsideFiles(confPath());
            QCOMPARE(aside.size(), 1);
            QCOMPARE(readFile(QFileInfo(confPath()).absolutePath() + '/' + aside.first()), bytes);
            // The odd line's own key is never taken in.
            QVERIFY(!defaults.contains("alternateIconName"));
            // This write makes the store rewrite the file, which the next instance then reads.
            QVERIFY(defaults.setValue("firstAppOpen", true));
        }
        UserDefaults next;
        next.registerDefaults(startUpDefaults());
        QCOMPARE(setAsideFiles(confPath()).size(), 1); // the rewritten file reads whole
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            // Each expected key is present exactly when it is not listed as lost, and if present
            // it holds its original number.
            QCOMPARE(next.contains(it.key()), !lost.contains(it.key()));
            if (!lost.contains(it.key()))
                QCOMPARE(next.valueOr(it.key(), 0).toInt(), it.value().toInt());
        }
        // The first instance's write reached the rewritten file.
        QCOMPARE(next.value("firstAppOpen"), QVariant(true));
    }

    // Whatever the store writes must read back whole, or the next start would set it aside.
    void awkwardValuesRoundTrip() {
        // Values that stress INI quoting and escaping: quotes, backslashes, control characters,
        // commas, comment marks, edge spaces, the @Variant prefix, equals signs, Unicode, a list,
        // raw bytes, a near-maximal double, empty text, and keys with a slash or brackets.
        const QVariantMap values{{"quote", "a\"b"},
                                 {"backslashes", "a\\b\\"},
                                 {"controls", QString("a\nb\tc\r") + QChar(1)},
                                 {"comma", "a, b"},
                                 {"comment marks", "1;2#3"},
                                 {"spaces", "  x "},
                                 {"at", "@Variant"},
                                 {"equals", "a=b"},
                                 {"key \"quoted\" ;#=[]", 1},
                                 {QString::fromUtf8("unicode \xc3\xa9\xf0\x9f\x98\x80"),
                                  QString::fromUtf8("\xc3\xa9\xf0\x9f\x98\x80")},
                                 {"list", QStringList{"a", "b,c", ""}},
                                 {"bytes", QByteArray("\0\x01\xff", 3)},
                                 {"real", 1e308},
                                 {"empty", ""},
                                 {"group/key", 3},
                                 {"[Section]", 4}};
        {
            UserDefaults defaults;
            for (auto it = values.begin(); it != values.end(); ++it)
                QVERIFY2(defaults.setValue(it.key(), it.value()), qPrintable(it.key()));
        }
        UserDefaults again;
        // No copy was set aside, so the file the store wrote reads back whole.
        QVERIFY(setAsideFiles(confPath()).isEmpty());
        for (auto it = values.begin(); it != values.end(); ++it)
            QCOMPARE(again.valueOr(it.key(), it.value()), it.value());
    }

    void fullDiskKeepsTheOldFile_data() {
        QTest::addColumn<int>("size"); // of the value written on the full disk
        QTest::newRow("a few bytes") << 4;
        // The three sizes fall below, within and beyond a write buffer, so failure is checked
        // whether the data fits one buffer or spills over.
        QTest::newRow("within a write buffer") << 3000;
        QTest::newRow("beyond a write buffer") << 40000;
    }
    void fullDiskKeepsTheOldFile() {
        QFETCH(int, size);
        // Skipped when the helper cannot provide a small disk.
        TestSupport::SmallDisk disk(128);
        if (!disk.isValid())
            QSKIP(qPrintable(disk.problem()));
        const QString path = disk.path() + "/Kelvandor/Kelvandor.conf";
        UserDefaults defaults(path);
        QVERIFY(defaults.setValue("appOpenCount", 4));
        QVERIFY(defaults.setValue("hapticFeedback", false));
        const QByteArray before = readFile(path);
        QVERIFY(before.contains("appOpenCount=4"));
        QVERIFY(disk.fill());
        // With the disk full the write fails and the old file stays byte for byte the same.
        QVERIFY(!defaults.setValue("alternateIconName", QString(size, 'x')));
        QCOMPARE(readFile(path), before);
        QVERIFY(!defaults.setValue("appOpenCount", 5));
        QCOMPARE(readFile(path), before);
        QCOMPARE(defaults.integerForKey("appOpenCount"), 5); // kept for this run
        QVERIFY(QFile::remove(disk.path() + "/filler"));
        QVERIFY(defaults.setValue("firstAppOpen", true)); // room again: everything goes out
        UserDefaults next(path);
        // The values from the failed writes stayed in memory and went out with the later write, so
        // 5 and the full-length string read back.
        QCOMPARE(next.integerForKey("appOpenCount"), 5);
        QCOMPARE(next.value("alternateIconName").toString().size(), size);
    }

    void fileIsPrivate() {
        // umask 0 lifts the process mask, so the 0600 and 0700 modes below come from the store
        // itself.
        const mode_t old = ::umask(0);
        {
            UserDefaults defaults;
            QVERIFY(defaults.setValue("appOpenCount", 1));
        }
        ::umask(old);
        // Owner read-write only for the file, owner-only access for its folder.
        QCOMPARE(modeOf(confPath()), mode_t(0600));
        QCOMPARE(modeOf(QFileInfo(confPath()).absolutePath()), mode_t(0700));
        // An older, looser file and folder are tightened at start.
        QCOMPARE(::chmod(QFile::encodeName(confPath()).constData(), 0644), 0);
        QCOMPARE(::chmod(QFile::encodeName(QFileInfo(confPath()).absolutePath()).constData(), 0755), 0);
        // Opening again must tighten both modes back and still read the stored value.
        UserDefaults again;
        QCOMPARE(modeOf(confPath()), mode_t(0600));
        QCOMPARE(modeOf(QFileInfo(confPath()).absolutePath()), mode_t(0700));
        QCOMPARE(again.integerForKey("appOpenCount"), 1);
    }

    void goodFileWithCommentsIsKept() {
        // Comments, blank lines and spaces around '=' are valid and must not count as damage.
        const QByteArray bytes = "; written by hand\n# another comment\n\n[General]\nappOpenCount = 5\n";
        writeFile(confPath(), bytes);
        UserDefaults defaults;
        defaults.registerDefaults(startUpDefaults());
        QCOMPARE(defaults.integerForKey("appOpenCount"), 5);
        QVERIFY(setAsideFiles(confPath()).isEmpty());
    }

    void folderInPlaceOfTheFileIsSetAside() {
        // A folder sits where the file belongs; the first write must set it aside and create a
        // real file.
        QVERIFY(QDir().mkpath(confPath()));
        UserDefaults defaults;
        QVERIFY(defaults.setValue("appOpenCount", 1));
        QCOMPARE(setAsideFiles(confPath()).size(), 1);
        QVERIFY(QFileInfo(confPath()).isFile());
    }

    void secondDamagedFileGetsItsOwnName() {
        // Both instances see the same fixed clock time, so the second copy set aside needs a name
        // that differs by more than its timestamp.
        writeFile(confPath(), "prose one\n");
        { UserDefaults first; }
        writeFile(confPath(), "prose two\n");
        { UserDefaults second; }
        const QStringList aside = setAsideFiles(confPath());
        QCOMPARE(aside.size(), 2);
        QStringList contents;
        for (const QString &name : aside)
            contents << readFile(QFileInfo(confPath()).absolutePath() + '/' + name);
        // Sorted so the check does not depend on which name each copy got.
        contents.sort();
        QCOMPARE(contents, (QStringList{"prose one\n", "prose two\n"}));
    }

    // Batched: the writes of one turn reach the file together on the next turn, and the last ones
    // when the store goes away.
    void batchedWritesOncePerTurn() {
        {
            UserDefaults defaults(confPath());
            defaults.registerDefaults(startUpDefaults());
            // In batched mode setValue updates memory at once and leaves the file write for a
            // later turn of the event loop.
            defaults.setBatched(true);
            QVERIFY(defaults.setValue("firstAppOpen", false));
            QVERIFY(defaults.setValue("appOpenCount", 1));
            QVERIFY(defaults.setValue("firstAppOpen", true));
            QCOMPARE(defaults.integerForKey("appOpenCount"), 1); // read back at once
            QVERIFY(!readFile(confPath()).contains("appOpenCount"));
            // QTRY_VERIFY spins the event loop until the batched write lands.
            QTRY_VERIFY(readFile(confPath()).contains("appOpenCount=1"));
            // Both firstAppOpen writes end in one file state that holds the last value.
            QVERIFY(readFile(confPath()).contains("firstAppOpen=true"));
            QVERIFY(defaults.removeObject("firstAppOpen"));
            // These changes are still pending when the scope ends; the checks below show they
            // reach the file anyway.
            QVERIFY(defaults.setValue("appOpenCount", 2));
        }
        const QByteArray text = readFile(confPath());
        QVERIFY2(text.contains("appOpenCount=2"), text.constData());
        // The removal reached the file too.
        QVERIFY(!text.contains("firstAppOpen"));
    }

    void batchedWriteFailureIsKeptForTheNext() {
        writeFile(m_home->path() + "/blocker", "a file where a folder should be");
        // The path runs through a plain file, so the folder cannot be created and writes fail.
        UserDefaults defaults(m_home->path() + "/blocker/Kelvandor.conf");
        defaults.setBatched(true);
        // setValue succeeds because the write is deferred; the failure shows up in flush().
        QVERIFY(defaults.setValue("appOpenCount", 2));
        QVERIFY(!defaults.flush());
        QCOMPARE(defaults.integerForKey("appOpenCount"), 2); // kept for this run
        QVERIFY(!defaults.flush());                          // still pending
    }

    void failedWriteIsReported() {
        writeFile(m_home->path() + "/blocker", "a file where a folder should be");
        UserDefaults defaults(m_home->path() + "/blocker/Kelvandor.conf");
        QSignalSpy spy(&defaults, &UserDefaults::valueChanged);
        // Unbatched, the failure is returned at once, yet the value is kept and the change still
        // signalled.
        QVERIFY(!defaults.setValue("appOpenCount", 2));
        QCOMPARE(defaults.integerForKey("appOpenCount"), 2); // kept for this run
        QCOMPARE(spy.count(), 1);
        // Later writes keep failing while the path stays blocked.
        QVERIFY(!defaults.setValue("appOpenCount", 3));
    }

    void storedSettingFollowsTheStore() {
        UserDefaults defaults;
        defaults.registerDefaults(startUpDefaults());
        // StoredSetting reads the standard instance, so it is pointed at this local store;
        // cleanup() clears it again.
        UserDefaults::setStandard(&defaults);
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        // notificationsEnabled is unregistered and uses the wrapper's fallback true;
        // selectedTimerShape is registered with 0.
        component.setData(
            "import QtQml\nimport Kelvandor.Platform\nQtObject {\n"
            "  property StoredSetting notifications: StoredSetting { key: \"notificationsEnabled\"; "
            "fallback: true }\n"
            "  property StoredSetting shape: StoredSetting { key: \"selectedTimerShape\"; fallback: 0 }\n"
            "  property bool notificationsOn: notifications.value\n"
            "  property int shapeIndex: shape.value\n"
            "}\n",
            QUrl("qrc:/stored-setting-test.qml"));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QCOMPARE(root->property("notificationsOn").toBool(), true);
        QCOMPARE(root->property("shapeIndex").toInt(), 0);

        defaults.setValue("notificationsEnabled", false);
        defaults.setValue("selectedTimerShape", 2);
        // Changes made from C++ reach the QML bindings at once.
        QCOMPARE(root->property("notificationsOn").toBool(), false);
        QCOMPARE(root->property("shapeIndex").toInt(), 2);

        auto *shape = root->property("shape").value<QObject *>();
        QVERIFY(shape);
        QVERIFY(shape->setProperty("value", 1)); // writing the wrapper stores the value
        QCOMPARE(defaults.integerForKey("selectedTimerShape"), 1);
        QCOMPARE(root->property("shapeIndex").toInt(), 1);
        // With the key gone, the wrapper's fallback true applies again.
        defaults.removeObject("notificationsEnabled");
        QCOMPARE(root->property("notificationsOn").toBool(), true);
    }
};

QTEST_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
