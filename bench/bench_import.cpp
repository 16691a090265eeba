// The first import of a cloud folder into an empty store, in process, with the app's five fetches
// live, at two sizes of folder measured in one interleaved run:
//   import_growth          time of the 100 000-file import / time of the 20 000-file import
//                          (5x the files: linear is 5)
//   import_100k_seconds    the seconds of the 100 000-file import
// Each import runs until the mirror is idle: the folder read, every record applied, saved and noted.
// The folder holds what the app makes: about half fasts and half weights, one preset in 200.
// Argument: the number of interleaved runs (default 3).
#include "BenchStore.h"
#include "CloudRecordFile.h"
#include "FetchRequest.h"
#include "Figures.h"
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "Records.h"
#include "StoreMirror.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
using benchstore::kStart;

struct Mix {
    int fasts = 0, weights = 0, presets = 0;
};

Mix mixOf(int files) {
    Mix m;
    m.presets = files / 200;
    m.fasts = (files - m.presets) / 2;
    m.weights = files - m.presets - m.fasts;
    return m;
}

void writeRecord(const QString &cloud, const CloudRecordFile::Entity &entity,
                 const CloudRecordFile::Record &r) {
    QFile f(cloud + u'/' + entity.name + u'/' + CloudRecordFile::fileName(r.id));
    if (!f.open(QIODevice::WriteOnly) || f.write(CloudRecordFile::serialize(entity, r)) < 0) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(f.fileName()));
        std::exit(1);
    }
}

// Another device's files: fasts every six hours, weights every hour, presets every day.
void writeFolder(const QString &cloud, const Mix &mix) {
    const QList<CloudRecordFile::Entity> schema = StoreMirror::schema();
    for (const CloudRecordFile::Entity &e : schema)
        QDir().mkpath(cloud + u'/' + e.name);
    const QUuid device = QUuid::createUuid();
    const auto record = [&] {
        CloudRecordFile::Record r;
        r.id = QUuid::createUuid();
        r.stamp = {kStart.toMSecsSinceEpoch(), device};
        return r;
    };
    for (int i = 0; i < mix.fasts; ++i) {
        CloudRecordFile::Record r = record();
        const QDateTime start = kStart.addSecs(qint64(i) * 86400 / 4);
        r.values = {start,
                    start.addSecs(16 * 3600),
                    16.0,
                    QVariant::fromValue(r.id),
                    false,
                    QStringLiteral("😀"),
                    QStringLiteral("January %1, 2020").arg(i % 28 + 1),
                    QStringLiteral("Felt good."),
                    start};
        writeRecord(cloud, schema.at(0), r);
    }
    for (int i = 0; i < mix.presets; ++i) {
        CloudRecordFile::Record r = record();
        r.values = {kStart.addDays(i), 12.0 + i % 12, QVariant::fromValue(r.id),
                    QStringLiteral("Plan %1").arg(i)};
        writeRecord(cloud, schema.at(1), r);
    }
    for (int i = 0; i < mix.weights; ++i) {
        CloudRecordFile::Record r = record();
        r.values = {kStart.addSecs(qint64(i) * 3600), QVariant::fromValue(r.id), i % 2,
                    70 + (i % 100) / 10.0};
        writeRecord(cloud, schema.at(2), r);
    }
}

// Seconds from the mirror's start to its idle, with every record in the fetches.
double importOnce(const QString &dir, const QString &cloud, const Mix &mix) {
    QDir().mkpath(dir);
    PersistentContainer c(QStringLiteral("Kelvandor"));
    StoreError e;
    if (!c.loadPersistentStore(dir + QStringLiteral("/Kelvandor.sqlite"), &e)) {
        std::fprintf(stderr, "store: %s\n", qPrintable(e.description));
        std::exit(1);
    }
    ManagedObjectContext *ctx = c.viewContext();
    // The fetches the app keeps while it runs: the timer's, the statistics' and the sheets'.
    FetchRequest timerFasts(ctx, QStringLiteral("KLFastSession"), false);
    FetchRequest statsFasts(ctx, QStringLiteral("KLFastSession"), false);
    FetchRequest statsWeights(ctx, QStringLiteral("KLWeight"), false);
    FetchRequest sheetWeights(ctx, QStringLiteral("KLWeight"), false);
    FetchRequest presets(ctx, QStringLiteral("KLFastPreset"), true);
    CloudMirror *m = c.setUpCloudMirror(cloud, dir + QStringLiteral("/ledger.sqlite"))->mirror();
    QEventLoop loop;
    QObject::connect(m, &CloudMirror::idle, &loop, [&] {
        if (!m->isBusy())
            loop.quit();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    m->start();
    loop.exec();
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    if (timerFasts.count() != mix.fasts || statsFasts.count() != mix.fasts ||
        statsWeights.count() != mix.weights || sheetWeights.count() != mix.weights ||
        presets.count() != mix.presets) {
        std::fprintf(stderr, "import incomplete: %d fasts, %d weights, %d presets\n", timerFasts.count(),
                     statsWeights.count(), presets.count());
        std::exit(1);
    }
    return seconds;
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir tmp;
    const int small = 20000, large = 100000;
    const QString smallFolder = tmp.filePath(QStringLiteral("cloud-20k"));
    const QString largeFolder = tmp.filePath(QStringLiteral("cloud-100k"));
    writeFolder(smallFolder, mixOf(small));
    writeFolder(largeFolder, mixOf(large));

    std::vector<double> tSmall, tLarge;
    for (int i = 0; i < runs; ++i) {
        tSmall.push_back(
            importOnce(tmp.filePath(QStringLiteral("small%1").arg(i)), smallFolder, mixOf(small)));
        tLarge.push_back(
            importOnce(tmp.filePath(QStringLiteral("large%1").arg(i)), largeFolder, mixOf(large)));
        std::printf("run %d: import_20k_s %.2f import_100k_s %.2f\n", i + 1, tSmall.back(), tLarge.back());
        std::fflush(stdout);
    }
    std::printf("import_20k_seconds %.2f\nimport_100k_seconds %.2f\n", figures::median(tSmall),
                figures::median(tLarge));
    figures::print("import_growth", tLarge, tSmall, 5.5);
    figures::printValue("import_100k_seconds", figures::median(tLarge), 5.0);
    return 0;
}
