// CPU time and frames of the app's timer tab while a fast runs, against a minimal Qt Quick window that
// updates one text each second. Each side runs in a process of its own, in turns, because the scene
// graph's backend is chosen once per process: the baseline gets Qt's default, the app its own choice
// (GraphicsBackend), which a first launch in the same profile, not counted, has kept for it.
// Usage: bench_timer_frames [seconds per side, default 60] [idle: leave the timer without a fast]
//                           [gl: the app on the GL whatever it would choose]
#include "Figures.h"
#include "GraphicsBackend.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMetaObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// One side in this process: shows its window for `seconds` after a warm-up and prints
// "side CPU FRAMES WALL FASTING BACKEND".
int runSide(int argc, char **argv, const char *side, int seconds, bool idle) {
    const bool app = std::strcmp(side, "app") == 0;
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kelvandor"));
    if (app)
        GraphicsBackend::chooseBeforeWindows();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow *window = nullptr;
    QObject *vm = nullptr;
    if (!app) {
        // The baseline: one text that changes every second.
        window = load(&engine,
                      "import QtQuick\n"
                      "Window {\n"
                      "  width: 390; height: 844; visible: false\n"
                      "  property int n: 0\n"
                      "  Timer { interval: 1000; running: true; repeat: true; onTriggered: n++ }\n"
                      "  Text { anchors.centerIn: parent; font.pixelSize: 38; text: n }\n"
                      "}\n",
                      "Baseline.qml");
    } else {
        // The app's tabs on the timer, with a fast started from the dial's view model.
        window = load(&engine,
                      "import QtQuick\n"
                      "import Kelvandor.App\n"
                      "Window {\n"
                      "  width: 390; height: 844; visible: false\n"
                      "  color: Color.systemBackground\n"
                      "  AppTabView { anchors.fill: parent }\n"
                      "}\n",
                      "App.qml");
        QCoreApplication::processEvents();
        for (QObject *o : window->findChildren<QObject *>()) {
            if (qstrcmp(o->metaObject()->className(), "TimerView::TimerVM") == 0)
                vm = o;
        }
        if (!vm) {
            std::fprintf(stderr, "bench_timer_frames: no timer view model in the app window\n");
            return 1;
        }
        // The profile is kept between the app's runs: its fast goes on.
        if (!idle && !vm->property("isFasting").toBool())
            QMetaObject::invokeMethod(vm, "startFast");
        GraphicsBackend::recordAfterFirstFrame(window);
    }
    window->show();
    const Figures f = measure(window, seconds);
    const bool fasting = vm && vm->property("isFasting").toBool();
    const bool software = window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    std::printf("side %.4f %d %.3f %d %s\n", f.cpuSeconds, f.frames, f.wallSeconds, fasting ? 1 : 0,
                software ? "software" : "gl");
    std::fflush(stdout);
    delete window;
    // The renderer kept on the first frame is written on a later turn.
    QCoreApplication::processEvents();
    return 0;
}

Figures runChild(const QString &side, int seconds, bool idle, const QProcessEnvironment &env, bool *fasting,
                 QString *backend) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("--side"), side, QString::number(seconds)};
    if (idle)
        args << QStringLiteral("idle");
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "bench_timer_frames: the %s side failed\n", qPrintable(side));
        std::exit(1);
    }
    Figures f;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("side "))
            continue;
        const QList<QByteArray> p = line.split(' ');
        if (p.size() < 6)
            break;
        f.cpuSeconds = p[1].toDouble();
        f.frames = p[2].toInt();
        f.wallSeconds = p[3].toDouble();
        if (fasting)
            *fasting = p[4] == "1";
        if (backend)
            *backend = QString::fromLatin1(p[5]);
        return f;
    }
    std::fprintf(stderr, "bench_timer_frames: the %s side printed no figures\n", qPrintable(side));
    std::exit(1);
}
} // namespace

int main(int argc, char **argv) {
    if (argc > 3 && std::strcmp(argv[1], "--side") == 0)
        return runSide(argc, argv, argv[2], std::max(1, std::atoi(argv[3])), argc > 4 && qstrcmp(argv[4], "idle") == 0);
    const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 60;
    bool idle = false, gl = false;
    for (int i = 2; i < argc; ++i) {
        idle = idle || qstrcmp(argv[i], "idle") == 0;
        gl = gl || qstrcmp(argv[i], "gl") == 0;
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + "/data");
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + "/config");
    QProcessEnvironment appEnv = env;
    if (gl)
        appEnv.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));

    // A first launch of the app in the profile, not counted: it starts the fast and keeps the renderer.
    runChild(QStringLiteral("app"), 1, idle, appEnv, nullptr, nullptr);

    // Three rounds, the two sides in turn, so that a change in the machine's load falls on both.
    const int rounds = 3;
    const int perRound = std::max(1, seconds / rounds);
    std::vector<double> baseCpu, timerCpu;
    int baseFrames = 0, timerFrames = 0;
    double baseWall = 0, timerWall = 0;
    bool fasting = true;
    QString backend;
    for (int r = 0; r < rounds; ++r) {
        const Figures b = runChild(QStringLiteral("baseline"), perRound, idle, env, nullptr, nullptr);
        bool roundFasting = false;
        const Figures t = runChild(QStringLiteral("app"), perRound, idle, appEnv, &roundFasting, &backend);
        fasting = fasting && roundFasting;
        baseCpu.push_back(b.cpuSeconds);
        timerCpu.push_back(t.cpuSeconds);
        baseFrames += b.frames;
        timerFrames += t.frames;
        baseWall += b.wallSeconds;
        timerWall += t.wallSeconds;
    }

    double baseSum = 0, timerSum = 0;
    for (int r = 0; r < rounds; ++r) {
        baseSum += baseCpu[r];
        timerSum += timerCpu[r];
    }
    std::printf("platform %s, %d s per side in %d rounds, the app drawn by %s\n",
                qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("default"))),
                perRound * rounds, rounds, qPrintable(backend == QLatin1String("software")
                                                          ? QStringLiteral("the software renderer")
                                                          : QStringLiteral("the GL")));
    std::printf("baseline: cpu %.3f s, %d frames (%.2f fps)\n", baseSum, baseFrames, baseFrames / baseWall);
    std::printf("timer (fasting %s): cpu %.3f s, %d frames (%.2f fps)\n", fasting ? "yes" : "NO", timerSum,
                timerFrames, timerFrames / timerWall);
    if (!fasting && !idle) {
        std::fprintf(stderr, "bench_timer_frames: the fast did not start\n");
        return 1;
    }
    const std::string name = std::string(idle ? "cpu_timer_idle" : "cpu_while_fasting") + (gl ? "_gl" : "");
    figures::print(name.c_str(), timerCpu, baseCpu, 1.5);
    // One frame a tick: a round of n seconds sees n or n + 1 ticks.
    const double fps = timerFrames / timerWall;
    std::printf("figure frames_per_second %.2f min %.2f max %.2f goal <= 1.00 %s\n", fps, fps, fps,
                timerFrames <= int(timerWall) + rounds ? "met" : "missed");
    return 0;
}
