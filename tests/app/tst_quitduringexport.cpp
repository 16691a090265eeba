/*
 * Fills a fresh temporary profile with never-mirrored records, starts the built program on it, and
 * stops it soon after its first export has written record files. The stop comes either from a
 * second launch's --quit or from a kill. The helpers all work on the same temporary home.
 * environment() points every launch's XDG folders into it, makeStore() writes the store before any
 * launch, and folderState() sorts what the export left into record files and others. After the
 * stop, a further launch must complete the folder. The test then compares every file byte for byte
 * with serialize() of the stored values and the ledger's single stamp.
 */
#include "CloudRecordFile.h"
#include "ManagedObjectContext.h"
#include "MirrorLedger.h"
#include "Persistence.h"
#include "Records.h"
#include "SingleInstance.h"
#include "StoreMirror.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QtTest>

// The real program on a profile of 20 100 records that were never mirrored: it is stopped while its
// first export runs, by a quit asked for from a second launch or by being killed. The quit ends the
// process at once and leaves the profile free; the folder holds only whole record files; the next
// launch writes the rest, and in the end every record has the file one uninterrupted export writes.
namespace {
constexpr int kFasts = 10000;
constexpr int kWeights = 10000;
constexpr int kPresets = 100;
// 10000 + 10000 + 100 = 20100: the number of record files a complete export must leave and of
// ledger entries checked at the end.
constexpr int kRecords = kFasts + kWeights + kPresets;
// A fixed base for every created date, so each record's values depend only on its index apart from
// the random ids.
const QDateTime kStart(QDate(2020, 1, 1), QTime(8, 0), Qt::UTC);
// The only entity folders folderState() scans under the cloud folder; files anywhere else are not
// seen.
const char *const kEntities[] = {"KLFastSession", "KLFastPreset", "KLWeight"};

// What one scan of the entity folders found, as paths relative to the cloud folder.
struct FolderState {
    QStringList records; // "<entity>/<file>"
    QStringList others;  // temporary files and anything else
};
} // namespace

class TestQuitDuringExport : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

    // Everything the program keeps lives under the temporary home, so all launches in one data row
    // share one profile, and init() wipes it between rows.
    QString dataHome() const { return m_home.path() + "/data"; }
    QString groupFolder() const {
        return dataHome() + "/Kelvandor/" + QLatin1StringView(PersistenceController::appGroup);
    }
    QString cloud() const {
        return dataHome() + "/Kelvandor/Cloud/" + QLatin1StringView(PersistenceController::cloudContainer);
    }

    // Every launch gets the same environment: XDG data, config and runtime folders inside the
    // temporary home, the offscreen platform so no display is needed, and no session bus address.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dataHome());
        env.insert("XDG_CONFIG_HOME", m_home.path() + "/config");
        env.insert("XDG_RUNTIME_DIR", m_home.path() + "/run");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The launched program inherits no KELVANDOR_CLOUD_DIR from the test's own environment, so
        // the files are looked for only under cloud().
        env.remove("KELVANDOR_CLOUD_DIR");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        return env;
    }

    // Writes the store through the persistence library before any launch, with all 20 100 inserts
    // in one save; returns false if loading or saving fails.
    bool makeStore() {
        QDir().mkpath(groupFolder());
        PersistentContainer c(QStringLiteral("Kelvandor"));
        StoreError error;
        if (!c.loadPersistentStore(groupFolder() + "/Kelvandor.sqlite", &error))
            return false;
        ManagedObjectContext *ctx = c.viewContext();
        for (int i = 0; i < kFasts; ++i) {
            auto *s = ctx->insert<KLFastSession>();
            // Starts are six hours apart, i * 86400 / 4 seconds, so i = 4 lands exactly one day
            // after kStart.
            const QDateTime start = kStart.addSecs(qint64(i) * 86400 / 4);
            s->setCreatedAt(start);
            s->setStartedAt(start);
            s->setEndedAt(start.addSecs(16 * 3600));
            s->setHourGoal(16);
            s->setId(QUuid::createUuid());
            s->setIsActive(false);
            s->setMood(QStringLiteral("😀"));
            // The day number cycles from 1 to 28 by i % 28 + 1; for example, i = 30 gives "January
            // 3, 2020".
            s->setName(QStringLiteral("January %1, 2020").arg(i % 28 + 1));
            s->setNotes(QStringLiteral("Fast %1").arg(i));
        }
        for (int i = 0; i < kWeights; ++i) {
            auto *w = ctx->insert<KLWeight>();
            // One weight per hour from kStart, with the unit index alternating between 0 and 1.
            w->setCreatedAt(kStart.addSecs(qint64(i) * 3600));
            w->setId(QUuid::createUuid());
            w->setUnitTypeIndex(qint16(i % 2));
            // Weights step by 0.1 and repeat every 100 records: i = 137 gives 70 + 37 / 10.0 =
            // 73.7.
            w->setWeight(70 + (i % 100) / 10.0);
        }
        for (int i = 0; i < kPresets; ++i) {
            auto *p = ctx->insert<KLFastPreset>();
            p->setCreatedAt(kStart.addSecs(i));
            p->setId(QUuid::createUuid());
            // Gives 1 to 100 hours, since i stays below kPresets.
            p->setHours(1 + i % 168);
            p->setName(QStringLiteral("Preset %1").arg(i));
        }
        return ctx->save(&error);
    }

    // Hidden and system files are listed too, so dot-named temporary files are counted. A name
    // idFromFileName() accepts counts as a record file; any other name goes to others.
    FolderState folderState() const {
        FolderState state;
        for (const char *entity : kEntities) {
            const QDir dir(cloud() + u'/' + QLatin1StringView(entity));
            for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                if (CloudRecordFile::idFromFileName(name))
                    state.records.append(QLatin1StringView(entity) + u'/' + name);
                else
                    state.others.append(QLatin1StringView(entity) + u'/' + name);
            }
        }
        return state;
    }

    // Every record file there is whole: it parses as its entity's file.
    QString firstBrokenFile(const QStringList &records) const {
        const QList<CloudRecordFile::Entity> schema = StoreMirror::schema();
        for (const QString &record : records) {
            // Splits at the first slash: "KLWeight/a" gives the entity "KLWeight" and the file
            // name "a".
            const QString entityName = record.section(u'/', 0, 0);
            const QString name = record.section(u'/', 1);
            QFile f(cloud() + u'/' + record);
            if (!f.open(QIODevice::ReadOnly))
                return record + ": unreadable";
            const QByteArray bytes = f.readAll();
            for (const CloudRecordFile::Entity &e : schema) {
                QString problem;
                if (e.name == entityName && !CloudRecordFile::parse(e, name, bytes, &problem))
                    return record + ": " + problem;
            }
        }
        return {};
    }

    // The second launch that asks the running one to quit.
    bool askToQuit() {
        // Runs the program again with --quit in the same profile; succeeds only if that launch
        // exits normally with code 0 within 20 s.
        QProcess quit;
        quit.setProcessEnvironment(environment());
        quit.start(QStringLiteral(KELVANDOR_BINARY), {QStringLiteral("--quit")});
        return quit.waitForFinished(20000) && quit.exitStatus() == QProcess::NormalExit &&
               quit.exitCode() == 0;
    }

    // Kills and reaps a process that is still running; the scope guards call it so a failed check
    // leaves no program holding the profile.
    static void stop(QProcess &process) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

