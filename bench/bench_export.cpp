// The first export of a store that was never mirrored, 10 000 fasts, 10 000 weights and 100 presets:
//   first_export_ms            the mirror's start to its last file noted, in process (median, spread)
//   first_export_syncs_per_file  syncs to disk the export made, per file written
//   quit_during_export_s       the real program on such a profile, quit from a second launch once its
//                              first files are there: from that launch's start to the process's end
// Then the next launch, which writes what the quit left, is timed until the folder is complete.
#include "AtomicFile.h"
#include "BenchStore.h"
#include "Figures.h"
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "Records.h"
#include "StoreMirror.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int kFasts = 10000, kWeights = 10000, kPresets = 100;
constexpr int kRecords = kFasts + kWeights + kPresets;
const char *const kEntities[] = {"KLFastSession", "KLFastPreset", "KLWeight"};

QString cloudFolder(const QString &dataHome) {
    return dataHome + QStringLiteral("/Kelvandor/Cloud/") +
           QLatin1StringView(PersistenceController::cloudContainer);
}

bool makeStore(const QString &path) {
    PersistentContainer c(QStringLiteral("Kelvandor"));
    StoreError e;
    if (!c.loadPersistentStore(path, &e))
        return false;
    benchstore::addFasts(c.viewContext(), kFasts, false);
    benchstore::addWeights(c.viewContext(), kWeights);
    for (int i = 0; i < kPresets; ++i) {
        auto *p = c.viewContext()->insert<KLFastPreset>();
        p->setCreatedAt(benchstore::kStart.addSecs(i));
        p->setId(QUuid::createUuid());
        p->setHours(1 + i % 168);
        p->setName(QStringLiteral("Preset %1").arg(i));
    }
    return c.viewContext()->save(&e);
}

int recordFiles(const QString &cloud) {
    int n = 0;
    for (const char *entity : kEntities)
        n += int(QDir(cloud + u'/' + QLatin1StringView(entity))
                     .entryList({QStringLiteral("*.json")}, QDir::Files)
                     .size());
    return n;
}

void waitIdle(CloudMirror *m) {
    int quiet = 0;
    while (quiet < 5) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
        quiet = m->isBusy() ? 0 : quiet + 1;
    }
}

// One first export in process; milliseconds, and the syncs it made.
double firstExport(const QString &dir, const QString &store, quint64 *syncs) {
    QDir().mkpath(dir + QStringLiteral("/cloud"));
    QFile::copy(store, dir + QStringLiteral("/Kelvandor.sqlite"));
    PersistentContainer c(QStringLiteral("Kelvandor"));
    StoreError e;
    c.loadPersistentStore(dir + QStringLiteral("/Kelvandor.sqlite"), &e);
    CloudMirror *m =
        c.setUpCloudMirror(dir + QStringLiteral("/cloud"), dir + QStringLiteral("/ledger.sqlite"))->mirror();
    const quint64 before = AtomicFile::syncCount();
    QElapsedTimer t;
    t.start();
    m->start();
    waitIdle(m);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    *syncs = AtomicFile::syncCount() - before;
    const int files = recordFiles(dir + QStringLiteral("/cloud"));
    if (files != kRecords)
        std::fprintf(stderr, "bench: the export wrote %d files of %d\n", files, kRecords);
    return ms;
}

