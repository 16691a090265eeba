// CPU time and frames of the app's timer tab while a fast runs, against a minimal Qt Quick window that
// updates one text each second, measured one after the other in the same process.
// Usage: bench_timer_frames [seconds per side, default 60] [idle: leave the timer without a fast]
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
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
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
             "  width: 390; height: 844; visible: true\n"
             "  property int n: 0\n"
             "  Timer { interval: 1000; running: true; repeat: true; onTriggered: n++ }\n"
             "  Text { anchors.centerIn: parent; font.pixelSize: 38; text: n }\n"
             "}\n",
             "Baseline.qml");
    const Figures base = measure(baseline, seconds);
    delete baseline;

    // The app's tabs on the timer, with a fast started from the dial's view model.
    QQuickWindow *appWindow = load(&engine,
                                   "import QtQuick\n"
                                   "import Kelvandor.App\n"
                                   "Window {\n"
                                   "  width: 390; height: 844; visible: true\n"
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
    const bool idle = argc > 2 && qstrcmp(argv[2], "idle") == 0;
    if (!idle)
        QMetaObject::invokeMethod(vm, "startFast");
    const Figures timer = measure(appWindow, seconds);
    const bool fasting = vm->property("isFasting").toBool();
    delete appWindow;

    const double cpuRatio = base.cpuSeconds > 0 ? timer.cpuSeconds / base.cpuSeconds : 0;
    std::printf("seconds per side: %d\n", seconds);
    std::printf("baseline: cpu %.3f s, %d frames (%.2f fps)\n", base.cpuSeconds, base.frames,
                base.frames / base.wallSeconds);
    std::printf("timer (fasting %s): cpu %.3f s, %d frames (%.2f fps)\n", fasting ? "yes" : "NO",
                timer.cpuSeconds, timer.frames, timer.frames / timer.wallSeconds);
    std::printf("cpu ratio timer/baseline: %.2f (goal <= 1.5); timer fps %.2f (goal <= 2)\n", cpuRatio,
                timer.frames / timer.wallSeconds);
    return 0;
}
