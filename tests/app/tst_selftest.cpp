/*
 * Tests the message handling behind `--self-test`. The handler is installed once for the whole
 * case, and the counts are reset before each test function. Warnings are sorted into counted
 * problems and uncounted environment notices, while debug and info messages are ignored.
 * `report(n)` prints the counted warnings first, then the uncounted notices, then a summary line
 * that carries n as the tab count.
 */
#include "SelfTest.h"

#include <QLoggingCategory>
#include <QtTest>

namespace {
// Messages in this category reach the counted list prefixed with its name, as the expectation at
// `countedMessages` shows.
Q_LOGGING_CATEGORY(lcSample, "kelvandor.sample")
}

// What `--self-test` counts and prints.
class TestSelfTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SelfTest::installMessageHandler(); }
    // Each test function starts from zero counts and empty lists, so the expectations below don't
    // depend on earlier tests.
    void init() { SelfTest::reset(); }

    // Only the two runtime-directory notices from QStandardPaths are environment notices. Another
    // QStandardPaths warning counts, and so does a message that merely mentions XDG_RUNTIME_DIR
    // without that prefix.
    void environmentNotices_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("environment");
        QTest::newRow("runtime folder unset")
            << "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'" << true;
        QTest::newRow("runtime folder permissions")
            << "QStandardPaths: wrong permissions on runtime directory /run/user/0, 0755 instead of 0700" << true;
        QTest::newRow("other QStandardPaths warning") << "QStandardPaths: no home folder" << false;
        QTest::newRow("a QML warning")
            << "qrc:/Kelvandor/Timer/TimerView.qml:12: TypeError: Cannot read property 'x' of null" << false;
        QTest::newRow("mentioned by someone else") << "Binding on XDG_RUNTIME_DIR failed" << false;
    }
    void environmentNotices() {
        QFETCH(QString, message);
        QFETCH(bool, environment);
        QCOMPARE(SelfTest::isEnvironmentNotice(message), environment);
    }

    // Of the five messages, the environment notice is set aside and the debug and info messages
    // are no warnings, which leaves 2. Default-category text stays bare.
    void everyCountedWarningIsPrinted() {
        qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'");
        qWarning("qrc:/Kelvandor/App/Main.qml:40: ReferenceError: nothing is not defined");
        qCWarning(lcSample) << "a second problem";
        qDebug("not a warning");
        qInfo("nor this");
        QCOMPARE(SelfTest::problemCount(), 2);
        QCOMPARE(SelfTest::countedMessages(),
                 (QStringList{"qrc:/Kelvandor/App/Main.qml:40: ReferenceError: nothing is not defined",
                              "kelvandor.sample: a second problem"}));
        const QStringList lines = SelfTest::report(3).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines,
                 (QStringList{"self-test: warning: qrc:/Kelvandor/App/Main.qml:40: ReferenceError: nothing is not "
                              "defined",
                              "self-test: warning: kelvandor.sample: a second problem",
                              "self-test: not counted (environment): QStandardPaths: XDG_RUNTIME_DIR not set, "
                              "defaulting to '/tmp/runtime-root'",
                              "self-test: 3 tabs shown, 2 QML warnings or errors"}));
    }

    // With only a notice, the summary still reads 0 and ends the report with a newline.
    void onlyEnvironmentNoticesCountNothing() {
        qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'");
        QCOMPARE(SelfTest::problemCount(), 0);
        QVERIFY(SelfTest::report(3).endsWith("self-test: 3 tabs shown, 0 QML warnings or errors\n"));
    }
};

QTEST_GUILESS_MAIN(TestSelfTest)
#include "tst_selftest.moc"
