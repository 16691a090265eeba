#include "SelfTest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
std::atomic<int> s_problems{0};
QtMessageHandler s_previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        ++s_problems;
    if (s_previous)
        s_previous(type, context, message);
}

// Lets the scene graph render a few frames.
void settle(QQuickWindow *window, int msecs) {
    QElapsedTimer timer;
    timer.start();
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

int run(QQuickWindow *window) {
    QObject *tabView = window->property("tabView").value<QObject *>();
    if (!tabView) {
        std::fprintf(stderr, "self-test: the window has no tab view\n");
        return 1;
    }
    const int tabs = tabView->property("count").toInt();
    for (int tab = 0; tab < tabs; ++tab) {
        tabView->setProperty("selection", tab);
        settle(window, 300);
        if (tabView->property("selection").toInt() != tab) {
            std::fprintf(stderr, "self-test: tab %d could not be shown\n", tab);
            return 1;
        }
    }
    tabView->setProperty("selection", 0);
    settle(window, 200);
    if (tabs != 3)
        std::fprintf(stderr, "self-test: expected 3 tabs, found %d\n", tabs);
    const int problems = s_problems;
    std::fprintf(stdout, "self-test: %d tabs shown, %d QML warnings or errors\n", tabs, problems);
    return (tabs == 3 && problems == 0) ? 0 : 1;
}
} // namespace SelfTest
