// The Progress tab with 10 000 fasts and weights against the same tab with 10 of each, in the app's own window
// (offscreen with the software renderer, or on the QT_QPA_PLATFORM given), each opened in a fresh process once the timer tab has settled:
//   progress_first_frame   the tab chosen to its first frame
//   progress_responsive    the tab chosen to the end of the last turn of the main thread longer than
//                          50 ms within 3 s (until then the tab does not answer input)
// Also printed per run: the longest turn after the first frame.
#include "BenchStore.h"
#include "Figures.h"
#include "KelvandorApp.h"
#include "UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <vector>

namespace {
bool makeStore(const QString &dataHome, int fasts, int weights) {
    QDir().mkpath(benchstore::groupFolder(dataHome));
    PersistentContainer c(QStringLiteral("Kelvandor"));
    StoreError e;
    if (!c.loadPersistentStore(benchstore::groupFolder(dataHome) + QStringLiteral("/Kelvandor.sqlite"), &e))
        return false;
    benchstore::addFasts(c.viewContext(), fasts, false);
    benchstore::addWeights(c.viewContext(), weights);
    return c.viewContext()->save(&e);
}

int child(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    KelvandorApp kelvandor;
    UserDefaults::standard()->setValue(QStringLiteral("onboardingPresented"), true);
    QQmlApplicationEngine engine;
    KelvandorApp::prepareEngine(engine);
    engine.load(KelvandorApp::rootViewUrl());
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 2;
    kelvandor.attachWindow(window);

    QElapsedTimer sinceChoice;
    double firstFrame = -1, lastBlockEnd = 0, longestAfterFrame = 0;
    bool chosen = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        if (chosen && firstFrame < 0)
            firstFrame = double(sinceChoice.nsecsElapsed()) / 1e6;
    }, Qt::DirectConnection);
    // A timer that should fire every millisecond: a late tick is a long turn of the main thread.
    QTimer tick;
    tick.setInterval(1);
    double lastTick = 0;
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        if (!chosen)
            return;
        const double now = double(sinceChoice.nsecsElapsed()) / 1e6;
        const double turn = now - lastTick;
        if (turn > 50)
            lastBlockEnd = now;
        if (firstFrame >= 0 && lastTick >= firstFrame)
            longestAfterFrame = std::max(longestAfterFrame, turn);
        lastTick = now;
    });
    QTimer::singleShot(1500, &app, [&] {
        QObject *tabs = window->property("tabView").value<QObject *>();
        if (!tabs) {
            QCoreApplication::exit(3);
            return;
        }
        chosen = true;
        sinceChoice.start();
        lastTick = 0;
        tick.start();
        tabs->setProperty("selection", 1);
    });
    QTimer::singleShot(4500, &app, [&] {
        std::printf("first_frame_ms %.1f responsive_ms %.1f longest_turn_after_frame_ms %.1f\n", firstFrame,
                    std::max(lastBlockEnd, firstFrame), longestAfterFrame);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return app.exec();
}

bool runChild(const QString &dataHome, double *firstFrame, double *responsive, double *longest) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dataHome + QStringLiteral("-config"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return false;
    const QByteArray out = p.readAllStandardOutput();
    return std::sscanf(out.constData() + std::max<qsizetype>(0, out.indexOf("first_frame_ms")),
                       "first_frame_ms %lf responsive_ms %lf longest_turn_after_frame_ms %lf", firstFrame,
                       responsive, longest) == 3;
}
} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small")), large = dir.filePath(QStringLiteral("large"));
    if (!dir.isValid() || !makeStore(small, 10, 10) || !makeStore(large, 10000, 10000))
        return 1;
    std::vector<double> frameSmall, frameLarge, readySmall, readyLarge;
    for (int i = 0; i < runs; ++i) {
        double f[2], r[2], l[2];
        if (!runChild(small, &f[0], &r[0], &l[0]) || !runChild(large, &f[1], &r[1], &l[1])) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        std::printf("run %d: 10 records first frame %.0f ms, responsive %.0f ms, longest turn after it %.0f ms; "
                    "10 000 %.0f, %.0f, %.0f ms\n",
                    i + 1, f[0], r[0], l[0], f[1], r[1], l[1]);
        frameSmall.push_back(f[0]);
        frameLarge.push_back(f[1]);
        readySmall.push_back(r[0]);
        readyLarge.push_back(r[1]);
    }
    // No goal is set for these; they show whether a large store slows the tab down.
    std::printf("progress_first_frame_ms 10: %.0f  10 000: %.0f  ratio %.2f\n", figures::median(frameSmall),
                figures::median(frameLarge), figures::median(frameLarge) / figures::median(frameSmall));
    std::printf("progress_responsive_ms 10: %.0f  10 000: %.0f  ratio %.2f\n", figures::median(readySmall),
                figures::median(readyLarge), figures::median(readyLarge) / figures::median(readySmall));
    return 0;
}