QProcessEnvironment environment(const QString &home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.remove(QStringLiteral("KELVANDOR_CLOUD_DIR"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

// The real program quit during its first export: seconds from the quit's launch to the end of the
// process (-1 when it did not end within `limitMs`), the files there then, and the seconds the next
// launch took to complete the folder.
struct QuitRun {
    double quitSeconds = -1;
    int writtenAtQuit = 0;
    double restSeconds = -1;
};

QuitRun quitDuringExport(const QString &kelvandor, const QString &home, const QString &store, int limitMs) {
    QuitRun run;
    QDir().mkpath(benchstore::groupFolder(home + QStringLiteral("/data")));
    QDir().mkpath(home + QStringLiteral("/config"));
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::copy(store, benchstore::groupFolder(home + QStringLiteral("/data")) +
                           QStringLiteral("/Kelvandor.sqlite"));
    const QString cloud = cloudFolder(home + QStringLiteral("/data"));
    const auto launch = [&](QProcess &p, const QStringList &arguments) {
        p.setProcessEnvironment(environment(home));
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(kelvandor, arguments);
    };
    QProcess app;
    launch(app, {});
    QElapsedTimer waited;
    waited.start();
    while (recordFiles(cloud) == 0 && waited.elapsed() < 60000 && app.state() != QProcess::NotRunning)
        QThread::msleep(5);
    QElapsedTimer t;
    t.start();
    QProcess quit;
    launch(quit, {QStringLiteral("--quit")});
    quit.waitForFinished(20000);
    if (app.waitForFinished(std::max(0, limitMs - int(t.elapsed()))))
        run.quitSeconds = double(t.nsecsElapsed()) / 1e9;
    else
        app.kill(), app.waitForFinished();
    run.writtenAtQuit = recordFiles(cloud);

    // The next launch writes the rest.
    QProcess next;
    launch(next, {});
    t.restart();
    while (recordFiles(cloud) < kRecords && t.elapsed() < 600000 && next.state() != QProcess::NotRunning)
        QThread::msleep(20);
    if (recordFiles(cloud) == kRecords)
        run.restSeconds = double(t.nsecsElapsed()) / 1e9;
    QProcess quitNext;
    launch(quitNext, {QStringLiteral("--quit")});
    quitNext.waitForFinished(20000);
    if (!next.waitForFinished(limitMs))
        next.kill(), next.waitForFinished();
    return run;
}

void printSpread(const char *name, const std::vector<double> &values, double goal) {
    const double m = figures::median(values);
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    std::printf("figure %s %.2f min %.2f max %.2f goal <= %.2f %s\n", name, m, *lo, *hi, goal,
                m <= goal ? "met" : "missed");
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // The longest wait for one quit, in seconds (the quit of a program that writes everything first
    // takes minutes).
    const int limitMs = (argc > 2 ? std::max(2, std::atoi(argv[2])) : 60) * 1000;
    QTemporaryDir tmp;
    const QString store = tmp.filePath(QStringLiteral("template.sqlite"));
    if (!tmp.isValid() || !makeStore(store))
        return 1;

    std::vector<double> exportMs, syncsPerFile;
    for (int i = 0; i < runs; ++i) {
        quint64 syncs = 0;
        exportMs.push_back(firstExport(tmp.filePath(QStringLiteral("export%1").arg(i)), store, &syncs));
        syncsPerFile.push_back(double(syncs) / kRecords);
        std::printf("run %d: first export of %d records %.0f ms, %llu syncs\n", i + 1, kRecords,
                    exportMs.back(), static_cast<unsigned long long>(syncs));
        std::fflush(stdout);
        QDir(tmp.filePath(QStringLiteral("export%1").arg(i))).removeRecursively();
    }
    const auto [lo, hi] = std::minmax_element(exportMs.begin(), exportMs.end());
    std::printf("first_export_ms %.0f (min %.0f max %.0f)\n", figures::median(exportMs), *lo, *hi);
    printSpread("first_export_syncs_per_file", syncsPerFile, 0.1);

    const QString kelvandor = QCoreApplication::applicationDirPath() + QStringLiteral("/../kelvandor");
    std::vector<double> quitSeconds;
    for (int i = 0; i < runs; ++i) {
        const QuitRun r =
            quitDuringExport(kelvandor, tmp.filePath(QStringLiteral("quit%1").arg(i)), store, limitMs);
        quitSeconds.push_back(r.quitSeconds < 0 ? limitMs / 1000.0 : r.quitSeconds);
        std::printf("run %d: quit to end %s%.2f s with %d of %d files written; the next launch completed the "
                    "folder in %.1f s\n",
                    i + 1, r.quitSeconds < 0 ? "over " : "", quitSeconds.back(), r.writtenAtQuit, kRecords,
                    r.restSeconds);
        std::fflush(stdout);
        QDir(tmp.filePath(QStringLiteral("quit%1").arg(i))).removeRecursively();
    }
    printSpread("quit_during_export_s", quitSeconds, 2.0);
    return 0;
}
