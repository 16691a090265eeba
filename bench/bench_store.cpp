// The store's costs as ratios to baselines measured in the same run:
//   save_ratio     one save of a changed fast through the context / the same UPDATE through the
//                  SQLite C API (WAL, synchronous=FULL, prepared once)
//   open_fill_ratio  opening a store of 10 000 fasts, 10 000 weights and 100 presets and filling the
//                  five fetch requests / the same with an empty store
//   launch_ratio   process start to the first frame of a window showing the five fetch requests,
//                  with the full store / with an empty store
//   date_reads     reading the two dates of 10 000 fasts in local time, five times over, through the
//                  records / converting the stored UTC values afresh each time
#include "BenchStore.h"
#include "Figures.h"
#include "FetchRequest.h"
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "Records.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace {
using benchstore::groupFolder;
using benchstore::kStart;

// Sorts a copy and takes the element at size/2, so for an even count it is the upper of the two
// middle values: {3, 1, 4, 2} sorts to {1, 2, 3, 4} and gives 3. An empty vector gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// A store at dataHome's usual place with the given numbers of records.
bool makeStore(const QString &dataHome, int fasts, int weights, int presets) {
    // Creates the group folder first, so the store file can be opened inside it even in a fresh
    // temporary home.
    QDir().mkpath(groupFolder(dataHome));
    PersistentContainer c(QStringLiteral("Kelvandor"));
    StoreError e;
    if (!c.loadPersistentStore(groupFolder(dataHome) + QStringLiteral("/Kelvandor.sqlite"), &e)) {
        std::fprintf(stderr, "cannot make store: %s\n", qPrintable(e.description));
        return false;
    }
    ManagedObjectContext *ctx = c.viewContext();
    benchstore::addFasts(ctx, fasts, true);
    benchstore::addWeights(ctx, weights);
    // Each preset gets a distinct creation time one second apart, and hours 1 + i % 168 stays in
    // 1..168: i = 167 gives 168 and i = 168 wraps back to 1.
    for (int i = 0; i < presets; ++i) {
        auto *p = ctx->insert<KLFastPreset>();
        p->setCreatedAt(kStart.addSecs(i));
        p->setHours(1 + i % 168);
        p->setId(QUuid::createUuid());
        p->setName(QStringLiteral("Preset %1").arg(i));
    }
    // A single save commits every record inserted above. A failure here returns false without
    // printing, unlike the load failure above.
    return ctx->save(&e);
}

// Open and fill the five fetch requests of the app; returns milliseconds.
double openAndFill(const QString &dataHome, int *rows) {
    // The timer starts before the container is built, so the figure covers opening the store as
    // well as filling the requests.
    QElapsedTimer t;
    t.start();
    PersistentContainer c(QStringLiteral("Kelvandor"));
    StoreError e;
    // On failure this returns -1 and leaves *rows as it was.
    if (!c.loadPersistentStore(groupFolder(dataHome) + QStringLiteral("/Kelvandor.sqlite"), &e))
        return -1;
    ManagedObjectContext *ctx = c.viewContext();
    // These are the same five requests, entities and sort directions as the QML in launchChild, so
    // the in-process and launched measurements fill the same requests.
    FetchRequest timer(ctx, QStringLiteral("KLFastSession"), false);
    FetchRequest stats(ctx, QStringLiteral("KLFastSession"), false);
    FetchRequest statsWeights(ctx, QStringLiteral("KLWeight"), false);
    FetchRequest weightSheet(ctx, QStringLiteral("KLWeight"), false);
    FetchRequest plans(ctx, QStringLiteral("KLFastPreset"), true);
    *rows = timer.count() + stats.count() + statsWeights.count() + weightSheet.count() + plans.count();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    return ms;
}

