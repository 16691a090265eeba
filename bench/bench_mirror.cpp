// The cloud mirror's costs as ratios to baselines measured in the same run:
//   save_with_mirror_ratio   one save of a changed fast in a store of 10 000 fasts, with the mirror
//                            writing it to the cloud folder / the same save with no mirror
//   save_and_answer_ratio    the same, with the main thread's turn that notes the written file
//   launch_imported_ratio    process start to the first frame (quit right after it) with 10 000
//                            mirrored records already imported / with an empty store and folder
//   launch_first_import_ratio  the same with 10 000 files waiting in the folder and an empty store
//                            (the first import runs after the first frame) / the empty start
//   first_import_*           the first import of 10 000 files in process: total time and the longest
//                            single turn of the main thread it took
#include "BenchStore.h"
#include "CloudRecordFile.h"
#include "Figures.h"
#include "FetchRequest.h"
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
using benchstore::groupFolder;
using benchstore::kStart;
constexpr int kRecords = 10000;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

QString cloudFolder(const QString &dataHome) {
    return dataHome + QStringLiteral("/Kelvandor/Cloud/") + QLatin1StringView(PersistenceController::cloudContainer);
}

// Another device's files in the folder.
void writeFiles(const QString &cloud, int n) {
    const QList<CloudRecordFile::Entity> schema = StoreMirror::schema();
    QDir().mkpath(cloud + QStringLiteral("/KLFastSession"));
    const QUuid device = QUuid::createUuid();
    for (int i = 0; i < n; ++i) {
        CloudRecordFile::Record r;
        r.id = QUuid::createUuid();
        r.stamp = {kStart.toMSecsSinceEpoch(), device};
        const QDateTime start = kStart.addSecs(qint64(i) * 86400 / 4);
        r.values = {start, start.addSecs(16 * 3600), 16.0, QVariant::fromValue(r.id), false, QStringLiteral("😀"),
                    QStringLiteral("January %1, 2020").arg(i % 28 + 1), QStringLiteral("Felt good."), start};
        QFile f(cloud + QStringLiteral("/KLFastSession/") + CloudRecordFile::fileName(r.id));
        f.open(QIODevice::WriteOnly);
        f.write(CloudRecordFile::serialize(schema.at(0), r));
    }
}

void waitIdle(CloudMirror *m) {
    int quiet = 0;
    while (quiet < 5) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
        quiet = m->isBusy() ? 0 : quiet + 1;
    }
}

// Where one save's time goes, per save: the mirror's note before the store writes, the store's
// commit, the mirror's hand-over after it.
struct Steps {
    std::vector<double> note, commit, handOver;
};

// Milliseconds of one save that changes one fast, median over `iterations`; `mainThreadMs` adds the
// turn of the main thread that takes the mirror's answer.
double benchSave(const QString &dir, bool mirrored, int iterations, double *mainThreadMs = nullptr,
                 Steps *steps = nullptr) {
    QDir().mkpath(dir + QStringLiteral("/cloud"));
    PersistentContainer c(QStringLiteral("Kelvandor"));
    StoreError e;
    c.loadPersistentStore(dir + QStringLiteral("/Kelvandor.sqlite"), &e);
    ManagedObjectContext *ctx = c.viewContext();
    benchstore::addFasts(ctx, kRecords, false);
    ctx->save();
    // Stamps around the mirror's own handlers: connected before them and after them.
    QElapsedTimer clock;
    clock.start();
    qint64 beforeNote = 0, afterNote = 0, beforeHandOver = 0, afterHandOver = 0;
    QObject::connect(ctx, &ManagedObjectContext::willSave, [&] { beforeNote = clock.nsecsElapsed(); });
    QObject::connect(ctx, &ManagedObjectContext::didSave, [&] { beforeHandOver = clock.nsecsElapsed(); });
    if (mirrored) {
        CloudMirror *m = c.setUpCloudMirror(dir + QStringLiteral("/cloud"), dir + QStringLiteral("/ledger.sqlite"))->mirror();
        m->start();
        waitIdle(m);
    }
    QObject::connect(ctx, &ManagedObjectContext::willSave, [&] { afterNote = clock.nsecsElapsed(); });
    QObject::connect(ctx, &ManagedObjectContext::didSave, [&] { afterHandOver = clock.nsecsElapsed(); });
    auto *fast = static_cast<KLFastSession *>(ctx->registeredObjects(*EntityDescription::forName(u"KLFastSession")).at(kRecords / 2));
    std::vector<double> times, withAnswer;
    for (int i = 0; i < iterations; ++i) {
        fast->setNotes(QStringLiteral("note %1").arg(i));
        QElapsedTimer t;
        t.start();
        ctx->save();
        const double save = double(t.nsecsElapsed()) / 1e6;
        times.push_back(save);
        if (steps) {
            steps->note.push_back(double(afterNote - beforeNote) / 1e6);
            steps->commit.push_back(double(beforeHandOver - afterNote) / 1e6);
            steps->handOver.push_back(double(afterHandOver - beforeHandOver) / 1e6);
        }
        // The file is written off the main thread; the main thread then notes the answer.
        QThread::msleep(30);
        t.restart();
        QCoreApplication::processEvents();
        withAnswer.push_back(save + double(t.nsecsElapsed()) / 1e6);
    }
    if (mainThreadMs)
        *mainThreadMs = median(withAnswer);
    return median(times);
}