private slots:
    // Runs before each data row. It wipes the home, recreates the runtime folder with owner-only
    // permissions as XDG runtime folders require, and writes a fresh store. Each row therefore
    // starts from the same never-mirrored profile.
    void init() {
        QVERIFY(m_home.isValid());
        // Deletes the temporary home folder itself; the mkpath calls below recreate what is
        // needed.
        QDir(m_home.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_home.path() + "/run"));
        QVERIFY(QFile::setPermissions(m_home.path() + "/run",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QDir().mkpath(m_home.path() + "/config"));
        QVERIFY(makeStore());
        QVERIFY(!QFileInfo::exists(groupFolder() + "/Kelvandor.mirror.sqlite")); // never mirrored
    }

    // The test runs once for each way of stopping the first launch.
    void stoppedDuringTheFirstExport_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("quit from a second launch") << false;
        QTest::newRow("killed") << true;
    }
    void stoppedDuringTheFirstExport() {
        QFETCH(bool, killed);
        QProcess first;
        first.setProcessEnvironment(environment());
        // The program's stderr goes to the test's own, so its messages appear in the test log.
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(QStringLiteral(KELVANDOR_BINARY), {});
        QVERIFY(first.waitForStarted());
        // Whichever check fails from here on, the guard kills the first launch when the function
        // returns.
        auto endFirst = qScopeGuard([&] { stop(first); });

        // The export has begun once the first files are there.
        QElapsedTimer waited;
        waited.start();
        // Polls every 5 ms for at most 60 s, and gives up early if the program exits. The short
        // interval lets the stop land soon after the first file, while most records are still
        // unwritten.
        while (folderState().records.isEmpty() && waited.elapsed() < 60000 &&
               first.state() == QProcess::Running)
            QThread::msleep(5);
        QVERIFY2(!folderState().records.isEmpty(), "no record file was written");

        // A kill gives the program no chance to finish, so only the quit row is held to the 2 s
        // limit and to a normal exit with code 0.
        if (killed) {
            first.kill();
            QVERIFY(first.waitForFinished(10000));
        } else {
            QVERIFY(askToQuit());
            QElapsedTimer sinceQuit;
            sinceQuit.start();
            // The quit must end the process within 2 s even with an export under way.
            QVERIFY2(first.waitForFinished(2000), "still running 2 s after the quit");
            qInfo("ended %lld ms after the quit", sinceQuit.elapsed());
            QCOMPARE(first.exitStatus(), QProcess::NormalExit);
            QCOMPARE(first.exitCode(), 0);
        }

        const FolderState stopped = folderState();
        qInfo("%lld of %d record files written when it stopped", qsizetype(stopped.records.size()), kRecords);
        // The stop came while the export ran: the next launch has something left to write.
        QVERIFY2(stopped.records.size() < kRecords, "the export had ended before it was stopped");
        // In both rows every file with a record name must parse completely, so a stop never leaves
        // a partial record under its final name.
        QCOMPARE(firstBrokenFile(stopped.records), QString());
        // Built only to learn the lock file's path for the same data folder the program uses.
        SingleInstance probe(dataHome() + "/Kelvandor");
        // Only an orderly quit must leave no temporary files and no lock file; after a kill both
        // may remain for the next launch to deal with.
        if (!killed) {
            QCOMPARE(stopped.others, QStringList());
            QVERIFY(!QFileInfo::exists(probe.lockPath()));
        }

        // The next launch is accepted and writes the rest.
        QProcess next;
        next.setProcessEnvironment(environment());
        next.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        next.start(QStringLiteral(KELVANDOR_BINARY), {});
        QVERIFY(next.waitForStarted());
        auto endNext = qScopeGuard([&] { stop(next); });
        FolderState done;
        waited.restart();
        // Polls every 50 ms for at most 180 s, until all 20 100 record files exist and nothing
        // else remains, or until the program exits.
        do {
            QThread::msleep(50);
            done = folderState();
        } while ((done.records.size() < kRecords || !done.others.isEmpty()) && waited.elapsed() < 180000 &&
                 next.state() == QProcess::Running);
        qInfo("the next launch completed the folder in %lld ms", waited.elapsed());
        QCOMPARE(next.state(), QProcess::Running); // it holds the profile rather than handing over
        QCOMPARE(done.records.size(), qsizetype(kRecords));
        QCOMPARE(done.others, QStringList()); // a killed run's temporary files are gone too
        // The next launch is ended the orderly way, so the ledger and store are read only after
        // the program has exited.
        QVERIFY(askToQuit());
        QVERIFY(next.waitForFinished(10000));
        QCOMPARE(next.exitCode(), 0);

        // Each file is what one uninterrupted export writes: the record's saved values with the one
        // stamp of the first export, noted in the ledger as written.
        MirrorLedger ledger;
        QString error;
        QVERIFY2(ledger.open(groupFolder() + "/Kelvandor.mirror.sqlite", &error), qPrintable(error));
        ledger.loadEntries();
        QCOMPARE(ledger.entries().size(), qsizetype(kRecords));
        // All entries are expected to carry one stamp, so the first entry serves as the reference,
        // and it must name this ledger's own device.
        const CloudRecordFile::Stamp stamp = ledger.entries().cbegin()->stamp;
        QCOMPARE(stamp.device, ledger.deviceId());
        PersistentContainer c(QStringLiteral("Kelvandor"));
        StoreError storeError;
        QVERIFY(c.loadPersistentStore(groupFolder() + "/Kelvandor.sqlite", &storeError));
        const QList<CloudRecordFile::Entity> schema = StoreMirror::schema();
        int compared = 0;
        for (const CloudRecordFile::Entity &entity : schema) {
            // Rebuilds, for each stored object, the record one export writes: the id from the
            // entity's id attribute, the shared stamp, and every attribute's primitive value in
            // attribute order.
            for (ManagedObject *o :
                 c.viewContext()->registeredObjects(*EntityDescription::forName(entity.name))) {
                CloudRecordFile::Record r;
                r.id = o->primitiveValue(entity.idIndex).value<QUuid>();
                r.stamp = stamp;
                for (int i = 0; i < entity.attributes.size(); ++i)
                    r.values.append(o->primitiveValue(i));
                const QString key = MirrorLedger::key(entity.name, r.id);
                const MirrorLedger::Entry *entry = ledger.find(key);
                // The ledger must hold the record with that stamp, neither pending nor deleted;
                // the key names the failing record.
                QVERIFY2(entry && entry->stamp == stamp && !entry->pending && !entry->deleted,
                         qPrintable(key));
                QFile f(cloud() + u'/' + entity.name + u'/' + CloudRecordFile::fileName(r.id));
                QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(key));
                // A byte-for-byte comparison, so a file written after the resume must not differ
                // from an uninterrupted export in any value or in the stamp.
                QVERIFY2(f.readAll() == CloudRecordFile::serialize(entity, r), qPrintable(key));
                ++compared;
            }
        }
        // Equal to kRecords only if every stored object was found and compared.
        QCOMPARE(compared, kRecords);
    }
};

QTEST_GUILESS_MAIN(TestQuitDuringExport)
#include "tst_quitduringexport.moc"
