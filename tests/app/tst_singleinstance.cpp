#include "SingleInstance.h"

#include <QProcess>
#include <QSettings>
#include <QtTest>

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