// Two stores sit side by side in dir: context.sqlite is written through the container, and
// raw.sqlite through the SQLite C API as the baseline.
void benchSave(const QString &dir, int iterations) {
    const QString contextPath = dir + QStringLiteral("/context.sqlite");
    const QString rawPath = dir + QStringLiteral("/raw.sqlite");
    PersistentContainer c(QStringLiteral("Kelvandor"));
    StoreError e;
    if (!c.loadPersistentStore(contextPath, &e)) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(e.description));
        return;
    }
    ManagedObjectContext *ctx = c.viewContext();
    // The fast is inserted and saved once before timing, so every timed save updates an existing
    // row instead of inserting one.
    auto *fast = ctx->insert<KLFastSession>();
    fast->setCreatedAt(kStart);
    fast->setName(QStringLiteral("January 1, 2020"));
    ctx->save();

    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(rawPath).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                    nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    // The table has the same columns as the fast entity. Only row 1 is inserted, and that single
    // row is what the UPDATE targets.
    sqlite3_exec(
        db,
        "CREATE TABLE \"KLFastSession\" (\"rowKey\" INTEGER PRIMARY KEY, \"createdAt\" REAL, \"endedAt\" "
        "REAL, \"hourGoal\" REAL, \"id\" TEXT, \"isActive\" INTEGER, \"mood\" TEXT, \"name\" TEXT, "
        "\"notes\" TEXT, \"startedAt\" REAL)",
        nullptr, nullptr, nullptr);
    sqlite3_exec(db, "INSERT INTO KLFastSession (rowKey, name) VALUES (1, 'January 1, 2020')", nullptr,
                 nullptr, nullptr);
    // The statement is prepared once, outside the loop, so each raw sample covers only bind, step
    // and reset.
    sqlite3_stmt *update = nullptr;
    sqlite3_prepare_v2(db, "UPDATE \"KLFastSession\" SET \"hourGoal\" = ?1 WHERE \"rowKey\" = ?2", -1,
                       &update, nullptr);

    std::vector<double> contextTimes, rawTimes, contextBlocks, rawBlocks;
    QElapsedTimer t;
    int failures = 0;
    const int block = 50;
    // The sides alternate in blocks of 50, so slow drift of the machine hits both. The loop rounds
    // up: 1000 iterations give 20 blocks, but 120 would give 3 blocks, or 150 samples per side.
    for (int done = 0; done < iterations; done += block) {
        for (int i = 0; i < block; ++i) {
            t.start();
            // The value done + i + 1 runs 1, 2, 3 … without repeating, so each save carries a real
            // change.
            fast->setHourGoal(done + i + 1);
            if (!ctx->save())
                ++failures;
            // Samples are in microseconds (ns / 1e3), unlike the millisecond figures elsewhere.
            contextTimes.push_back(double(t.nsecsElapsed()) / 1e3);
        }
        for (int i = 0; i < block; ++i) {
            t.start();
            sqlite3_bind_double(update, 1, done + i + 1);
            sqlite3_bind_int64(update, 2, 1);
            if (sqlite3_step(update) != SQLITE_DONE)
                ++failures;
            // Reset is required before the same statement can be stepped again on the next sample.
            sqlite3_reset(update);
            rawTimes.push_back(double(t.nsecsElapsed()) / 1e3);
        }
        // The median of each block, paired with the other side's block just before or after it.
        contextBlocks.push_back(median({contextTimes.end() - block, contextTimes.end()}));
        // Each block contributes the median of its last 50 samples, giving 20 context/raw pairs
        // for 1000 iterations.
        rawBlocks.push_back(median({rawTimes.end() - block, rawTimes.end()}));
    }
    sqlite3_finalize(update);
    sqlite3_close_v2(db);
    // The overall medians are taken over all samples per side. For example, 300 µs against 100 µs
    // prints save_ratio 3.00.
    const double cm = median(contextTimes), rm = median(rawTimes);
    std::printf("save_context_us %.1f\n", cm);
    std::printf("save_raw_us %.1f\n", rm);
    std::printf("save_failures %d\n", failures);
    std::printf("save_ratio %.2f\n", cm / rm);
    figures::print("save_against_raw_sqlite", contextBlocks, rawBlocks, 1.3);
}

