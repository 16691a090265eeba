/*
 * Checks that `Console::print` writes each line to standard output as UTF-8 with a trailing
 * newline and flushes it at once. Checks also that capture mode keeps the printed lines for later
 * retrieval. `stdoutOf` swaps file descriptor 1 for a pipe around a piece of work, so the exact
 * bytes can be compared. The program doubles as its own child process: with the environment
 * variable set, `main` prints one line and leaves through `_exit`.
 */
#include "Console.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

// Runs `work` with the process's stdout going into a pipe and returns the bytes written.
static QByteArray stdoutOf(const std::function<void()> &work) {
    // Anything still buffered from earlier is written to the real stdout first, so it does not
    // land in the pipe.
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    // Keeps a copy of the real stdout so it can be put back after the work.
    const int saved = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    // After this and the restore at 162, the pipe's write end is closed everywhere, so the read
    // loop sees end-of-file. The work's output has to fit in the pipe buffer, because reading
    // starts only after `work()` returns.
    close(fds[1]);
    work();
    dup2(saved, STDOUT_FILENO); // no flush here: print() must have flushed already
    close(saved);
    QByteArray out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    close(fds[0]);
    return out;
}

class TestConsole : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test, so capturing left on by a failed test cannot leak into the next one.
    void cleanup() { Console::setCapturing(false); }

    void printsExactBytes_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("check mark") << QStringLiteral("\u2705 Saved Fast Session")
                                    << QByteArray("\xE2\x9C\x85 Saved Fast Session\n");
        QTest::newRow("plain") << QStringLiteral("App moved to active")
                               << QByteArray("App moved to active\n");
        QTest::newRow("empty") << QString() << QByteArray("\n");
        QTest::newRow("moods") << QString::fromUcs4(U"\U0001F600\U0001F642\U0001F610\U0001F614\U0001F62B")
                               << QByteArray(
                                      "\xF0\x9F\x98\x80\xF0\x9F\x99\x82\xF0\x9F\x98\x90\xF0\x9F\x98\x94"
                                      "\xF0\x9F\x98\xAB\n");
        // Percent signs and "%s" come out literally, so the line is never used as a printf format.
        QTest::newRow("tab and percent") << QStringLiteral("100%\tdone %s") << QByteArray("100%\tdone %s\n");
    }
    void printsExactBytes() {
        QFETCH(QString, line);
        QFETCH(QByteArray, bytes);
        // An empty QString still gives a lone newline, per the "empty" row.
        QCOMPARE(stdoutOf([&] { Console::print(line); }), bytes);
    }

    void linesKeepTheirOrder() {
        const QByteArray out = stdoutOf([] {
            Console::print("App moved to the background");
            Console::print("App moved to active");
        });
        QCOMPARE(out, QByteArray("App moved to the background\nApp moved to active\n"));
    }

    // A child that prints and leaves without the C library's exit-time flush: the line is there
    // only because print() flushed it.
    void lineSurvivesAnAbruptExit() {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child prints the text it finds in this variable.
        env.insert("KELVANDOR_CONSOLE_CHILD", QString::fromUtf8("\xE2\x9C\x85 Ended Fast"));
        child.setProcessEnvironment(env);
        // Starts this same test binary; `main` sees the variable and acts as the child.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput(), QByteArray("\xE2\x9C\x85 Ended Fast\n"));
    }

    void captureKeepsPrintedLines() {
        Console::setCapturing(true);
        const QByteArray out = stdoutOf([] {
            Console::print("one");
            Console::print(QStringLiteral("\u2705 Saved Weight"));
        });
        QCOMPARE(out, QByteArray("one\n\xE2\x9C\x85 Saved Weight\n"));
        // Captured lines come back in order, without their newlines, while still being printed as
        // usual.
        QCOMPARE(Console::takeCaptured(), (QStringList{"one", QStringLiteral("\u2705 Saved Weight")}));
        // `takeCaptured` empties the store.
        QVERIFY(Console::takeCaptured().isEmpty());
        Console::setCapturing(false);
        stdoutOf([] { Console::print("not kept"); });
        // Lines printed while capturing is off are not kept.
        QVERIFY(Console::takeCaptured().isEmpty());
    }
};

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsSet("KELVANDOR_CONSOLE_CHILD")) {
        Console::print(QString::fromUtf8(qgetenv("KELVANDOR_CONSOLE_CHILD")));
        // `_exit` skips the C library's exit-time flush, so output reaches the pipe only if
        // `print` flushed it.
        _exit(0);
    }
    QCoreApplication app(argc, argv);
    TestConsole test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_console.moc"
