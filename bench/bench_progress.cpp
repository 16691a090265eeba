// The Progress tab with 10 000 and with 50 000 fasts and weights against the same tab with 10 of each, in the
// app's own window (offscreen with the software renderer, or on the QT_QPA_PLATFORM given), each opened in a
// fresh process once the timer tab has settled, the three stores interleaved run by run:
//   progress_first_frame_N     the tab chosen to its first frame
//   progress_memory_growth_50000_mb
//                              what the process grows by from the choice until 3 s later, with 50 000
//                              records less the same with 10, in MB (a plain difference, not a ratio)
// Also printed per run: the time until the tab answers (the end of the last turn of the main thread
// longer than 50 ms within 3 s), the longest turn after the first frame and the records the context
// holds as objects once the tab is up.
// The child never starts the cloud mirror: its first export of every record would run beside the tab
// (and, with 100 000 records, outlast the run); what is measured is the tab.
#include "Application.h"
#include "BenchStore.h"
#include "Figures.h"
#include "KelvandorApp.h"
#include "KeyboardManager.h"
#include "ManagedObject.h"
#include "SyncMonitor.h"
#include "UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <vector>

namespace {
// The resident memory of this process in kB.
double residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    return 0;
}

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
    Q_UNUSED(kelvandor)
    // What KelvandorApp::attachWindow does, less starting the cloud mirror.
    Application::shared().trackWindow(window);
    KeyboardManager::shared().attach(window);
    SyncMonitor::shared();

    QElapsedTimer sinceChoice;
    double firstFrame = -1, lastBlockEnd = 0, longestAfterFrame = 0, rssAtChoice = 0;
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
        rssAtChoice = residentKb();
        sinceChoice.start();
        lastTick = 0;
        tick.start();
        tabs->setProperty("selection", 1);
    });
    QTimer::singleShot(4500, &app, [&] {
        const qsizetype objects = PersistenceController::shared()
                                      .viewContext()
                                      ->findChildren<ManagedObject *>(Qt::FindDirectChildrenOnly)
                                      .size();
        std::printf("first_frame_ms %.1f responsive_ms %.1f longest_turn_after_frame_ms %.1f growth_kb %.0f "
                    "objects %lld\n",
                    firstFrame, std::max(lastBlockEnd, firstFrame), longestAfterFrame,
                    residentKb() - rssAtChoice, qlonglong(objects));
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return app.exec();
}

struct Result {
    double firstFrame = 0, responsive = 0, longest = 0, growthKb = 0;
    long long objects = 0;
};

bool runChild(const QString &dataHome, Result *r) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dataHome + QStringLiteral("-config"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        std::fprintf(stderr, "the tab's process %s\n",
                     p.state() == QProcess::Running ? "did not end" : "failed");
        p.kill();
        p.waitForFinished();
        return false;
    }
    const QByteArray out = p.readAllStandardOutput();
    return std::sscanf(out.constData() + std::max<qsizetype>(0, out.indexOf("first_frame_ms")),
                       "first_frame_ms %lf responsive_ms %lf longest_turn_after_frame_ms %lf growth_kb %lf "
                       "objects %lld",
                       &r->firstFrame, &r->responsive, &r->longest, &r->growthKb, &r->objects) == 5;
}

// A figure that is a difference of medians (large less small), with the spread of the paired runs.
void printDifference(const char *name, const std::vector<double> &large, const std::vector<double> &small,
                     double goal) {
    const double d = figures::median(large) - figures::median(small);
    double lo = 0, hi = 0;
    for (size_t i = 0; i < std::min(large.size(), small.size()); ++i) {
        const double v = large[i] - small[i];
        lo = i == 0 ? v : std::min(lo, v);
        hi = i == 0 ? v : std::max(hi, v);
    }
    std::printf("figure %s %.2f min %.2f max %.2f goal <= %.2f %s\n", name, d, lo, hi, goal,
                d <= goal ? "met" : "missed");
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const std::vector<int> sizes{10, 10000, 50000};
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::vector<QString> homes;
    for (int n : sizes) {
        homes.push_back(dir.filePath(QStringLiteral("store-%1").arg(n)));
        if (!makeStore(homes.back(), n, n)) {
            std::fprintf(stderr, "cannot make a store of %d records\n", n);
            return 1;
        }
    }
    std::vector<std::vector<double>> frame(sizes.size()), ready(sizes.size()), growth(sizes.size());
    for (int i = 0; i < runs; ++i) {
        std::printf("run %d:", i + 1);
        for (size_t s = 0; s < sizes.size(); ++s) {
            Result r;
            if (!runChild(homes[s], &r)) {
                std::fprintf(stderr, "a run with %d records failed\n", sizes[s]);
                return 1;
            }
            std::printf(
                "  %d: first frame %.0f ms, responsive %.0f ms, longest turn after it %.0f ms, +%.1f MB, "
                "%lld objects;",
                sizes[s], r.firstFrame, r.responsive, r.longest, r.growthKb / 1024, r.objects);
            frame[s].push_back(r.firstFrame);
            ready[s].push_back(r.responsive);
            growth[s].push_back(r.growthKb / 1024);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    for (size_t s = 0; s < sizes.size(); ++s)
        std::printf("records %d: first frame %.0f ms, responsive %.0f ms, memory growth %.1f MB (medians)\n",
                    sizes[s], figures::median(frame[s]), figures::median(ready[s]),
                    figures::median(growth[s]));
    figures::print("progress_first_frame_10000", frame[1], frame[0], 1.2);
    figures::print("progress_first_frame_50000", frame[2], frame[0], 1.2);
    printDifference("progress_memory_growth_50000_mb", growth[2], growth[0], 5.0);
    return 0;
}
