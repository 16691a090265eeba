#pragma once
#include "CloudRecordFile.h"
#include <QHash>
#include <QString>
#include <QUuid>

struct sqlite3;
struct sqlite3_stmt;

// What this device knows about each mirrored record: the stamp of the version it holds, whether that
// version is a delete, and whether it still has to be written to the cloud folder. Kept next to the
// store (never in the synced folder), in SQLite so that an entry is either written whole or not at all.
class MirrorLedger {
public:
    struct Entry {
        CloudRecordFile::Stamp stamp;
        bool deleted = false;
        bool pending = false; // not yet in the folder
    };
    // "<EntityName>/<uuid>"
    static QString key(const QString &entity, const QUuid &id);

    MirrorLedger() = default;
    ~MirrorLedger();
    MirrorLedger(const MirrorLedger &) = delete;
    MirrorLedger &operator=(const MirrorLedger &) = delete;

    // Opens the file and reads this device's id; the entries are read by loadEntries().
    bool open(const QString &path, QString *error);
    void loadEntries();
    bool isOpen() const { return m_db != nullptr; }
    // This device's id, made on first open.
    QUuid deviceId() const { return m_device; }
    // True once the records that existed before mirroring began have been noted.
    bool isSeeded() const { return m_seeded; }
    bool setSeeded(QString *error);

    const QHash<QString, Entry> &entries() const { return m_entries; }
    const Entry *find(const QString &key) const;
    // Writes the entries in one transaction, after any staged ones; the in-memory copy of these
    // entries changes only when that succeeds.
    bool write(const QList<QPair<QString, Entry>> &entries, QString *error);
    // Takes the entries in memory now and writes them with the next write() of entries, with
    // writeStaged() or when the ledger closes, so that many small notes cost one transaction.
    void stage(const QList<QPair<QString, Entry>> &entries);
    bool writeStaged(QString *error);
    qsizetype stagedCount() const { return m_staged.size(); }

private:
    bool exec(const char *sql, QString *error);
    // The staged entries and then these, in one transaction.
    bool commit(const QList<QPair<QString, Entry>> &entries, QString *error);
    bool step(sqlite3_stmt *statement, QString *error);
    QString lastError() const;
    void close();

    sqlite3 *m_db = nullptr;
    // Prepared once: every save writes through them, and parsing them each time cost more than the write.
    sqlite3_stmt *m_begin = nullptr;
    sqlite3_stmt *m_commit = nullptr;
    sqlite3_stmt *m_rollback = nullptr;
    sqlite3_stmt *m_upsert = nullptr;
    QUuid m_device;
    bool m_seeded = false;
    QHash<QString, Entry> m_entries;
    QList<QPair<QString, Entry>> m_staged;
};
