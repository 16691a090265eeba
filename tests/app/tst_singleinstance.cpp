#include "SingleInstance.h"

#include <QProcess>
#include <QSettings>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

// Two launches on one profile: the second hands its request to the first and exits; a lock left by
// a process that died is taken over; another profile runs on its own.
class TestSingleInstance : public QObject {
    Q_OBJECT

    QProcessEnvironment environment(const QTemporaryDir &home) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        QDir().mkpath(home.path() + "/run");
        return env;
    }
    // Started and listening for later launches.
    bool startFirst(QProcess &process, const QTemporaryDir &home) {
        process.setProcessEnvironment(environment(home));
        process.start(QStringLiteral(KELVANDOR_BINARY), {});
        if (!process.waitForStarted())
            return false;
        SingleInstance probe(home.path() + "/data/Kelvandor");
        for (int i = 0; i < 100; ++i) {
            if (QFile::exists(probe.lockPath()) &&
                QFile::exists(home.path() +
                              "/data/Kelvandor/group.com.Brannotick.Kelvandor/Kelvandor.sqlite"))
                return true;
            QTest::qWait(100);
        }
        return false;
    }
    // Without a display: no X, no Wayland, the platform left to Qt's choice.
    QProcessEnvironment withoutDisplay(const QTemporaryDir &home) const {
        QProcessEnvironment env = environment(home);
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        return env;
    }
    int runSecond(const QTemporaryDir &home, const QStringList &arguments, QByteArray *output = nullptr,
                  bool display = true) {
        QProcess second;
        second.setProcessEnvironment(display ? environment(home) : withoutDisplay(home));
        second.start(QStringLiteral(KELVANDOR_BINARY), arguments);
        if (!second.waitForFinished(20000)) {
            second.kill();
            return -1;
        }
        if (output)
            *output = second.readAllStandardOutput() + second.readAllStandardError();
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    // Ends a launch that a failed check left running.
    static void stop(QProcess &process) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

private slots:
    void secondLaunchHandsOver() {
        QTemporaryDir home;
        QProcess first;
        QVERIFY(startFirst(first, home));
        auto end = qScopeGuard([&] { stop(first); });
        QByteArray secondOutput;
        QCOMPARE(runSecond(home, {}, &secondOutput), 0);
        // The second never started the app: no launch of its own.
        QVERIFY2(!secondOutput.contains("App moved"), secondOutput.constData());
        QByteArray firstOutput;
        QTRY_VERIFY_WITH_TIMEOUT(
            (firstOutput += first.readAllStandardOutput()).contains("Brought to the front by a later launch"),
            10000);
        QCOMPARE(first.state(), QProcess::Running);

        // --quit ends the running one.
        QCOMPARE(runSecond(home, {"--quit"}), 0);
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitCode(), 0);
    }

    // Quitting leaves the profile as a clean exit must: the store closed (its journal folded back),
    // the settings written, and only then the lock and the socket gone, so the next launch takes over.
    void quitLeavesTheProfileClosedAndFree() {
        QTemporaryDir home;
        QProcess first;
        QVERIFY(startFirst(first, home));
        auto end = qScopeGuard([&] { stop(first); });
        const QString store = home.path() + "/data/Kelvandor/group.com.Brannotick.Kelvandor/Kelvandor.sqlite";
        const QString settings = home.path() + "/config/Kelvandor/Kelvandor.conf";
        SingleInstance probe(home.path() + "/data/Kelvandor");
        // Running: the journal is open; the window's first appearance counted the launch.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(settings), 10000);
        QVERIFY(QFile::exists(store + "-wal"));

        QCOMPARE(runSecond(home, {"--quit"}), 0);
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);

        QVERIFY(!QFile::exists(probe.lockPath()));
        QVERIFY(!QFile::exists(store + "-wal"));
        QVERIFY(!QFile::exists(store + "-shm"));
        QSettings written(settings, QSettings::IniFormat);
        QCOMPARE(written.value("appOpenCount").toInt(), 1);
        QVERIFY(written.contains("windowGeometry"));
        // Nobody listens any more, and the next launch holds the profile.
        QVERIFY(!probe.send(SingleInstance::Activate, 300));
        QVERIFY(probe.acquire());
    }

    void deadOwnersLockIsTakenOver() {
        QTemporaryDir home;
        {
            QProcess crashed;
            QVERIFY(startFirst(crashed, home));
            crashed.kill(); // no chance to remove its lock
            QVERIFY(crashed.waitForFinished());
        }
        SingleInstance probe(home.path() + "/data/Kelvandor");
        QVERIFY(QFile::exists(probe.lockPath()));
        QProcess next;
        next.setProcessEnvironment(environment(home));
        next.start(QStringLiteral(KELVANDOR_BINARY), {});
        QVERIFY(next.waitForStarted());
        auto end = qScopeGuard([&] {
            next.kill();
            next.waitForFinished();
        });
        // It runs (it took the lock) and answers a later launch.
        QVERIFY(probe.send(SingleInstance::Activate, 15000));
        QCOMPARE(next.state(), QProcess::Running);
    }

    // Whatever a power cut or a person left at the lock's path, a lock nobody holds is free: the
    // launch runs, answers a later launch and quits on --quit; a link there is never followed.
    void damagedLockIsTakenOver_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("empty") << "empty";
        QTest::newRow("not a process id") << "garbage";
        QTest::newRow("process id of a live process") << "live pid";
        QTest::newRow("unreadable") << "unreadable";
        QTest::newRow("link to a file") << "link";
        QTest::newRow("dangling link") << "dangling link";
        QTest::newRow("folder") << "folder";
    }
    void damagedLockIsTakenOver() {
        QFETCH(QString, damage);
        QTemporaryDir home;
        const QString folder = home.path() + "/data/Kelvandor";
        QVERIFY(QDir().mkpath(folder));
        SingleInstance probe(folder);
        const QString lock = probe.lockPath();
        const QString target = home.path() + "/elsewhere.txt";
        const auto plant = [&](const QByteArray &bytes) {
            QFile f(lock);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        if (damage == "empty") {
            QVERIFY(plant({}));
        } else if (damage == "garbage") {
            QVERIFY(plant("\x01\x02 not a lock\n"));
        } else if (damage == "live pid") {
            QVERIFY(plant(QByteArray::number(qint64(::getppid())) + "\nkelvandor\n"));
        } else if (damage == "unreadable") {
            QVERIFY(plant("12345\n"));
            QVERIFY(QFile::setPermissions(lock, {}));
        } else if (damage == "link" || damage == "dangling link") {
            if (damage == "link") {
                QFile f(target);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("not the app's\n");
            }
            QVERIFY(QFile::link(target, lock));
        } else {
            QVERIFY(QDir().mkpath(lock));
        }

        QProcess first;
        first.setProcessEnvironment(environment(home));
        first.start(QStringLiteral(KELVANDOR_BINARY), {});
        QVERIFY(first.waitForStarted());
        auto end = qScopeGuard([&] { stop(first); });
        QVERIFY2(probe.send(SingleInstance::Activate, 20000),
                 (first.readAllStandardOutput() + first.readAllStandardError()).constData());
        QCOMPARE(first.state(), QProcess::Running);
        const QFileInfo held(lock);
        QVERIFY(held.isFile() && !held.isSymLink());
        QCOMPARE(runSecond(home, {"--quit"}), 0);
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitCode(), 0);
        if (damage == "link") {
            QFile f(target);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("not the app's\n"));
        } else {
            QVERIFY(!QFileInfo::exists(target));
        }
    }

    // The lock is the process's: private, refused to a second holder, free once it is let go and
    // free when its holder dies without letting go.
    void lockIsHeldByTheProcess() {
        QTemporaryDir home;
        const mode_t mask = ::umask(0);
        auto restore = qScopeGuard([mask] { ::umask(mask); });
        SingleInstance first(home.path() + "/profile");
        QVERIFY(first.acquire());
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(first.lockPath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QCOMPARE(::lstat(QFile::encodeName(home.path() + "/profile").constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        SingleInstance second(home.path() + "/profile");
        QVERIFY(!second.acquire());
        QVERIFY(second.heldElsewhere());
        first.release();
        QVERIFY(!QFileInfo::exists(first.lockPath()));
        QVERIFY(second.acquire());
        QVERIFY(second.isPrimary());
    }

    // A data folder that cannot hold a lock is not "another instance": nothing holds it.
    void lockThatCannotBeMadeIsNotHeldElsewhere() {
        QTemporaryDir home;
        QFile plain(home.path() + "/Kelvandor");
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        SingleInstance instance(plain.fileName());
        QVERIFY(!instance.acquire());
        QVERIFY(!instance.heldElsewhere());
    }

    // The real program with a plain file where its data folder should be: the container's own
    // failure and message, not "already running".
    void dataFolderThatIsAFileGivesTheContainersFailure() {
        QTemporaryDir home;
        QDir().mkpath(home.path() + "/data");
        QFile plain(home.path() + "/data/Kelvandor");
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QByteArray output;
        QCOMPARE(runSecond(home, {"--self-test"}, &output), 1);
        QVERIFY2(output.contains("Shared file container could not be created."), output.constData());
        QVERIFY2(!output.contains("already running"), output.constData());
        QVERIFY(QFileInfo(plain.fileName()).isFile());
    }

    // While the fatal dialog of a store that cannot be loaded is up, a later --quit closes it, and
    // a later plain launch does not start a second copy.
    void quitClosesTheFatalDialog_data() {
        QTest::addColumn<bool>("activateFirst");
        QTest::newRow("while it opens") << false;
        QTest::newRow("after a launch brought it to the front") << true;
    }
    void quitClosesTheFatalDialog() {
        QFETCH(bool, activateFirst);
        QTemporaryDir home;
        const QString store = home.path() + "/data/Kelvandor/group.com.Brannotick.Kelvandor/Kelvandor.sqlite";
        QVERIFY(QDir().mkpath(QFileInfo(store).path()));
        {
            QFile f(store);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, '\x5a'));
        }
        QProcess first;
        first.setProcessEnvironment(environment(home));
        first.start(QStringLiteral(KELVANDOR_BINARY), {});
        QVERIFY(first.waitForStarted());
        auto end = qScopeGuard([&] { stop(first); });
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += first.readAllStandardError()).contains("Unresolved error"), 20000);
        if (activateFirst) {
            QCOMPARE(runSecond(home, {}), 0); // brought to the front, nothing more
            QCOMPARE(first.state(), QProcess::Running);
        }
        QCOMPARE(runSecond(home, {"--quit"}), 0);
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 1);
        QVERIFY(!QFileInfo::exists(store + "-wal"));
    }

    void otherProfileRunsOnItsOwn() {
        QTemporaryDir a;
        QTemporaryDir b;
        SingleInstance first(a.path());
        SingleInstance second(b.path());
        QVERIFY(first.serverName() != second.serverName());
        QVERIFY(first.acquire());
        QVERIFY(second.acquire());
        // Nothing listens for a profile nobody runs.
        QTemporaryDir c;
        SingleInstance nobody(c.path());
        QVERIFY(!nobody.send(SingleInstance::Activate, 300));
    }

    // They need no window: answered alike with a display and without one.
    void helpAndVersionPrintAndExit_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("display");
        for (const bool display : {true, false}) {
            const char *where = display ? "" : ", no display";
            QTest::addRow("help%s", where) << "--help" << "--hidden" << display;
            QTest::addRow("-h%s", where) << "-h" << "--quit" << display;
            QTest::addRow("version%s", where) << "--version" << "Kelvandor 1.0.0" << display;
            QTest::addRow("nothing to quit%s", where) << "--quit" << "" << display;
        }
    }
    void helpAndVersionPrintAndExit() {
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        QFETCH(bool, display);
        QTemporaryDir home;
        QByteArray output;
        QCOMPARE(runSecond(home, {argument}, &output, display), 0);
        QVERIFY2(output.contains(expected.toUtf8()), output.constData());
        QVERIFY2(!output.contains("platform plugin"), output.constData());
        QVERIFY(
            !QFile::exists(home.path() + "/data/Kelvandor/group.com.Brannotick.Kelvandor/Kelvandor.sqlite"));
    }

    // `--quit` from a terminal without a display still ends the running app.
    void quitWithoutDisplay() {
        QTemporaryDir home;
        QProcess first;
        QVERIFY(startFirst(first, home));
        auto end = qScopeGuard([&] { stop(first); });
        QByteArray output;
        QCOMPARE(runSecond(home, {"--quit"}, &output, false), 0);
        QVERIFY2(!output.contains("platform plugin"), output.constData());
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitCode(), 0);
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