double launch(const QString &kelvandor, const QString &home) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.remove(QStringLiteral("KELVANDOR_CLOUD_DIR"));
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(kelvandor, {QStringLiteral("--quit-after-first-frame")});
    p.waitForFinished(60000);
    return double(t.nsecsElapsed()) / 1e6;
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;
    // "save" as the second argument measures only the saves (pairs of rounds, one per run).
    const bool savesOnly = argc > 2 && qstrcmp(argv[2], "save") == 0;
    QTemporaryDir tmp;

    // 1. One save with and without the mirror, interleaved rounds.
    std::vector<double> plain, mirrored, plainMain, mirroredMain;
    Steps plainSteps, mirroredSteps;
    for (int round = 0; round < (savesOnly ? runs : 3); ++round) {
        double ms = 0;
        plain.push_back(benchSave(tmp.filePath(QStringLiteral("plain%1").arg(round)), false, 60, &ms, &plainSteps));
        plainMain.push_back(ms);
        mirrored.push_back(
            benchSave(tmp.filePath(QStringLiteral("mirrored%1").arg(round)), true, 60, &ms, &mirroredSteps));
        mirroredMain.push_back(ms);
    }
    std::printf("save_steps_plain_ms note %.3f commit %.3f hand_over %.3f\n", median(plainSteps.note),
                median(plainSteps.commit), median(plainSteps.handOver));
    std::printf("save_steps_with_mirror_ms note %.3f commit %.3f hand_over %.3f\n", median(mirroredSteps.note),
                median(mirroredSteps.commit), median(mirroredSteps.handOver));
    std::printf("save_plain_ms %.3f\nsave_with_mirror_ms %.3f\n", median(plain), median(mirrored));
    std::printf("save_with_mirror_ratio %.2f (goal <= 1.3)\n", median(mirrored) / median(plain));
    std::printf("save_and_answer_plain_ms %.3f\nsave_and_answer_with_mirror_ms %.3f\n", median(plainMain),
                median(mirroredMain));
    std::printf("save_and_answer_ratio %.2f (main thread, the mirror's answer included)\n",
                median(mirroredMain) / median(plainMain));
    figures::print("save_with_mirror", mirrored, plain, 1.3);
    if (savesOnly)
        return 0;

    // 2. The first import in process: total time and the longest main-thread turn.
    {
        const QString dir = tmp.filePath(QStringLiteral("first"));
        writeFiles(dir + QStringLiteral("/cloud"), kRecords);
        PersistentContainer c(QStringLiteral("Kelvandor"));
        StoreError e;
        c.loadPersistentStore(dir + QStringLiteral("/Kelvandor.sqlite"), &e);
        FetchRequest fetch(c.viewContext(), QStringLiteral("KLFastSession"), false);
        CloudMirror *m = c.setUpCloudMirror(dir + QStringLiteral("/cloud"), dir + QStringLiteral("/ledger.sqlite"))->mirror();
        double longest = 0;
        QElapsedTimer total;
        total.start();
        m->start();
        int quiet = 0;
        while (quiet < 5) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
            QThread::msleep(1);
            quiet = m->isBusy() ? 0 : quiet + 1;
        }
        std::printf("first_import_records %d\nfirst_import_total_ms %.1f\nfirst_import_longest_turn_ms %.1f\n",
                    fetch.count(), double(total.nsecsElapsed()) / 1e6, longest);
    }

    // 3. Launches: empty; 10 000 mirrored records already imported; 10 000 files waiting.
    const QString kelvandor = QCoreApplication::applicationDirPath() + QStringLiteral("/../kelvandor");
    const QString empty = tmp.filePath(QStringLiteral("launch-empty"));
    const QString imported = tmp.filePath(QStringLiteral("launch-imported"));
    const QString waiting = tmp.filePath(QStringLiteral("launch-waiting"));
    for (const QString &h : {empty, imported, waiting})
        QDir().mkpath(h + QStringLiteral("/data")), QDir().mkpath(h + QStringLiteral("/config"));
    writeFiles(cloudFolder(waiting + QStringLiteral("/data")), kRecords);
    writeFiles(cloudFolder(imported + QStringLiteral("/data")), kRecords);
    {
        const QString data = imported + QStringLiteral("/data");
        QDir().mkpath(groupFolder(data));
        PersistentContainer c(QStringLiteral("Kelvandor"));
        StoreError e;
        c.loadPersistentStore(groupFolder(data) + QStringLiteral("/Kelvandor.sqlite"), &e);
        CloudMirror *m = c.setUpCloudMirror(cloudFolder(data), groupFolder(data) + QStringLiteral("/Kelvandor.mirror.sqlite"))->mirror();
        m->start();
        waitIdle(m);
    }
    launch(kelvandor, empty);
    std::vector<double> tEmpty, tImported, tWaiting;
    for (int i = 0; i < runs; ++i) {
        tEmpty.push_back(launch(kelvandor, empty));
        tImported.push_back(launch(kelvandor, imported));
        // The waiting folder must stay unimported: a fresh copy of the profile each run would be
        // dearer than the launch, so its store is removed instead.
        QDir(groupFolder(waiting + QStringLiteral("/data"))).removeRecursively();
        tWaiting.push_back(launch(kelvandor, waiting));
    }
    std::printf("launch_empty_ms %.1f\nlaunch_imported_ms %.1f\nlaunch_first_import_ms %.1f\n", median(tEmpty),
                median(tImported), median(tWaiting));
    std::printf("launch_imported_ratio %.2f (goal <= 1.2)\n", median(tImported) / median(tEmpty));
    figures::print("mirror_launch_imported", tImported, tEmpty, 1.2);
    std::printf("launch_first_import_ratio %.2f (the import runs after the first frame)\n",
                median(tWaiting) / median(tEmpty));
    return 0;
}
