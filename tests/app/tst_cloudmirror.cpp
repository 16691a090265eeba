/*
 * Tests the mirroring of a local store into a shared folder that holds one JSON file per record,
 * using Profile instances that each have their own home but share one cloud folder inside a
 * temporary directory. Each test opens profiles, saves through their contexts, waits with settle
 * or importNow, and then checks the record files, the stores and the CloudSyncEvent lists the
 * profiles collect. Several tests fix Clock so that record stamps are exact, and init resets the
 * clock and wipes the directory before every test and data row. The same executable also serves as
 * the child process of killedMidExport: main sends the --export-child arguments to exportChild
 * instead of running the tests.
 */
#include "Clock.h"
#include "CloudFolder.h"
#include "FetchRequest.h"
#include "MirrorLedger.h"
#include "MirrorTestSupport.h"
#include "TestSupport.h"
#include "TimerVM.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <cstdio>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using MirrorTest::Profile;
using MirrorTest::readRecord;
using MirrorTest::recordPath;

namespace {
// Fixed UTC base instant for the tests that set Clock; they add seconds to it so that the order of
// stamps is known, e.g. an edit at +20 s against one at +10 s.
const QDateTime kT0 = QDateTime::fromSecsSinceEpoch(1765800000, Qt::UTC);

// Lists the *.json names directly inside the entity's subfolder of the given cloud folder. Hidden
// temporary files end in ".tmp-..." and do not match, and a subfolder that does not exist gives an
// empty list.
QStringList recordFiles(const QString &cloud, const char *entity) {
    return QDir(cloud + u'/' + QLatin1StringView(entity)).entryList({QStringLiteral("*.json")}, QDir::Files);
}

// Device id that fileOf writes into its stamps, standing for a device other than any Profile here;
// tests look for it in stamps, ledger entries and log messages.
const QUuid kOtherDevice = QUuid::fromString(QStringLiteral("aaaaaaaa-0000-4000-8000-00000000000d"));

// A file of another device for a record: its values, each attribute given by name as JSON text
// overriding them, or a tombstone.
QByteArray fileOf(const char *entity, const QUuid &id, const QVariantList &values, qint64 msecs,
                  const QHash<QString, QByteArray> &overrides = {}, bool deleted = false) {
    // Finds the named entity in the mirror's own schema; a name that is not in it falls through to
    // the empty result at the end.
    const QList<CloudRecordFile::Entity> schema = StoreMirror::schema();
    for (const CloudRecordFile::Entity &e : schema) {
        if (e.name != QLatin1StringView(entity))
            continue;
        // The stamp is (msecs, kOtherDevice); a tombstone carries no values, whatever was passed
        // in.
        CloudRecordFile::Record r{id, {msecs, kOtherDevice}, deleted, deleted ? QVariantList() : values};
        // Serializes with the real serializer, then parses the result back as JSON so that single
        // attributes can be replaced by key, including values the typed setters would never
        // produce, such as 1e308 or a 900 000 character name.
        QJsonObject o = QJsonDocument::fromJson(CloudRecordFile::serialize(e, r)).object();
        QJsonObject attributes = o.value(QStringLiteral("attributes")).toObject();
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
            attributes.insert(it.key(), QJsonDocument::fromJson("[" + it.value() + "]").array().at(0));
        // For a tombstone the changed attributes object is not put back, so overrides have no
        // effect on it.
        if (!deleted)
            o.insert(QStringLiteral("attributes"), attributes);
        return QJsonDocument(o).toJson();
    }
    // Unknown entity: empty bytes, which writeFile would still write as an empty file.
    return {};
}

// Creates the parent folders first, so callers can write into entity folders that do not exist
// yet.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // True only when the file opened and every byte was written; a short write counts as failure.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Uses lstat, so a symlink reports its own mode rather than its target's.
mode_t modeOf(const QString &path) {
    struct stat st;
    // Keeps only the permission bits; on failure it returns 07777, which never equals 0700 or
    // 0600, so a missing path fails the comparisons in mirrorFilesArePrivate.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : mode_t(07777);
}

// The child of killedMidExport: saves one new weight per turn, each exported at once, and says so.
int exportChild(const QString &home, const QString &cloud, int first) {
    // Opens a profile over the parent's home and cloud folder; exit codes 2 and 3 tell a failed
    // open from a failed save.
    Profile p(home, cloud);
    if (!p.open())
        return 2;
    // Settles before announcing itself, so the parent's random kill delay starts only after the
    // profile is open and its startup work is done.
    p.settle();
    // Each line is flushed at once: stdout is a pipe here and is buffered, so without the flush
    // the parent could kill the child before it sees the line.
    std::printf("ready\n");
    std::fflush(stdout);
    // Runs until it is killed. Numbering starts at the parent's value, one past the highest ack
    // seen so far, e.g. after "ack 7" the next trial starts with weight 8, so weights of different
    // trials do not repeat.
    for (int n = first;; ++n) {
        auto *w = p.context()->insert<KLWeight>();
        w->setId(QUuid::createUuid());
        w->setWeight(n);
        w->setCreatedAt(QDateTime::currentDateTimeUtc());
        if (!p.save())
            return 3;
        // Printed only after save returned true, so every acknowledged weight is one the store
        // holds.
        std::printf("ack %d\n", n);
        std::fflush(stdout);
    }
}
} // namespace

// Each test and data row works in m_dir, which init empties: one cloud folder shared by all
// profiles of the test, and one home folder per profile name.
class TestCloudMirror : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The cloud folder every profile of a test shares unless the test picks another one.
    QString cloud() const { return m_dir.path() + QStringLiteral("/cloud"); }
    // A separate home per name, so "a" and "b" get their own stores, ledgers and mirrors.
    QString home(const char *name) const { return m_dir.path() + u'/' + QLatin1StringView(name); }