// Child: a window with the five fetch requests of the app on the shared store; quits after the first frame.
int launchChild(int argc, char **argv) {
    // The timer starts before QGuiApplication is constructed, so first_frame_ms includes building
    // the application, loading the QML and filling the requests.
    QElapsedTimer sinceMain;
    sinceMain.start();
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // The delegate reads plans.count and weightSheet.count, so those requests are bound into what
    // the first frame shows, not only declared.
    engine.loadData(R"(
import QtQuick
import Kelvandor.App
Window {
    width: 390; height: 844; visible: true
    FetchRequest { id: timer; entity: "KLFastSession"; ascending: false }
    FetchRequest { id: stats; entity: "KLFastSession"; ascending: false }
    FetchRequest { id: statsWeights; entity: "KLWeight"; ascending: false }
    FetchRequest { id: weightSheet; entity: "KLWeight"; ascending: false }
    FetchRequest { id: plans; entity: "KLFastPreset"; ascending: true }
    ListView {
        anchors.fill: parent
        model: timer
        delegate: Text { text: (model.name ?? "Untitled") + " " + plans.count + " " + weightSheet.count }
    }
}
)");
    // Exit code 2 marks a QML load that produced no window. launchOnce treats any non-zero exit as
    // a failed launch.
    if (engine.rootObjects().isEmpty())
        return 2;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 2;
    // A queued connection runs the lambda in a later turn of the event loop, after the swap. The
    // row count sums every FetchRequest found below the window.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [&] {
            int rows = 0;
            for (FetchRequest *f : window->findChildren<FetchRequest *>())
                rows += f->count();
            // launchOnce parses this line: the first word must be first_frame_ms and the second is
            // read as the number.
            std::printf("first_frame_ms %.3f rows %d\n", double(sinceMain.nsecsElapsed()) / 1e6, rows);
            std::fflush(stdout);
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
    return app.exec();
}

struct Launch {
    double totalMs = 0;       // process start to exit, as the parent sees it
    double firstFrameMs = -1; // main() to the first frame, when the child reports it
};

// Each launch gets its own XDG data and config homes from dataHome. totalMs is measured in the
// parent and includes start, run and exit, up to the 60 s timeout.
Launch launchOnce(const QString &program, const QStringList &args, const QString &dataHome, bool *ok) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dataHome + QStringLiteral("-config")); // never the user's
    // Offscreen is the default, but a QT_QPA_PLATFORM already in the environment is kept.
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    child.start(program, args);
    const bool finished = child.waitForFinished(60000);
    Launch result;
    result.totalMs = double(t.nsecsElapsed()) / 1e6;
    *ok = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!*ok)
        std::fprintf(stderr, "launch failed: %s\n", child.readAllStandardError().constData());
    // Stdout is parsed even after a failure. Without a first_frame_ms line, firstFrameMs stays -1,
    // which benchLaunch uses to drop the pair.
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() >= 2 && words.at(0) == "first_frame_ms")
            result.firstFrameMs = words.at(1).toDouble();
    }
    return result;
}

void benchLaunch(const QString &label, const QString &program, const QStringList &args,
                 const QString &emptyHome, const QString &fullHome, int runs) {
    std::vector<double> empty, full, emptyFrame, fullFrame;
    bool ok = true;
    // The warm-up's timings are discarded, but its ok still gates the loop. If it fails, no run
    // happens and the result is reported unavailable.
    launchOnce(program, args, emptyHome, &ok); // warm the caches
    for (int i = 0; i < runs && ok; ++i) {
        // Empty and full launches alternate within each run. If either fails, ok turns false, the
        // loop ends and the ratio is reported unavailable.
        const Launch e = launchOnce(program, args, emptyHome, &ok);
        if (!ok)
            break;
        const Launch f = launchOnce(program, args, fullHome, &ok);
        empty.push_back(e.totalMs);
        full.push_back(f.totalMs);
        // Frame times are kept only in pairs, so emptyFrame and fullFrame always have the same
        // length.
        if (e.firstFrameMs >= 0 && f.firstFrameMs >= 0) {
            emptyFrame.push_back(e.firstFrameMs);
            fullFrame.push_back(f.firstFrameMs);
        }
    }
    if (!ok) {
        std::printf("%s_ratio unavailable\n", qPrintable(label));
        return;
    }
    // The QByteArray holds the Latin-1 bytes, keeping l valid for all the printf calls below.
    const QByteArray name = label.toLatin1();
    const char *l = name.constData();
    std::printf("%s_empty_ms %.1f\n", l, median(empty));
    std::printf("%s_full_ms %.1f\n", l, median(full));
    // Medians of 220 ms full and 200 ms empty print launch_ratio 1.10.
    std::printf("%s_ratio %.2f\n", l, median(full) / median(empty));
    if (!emptyFrame.empty()) {
        std::printf("%s_first_frame_empty_ms %.1f\n", l, median(emptyFrame));
        std::printf("%s_first_frame_full_ms %.1f\n", l, median(fullFrame));
        std::printf("%s_first_frame_ratio %.2f\n", l, median(fullFrame) / median(emptyFrame));
    }
}
} // namespace

