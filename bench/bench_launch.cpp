// Launch to first frame and peak memory of the app against a minimal Qt Quick window, and the app's
// launch with a large store against an empty one. Each figure is a ratio of medians measured in the
// same run, runs interleaved so that machine noise falls on both sides alike. The minimal window
// draws with the renderer the app chose in the same profile (on a display whose GL rasterises in
// software the app uses Qt Quick's software renderer), so both sides draw alike.
#include "Figures.h"
#include "GraphicsBackend.h"
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "Records.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
struct Run {
    double msecs;
    long maxRssKb;
};

// Runs a command with an environment addition; returns wall time and the child's peak memory.
Run runChild(const std::vector<std::string> &args, const std::vector<std::string> &env) {
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        for (const std::string &e : env)
            putenv(const_cast<char *>(strdup(e.c_str())));
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench: %s failed (status %d)\n", args[0].c_str(), status);
        std::exit(1);
    }
    return {ms, usage.ru_maxrss};
}

// --baseline-window [RECORD]: with RECORD, the renderer kept there by the app is chosen as the app chooses
// it.
int baselineWindow(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    if (argc > 2)
        GraphicsBackend::chooseBeforeWindows(QString::fromLocal8Bit(argv[2]));
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { width: 390; height: 844; visible: true; color: \"white\"\n"
                    "Text { anchors.centerIn: parent; text: \"Hello\" } }");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    return app.exec();
}

void seedLargeStore(const QString &dataHome) {
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    PersistentContainer container(QStringLiteral("Kelvandor"));
    StoreError error;
    const QString path = PersistenceController::storeURL(QString::fromLatin1(PersistenceController::appGroup),
                                                         QString::fromLatin1(PersistenceController::modelName));
    if (!container.loadPersistentStore(path, &error)) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(error.description));
        std::exit(1);
    }
    ManagedObjectContext *context = container.viewContext();
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-10000);
    for (int i = 0; i < 10000; ++i) {
        auto *s = context->insert<KLFastSession>();
        s->setId(QUuid::createUuid());
        s->setName(QStringLiteral("Fast %1").arg(i));
        s->setStartedAt(start.addDays(i));
        s->setEndedAt(start.addDays(i).addSecs(16 * 3600));
        s->setHourGoal(16);
        s->setIsActive(false);
        s->setMood(QStringLiteral("🙂"));
        s->setCreatedAt(start.addDays(i));
        auto *w = context->insert<KLWeight>();
        w->setId(QUuid::createUuid());
        w->setWeight(80.0 + (i % 10) / 10.0);
        w->setUnitTypeIndex(1);
        w->setCreatedAt(start.addDays(i));
        if (i < 100) {
            auto *p = context->insert<KLFastPreset>();
            p->setId(QUuid::createUuid());
            p->setName(QStringLiteral("Preset %1").arg(i));
            p->setHours(1 + i);
            p->setCreatedAt(start.addDays(i));
        }
    }
    StoreError failure;
    if (!context->save(&failure)) {
        std::fprintf(stderr, "bench: seeding failed: %s\n", qPrintable(failure.description));
        std::exit(1);
    }
}
} // namespace

// Usage: bench_launch [RUNS] [--platform offscreen|xcb]
// Under xcb (an X server such as Xvfb, with its GL) only the launch figure is printed.
int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--baseline-window") == 0)
        return baselineWindow(argc, argv);

    // Single launches here spread widely (a page of a library dropped from the cache costs a
    // read), so the medians rest on enough pairs to stay put from one run to the next.
    int runs = 15;
    std::string platform = "offscreen";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--platform") == 0 && i + 1 < argc)
            platform = argv[++i];
        else if (std::atoi(argv[i]) > 0)
            runs = std::max(3, std::atoi(argv[i]));
    }
    const bool offscreen = platform == "offscreen";
    QCoreApplication app(argc, argv);
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string kelvandor = (QCoreApplication::applicationDirPath() + "/../kelvandor").toStdString();

    QTemporaryDir empty, large;
    QDir().mkpath(empty.path() + "/data");
    QDir().mkpath(large.path() + "/data");
    if (offscreen)
        seedLargeStore(large.path() + "/data");
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const std::vector<std::string> common = {"QT_QPA_PLATFORM=" + platform, "QT_QUICK_CONTROLS_STYLE=Basic",
                                             "XDG_RUNTIME_DIR=" + runtime.path().toStdString()};
    auto envFor = [&](const QTemporaryDir &home) {
        std::vector<std::string> env = common;
        env.push_back("XDG_DATA_HOME=" + (home.path() + "/data").toStdString());
        env.push_back("XDG_CONFIG_HOME=" + (home.path() + "/config").toStdString());
        return env;
    };

    // Where the app keeps the renderer it found in the empty profile.
    const std::string record = (empty.path() + "/data/Kelvandor/renderer").toStdString();
    const std::vector<std::string> baseline = {self, "--baseline-window", record};

    std::vector<double> base, appEmpty, appLarge, baseMem, appMem;
    // One warm-up run each, so the page cache is filled for all; the app's first, so that the renderer it
    // keeps is there for the baseline.
    runChild({kelvandor, "--quit-after-first-frame"}, envFor(empty));
    runChild(baseline, common);
    if (offscreen)
        runChild({kelvandor, "--quit-after-first-frame"}, envFor(large));
    for (int i = 0; i < runs; ++i) {
        Run b = runChild(baseline, common);
        Run e = runChild({kelvandor, "--quit-after-first-frame"}, envFor(empty));
        base.push_back(b.msecs);
        appEmpty.push_back(e.msecs);
        baseMem.push_back(b.maxRssKb);
        appMem.push_back(e.maxRssKb);
        if (offscreen)
            appLarge.push_back(runChild({kelvandor, "--quit-after-first-frame"}, envFor(large)).msecs);
    }
    std::printf("platform %s, %d runs\n", platform.c_str(), runs);
    {
        QFile kept(QString::fromStdString(record));
        const QList<QByteArray> lines =
            kept.open(QIODevice::ReadOnly) ? kept.readAll().split('\n') : QList<QByteArray>();
        const QString renderer = QString::fromUtf8(lines.value(1));
        std::printf(
            "renderer of both sides: %s\n",
            renderer.isEmpty() ? "Qt's default (the app kept no GL renderer)"
            : GraphicsBackend::isSoftwareRasterizer(renderer)
                ? qPrintable(QStringLiteral("Qt Quick's software renderer (the GL is ") + renderer + ")")
                : qPrintable(QStringLiteral("the GL, ") + renderer));
    }
    std::printf("baseline_window_ms %.1f\n", figures::median(base));
    std::printf("app_launch_ms %.1f\n", figures::median(appEmpty));
    if (!offscreen) {
        figures::print(("launch_first_frame_" + platform).c_str(), appEmpty, base, 1.3);
        return 0;
    }
    std::printf("app_launch_large_store_ms %.1f\n", figures::median(appLarge));
    std::printf("peak_memory_mb %.0f against %.0f\n", figures::median(appMem) / 1024,
                figures::median(baseMem) / 1024);
    figures::print("launch_first_frame_offscreen", appEmpty, base, 1.3);
    figures::print("peak_memory_offscreen", appMem, baseMem, 1.3);
    figures::print("launch_large_store", appLarge, appEmpty, 1.2);
    return 0;
}
