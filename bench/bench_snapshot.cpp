// The screen renderer (tools/snapshot) with a store of 50 000 fasts and 50 000 weights against the same
// with 10 of each, screen by screen, runs interleaved:
//   snapshot_50000_SCREEN   the whole run of the tool, from its start until it has written the PNG
// A renderer must never export the store into a cloud folder: each run is given a cloud folder of its
// own, which must hold no record file afterwards.
#include "BenchStore.h"
#include "Figures.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {
bool makeStore(const QString &path, int count) {
    PersistentContainer c(QStringLiteral("Kelvandor"));
    StoreError e;
    if (!c.loadPersistentStore(path, &e))
        return false;
    benchstore::addFasts(c.viewContext(), count, false);
    benchstore::addWeights(c.viewContext(), count);
    return c.viewContext()->save(&e);
}

// One run of the tool; its wall time in ms, or a negative number when it failed.
double render(const QString &tool, const QString &store, const QString &screen, const QString &out,
              const QString &cloud) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KELVANDOR_CLOUD_DIR"), cloud);
    p.setProcessEnvironment(env);
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(tool, {QStringLiteral("--store"), store, QStringLiteral("--screen"), screen,
                   QStringLiteral("--now"), QStringLiteral("2024-06-01T12:00:00"), QStringLiteral("--tz"),
                   QStringLiteral("UTC"), QStringLiteral("--out"), out});
    if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// Record files (one per record) anywhere under `dir`.
int recordFiles(const QString &dir) {
    int n = 0;
    QDirIterator it(dir, {QStringLiteral("*.json")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String("kvstore.json")))
            ++n;
    }
    return n;
}
} // namespace

// Usage: bench_snapshot [RUNS]
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/snapshot");
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small.sqlite")),
                  large = dir.filePath(QStringLiteral("large.sqlite"));
    if (!dir.isValid() || !makeStore(small, 10) || !makeStore(large, 50000)) {
        std::fprintf(stderr, "cannot make the stores\n");
        return 1;
    }
    const QStringList screens{QStringLiteral("timer"), QStringLiteral("progress"),
                              QStringLiteral("settings")};
    for (const QString &screen : screens) {
        std::vector<double> smallTimes, largeTimes;
        for (int i = 0; i < runs; ++i) {
            const QString cloud = dir.filePath(QStringLiteral("cloud-%1-%2").arg(screen).arg(i));
            QDir().mkpath(cloud + QStringLiteral("/small"));
            QDir().mkpath(cloud + QStringLiteral("/large"));
            const double s =
                render(tool, small, screen, dir.filePath(QStringLiteral("small.png")), cloud + "/small");
            const double l =
                render(tool, large, screen, dir.filePath(QStringLiteral("large.png")), cloud + "/large");
            if (s < 0 || l < 0) {
                std::fprintf(stderr, "snapshot of %s failed\n", qPrintable(screen));
                return 1;
            }
            const int exported = recordFiles(cloud);
            std::printf("%s run %d: 10 records %.0f ms, 50 000 records %.0f ms, record files written %d\n",
                        qPrintable(screen), i + 1, s, l, exported);
            std::fflush(stdout);
            if (exported > 0) {
                std::fprintf(stderr, "the renderer exported %d records into its profile\n", exported);
                return 1;
            }
            smallTimes.push_back(s);
            largeTimes.push_back(l);
        }
        figures::print(qPrintable(QStringLiteral("snapshot_50000_") + screen), largeTimes, smallTimes, 1.3);
    }
    return 0;
}