private slots:
    // Runs before every test function and every data row.
    void init() {
        QVERIFY(m_dir.isValid());
        // removeRecursively removes m_dir's folder itself too, and the next line creates it again
        // together with an empty cloud folder.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(cloud());
        // Undoes a Clock::setFixed left by a test that stopped at a failed check before its own
        // reset.
        Clock::useSystem();
    }

    void insertOnAAppearsOnB() {
        Profile a(home("a"), cloud()), b(home("b"), cloud());
        QVERIFY(a.open());
        QVERIFY(b.open());
        // Both profiles settle before the spy is made, so rowsInserted counts only the arrival of
        // A's record and not B's startup import.
        QVERIFY(a.settle() && b.settle());
        FetchRequest fetch(b.context(), QStringLiteral("KLFastSession"), false);
        // Counts row insertion signals of B's fetch model.
        QSignalSpy inserted(&fetch, &QAbstractItemModel::rowsInserted);

        KLFastSession *s = a.addSession(QStringLiteral("From A"));
        s->setMood(QStringLiteral("😀"));
        s->setNotes(QString()); // empty text, not an empty value
        QVERIFY(a.save());
        QVERIFY(a.settle()); // written off the main thread
        // The id is read after the save; it comes from addSession and is what names the record
        // file.
        const QUuid id = *s->id();
        const auto file = readRecord(cloud(), "KLFastSession", id);
        QVERIFY(file);
        // The file A wrote is stamped with A's device id.
        QCOMPARE(file->stamp.device, a.mirror()->deviceId());

        // The watcher sees the new file; no import is asked for here.
        QTRY_COMPARE_WITH_TIMEOUT(fetch.count(), 1, 10000);
        // The record arrives in a single insertion signal.
        QCOMPARE(inserted.count(), 1);
        KLFastSession *there = b.session(id);
        QVERIFY(there);
        QCOMPARE(there->name(), std::optional<QString>(QStringLiteral("From A")));
        QCOMPARE(there->mood(), std::optional<QString>(QStringLiteral("😀")));
        // An empty text set on A arrives as an empty text, not as a missing value (nullopt).
        QCOMPARE(there->notes(), std::optional<QString>(QString()));
        QCOMPARE(there->endedAt(), std::nullopt);
        QCOMPARE(there->hourGoal(), 16.0);
        QCOMPARE(there->startedAt(), s->startedAt());
        QVERIFY(!there->hasChanges()); // saved in B's store, not only shown
        // B settles before the stamp check, so anything B might write back would already be in the
        // folder.
        QVERIFY(b.settle());
        // B took A's version as it is: it writes nothing back.
        QCOMPARE(readRecord(cloud(), "KLFastSession", id)->stamp, file->stamp);
        // B is closed before its store file is read with plain SQL, so the check sees what was
        // stored on disk.
        b.close();
        StoreTest::RawDb db(b.storePath(), true);
        QCOMPARE(db.value(QStringLiteral("SELECT name FROM KLFastSession WHERE id = ?"),
                          {id.toString(QUuid::WithoutBraces)}),
                 QStringLiteral("From A"));
    }

    void editsOnBothSidesNewerWins() {
        Profile a(home("a"), cloud()), b(home("b"), cloud());
        // Fixes the clock so stamps are exact: A's edit at +20 s, B's at +10 s, then +30 s and a
        // tie at +40 s.
        Clock::setFixed(kT0);
        QVERIFY(a.open());
        QVERIFY(b.open());
        KLFastSession *s = a.addSession(QStringLiteral("first"));
        QVERIFY(a.save());
        const QUuid id = *s->id();
        // B imports the record before it goes away, so its later edit changes a record it already
        // holds.
        QVERIFY(b.importNow());
        QVERIFY(b.session(id));

        // B is closed; A edits later.
        b.close();
        Clock::setFixed(kT0.addSecs(20));
        s->setName(QStringLiteral("A at +20"));
        QVERIFY(a.save());

        // B comes back with a clock behind and edits before its mirror has looked at the folder.
        Clock::setFixed(kT0.addSecs(10));
        // Opens B without starting its mirror; it is started by hand below, after B's edit, so the
        // edit is saved before any import.
        QVERIFY(b.open(false));
        KLFastSession *bs = b.session(id);
        QVERIFY(bs);
        // Made later in real order but stamped +10 s, older than A's +20 s file.
        bs->setName(QStringLiteral("B at +10"));
        QVERIFY(b.save());
        b.mirror()->start();
        // Starting the mirror imports A's +20 s file, which beats B's +10 s save.
        QVERIFY(b.settle());
        // The older edit is not resurrected, neither on B nor in the folder.
        QCOMPARE(b.session(id)->name(), std::optional<QString>(QStringLiteral("A at +20")));
        // Index 6 is the name in the attribute order (createdAt, endedAt, hourGoal, id, isActive,
        // mood, name, notes, startedAt), so the folder still holds A's text.
        QCOMPARE(readRecord(cloud(), "KLFastSession", id)->values.at(6).toString(), QStringLiteral("A at +20"));
        QVERIFY(a.importNow());
        QCOMPARE(s->name(), std::optional<QString>(QStringLiteral("A at +20")));

        // A newer edit on B wins on A.
        Clock::setFixed(kT0.addSecs(30));
        b.session(id)->setName(QStringLiteral("B at +30"));
        QVERIFY(b.save());
        QVERIFY(a.importNow());
        QCOMPARE(s->name(), std::optional<QString>(QStringLiteral("B at +30")));

        // Same moment on both: the larger device id wins on both sides, so they agree.
        Clock::setFixed(kT0.addSecs(40));
        s->setName(QStringLiteral("A at +40"));
        b.session(id)->setName(QStringLiteral("B at +40"));
        QVERIFY(a.save());
        QVERIFY(b.save());
        // A, then B, then A imports: by the end each side has seen the other's file and the
        // winner's file again.
        QVERIFY(a.importNow() && b.importNow() && a.importNow());
        // The tie goes to the larger device id, compared here as text, e.g. if A's id text sorts
        // above B's, both keep "A at +40".
        const QString winner = a.mirror()->deviceId().toString() > b.mirror()->deviceId().toString()
                                   ? QStringLiteral("A at +40")
                                   : QStringLiteral("B at +40");
        QCOMPARE(s->name(), std::optional<QString>(winner));
        QCOMPARE(b.session(id)->name(), std::optional<QString>(winner));
        // Back to real time; init would also do this before the next test.
        Clock::useSystem();
    }

    void deleteOnARemovesOnB_data() {
        // B either keeps running through the delete or is closed while it happens and is opened
        // again afterwards.
        QTest::addColumn<bool>("bClosed");
        QTest::newRow("B running") << false;
        QTest::newRow("B closed") << true;
    }
    void deleteOnARemovesOnB() {
        QFETCH(bool, bClosed);
        Profile a(home("a"), cloud()), b(home("b"), cloud());
        QVERIFY(a.open());
        QVERIFY(b.open());
        KLFastSession *s = a.addSession(QStringLiteral("doomed"));
        // A second record, so the test can check that only the deleted one goes.
        KLFastSession *keep = a.addSession(QStringLiteral("kept"));
        QVERIFY(a.save());
        const QUuid id = *s->id();
        QVERIFY(b.importNow());
        QCOMPARE(b.all<KLFastSession>().size(), 2);
        if (bClosed)
            b.close();
        // The delete is saved on A and written out before B looks.
        a.context()->deleteObject(s);
        QVERIFY(a.save());
        QVERIFY(a.settle());
        const auto tomb = readRecord(cloud(), "KLFastSession", id);
        // B imports only after this check, so the tombstone exists before any device has applied
        // it.
        QVERIFY(tomb && tomb->deleted); // kept, for devices that were away
        // A closed B is opened again; importNow then applies the tombstone either way.
        if (bClosed)
            QVERIFY(b.open());
        QVERIFY(b.importNow());
        QCOMPARE(b.all<KLFastSession>().size(), 1);
        // The record left on B is the kept one, not the deleted one.
        QCOMPARE(b.all<KLFastSession>().first()->id(), keep->id());
        // The tombstone is still in the folder after B applied it.
        QVERIFY(readRecord(cloud(), "KLFastSession", id)->deleted);
    }

    void fastStartedOnAEndedOnB() {
        Profile a(home("a"), cloud()), b(home("b"), cloud());
        QVERIFY(a.open());
        QVERIFY(b.open());
        // One timer view model per store, as each device's screen would have; each is prepared
        // with handleAppear before its state is read.
        TimerView::TimerVM timerA(a.context()), timerB(b.context());
        timerA.handleAppear();
        timerB.handleAppear();
        QVERIFY(!timerB.isFasting());
        timerA.startFast();
        // Waits until the fast started by A's view model is in A's store.
        QTRY_COMPARE(a.all<KLFastSession>().size(), 1);
        const QUuid id = *a.all<KLFastSession>().first()->id();
        // B's timer follows the store: the fast runs there too.
        QTRY_VERIFY_WITH_TIMEOUT(timerB.isFasting(), 10000);
        QVERIFY(timerB.activeSession());
        QCOMPARE(timerB.activeSession()->id(), std::optional<QUuid>(id));
        QCOMPARE(timerB.fastStartTime(), timerA.fastStartTime());
        // B settles before ending the fast, so its import has finished and endFast works on the
        // imported record.
        QVERIFY(b.settle());

        // Ending on B must reach A through the folder the same way, again within 10 s.
        timerB.endFast();
        QTRY_VERIFY_WITH_TIMEOUT(!timerA.isFasting(), 10000);
        KLFastSession *onA = a.session(id);
        QVERIFY(onA && !onA->isActive() && onA->endedAt());
        // Both sides hold the same end time, and A still has one session, not a copy of it.
        QCOMPARE(onA->endedAt(), b.session(id)->endedAt());
        QVERIFY(!timerA.activeSession());
        QCOMPARE(timerA.lastFastTime(), onA->endedAt());
        QCOMPARE(a.all<KLFastSession>().size(), 1);
    }

    void killedMidExport() {
        const QString h = home("child");
        // The seed of the kill delays is logged, so a failing run can be repeated with the same
        // timings.
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("random seed %u", seed);
        // All random kill delays come from this seeded generator.
        QRandomGenerator random(seed);
        int acknowledged = 0;
        // Twelve trials each start this same executable as a child in export mode, with the same
        // home and cloud folder.
        for (int trial = 0; trial < 12; ++trial) {
            QProcess child;
            // The last argument is the first weight the child saves: one past the highest ack seen
            // so far.
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--export-child"), h, cloud(), QString::number(acknowledged + 1)});
            QVERIFY(child.waitForStarted());
            QByteArray out;
            // The first two trials sleep 150 to 499 ms before the kill (the upper bound is
            // excluded), whether or not the child is ready.
            if (trial < 2) {
                // The first trials may die while the profile is still opening.
                QThread::msleep(random.bounded(150, 500));
            } else {
                // The rest die while exporting: the window opens once the profile is open, however
                // long that took (far longer under a sanitizer).
                QDeadlineTimer ready(60000);
                // Reads output until "ready" appears, the 60 s deadline passes or the child exits;
                // the wait is at least 1 ms so that a deadline that has just passed is never
                // passed on as a wait of zero.
                while (!out.contains("ready\n") && !ready.hasExpired() && child.state() == QProcess::Running)
                    if (child.waitForReadyRead(int(qMax<qint64>(1, ready.remainingTime()))))
                        out += child.readAllStandardOutput();
                QVERIFY2(out.contains("ready\n"), out.constData());
                // Then the child is killed 0 to 349 ms into its saving.
                QThread::msleep(random.bounded(0, 350));
            }
            // QProcess::kill sends SIGKILL on Unix, so the child gets no chance to finish a file
            // or clean up.
            child.kill();
            QVERIFY(child.waitForFinished(10000));
            // Output written just before the kill is read as well; only the highest ack number is
            // kept, and the counter never goes down.
            out += child.readAllStandardOutput();
            for (const QString &line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts))
                if (line.startsWith(QStringLiteral("ack ")))
                    acknowledged = qMax(acknowledged, line.mid(4).toInt());
            // Whatever moment it died at, every record file there is whole.
            const QList<CloudRecordFile::Entity> schema = StoreMirror::schema();
            const QString dir = cloud() + QStringLiteral("/KLWeight/");
            // Every file under a record file name must parse in full whatever moment the child
            // died; the problem text is shown on failure.
            for (const QString &name : recordFiles(cloud(), "KLWeight")) {
                QFile f(dir + name);
                QVERIFY(f.open(QIODevice::ReadOnly));
                QString problem;
                QVERIFY2(CloudRecordFile::parse(schema.at(2), name, f.readAll(), &problem), qPrintable(name + problem));
            }
        }
        // At least one save was acknowledged over all trials, so the reopening below has something
        // to check.
        QVERIFY(acknowledged > 0);
        // An unfinished temporary file of long ago (a killed run) goes at the next start; a young one
        // may be another machine's write in progress and stays.
        const QString staleTemp = cloud() + QStringLiteral("/KLWeight/.aaaaaaaa-0000-4000-8000-000000000001.json.tmp-Ab12Cd");
        const QString youngTemp = cloud() + QStringLiteral("/KLWeight/.aaaaaaaa-0000-4000-8000-000000000002.json.tmp-Ef34Gh");
        for (const QString &t : {staleTemp, youngTemp}) {
            QFile f(t);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"modifiedAt\": 1");
        }
        // Access and modification times are set one hour back, for the stale file only; the young
        // one keeps the current time.
        const struct timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(staleTemp).constData(), old, 0), 0);
        // The next start writes what the killed runs saved but did not get to write.
        Profile p(h, cloud());
        QVERIFY(p.open());
        QVERIFY(p.settle());
        const QList<KLWeight *> weights = p.all<KLWeight>();
        // At least the acknowledged weights, more if the child saved one whose ack line was never
        // printed before the kill.
        QVERIFY(weights.size() >= acknowledged);
        for (KLWeight *w : weights) {
            const auto file = readRecord(cloud(), "KLWeight", *w->id());
            QVERIFY2(file, qPrintable(w->id()->toString()));
            // Index 3 is the weight in the KLWeight order (createdAt, id, unitTypeIndex, weight);
            // every stored weight has a file with the same value.
            QCOMPARE(file->values.at(3).toDouble(), w->weight());
        }
        // One record file per stored weight and no others.
        QCOMPARE(recordFiles(cloud(), "KLWeight").size(), weights.size());
        QVERIFY(!QFileInfo::exists(staleTemp));
        QVERIFY(QFileInfo::exists(youngTemp));
    }

    // Temporary files begin with a dot and carry this device's mark; the ones a killed run of this
    // device left go at the next start whatever their age, another machine's young ones stay.
    void temporaryFilesAreHiddenAndOwnLeftoversGo() {
        Profile a(home("a"), cloud());
        QVERIFY(a.open());
        QVERIFY(a.settle());
        // Brace-free form, as it appears in temporary file names.
        const QString device = a.mirror()->deviceId().toString(QUuid::WithoutBraces);
        // Closed before the leftovers are placed, so the next open is a fresh start that meets
        // them.
        a.close();
        const QString dir = cloud() + QStringLiteral("/KLFastSession");
        QVERIFY(QDir().mkpath(dir));
        // Written just now, so it is young, yet it carries this device's id and must go.
        const QString ownLeftover = dir + "/.aaaaaaaa-0000-4000-8000-000000000001.json.tmp-" + device + "-Ab12Cd";
        // Also young, but marked with another device's id, so it must stay.
        const QString othersYoung = dir + "/.aaaaaaaa-0000-4000-8000-000000000002.json.tmp-" +
                                    kOtherDevice.toString(QUuid::WithoutBraces) + "-Ef34Gh";
        QVERIFY(writeFile(ownLeftover, "{\"modifiedAt\": 1"));
        QVERIFY(writeFile(othersYoung, "{\"modifiedAt\": 1"));

        // Non-blocking, so the read loop below ends as soon as the queued events are drained.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // IN_CREATE and IN_MOVED_TO catch files made in place and files renamed into the folder
        // alike.
        QVERIFY(watch >= 0);
        // The watch descriptor is closed on every exit, a failed check included.
        auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir).constData(), IN_CREATE | IN_MOVED_TO) >= 0);
        // The start cleans up the leftovers; the new record then forces one record file to be
        // written.
        QVERIFY(a.open());
        QVERIFY(a.settle());
        KLFastSession *s = a.addSession(QStringLiteral("x"));
        QVERIFY(a.save());
        QVERIFY(a.settle());
        const QString written = CloudRecordFile::fileName(*s->id());
        QVERIFY(QFileInfo::exists(dir + u'/' + written));

        QStringList created;
        // Aligned for inotify_event so the casts below are valid; 64 KiB holds many queued events.
        alignas(inotify_event) char buffer[64 * 1024];
        // With IN_NONBLOCK, read returns -1 once the queue is empty, which ends the loop.
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char *p = buffer; p < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                // An event whose len is 0 concerns the watched folder itself and names no file.
                if (event->len > 0)
                    created.append(QFile::decodeName(event->name));
                // Each event is its header followed by len bytes of a NUL-padded name.
                p += sizeof(inotify_event) + event->len;
            }
        }
        // Every created name other than the final record file counts as a temporary file, so the
        // write went through at least one other file.
        QStringList temporary;
        for (const QString &name : created)
            if (name != written)
                temporary.append(name);
        QVERIFY2(!temporary.isEmpty(), qPrintable(created.join(", ")));
        for (const QString &name : temporary)
            QVERIFY2(name.startsWith(u'.') && name.contains(".json.tmp-" + device + "-"), qPrintable(name));
        // The own leftover is gone though it is young; the other device's young one stays.
        QVERIFY(!QFileInfo::exists(ownLeftover));
        QVERIFY(QFileInfo::exists(othersYoung));
        // Nothing of ours but the record file is left.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // Records made before mirroring began take the time of their first export as their stamp, so
    // files stamped before it (a tombstone of long ago, an old backup) change nothing; a later file
    // still wins and the log says what it replaced or deleted.
    void recordsFromBeforeMirroringHoldTheirFirstExportsStamp_data() {
        // Whether the ledger already noted the record with a zero stamp before this start.
        QTest::addColumn<bool>("mirroredBefore");
        QTest::newRow("never mirrored") << false;
        QTest::newRow("noted without a stamp by an earlier release") << true;
    }
    void recordsFromBeforeMirroringHoldTheirFirstExportsStamp() {
        QFETCH(bool, mirroredBefore);
        // Fixed clock while the store is filled outside the mirror.
        Clock::setFixed(kT0);
        Profile a(home("a"), cloud());
        QUuid id;
        QVariantList values;
        {
            // Writes the record straight into the store file before any mirror runs; the block
            // ends before the profile opens that file.
            auto store = StoreTest::open(a.storePath());
            QVERIFY(store);
            auto *s = store->viewContext()->insert<KLFastSession>();
            id = QUuid::createUuid();
            s->setId(id);
            s->setName(QStringLiteral("mine"));
            s->setHourGoal(16);
            s->setStartedAt(kT0.addSecs(-3600));
            s->setCreatedAt(kT0.addSecs(-3600));
            QVERIFY(store->viewContext()->save());
            // The stored values, in attribute order, to build other devices' files from.
            for (int i = 0; i < s->entity().attributes.size(); ++i)
                values.append(s->primitiveValue(i));
        }
        const QString path = recordPath(cloud(), "KLFastSession", id);
        if (mirroredBefore) {
            // Prepares a ledger as if mirrored before: an entry for the record with stamp 0 and
            // this ledger's own device id, the seeded flag, and a file stamped 0.
            MirrorLedger ledger;
            QString error;
            QVERIFY2(ledger.open(a.ledgerPath(), &error), qPrintable(error));
            const QString key = MirrorLedger::key(QStringLiteral("KLFastSession"), id);
            QVERIFY(ledger.write({{key, {{0, ledger.deviceId()}, false, false}}}, &error));
            QVERIFY(ledger.setSeeded(&error));
            CloudRecordFile::Record r{id, {0, ledger.deviceId()}, false, values};
            QVERIFY(writeFile(path, CloudRecordFile::serialize(StoreMirror::schema().at(0), r)));
        }
        // The first export happens at kT0 + 60 s.
        const QDateTime firstExport = kT0.addSecs(60);
        Clock::setFixed(firstExport);
        QVERIFY(a.open());
        QVERIFY(a.settle());
        // In both rows the record's stamp becomes the first export's time with this profile's
        // device id, replacing any zero stamp.
        const CloudRecordFile::Stamp ours{firstExport.toMSecsSinceEpoch(), a.mirror()->deviceId()};
        QCOMPARE(readRecord(cloud(), "KLFastSession", id)->stamp, ours);

        struct Older {
            const char *what;
            QByteArray bytes;
        };
        // Both files are older than that stamp: a tombstone at 1000 ms and a backup one hour
        // earlier with another name.
        const QList<Older> older{
            {"tombstone stamped 1.0", fileOf("KLFastSession", id, {}, 1000, {}, true)},
            {"a backup of an hour before", fileOf("KLFastSession", id, values, firstExport.toMSecsSinceEpoch() - 3600000,
                                                  {{"name", "\"from the backup\""}})},
        };
        for (const Older &o : older) {
            QVERIFY(writeFile(path, o.bytes));
            // Each import runs 5 s later than the last, so only the stamps decide.
            Clock::setFixed(Clock::now().addSecs(5));
            QVERIFY(a.importNow());
            KLFastSession *s = a.session(id);
            QVERIFY2(s, o.what);
            QCOMPARE(s->name(), std::optional<QString>(QStringLiteral("mine")));
            // Ours is written again over the older file.
            QCOMPARE(readRecord(cloud(), "KLFastSession", id)->stamp, ours);
        }

        // A file 600 s after the first export is newer and wins.
        const QString idText = id.toString(QUuid::WithoutBraces);
        const QDateTime later = firstExport.addSecs(600);
        // The expected info line gives the replaced record, the file's stamp as an ISO time and
        // its device; a missing message fails the test.
        QTest::ignoreMessage(QtInfoMsg, qPrintable("The cloud folder replaced KLFastSession " + idText +
                                                   " with the file stamped " + later.toString(Qt::ISODateWithMs) +
                                                   " by device " + kOtherDevice.toString(QUuid::WithoutBraces)));
        QVERIFY(writeFile(path, fileOf("KLFastSession", id, values, later.toMSecsSinceEpoch(), {{"name", "\"later\""}})));
        QVERIFY(a.importNow());
        QCOMPARE(a.session(id)->name(), std::optional<QString>(QStringLiteral("later")));

        // A tombstone one minute after that deletes the record and is logged the same way.
        const QDateTime deleted = later.addSecs(60);
        QTest::ignoreMessage(QtInfoMsg, qPrintable("The cloud folder deleted KLFastSession " + idText +
                                                   " with the file stamped " + deleted.toString(Qt::ISODateWithMs) +
                                                   " by device " + kOtherDevice.toString(QUuid::WithoutBraces)));
        QVERIFY(writeFile(path, fileOf("KLFastSession", id, {}, deleted.toMSecsSinceEpoch(), {}, true)));
        QVERIFY(a.importNow());
        QVERIFY(!a.session(id));
    }

    // A later file whose values the user could not have typed is skipped like a damaged one and
    // leaves the record as it was; one within the rules replaces it.
    void importedValuesKeepTheTypedRules_data() {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("taken");
        // Builds a JSON string of n x's, e.g. text(3) is "xxx" with the quotes.
        const auto text = [](qsizetype n) { return '"' + QByteArray(n, 'x') + '"'; };
        // Rows pair a value with whether it is taken: e.g. weight 81.5 is taken but 0 and 10000
        // are not; goal 168 is taken, 169 and 0.5 are not.
        QTest::newRow("weight -1e308") << "KLWeight" << "weight" << QByteArray("-1e308") << false;
        QTest::newRow("weight 1e308") << "KLWeight" << "weight" << QByteArray("1e308") << false;
        QTest::newRow("weight 0") << "KLWeight" << "weight" << QByteArray("0") << false;
        QTest::newRow("weight at the bound") << "KLWeight" << "weight" << QByteArray("10000") << false;
        QTest::newRow("weight 81.5") << "KLWeight" << "weight" << QByteArray("81.5") << true;
        QTest::newRow("unit 7") << "KLWeight" << "unitTypeIndex" << QByteArray("7") << false;
        QTest::newRow("unit -1") << "KLWeight" << "unitTypeIndex" << QByteArray("-1") << false;
        QTest::newRow("unit 0") << "KLWeight" << "unitTypeIndex" << QByteArray("0") << true;
        QTest::newRow("goal 1e308") << "KLFastSession" << "hourGoal" << QByteArray("1e308") << false;
        QTest::newRow("goal -5") << "KLFastSession" << "hourGoal" << QByteArray("-5") << false;
        QTest::newRow("goal 0.5") << "KLFastSession" << "hourGoal" << QByteArray("0.5") << false;
        QTest::newRow("goal 169") << "KLFastSession" << "hourGoal" << QByteArray("169") << false;
        QTest::newRow("goal 168") << "KLFastSession" << "hourGoal" << QByteArray("168") << true;
        QTest::newRow("name of 900 000") << "KLFastSession" << "name" << text(900000) << false;
        QTest::newRow("name of 1 000") << "KLFastSession" << "name" << text(1000) << true;
        QTest::newRow("mood of 1 001") << "KLFastSession" << "mood" << text(1001) << false;
        QTest::newRow("notes of 100 001") << "KLFastSession" << "notes" << text(100001) << false;
        QTest::newRow("notes of 100 000") << "KLFastSession" << "notes" << text(100000) << true;
        QTest::newRow("preset hours -3") << "KLFastPreset" << "hours" << QByteArray("-3") << false;
        QTest::newRow("preset hours 1e308") << "KLFastPreset" << "hours" << QByteArray("1e308") << false;
        QTest::newRow("preset hours 1") << "KLFastPreset" << "hours" << QByteArray("1") << true;
        QTest::newRow("preset name of 900 000") << "KLFastPreset" << "name" << text(900000) << false;
    }
    void importedValuesKeepTheTypedRules() {
        QFETCH(QString, entity);
        QFETCH(QString, attribute);
        QFETCH(QByteArray, value);
        QFETCH(bool, taken);
        // Fixed clock, so the stored stamp and the file's stamp are known.
        Clock::setFixed(kT0);
        Profile a(home("a"), cloud());
        QVERIFY(a.open());
        QVERIFY(a.settle());
        const QUuid id = QUuid::createUuid();
        ManagedObject *o = nullptr;
        // Creates a valid record of the row's entity; a session gets the row's id in place of the
        // one addSession gave it.
        if (entity == "KLWeight") {
            auto *w = a.context()->insert<KLWeight>();
            w->setId(id);
            w->setWeight(80);
            w->setUnitTypeIndex(1);
            w->setCreatedAt(kT0);
            o = w;
        } else if (entity == "KLFastPreset") {
            auto *p = a.context()->insert<KLFastPreset>();
            p->setId(id);
            p->setHours(20);
            p->setName(QStringLiteral("Twenty"));
            p->setCreatedAt(kT0);
            o = p;
        } else {
            auto *s = a.addSession(QStringLiteral("mine"));
            s->setId(id);
            o = s;
        }
        QVERIFY(a.save());
        QVERIFY(a.settle());
        // Every stored value, in attribute order, to compare after the import.
        QVariantList before;
        for (int i = 0; i < o->entity().attributes.size(); ++i)
            before.append(o->primitiveValue(i));
        // The attribute the row changes must exist in the entity.
        const int index = o->entity().indexOfAttribute(attribute.toLatin1());
        QVERIFY(index >= 0);

        // Stamped one hour after kT0, so on its stamp alone the file would win; only the value can
        // stop it.
        const QByteArray bytes = fileOf(qPrintable(entity), id, before, kT0.addSecs(3600).toMSecsSinceEpoch(),
                                        {{attribute, value}});
        QVERIFY(bytes.size() < CloudRecordFile::kMaxFileBytes); // refused for its value, not its size
        // Written under the record's own file name in the entity's folder.
        QVERIFY(writeFile(cloud() + u'/' + entity + u'/' + CloudRecordFile::fileName(id), bytes));
        // Cleared so that only this import's events are counted.
        a.events.clear();
        Clock::setFixed(kT0.addSecs(10));
        QVERIFY(a.importNow());
        // A refused file gives one failed import event; a taken one none.
        QCOMPARE(a.count(CloudSyncEvent::Import, false), taken ? 0 : 1);
        // The expected value is parsed the same way fileOf stored it; comparing as text lets e.g.
        // 81.5 match whatever number type the record holds.
        const QVariant expected = QJsonDocument::fromJson("[" + value + "]").array().at(0).toVariant();
        for (int i = 0; i < before.size(); ++i) {
            if (i == index && taken)
                QCOMPARE(o->primitiveValue(i).toString(), expected.toString());
            else
                QCOMPARE(o->primitiveValue(i), before.at(i));
        }
        // The import leaves no unsaved change behind, taken or not.
        QVERIFY(!o->hasChanges());
    }

    // Everything the mirror makes on this device is private: the ledger and its journal files, the
    // default cloud folder and the folders above it.
    void mirrorFilesArePrivate() {
        // With a mask of 0, file modes come only from what the mirror asks for, not from the
        // environment's umask; the guard restores it.
        const mode_t mask = ::umask(0);
        auto restore = qScopeGuard([mask] { ::umask(mask); });
        // The data home is pointed into the temporary folder so the default cloud folder lands
        // there; the old value is restored afterwards.
        const QByteArray data = qgetenv("XDG_DATA_HOME");
        auto restoreData = qScopeGuard([data] { qputenv("XDG_DATA_HOME", data); });
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + "/xdg"));
        const QString folder = CloudFolder::defaultPath();
        // The default folder lies below an app folder in that data home.
        QVERIFY(folder.startsWith(m_dir.path() + "/xdg/Kelvandor/"));
        Profile a(home("a"), folder);
        QVERIFY(a.open());
        a.addSession(QStringLiteral("x"));
        QVERIFY(a.save());
        QVERIFY(a.settle());
        QVERIFY(QFileInfo(folder).isDir());
        // Walks up from the cloud folder to just below xdg: e.g. for xdg/A/B it checks xdg/A/B and
        // then xdg/A, each 0700.
        for (QString d = folder; d != m_dir.path() + "/xdg"; d = QFileInfo(d).path())
            QCOMPARE(modeOf(d), mode_t(0700));
        QCOMPARE(modeOf(folder + "/KLFastSession"), mode_t(0700));
        QCOMPARE(modeOf(a.ledgerPath()), mode_t(0600));
        // The ledger's write-ahead journal must exist and be as private as the ledger.
        QVERIFY(QFileInfo::exists(a.ledgerPath() + "-wal"));
        QCOMPARE(modeOf(a.ledgerPath() + "-wal"), mode_t(0600));
        for (const QString &name : recordFiles(folder, "KLFastSession"))
            QCOMPARE(modeOf(folder + "/KLFastSession/" + name), mode_t(0600));
    }

    void writesKeepOrderAndACleanExitWritesWhatWaits() {
        Profile a(home("a"), cloud());
        QVERIFY(a.open());
        QVERIFY(a.settle());
        KLFastSession *s = a.addSession(QStringLiteral("v0"));
        QList<QUuid> others;
        // Twenty more sessions, saved together with the first one.
        for (int i = 0; i < 20; ++i)
            others.append(*a.addSession(QStringLiteral("other %1").arg(i))->id());
        QVERIFY(a.save());
        // Saves of one record in a row, the main loop never turning: later versions replace earlier
        // ones still waiting, and the last one is what the folder holds.
        for (int v = 1; v <= 30; ++v) {
            s->setName(QStringLiteral("v%1").arg(v));
            QVERIFY(a.save());
        }
        const QUuid id = *s->id();
        // Closed without settling, so the exit itself must write what still waits.
        a.close();
        const auto file = readRecord(cloud(), "KLFastSession", id);
        QVERIFY(file);
        // Index 6 is the name: the last of the thirty versions.
        QCOMPARE(file->values.at(6).toString(), QStringLiteral("v30"));
        for (const QUuid &o : others)
            QVERIFY(readRecord(cloud(), "KLFastSession", o));
        // What the exit wrote is noted as written: the next start writes nothing again.
        a.events.clear();
        QVERIFY(a.open());
        QVERIFY(a.settle());
        // No export events at all, successful or failed, on the next start.
        QCOMPARE(a.count(CloudSyncEvent::Export, true) + a.count(CloudSyncEvent::Export, false), 0);
        // The stamp is unchanged, so the file was not written again.
        QCOMPARE(readRecord(cloud(), "KLFastSession", id)->stamp, file->stamp);
        QCOMPARE(a.session(id)->name(), std::optional<QString>(QStringLiteral("v30")));
    }

    void folderVanishesAndReturns() {
        // The cloud folder is a link to a share that goes away and comes back.
        const QString share = m_dir.path() + QStringLiteral("/share");
        QDir().mkpath(share);
        const QString link = m_dir.path() + QStringLiteral("/cloudlink");
        // The profiles see the share only through this symlink.
        QVERIFY(QFile::link(share, link));
        Profile a(home("a"), link), b(home("b"), link);
        QVERIFY(a.open());
        QVERIFY(b.open());
        QVERIFY(a.settle() && b.settle());
        QVERIFY(a.mirror()->isAvailable());
        // Counts availability changes of A's mirror.
        QSignalSpy availability(a.mirror(), &CloudMirror::availabilityChanged);

        // Removing the link makes the folder vanish; exactly one change signal follows.
        QVERIFY(QFile::remove(link));
        QTRY_VERIFY(!a.mirror()->isAvailable());
        QCOMPARE(availability.count(), 1);
        // The store keeps working while the folder is gone.
        KLFastSession *s = a.addSession(QStringLiteral("while away"));
        QVERIFY(a.save());
        QVERIFY(a.all<KLFastSession>().size() == 1);
        // The save still starts an export, which ends failed with an error text, and no file
        // reaches the share.
        QVERIFY(!a.events.isEmpty());
        QCOMPARE(a.events.last().type, CloudSyncEvent::Export);
        QVERIFY(!a.events.last().succeeded);
        QVERIFY(!a.events.last().errorDescription.isEmpty());
        QVERIFY(!QFileInfo::exists(recordPath(share, "KLFastSession", *s->id())));

        // Counts taken before the link returns, so the check below sees exactly one more
        // successful export and no new failure.
        const int failedExports = a.count(CloudSyncEvent::Export, false);
        const int exports = a.count(CloudSyncEvent::Export, true);
        QVERIFY(QFile::link(share, link));
        QTRY_VERIFY(a.mirror()->isAvailable());
        QVERIFY(a.settle());
        QVERIFY(readRecord(share, "KLFastSession", *s->id()));
        // What waited is written on return, reported as a successful export.
        QCOMPARE(a.count(CloudSyncEvent::Export, true), exports + 1);
        QCOMPARE(a.count(CloudSyncEvent::Export, false), failedExports);
        // B, on the same link, gets the record through its watcher within 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(b.session(*s->id()), 10000);

        // A folder that comes back empty (a fresh share) gets every record again.
        QVERIFY(QFile::remove(link));
        QTRY_VERIFY(!a.mirror()->isAvailable());
        const QString fresh = m_dir.path() + QStringLiteral("/fresh");
        QDir().mkpath(fresh);
        QVERIFY(QFile::link(fresh, link));
        QTRY_VERIFY(a.mirror()->isAvailable());
        QVERIFY(a.settle());
        QVERIFY(readRecord(fresh, "KLFastSession", *s->id()));
    }

    void firstImportOfTenThousand() {
        // Another device's 10 000 records are in the folder when this profile starts for the first time.
        const QList<CloudRecordFile::Entity> schema = StoreMirror::schema();
        // A random device id unlike any profile's, so stamps show who wrote a file.
        const QUuid device = QUuid::createUuid();
        QDir().mkpath(cloud() + QStringLiteral("/KLFastSession"));
        for (int i = 0; i < 10000; ++i) {
            CloudRecordFile::Record r;
            r.id = QUuid::createUuid();
            r.stamp = {kT0.toMSecsSinceEpoch(), device};
            // Each start is one more day back: i = 0 is kT0 minus one day, the newest, so "Fast 0"
            // comes first when sorted newest first.
            const QDateTime start = kT0.addSecs(-86400LL * (i + 1));
            // Values in attribute order: createdAt, endedAt 16 h later, hourGoal 16, id, isActive
            // false, no mood, name, no notes, startedAt.
            r.values = {start, start.addSecs(16 * 3600), 16.0, QVariant::fromValue(r.id), false,
                        QVariant(), QStringLiteral("Fast %1").arg(i), QVariant(), start};
            QFile f(recordPath(cloud(), "KLFastSession", r.id));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(CloudRecordFile::serialize(schema.at(0), r));
        }
        Profile b(home("b"), cloud());
        QVERIFY(b.open());
        FetchRequest fetch(b.context(), QStringLiteral("KLFastSession"), false);
        // Settles with a 120 s limit for the large first import.
        QVERIFY(b.settle(120000));
        QCOMPARE(fetch.count(), 10000);
        // The whole first import counts as one successful import event.
        QCOMPARE(b.count(CloudSyncEvent::Import, true), 1);
        QCOMPARE(b.count(CloudSyncEvent::Import, false), 0);
        // Newest first, as the screens read them.
        QCOMPARE(qobject_cast<KLFastSession *>(fetch.objectAt(0))->name(), std::optional<QString>(QStringLiteral("Fast 0")));
        b.close();
        StoreTest::RawDb db(b.storePath(), true);
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM KLFastSession")), QStringLiteral("10000"));
        // Nothing was written back: the records are the other device's versions.
        for (const QString &name : recordFiles(cloud(), "KLFastSession").mid(0, 50)) {
            const auto r = readRecord(cloud(), "KLFastSession", QUuid::fromString(name.left(36)));
            QVERIFY(r);
            QCOMPARE(r->stamp.device, device);
        }
    }

    // A folder big enough to be read by several threads: every record file is found once, in the
    // folder's order, the bad ones wherever they lie are skipped with their reason, and a second scan
    // that knows the files reads none of them again.
    void scanOfABigFolderFindsEachFileOnce() {
        const QList<CloudRecordFile::Entity> schema = StoreMirror::schema();
        const QString dir = cloud() + QStringLiteral("/KLWeight");
        QVERIFY(QDir().mkpath(dir));
        const QUuid device = QUuid::createUuid();
        // Five thousand KLWeight record files are written, some bad on purpose.
        constexpr int kFiles = 5000;
        QSet<QString> bad;
        for (int i = 0; i < kFiles; ++i) {
            CloudRecordFile::Record r;
            r.id = QUuid::createUuid();
            r.stamp = {kT0.toMSecsSinceEpoch(), device};
            r.values = {kT0.addSecs(-3600LL * i), QVariant::fromValue(r.id), 0, 70.0 + i % 10};
            const QString path = recordPath(cloud(), "KLWeight", r.id);
            // i % 1237 == 5 holds for i = 5, 1242, 2479, 3716 and 4953: five cut-off files spread
            // across the folder.
            if (i % 1237 == 5) { // not JSON, in several threads' runs
                QVERIFY(writeFile(path, "{\"modifiedAt\": 9"));
                bad.insert(QFileInfo(path).fileName());
            } else if (i == 2600) {
                QVERIFY(writeFile(m_dir.path() + QStringLiteral("/outside.json"), "{}"));
                QVERIFY(QFile::link(m_dir.path() + QStringLiteral("/outside.json"), path));
                bad.insert(QFileInfo(path).fileName());
            } else {
                // Every other file is a valid KLWeight record of the unknown device.
                QVERIFY(writeFile(path, CloudRecordFile::serialize(schema.at(2), r)));
            }
        }
        // A file not named *.json, to be neither found nor skipped.
        QVERIFY(writeFile(dir + QStringLiteral("/notes.txt"), "not a record"));
        QStringList expected; // the folder's own order
        // Unsorted gives the folder's own order, which the scan's changes must keep; bad files are
        // left out.
        for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::System, QDir::Unsorted))
            if (name.endsWith(QStringLiteral(".json")) && !bad.contains(name))
                expected.append(name.left(36));
        // 5000 files less the 6 bad ones: 4994 expected records.
        QCOMPARE(expected.size(), kFiles - bad.size());

        // First scan, with no known file signatures.
        const CloudMirror::ScanResult first = CloudMirror::scan(cloud(), schema, {}, QString(), false);
        QVERIFY(first.usable);
        QStringList found;
        for (const CloudMirror::Change &c : first.changed) {
            // Every change belongs to entity 2, KLWeight.
            QCOMPARE(c.entity, 2);
            found.append(c.record.id.toString(QUuid::WithoutBraces));
        }
        QCOMPARE(found, expected);
        // Six skipped files, each bad name found in exactly one skip reason.
        QCOMPARE(first.skipped.size(), bad.size());
        for (const QString &name : bad)
            QCOMPARE(first.skipped.filter(name).size(), 1);
        // 4999 present: the valid files and the five cut-off ones, but not the symlink.
        QCOMPARE(first.present.size(), kFiles - 1); // the link is no record file of the folder
        QCOMPARE(first.signatures.size(), first.present.size());

        // A second scan given the first scan's signatures.
        const CloudMirror::ScanResult again =
            CloudMirror::scan(cloud(), schema, first.signatures, QString(), false);
        QVERIFY(again.changed.isEmpty());
        QCOMPARE(again.present, first.present);
        // Only the symlink is skipped again; the cut-off files keep their signatures and are not
        // read again.
        QCOMPARE(again.skipped.size(), 1); // the link again; the unreadable ones are known as they are
    }

    // An import of several batches while the user has an unsaved change to one of the records: each
    // batch reaches the fetches as a few row signals, the user's record keeps their change (their save
    // then wins), every other record comes in, in order, and the ledger notes all of them.
    void importOfManyBatchesBesideAnUnsavedChange() {
        Profile b(home("b"), cloud());
        QVERIFY(b.open());
        QVERIFY(b.settle());
        KLFastSession *mine = b.addSession(QStringLiteral("mine"));
        QVERIFY(b.save());
        QVERIFY(b.settle());
        // The file this profile exported for its own record, used as the base of the other
        // device's version.
        const auto exported = readRecord(cloud(), "KLFastSession", *mine->id());
        QVERIFY(exported);

        // Another device: a later version of that record, and many records of its own.
        QVERIFY(writeFile(recordPath(cloud(), "KLFastSession", *mine->id()),
                          fileOf("KLFastSession", *mine->id(), exported->values, exported->stamp.msecs + 1,
                                 {{QStringLiteral("notes"), "\"theirs\""}})));
        const QList<CloudRecordFile::Entity> schema = StoreMirror::schema();
        // 4500 sessions and 300 weights from the other device, enough for several import batches.
        const int fasts = 4500, weights = 300;
        for (int i = 0; i < fasts + weights; ++i) {
            CloudRecordFile::Record r;
            r.id = QUuid::createUuid();
            r.stamp = {kT0.toMSecsSinceEpoch(), kOtherDevice};
            // i / 2 gives pairs of equal dates: i = 0 and 1 both start at kT0, so "Fast 0" and
            // "Fast 1" are the two newest.
            const QDateTime created = kT0.addSecs(-3600LL * (i / 2)); // pairs of equal dates
            const bool fast = i < fasts;
            if (fast)
                r.values = {created,
                            created.addSecs(3600),
                            16.0,
                            QVariant::fromValue(r.id),
                            false,
                            QVariant(),
                            QStringLiteral("Fast %1").arg(i),
                            QVariant(),
                            created};
            else
                r.values = {created, QVariant::fromValue(r.id), 1, 70.0};
            const char *entity = fast ? "KLFastSession" : "KLWeight";
            QVERIFY(writeFile(recordPath(cloud(), entity, r.id),
                              CloudRecordFile::serialize(schema.at(fast ? 0 : 2), r)));
        }
        // The unsaved change is made just before the import.
        mine->setNotes(QStringLiteral("my unsaved note"));

        FetchRequest sessions(b.context(), QStringLiteral("KLFastSession"), false);
        FetchRequest weightFetch(b.context(), QStringLiteral("KLWeight"), true);
        // Spies on resets and inserts of the session model and inserts of the weight model.
        QSignalSpy resets(&sessions, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&sessions, &QAbstractItemModel::rowsInserted);
        QSignalSpy weightsInserted(&weightFetch, &QAbstractItemModel::rowsInserted);
        const int importsBefore = b.count(CloudSyncEvent::Import, true);
        QVERIFY(b.importNow());
        // More successful import events than before, none failed.
        QVERIFY(b.count(CloudSyncEvent::Import, true) > importsBefore);
        QCOMPARE(b.count(CloudSyncEvent::Import, false), 0);
        // The other device's 4500 sessions plus ours.
        QCOMPARE(sessions.count(), fasts + 1);
        QCOMPARE(weightFetch.count(), weights);
        // No reset: every batch arrived as row insertions.
        QCOMPARE(resets.size(), 0);
        // Three batches of fasts, one of them split around the user's record; one of weights.
        QVERIFY2(inserted.size() >= 2 && inserted.size() <= 4, qPrintable(QString::number(inserted.size())));
        QCOMPARE(weightsInserted.size(), 1);
        FetchRequest fresh(b.context(), QStringLiteral("KLFastSession"), false);
        // The model filled batch by batch holds the same objects in the same order as a fresh
        // fetch.
        QCOMPARE(sessions.fetchedObjects(), fresh.fetchedObjects());
        // Newest first; the two newest share their date.
        const QStringList newest{*qobject_cast<KLFastSession *>(sessions.objectAt(0))->name(),
                                 *qobject_cast<KLFastSession *>(sessions.objectAt(1))->name()};
        QVERIFY2(newest.contains(QStringLiteral("Fast 0")) && newest.contains(QStringLiteral("Fast 1")),
                 qPrintable(newest.join(u',')));
        // The unsaved note survives the import of the newer file.
        QCOMPARE(mine->notes(), std::optional<QString>(QStringLiteral("my unsaved note")));

        // The user's change (saved by now, perhaps with a batch) is later than the other device's
        // version: it is what the folder gets.
        QVERIFY(b.save());
        QVERIFY(b.settle());
        QVERIFY(b.importNow());
        QCOMPARE(mine->notes(), std::optional<QString>(QStringLiteral("my unsaved note")));
        const auto written = readRecord(cloud(), "KLFastSession", *mine->id());
        QVERIFY(written);
        // Index 7 is the notes.
        QCOMPARE(written->values.at(7).toString(), QStringLiteral("my unsaved note"));
        QCOMPARE(written->stamp.device, b.mirror()->deviceId());
        b.close();

        // B's ledger file is opened directly after B closed.
        MirrorLedger ledger;
        QString error;
        QVERIFY2(ledger.open(home("b") + QStringLiteral("/Kelvandor.mirror.sqlite"), &error),
                 qPrintable(error));
        ledger.loadEntries();
        // One entry per record, the other device's plus ours; none is left pending and all but
        // ours carry the other device's stamp.
        QCOMPARE(ledger.entries().size(), fasts + weights + 1);
        int theirs = 0;
        for (const MirrorLedger::Entry &e : ledger.entries()) {
            QVERIFY(!e.pending);
            theirs += e.stamp.device == kOtherDevice;
        }
        QCOMPARE(theirs, fasts + weights);
    }

    void recordWithoutIdStaysLocal() {
        Profile a(home("a"), cloud());
        QVERIFY(a.open());
        QVERIFY(a.settle());
        // A record without an id is inserted.
        auto *s = a.context()->insert<KLFastSession>();
        s->setName(QStringLiteral("no id"));
        // The expected info line must appear once the record is saved.
        QTest::ignoreMessage(QtInfoMsg, "A KLFastSession record without an id stays on this device.");
        QVERIFY(a.save());
        s->setName(QStringLiteral("still no id")); // logged once only
        QVERIFY(a.save());
        QVERIFY(a.settle());
        // No record file, and the folder may not exist at all, which also gives an empty list.
        QCOMPARE(recordFiles(cloud(), "KLFastSession"), QStringList());
    }

    void eventsOfSetupImportExport() {
        Clock::useSystem();
        Profile a(home("a"), cloud());
        // Opened without starting the mirror: two Setup events so far, one without an end date and
        // one finished successfully.
        QVERIFY(a.open(false));
        QCOMPARE(a.events.size(), 2);
        QCOMPARE(a.events.at(0).type, CloudSyncEvent::Setup);
        QVERIFY(a.events.at(0).startDate.isValid() && !a.events.at(0).endDate.isValid());
        QCOMPARE(a.events.at(1).type, CloudSyncEvent::Setup);
        QVERIFY(a.events.at(1).succeeded && a.events.at(1).endDate >= a.events.at(1).startDate);
        // Starting the mirror runs the first import, one successful import event.
        a.mirror()->start();
        QVERIFY(a.settle());
        QCOMPARE(a.count(CloudSyncEvent::Import, true), 1);
        a.events.clear();
        a.addSession(QStringLiteral("x"));
        QVERIFY(a.save());
        // The save adds an export event at once, with no end date yet.
        QCOMPARE(a.events.size(), 1); // started; it ends once the file is written
        QCOMPARE(a.events.at(0).type, CloudSyncEvent::Export);
        QVERIFY(!a.events.at(0).endDate.isValid());
        QVERIFY(a.settle());
        QList<CloudSyncEvent> exports; // the watcher may also have read the folder again
        for (const CloudSyncEvent &e : std::as_const(a.events))
            if (e.type == CloudSyncEvent::Export)
                exports.append(e);
        // After settling there are two export events: the start and the finish, which is
        // successful and has no error text.
        QCOMPARE(exports.size(), 2);
        QVERIFY(exports.at(1).endDate >= exports.at(0).startDate);
        QVERIFY(exports.at(1).succeeded);
        QVERIFY(exports.at(1).errorDescription.isEmpty());

        // A folder the user chose that is not there: setup reports it, the store works on.
        Profile c(home("c"), m_dir.path() + QStringLiteral("/not-mounted"));
        QVERIFY(c.open());
        QCOMPARE(c.events.at(1).type, CloudSyncEvent::Setup);
        QVERIFY(!c.events.at(1).succeeded);
        QVERIFY(c.events.at(1).errorDescription.contains(QStringLiteral("missing")));
        QVERIFY(!c.mirror()->isAvailable());
        c.addSession(QStringLiteral("kept"));
        QVERIFY(c.save());
        QVERIFY(!QFileInfo::exists(m_dir.path() + QStringLiteral("/not-mounted")));
    }

    void badFilesNeverChangeARecord_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // A valid session file with %ID% and %NAME% placeholders; each row breaks one thing in it.
        const QByteArray good = "{\"modifiedAt\": 9999999999, \"device\": \"aaaaaaaa-0000-4000-8000-000000000001\", "
                                "\"attributes\": {\"createdAt\": 1, \"endedAt\": null, \"hourGoal\": 16, \"id\": \"%ID%\", "
                                "\"isActive\": 0, \"mood\": null, \"name\": \"%NAME%\", \"notes\": null, \"startedAt\": 1}}";
        // Copies the good text with one fragment replaced.
        auto with = [&](const char *from, const char *to) { return QByteArray(good).replace(from, to); };
        QTest::newRow("not JSON") << "%ID%.json" << QByteArray("{\"modifiedAt\": 99999999");
        QTest::newRow("truncated") << "%ID%.json" << good.left(good.size() / 2);
        // A name of 1 100 000 characters makes the file oversized.
        QTest::newRow("oversized") << "%ID%.json" << QByteArray(good).replace("%NAME%", QByteArray(1100000, 'x'));
        QTest::newRow("name a number") << "%ID%.json" << with("\"%NAME%\"", "5");
        QTest::newRow("goal not finite") << "%ID%.json" << with("\"hourGoal\": 16", "\"hourGoal\": 1e999");
        QTest::newRow("date a text") << "%ID%.json" << with("\"startedAt\": 1", "\"startedAt\": \"yesterday\"");
        QTest::newRow("date out of range") << "%ID%.json" << with("\"startedAt\": 1", "\"startedAt\": 1e300");
        QTest::newRow("id of another record") << "%ID%.json"
                                              << with("\"id\": \"%ID%\"", "\"id\": \"aaaaaaaa-0000-4000-8000-000000000002\"");
        QTest::newRow("active not 0/1") << "%ID%.json" << with("\"isActive\": 0", "\"isActive\": 7");
        QTest::newRow("attribute missing") << "%ID%.json" << with("\"mood\": null, ", "");
        QTest::newRow("no stamp") << "%ID%.json" << with("\"modifiedAt\": 9999999999, ", "");
        QTest::newRow("array") << "%ID%.json" << QByteArray("[1, 2]");
        QTest::newRow("upper-case name") << "%UPPER%.json" << good;
        QTest::newRow("not .json") << "%ID%.txt" << good;
        // When written, %2F becomes an underscore, so the file is named ".._" followed by the id
        // and .json.
        QTest::newRow("path in name") << "..%2F%ID%.json" << good;
        QTest::newRow("tombstone of another id") << "%ID%.json"
            << QByteArray("{\"modifiedAt\": 9999999999, \"device\": \"aaaaaaaa-0000-4000-8000-000000000001\", "
                          "\"deleted\": true, \"id\": \"aaaaaaaa-0000-4000-8000-000000000002\"}");
        // The "@link" marker asks for a symlink to a tombstone outside the folder.
        QTest::newRow("symlink out of the folder") << "%ID%.json" << QByteArray("@link");
    }
    void badFilesNeverChangeARecord() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        Profile a(home("a"), cloud());
        QVERIFY(a.open());
        KLFastSession *s = a.addSession(QStringLiteral("mine"));
        QVERIFY(a.save());
        QVERIFY(a.settle());
        const QString id = s->id()->toString(QUuid::WithoutBraces);
        // Fills in the record's id, or its upper-case form for the upper-case row.
        name.replace(QStringLiteral("%ID%"), id).replace(QStringLiteral("%UPPER%"), id.toUpper());
        content.replace("%ID%", id.toLatin1()).replace("%NAME%", "theirs");
        const QString dir = cloud() + QStringLiteral("/KLFastSession/");
        // Removes the record's own file, so a bad file under that name takes its place.
        QFile::remove(dir + id + QStringLiteral(".json"));
        if (content == "@link") {
            const QString outside = m_dir.path() + QStringLiteral("/outside.json");
            QFile f(outside);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(("{\"modifiedAt\": 9999999999, \"device\": \"aaaaaaaa-0000-4000-8000-000000000001\", "
                     "\"deleted\": true}"));
            f.close();
            // The link carries the record's name but points outside the cloud folder.
            QVERIFY(QFile::link(outside, dir + name));
        } else {
            // QString::replace changes name in place, so the name checked at the end is the one
            // written.
            QFile f(dir + name.replace(QStringLiteral("%2F"), QStringLiteral("_")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        a.events.clear();
        QVERIFY(a.importNow());
        // The record is still there with its name and nothing unsaved, whatever the bad file said.
        QCOMPARE(a.all<KLFastSession>().size(), 1);
        QCOMPARE(s->name(), std::optional<QString>(QStringLiteral("mine")));
        QVERIFY(!s->hasChanges());
        // Only a file named like a record file counts as ours; e.g. ".._<id>.json" or "<id>.txt"
        // does not and gives no import error.
        const bool recordName = CloudRecordFile::idFromFileName(name).has_value();
        int importErrors = 0;
        for (const CloudSyncEvent &e : a.events)
            importErrors += e.type == CloudSyncEvent::Import && e.endDate.isValid() && !e.succeeded &&
                            !e.errorDescription.isEmpty();
        // A file that is not named as a record file is none of ours: ignored without an error.
        QCOMPARE(importErrors, recordName ? 1 : 0);
    }
};

// With exactly four arguments and --export-child first, the process runs as the killedMidExport
// child and runs no tests.
int main(int argc, char **argv) {
    if (argc == 5 && qstrcmp(argv[1], "--export-child") == 0) {
        QCoreApplication app(argc, argv);
        // Home, cloud folder and first weight number come from the arguments; atoi reads the
        // number.
        return exportChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), atoi(argv[4]));
    }
    QCoreApplication app(argc, argv);
    TestCloudMirror test;
    // Otherwise QTest runs the tests with the command line's own options.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cloudmirror.moc"
