// CPU time and frames of the app's timer tab while a fast runs, against a minimal Qt Quick window that
// updates one text each second, measured one after the other in the same process.
// Usage: bench_timer_frames [seconds per side, default 60] [idle: leave the timer without a fast]
#include "Figures.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMetaObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {
double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Figures {
    double cpuSeconds = 0;
    int frames = 0;
    double wallSeconds = 0;
};

// Shows the window for `seconds` and counts its frames and the process's CPU time meanwhile.
Figures measure(QQuickWindow *window, int seconds) {
    Figures f;
    // Let the first frames and any start-up work pass before counting.
    QElapsedTimer warm;
    warm.start();
    while (warm.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&f] { ++f.frames; });
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    f.wallSeconds = wall.elapsed() / 1000.0;
    f.cpuSeconds = processCpuSeconds() - cpu0;
    QObject::disconnect(connection);
    return f;
}

QQuickWindow *load(QQmlEngine *engine, const QByteArray &qml, const char *name) {
    QQmlComponent component(engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/bench_timer_frames/") + name));
    auto *window = qobject_cast<QQuickWindow *>(component.create());
    if (!window) {
        std::fprintf(stderr, "bench_timer_frames: %s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    return window;
}
} // namespace

int main(int argc, char **argv) {
    const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 60;
    const bool idle = argc > 2 && qstrcmp(argv[2], "idle") == 0;
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kelvandor"));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));

    // The baseline: one text that changes every second.
    QQuickWindow *baseline =
        load(&engine,
             "import QtQuick\n"
             "Window {\n"
             "  width: 390; height: 844; visible: false\n"
             "  property int n: 0\n"
             "  Timer { interval: 1000; running: true; repeat: true; onTriggered: n++ }\n"
             "  Text { anchors.centerIn: parent; font.pixelSize: 38; text: n }\n"
             "}\n",
             "Baseline.qml");

    // The app's tabs on the timer, with a fast started from the dial's view model.
    QQuickWindow *appWindow = load(&engine,
                                   "import QtQuick\n"
                                   "import Kelvandor.App\n"
                                   "Window {\n"
                                   "  width: 390; height: 844; visible: false\n"
                                   "  color: Color.systemBackground\n"
                                   "  AppTabView { anchors.fill: parent }\n"
                                   "}\n",
                                   "App.qml");
    QCoreApplication::processEvents();
    QObject *vm = nullptr;
    for (QObject *o : appWindow->findChildren<QObject *>()) {
        if (qstrcmp(o->metaObject()->className(), "TimerView::TimerVM") == 0)
            vm = o;
    }
    if (!vm) {
        std::fprintf(stderr, "bench_timer_frames: no timer view model in the app window\n");
        return 1;
    }
    if (!idle)
        QMetaObject::invokeMethod(vm, "startFast");

    // Three rounds, the two windows in turn, so that a change in the machine's load falls on both.
    const int rounds = 3;
    const int perRound = std::max(1, seconds / rounds);
    std::vector<double> baseCpu, timerCpu;
    int baseFrames = 0, timerFrames = 0;
    double baseWall = 0, timerWall = 0;
    for (int r = 0; r < rounds; ++r) {
        baseline->show();
        const Figures b = measure(baseline, perRound);
        baseline->hide();
        appWindow->show();
        const Figures t = measure(appWindow, perRound);
        appWindow->hide();
        baseCpu.push_back(b.cpuSeconds);
        timerCpu.push_back(t.cpuSeconds);
        baseFrames += b.frames;
        timerFrames += t.frames;
        baseWall += b.wallSeconds;
        timerWall += t.wallSeconds;
    }
    const bool fasting = vm->property("isFasting").toBool();
    delete appWindow;
    delete baseline;

    double baseSum = 0, timerSum = 0;
    for (int r = 0; r < rounds; ++r) {
        baseSum += baseCpu[r];
        timerSum += timerCpu[r];
    }
    std::printf("platform %s, %d s per side in %d rounds\n", qPrintable(QGuiApplication::platformName()),
                perRound * rounds, rounds);
    std::printf("baseline: cpu %.3f s, %d frames (%.2f fps)\n", baseSum, baseFrames, baseFrames / baseWall);
    std::printf("timer (fasting %s): cpu %.3f s, %d frames (%.2f fps)\n", fasting ? "yes" : "NO", timerSum,
                timerFrames, timerFrames / timerWall);
    if (!fasting && !idle) {
        std::fprintf(stderr, "bench_timer_frames: the fast did not start\n");
        return 1;
    }
    figures::print(idle ? "cpu_timer_idle" : "cpu_while_fasting", timerCpu, baseCpu, 1.5);
    // One frame a tick: a round of n seconds sees n or n + 1 ticks.
    const double fps = timerFrames / timerWall;
    std::printf("figure frames_per_second %.2f min %.2f max %.2f goal <= 1.00 %s\n", fps, fps, fps,
                timerFrames <= int(timerWall) + rounds ? "met" : "missed");
    return 0;
}
