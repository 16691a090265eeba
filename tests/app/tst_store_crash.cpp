#include "FetchRequest.h"
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "Records.h"
#include "StoreTestSupport.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cstdio>

using StoreTest::RawDb;

// A child process saves in a loop and reports each acknowledged save; it is killed with SIGKILL at
// random moments. Save n inserts the weight n, writes n into the one session and replaces the one
// preset by "p n", all in one transaction, so the store must always show one whole save.
class TestStoreCrash : public QObject {
    Q_OBJECT

private slots:
    void killedWhileSaving() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("Kelvandor.sqlite"));
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("random seed %u", seed);
        QRandomGenerator random(seed);
        int committed = 0; // the last save found in the store
        int acknowledgedTotal = 0;
        QElapsedTimer clock;
        clock.start();

        int creationKills = 0, killsAfterReady = 0;
        for (int trial = 0; trial < 50; ++trial) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--crash-child"), path, QString::number(committed + 1)});
            QVERIFY(child.waitForStarted());
            QByteArray out;
            if (trial < 3) {
                // The first trials may die while the store is still being created.
                QThread::msleep(random.bounded(5, 60));
                ++creationKills;
            } else {
                // The rest die while saving: the window opens once the store is open, however long
                // that took (far longer under a sanitizer).
                QDeadlineTimer ready(60000);
                while (!out.contains("ready\n") && !ready.hasExpired() && child.state() == QProcess::Running)
                    if (child.waitForReadyRead(int(qMax<qint64>(1, ready.remainingTime()))))
                        out += child.readAllStandardOutput();
                QVERIFY2(out.contains("ready\n"), out.constData());
                QThread::msleep(random.bounded(0, 300));
                ++killsAfterReady;
            }
            child.kill();
            QVERIFY(child.waitForFinished(10000));
            out += child.readAllStandardOutput();
            const QString text = QString::fromUtf8(out);
            QVERIFY2(!text.contains(QStringLiteral("failed")), qPrintable(text));
            int lastAck = committed;
            for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
                if (line == QStringLiteral("ready"))
                    continue;
                QVERIFY2(line.startsWith(QStringLiteral("ack ")), qPrintable(line));
                const int n = line.mid(4).toInt();
                QCOMPARE(n, lastAck + 1); // saves are acknowledged in order, none skipped
                lastAck = n;
            }
            acknowledgedTotal += lastAck - committed;
            if (!QFileInfo::exists(path))
                continue; // killed before the file was made

            // Opened the way the app opens it (a journal left by a kill is rolled back first).
            StoreError error;
            auto c = StoreTest::open(path, &error);
            QVERIFY2(c, qPrintable(error.description + u' ' + error.details));
            {
                RawDb db(path);
                QCOMPARE(db.value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
            }
            FetchRequest weights(c->viewContext(), QStringLiteral("KLWeight"), true);
            FetchRequest sessions(c->viewContext(), QStringLiteral("KLFastSession"), true);
            FetchRequest presets(c->viewContext(), QStringLiteral("KLFastPreset"), true);
            const int stored = int(weights.count());
            // Every acknowledged save is there; at most one more, whose acknowledgement the kill cut off.
            QVERIFY2(stored == lastAck || stored == lastAck + 1,
                     qPrintable(QStringLiteral("stored %1, acknowledged %2").arg(stored).arg(lastAck)));
            const QList<KLWeight *> list = weights.results<KLWeight>();
            for (int i = 0; i < stored; ++i)
                QCOMPARE(list.at(i)->weight(), double(i + 1));
            if (stored > 0) {
                QCOMPARE(sessions.count(), 1);
                QCOMPARE(sessions.results<KLFastSession>().first()->notes(), QString::number(stored));
                QCOMPARE(sessions.results<KLFastSession>().first()->hourGoal(), double(stored));
                QCOMPARE(presets.count(), 1);
                QCOMPARE(presets.results<KLFastPreset>().first()->name(), QStringLiteral("p %1").arg(stored));
            }
            committed = stored;
        }
        qInfo("%d trials (%d killed at start, %d after the store was open), %d saves acknowledged, "
              "%d in the store, %lld ms",
              creationKills + killsAfterReady, creationKills, killsAfterReady, acknowledgedTotal, committed,
              qint64(clock.elapsed()));
        QVERIFY(acknowledgedTotal > 0);
    }
};

// The child: numbers its saves from `first` on and prints "ack n" after each one that succeeded.
static int crashChild(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[2]);
    int n = QByteArray(argv[3]).toInt();
    StoreError error;
    auto c = StoreTest::open(path, &error);
    if (!c) {
        std::printf("open failed: %s %s\n", qPrintable(error.description), qPrintable(error.details));
        std::fflush(stdout);
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    ManagedObjectContext *ctx = c->viewContext();
    FetchRequest sessions(ctx, QStringLiteral("KLFastSession"), true);
    FetchRequest presets(ctx, QStringLiteral("KLFastPreset"), true);
    KLFastSession *s =
        sessions.count() ? sessions.results<KLFastSession>().first() : ctx->insert<KLFastSession>();
    for (;; ++n) {
        auto *w = ctx->insert<KLWeight>();
        w->setWeight(n);
        w->setCreatedAt(QDateTime::fromMSecsSinceEpoch(qint64(n) * 1000, Qt::UTC));
        s->setNotes(QString::number(n));
        s->setHourGoal(n);
        for (ManagedObject *p : presets.fetchedObjects())
            ctx->deleteObject(p);
        ctx->insert<KLFastPreset>()->setName(QStringLiteral("p %1").arg(n));
        if (!ctx->save(&error)) {
            std::printf("save failed: %s\n", qPrintable(error.description));
            std::fflush(stdout);
            return 3;
        }
        std::printf("ack %d\n", n);
        std::fflush(stdout);
    }
}

int main(int argc, char **argv) {
    if (argc > 3 && qstrcmp(argv[1], "--crash-child") == 0)
        return crashChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestStoreCrash test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_store_crash.moc"