void benchDateReads() {
    ManagedObjectContext context(nullptr);
    QList<KLFastSession *> fasts;
    for (int i = 0; i < 10000; ++i) {
        auto *f = context.insert<KLFastSession>();
        // Fast i starts at kStart plus i days plus one hour and ends 16 hours after kStart on the
        // same day.
        f->setStartedAt(kStart.addSecs(i * 86400 + 3600));
        f->setEndedAt(kStart.addSecs(i * 86400 + 16 * 3600));
        fasts.append(f);
    }
    // Attribute indexes are looked up once, outside the timed loops.
    const int started = fasts.first()->entity().indexOfAttribute("startedAt"),
              ended = fasts.first()->entity().indexOfAttribute("endedAt");
    std::vector<double> records, fresh;
    qint64 sum = 0;
    // Each of the 7 rounds times both paths back to back, and the printed figures are the medians
    // at index 3 of the 7.
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer t;
        t.start();
        // This path reads through the record accessors; the returned dates are dereferenced.
        for (int pass = 0; pass < 5; ++pass)
            for (const KLFastSession *f : fasts)
                sum += f->startedAt()->time().hour() + f->endedAt()->date().day();
        records.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        // This path takes the stored primitive value and converts it to local time on every read.
        // Both paths add into sum, which is printed mod 7 so the reads have a visible result.
        for (int pass = 0; pass < 5; ++pass)
            for (const KLFastSession *f : fasts)
                sum += f->primitiveValue(started).toDateTime().toLocalTime().time().hour() +
                       f->primitiveValue(ended).toDateTime().toLocalTime().date().day();
        fresh.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("date_reads_ms %.2f against fresh conversions %.2f (ratio %.2f; check %lld)\n", median(records),
                median(fresh), median(records) / median(fresh), sum % 7);
}

int main(int argc, char **argv) {
    // The child check comes before any application object is created, because launchChild builds
    // its own QGuiApplication.
    if (argc > 1 && qstrcmp(argv[1], "--launch-child") == 0)
        return launchChild(argc, argv);
    QCoreApplication app(argc, argv);
    // --make-store DATA_HOME [empty]: leaves a store of the benchmark behind for a look of one's own.
    if (argc > 2 && qstrcmp(argv[1], "--make-store") == 0) {
        // makeStore's result becomes the exit code: 0 on success, 1 on failure.
        const bool empty = argc > 3 && qstrcmp(argv[3], "empty") == 0;
        return makeStore(QString::fromLocal8Bit(argv[2]), empty ? 0 : 10000, empty ? 0 : 10000,
                         empty ? 0 : 100)
                   ? 0
                   : 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString emptyHome = dir.filePath(QStringLiteral("empty")),
                  fullHome = dir.filePath(QStringLiteral("full"));
    // The empty store still gets its file and schema, serving as the baseline for both the open
    // and the launch ratios.
    if (!makeStore(emptyHome, 0, 0, 0) || !makeStore(fullHome, 10000, 10000, 100))
        return 1;

    benchSave(dir.path(), 1000);
    benchDateReads();

    std::vector<double> empty, full;
    int emptyRows = 0, fullRows = 0;
    // Empty and full opens alternate over 15 rounds. The row counts are overwritten on each call,
    // so they hold the last round's values.
    for (int i = 0; i < 15; ++i) {
        empty.push_back(openAndFill(emptyHome, &emptyRows));
        full.push_back(openAndFill(fullHome, &fullRows));
    }
    std::printf("open_fill_rows %d\n", fullRows);
    // The median of the 15 full runs is element 7. The first run is printed separately, since it
    // may include one-time costs of this process.
    std::printf("open_fill_first_full_ms %.2f\n", full.front()); // the first time in this process
    std::printf("open_fill_empty_ms %.2f\n", median(empty));
    std::printf("open_fill_full_ms %.2f\n", median(full));
    std::printf("open_fill_ratio %.2f\n", median(full) / median(empty));

    benchLaunch(QStringLiteral("launch"), QCoreApplication::applicationFilePath(),
                {QStringLiteral("--launch-child")}, emptyHome, fullHome, 9);
    // The app itself, when it is built next to the benchmarks.
    const QString appBinary = QCoreApplication::applicationDirPath() + QStringLiteral("/../kelvandor");
    // The app is benchmarked only when an executable exists at that path. Its frame figures appear
    // only if it prints a first_frame_ms line.
    if (QFileInfo(appBinary).isExecutable())
        benchLaunch(QStringLiteral("app_launch"), appBinary, {QStringLiteral("--quit-after-first-frame")},
                    emptyHome, fullHome, 9);
    return 0;
}
