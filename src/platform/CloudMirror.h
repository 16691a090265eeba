#pragma once
#include "CloudRecordFile.h"
#include "MirrorLedger.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;

// Mirrors a record store through the cloud folder (CloudFolder), one file per record
// (CloudRecordFile). The store tells it what each save changes; it stamps those versions, notes them
// as pending in its ledger before the save commits and writes them atomically after. It imports at
// start and whenever the folder changes: a file newer than what this device holds wins, tombstones
// delete. While the folder is missing or not writable the mirror pauses; pending versions stay in the
// ledger and are written when it returns. Every file is outside input and is checked before use.
// Main thread only, apart from reading the folder and writing the files, which run on threads of
// their own. Writes keep their order per record and a later version of a record still waiting replaces
// the earlier one. Destroying the mirror writes what saves handed over but leaves a long run of waiting
// records (the first export) at the next file boundary: they stay pending for the next start.
class CloudMirror : public QObject {
    Q_OBJECT
public:
    using Entity = CloudRecordFile::Entity;
    using Record = CloudRecordFile::Record;

    struct Event {
        enum Type { Setup, Import, Export };
        Type type = Setup;
        QDateTime startDate;
        QDateTime endDate; // invalid while running
        bool succeeded = false;
        QString error;
    };
    // One version of one record of entities().at(entity).
    struct Change {
        int entity = -1;
        Record record;
    };
    // The store's saved values of a record; nullopt when it has none. Sets *unsaved when the record
    // has changes not saved yet (their own save writes them).
    using LocalLookup = std::function<std::optional<QVariantList>(int entity, const QUuid &id, bool *unsaved)>;
    // Every record the store holds, for the first start of the mirror.
    using LocalRecords = std::function<QList<Change>()>;

    CloudMirror(QList<Entity> entities, const QString &folder, const QString &ledgerPath,
                QObject *parent = nullptr);
    ~CloudMirror() override;

    const QList<Entity> &entities() const { return m_entities; }
    QString folder() const { return m_folder; }
    QUuid deviceId() const { return m_ledger.deviceId(); }
    bool isAvailable() const { return m_available; }
    bool isStarted() const { return m_started; }
    bool isBusy() const; // importing or writing

    void setLocalLookup(LocalLookup lookup) { m_lookup = std::move(lookup); }
    void setLocalRecords(LocalRecords records) { m_localRecords = std::move(records); }
    // The store's sort key of an incoming version: an import hands them over in that order, per
    // entity, so that each batch lands together in the store's sorted lists.
    using IncomingOrder = std::function<qint64(const Change &)>;
    void setIncomingOrder(IncomingOrder order) { m_incomingOrder = std::move(order); }

    // Opens the ledger and checks the folder, reported as the setup event. False: mirroring is off.
    bool setUp();
    // Starts watching, imports what the folder holds and writes what is pending.
    void start();
    // Seconds between checks whether the folder is there (tests shorten it).
    void setAvailabilityInterval(int msecs);

    // A save is about to commit these versions (deletes as tombstones): they get their stamps and are
    // noted as pending. Call exportNoted() once the save has committed.
    void noteLocalChanges(QList<Change> changes);
    void exportNoted();
    // The store's answer to incoming(): what it applied and saved, what it had to leave (a record
    // with unsaved changes), and the error when its save failed.
    void finishIncoming(const QList<Change> &applied, const QList<Change> &deferred, const QString &error);

    // Checks now whether the folder is there (otherwise checked every few seconds).
    void recheckAvailability() { checkAvailability(); }
    // Asks for an import soon (after the debounce).
    void scheduleImport();

signals:
    void syncEvent(const CloudMirror::Event &event);
    // Versions from the folder that win over this device's; the receiver applies them to the store,
    // saves, and answers with finishIncoming() before returning.
    void incoming(const QList<CloudMirror::Change> &changes);
    void availabilityChanged(bool available);
    void idle(); // an import or a run of writes has ended and nothing else waits

public:
    struct Signature {
        qint64 mtimeNs = 0;
        qint64 size = -1;
        quint64 inode = 0;
        bool operator==(const Signature &) const = default;
    };
    struct ScanResult {
        bool usable = false;
        QString problem;
        QList<Change> changed; // files that are new or changed since the last scan, checked
        QSet<QString> present; // ledger keys of every record file there
        QHash<QString, Signature> signatures;
        QStringList skipped; // "path: why"
    };
    // Reads the folder (any thread). Files whose signature is in `known` are not read again.
    static ScanResult scan(const QString &folder, const QList<Entity> &entities,
                           const QHash<QString, Signature> &known, const QString &ownTempSuffix, bool removeOwnTemps,
                           const std::atomic_bool *cancel = nullptr);

private:
    class Writer;
    struct Written;
    // An export event: its start and what its writes found, ended once none of them is left.
    struct Batch {
        QDateTime start;
        int remaining = 0;
        bool open = false;  // more writes may still join it
        bool flush = false; // writes what waited, rather than one save's
        QStringList errors;
        bool newerThere = false;
    };
    void submit(int batch, const Change &change);
    void takeWritten();
    void handleWritten(const QList<Written> &results, bool closing);
    void endBatchIfDone(int batch);
    void emitIdleIfDone();
    // Written files are noted in the ledger with the next save's own note, or a moment later.
    QList<QPair<QString, MirrorLedger::Entry>> takeMarks();
    void flushMarks();
    void runScan();
    void scanFinished(const ScanResult &result);
    void deliverNextChunk();
    void finishImport();
    void flushPending();
    void flushNextChunk();
    void checkAvailability();
    void setAvailable(bool available, const QString &why);
    void rewatch();
    void report(Event::Type type, const QDateTime &start, const QString &error);
    void reportStart(Event::Type type, const QDateTime &start);
    QString entityDir(int entity) const;
    QString ownTempSuffix() const;
    // Marks this device's temporary files in the folder (see Writer).
    QString ownTempMark() const;
    void markWritten(const QList<QPair<QString, MirrorLedger::Entry>> &entries);

    QList<Entity> m_entities;
    QString m_folder;
    QString m_ledgerPath;
    MirrorLedger m_ledger;
    LocalLookup m_lookup;
    LocalRecords m_localRecords;
    IncomingOrder m_incomingOrder;
    bool m_setUp = false;
    bool m_started = false;
    bool m_available = false;
    bool m_tempsCleaned = false;

    QFileSystemWatcher m_watcher;
    QTimer m_debounce;
    QTimer m_availabilityTimer;
    QHash<QString, Signature> m_signatures;

    std::unique_ptr<QThread> m_scanThread;
    std::shared_ptr<std::atomic_bool> m_cancel = std::make_shared<std::atomic_bool>(false);
    bool m_scanWanted = false;
    bool m_importing = false;
    QDateTime m_importStart;
    QStringList m_importProblems;
    QList<Change> m_incomingQueue;
    bool m_awaitingAnswer = false;

    std::unique_ptr<Writer> m_writer;
    QHash<int, Batch> m_batches;
    int m_nextBatch = 0;
    int m_flushBatch = -1;
    int m_outstanding = 0;             // writes handed to the writer and not answered yet
    QHash<QString, int> m_inFlight;    // per record, its writes not answered yet
    QHash<QString, MirrorLedger::Entry> m_marks; // written, not yet noted as such
    QTimer m_markTimer;

    QList<Change> m_noted;
    QStringList m_flushQueue;
    QSet<QString> m_flushSet;
    void queueFlush(const QString &key);
    bool m_flushing = false;
};
