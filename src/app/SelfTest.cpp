/*
 * Shows each screen of the app once under a message handler that counts Qt warning, critical and
 * fatal messages, then prints a report and returns an exit code. installMessageHandler has to run
 * before the window loads, or the QML warnings raised while it loads are missed. run selects each
 * tab of the window's tabView in turn and lets it render. It returns 0 only when exactly three
 * tabs were shown and no counted message arrived. Messages about the desktop runtime folder go to
 * a separate list and are not counted.
 */
#include "SelfTest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
// Atomic, so run and problemCount can read it without taking the mutex.
std::atomic<int> s_problems{0};
// The handler installed before this one. It is called after counting, so every message still
// reaches it.
QtMessageHandler s_previous = nullptr;
QMutex s_mutex;
QStringList s_counted;
QStringList s_ignored;

// Messages with a category other than the default one are prefixed as "category: message". Debug
// and info messages go straight to the previous handler.
void handler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        const QString line = context.category && std::strcmp(context.category, "default") != 0
                                 ? QStringLiteral("%1: %2").arg(QLatin1String(context.category), message)
                                 : message;
        QMutexLocker lock(&s_mutex);
        if (SelfTest::isEnvironmentNotice(message)) {
            s_ignored.append(line);
        } else {
            s_counted.append(line);
            ++s_problems;
        }
    }
    if (s_previous)
        s_previous(type, context, message);
}

// Lets the scene graph render a few frames.
void settle(QQuickWindow *window, int msecs) {
    QElapsedTimer timer;
    timer.start();
    // Keeps requesting frames and handling events, in slices of up to 20 ms, until the time runs
    // out. This lets the new tab's bindings and rendering raise their warnings before the next
    // step.
    while (timer.elapsed() < msecs) {
        window->requestUpdate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}
} // namespace

namespace SelfTest {
bool requested(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--self-test") == 0)
            return true;
    return false;
}

void installMessageHandler() {
    s_previous = qInstallMessageHandler(handler);
}

int problemCount() {
    return s_problems;
}

bool isEnvironmentNotice(const QString &message) {
    // The desktop session's runtime folder (unset, or with odd permissions) is the environment's
    // business, not a fault of the app's screens.
    return message.startsWith(QLatin1String("QStandardPaths: ")) &&
           (message.contains(QLatin1String("XDG_RUNTIME_DIR")) ||
            message.contains(QLatin1String("runtime directory")));
}

QStringList countedMessages() {
    QMutexLocker lock(&s_mutex);
    return s_counted;
}

QStringList ignoredMessages() {
    QMutexLocker lock(&s_mutex);
    return s_ignored;
}

QString report(int tabs) {
    const QStringList counted = countedMessages();
    QString text;
    for (const QString &line : counted)
        text += QStringLiteral("self-test: warning: %1\n").arg(line);
    for (const QString &line : ignoredMessages())
        text += QStringLiteral("self-test: not counted (environment): %1\n").arg(line);
    text += QStringLiteral("self-test: %1 tabs shown, %2 QML warnings or errors\n").arg(tabs).arg(counted.size());
    return text;
}

void reset() {
    QMutexLocker lock(&s_mutex);
    s_counted.clear();
    s_ignored.clear();
    s_problems = 0;
}

int run(QQuickWindow *window) {
    QObject *tabView = window->property("tabView").value<QObject *>();
    if (!tabView) {
        std::fprintf(stderr, "self-test: the window has no tab view\n");
        return 1;
    }
    const int tabs = tabView->property("count").toInt();
    for (int tab = 0; tab < tabs; ++tab) {
        // A tab that does not keep its selection fails at once, before any report is printed.
        tabView->setProperty("selection", tab);
        settle(window, 300);
        if (tabView->property("selection").toInt() != tab) {
            std::fprintf(stderr, "self-test: tab %d could not be shown\n", tab);
            return 1;
        }
    }
    tabView->setProperty("selection", 0);
    settle(window, 200);
    // A wrong tab count is only printed here; it still makes the exit code below 1.
    if (tabs != 3)
        std::fprintf(stderr, "self-test: expected 3 tabs, found %d\n", tabs);
    const int problems = s_problems;
    std::fputs(report(tabs).toUtf8().constData(), stdout);
    return (tabs == 3 && problems == 0) ? 0 : 1;
}
} // namespace SelfTest
