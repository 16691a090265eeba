/*
 * Keeps, in a SQLite file, one row per record key (entity/id) with a stamp of milliseconds and a
 * device id, a deleted flag and a pending flag. A meta table holds this ledger's own device id and
 * whether it was seeded. open() must succeed first; it prepares the statements that every commit
 * reuses. The rows are mirrored in memory in m_entries, which is loaded lazily and answers find().
 * stage() changes the map at once and queues the rows, while write(), writeStaged() and the
 * destructor put rows into the file in one transaction each.
 */
#include "MirrorLedger.h"
#include "AtomicFile.h"

#include <QDebug>
#include <QFile>
#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Finalizes on scope exit; sqlite3_finalize does nothing for a null statement, so a failed prepare
// needs no special case.
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};
} // namespace

// The key is the entity name and the id in its 36-character form without braces, joined by a
// slash.
QString MirrorLedger::key(const QString &entity, const QUuid &id) {
    return entity + u'/' + id.toString(QUuid::WithoutBraces);
}

// Staged rows are written before the connection closes; a failure here can only be logged.
MirrorLedger::~MirrorLedger() {
    QString error;
    if (!writeStaged(&error))
        qWarning().noquote() << "The mirror's ledger lost notes:" << error;
    close();
}

void MirrorLedger::close() {
    // The persistent statements are finalized first, since sqlite3_close_v2 only defers the close
    // while any are left.
    for (sqlite3_stmt **s : {&m_begin, &m_commit, &m_rollback, &m_upsert}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool MirrorLedger::step(sqlite3_stmt *statement, QString *error) {
    const int rc = sqlite3_step(statement);
    // Reset at once so that the statement can be stepped again on the next call. Anything but
    // SQLITE_DONE, a returned row included, counts as failure.
    sqlite3_reset(statement);
    if (rc == SQLITE_DONE)
        return true;
    if (error)
        *error = lastError();
    return false;
}

QString MirrorLedger::lastError() const {
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("no ledger");
}

bool MirrorLedger::exec(const char *sql, QString *error) {
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(message ? message : "SQLite error");
    sqlite3_free(message);
    return false;
}

bool MirrorLedger::open(const QString &path, QString *error) {
    // Made 0600 before SQLite sees it: its -wal and -shm files take the same mode. One left loose by
    // an earlier version is tightened.
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL creates the file only when it is absent and leaves an existing one untouched;
    // O_NOFOLLOW refuses a symbolic link in its place.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        AtomicFile::tighten(path + QLatin1StringView(suffix));
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        if (error)
            *error = lastError();
        // SQLite usually hands back a connection even when opening fails, so it is closed here
        // too.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_db, 1000);
    // NORMAL under WAL survives a killed process; after a power cut the next start finds the files.
    // Only this process uses its ledger (one instance per profile), so it holds the lock throughout
    // and a save's note takes no file locks; set before WAL, so no shared-memory index either.
    if (!exec("PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
              "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
              "CREATE TABLE IF NOT EXISTS record (key TEXT PRIMARY KEY, stamp INTEGER NOT NULL, "
              "device TEXT NOT NULL, deleted INTEGER NOT NULL, pending INTEGER NOT NULL) WITHOUT ROWID;",
              error)) {
        close();
        return false;
    }
    // Prepared once and reused by every commit(); close() finalizes them.
    if (sqlite3_prepare_v3(m_db, "BEGIN IMMEDIATE", -1, SQLITE_PREPARE_PERSISTENT, &m_begin, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(m_db, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &m_commit, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(m_db, "ROLLBACK", -1, SQLITE_PREPARE_PERSISTENT, &m_rollback, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(m_db, "INSERT OR REPLACE INTO record VALUES (?, ?, ?, ?, ?)", -1,
                           SQLITE_PREPARE_PERSISTENT, &m_upsert, nullptr) != SQLITE_OK) {
        if (error)
            *error = lastError();
        close();
        return false;
    }
    {
        Statement q;
        // A failed prepare leaves the statement null, so the loop is skipped and the ledger counts
        // as unseeded.
        sqlite3_prepare_v2(m_db, "SELECT key, value FROM meta", -1, &q.stmt, nullptr);
        while (q.stmt && sqlite3_step(q.stmt) == SQLITE_ROW) {
            const QString k = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q.stmt, 0)));
            const QString v = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q.stmt, 1)));
            // Unreadable text gives a null id, which is replaced below.
            if (k == u"device")
                m_device = QUuid::fromString(v);
            else if (k == u"seeded")
                m_seeded = v == u"1";
        }
    }
    // Written at once so that every later open of this file finds the same device id.
    if (m_device.isNull()) {
        m_device = QUuid::createUuid();
        Statement q;
        const QByteArray text = m_device.toString(QUuid::WithoutBraces).toLatin1();
        if (sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO meta VALUES ('device', ?)", -1, &q.stmt, nullptr) !=
                SQLITE_OK ||
            sqlite3_bind_text(q.stmt, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT) != SQLITE_OK ||
            sqlite3_step(q.stmt) != SQLITE_DONE) {
            if (error)
                *error = lastError();
            return false;
        }
    }
    return true;
}

void MirrorLedger::loadEntries() {
    // Loaded only while the map is empty: an empty map stands for "not loaded yet".
    if (!m_db || !m_entries.isEmpty())
        return;
    Statement q;
    sqlite3_prepare_v2(m_db, "SELECT key, stamp, device, deleted, pending FROM record", -1, &q.stmt, nullptr);
    while (q.stmt && sqlite3_step(q.stmt) == SQLITE_ROW) {
        Entry e;
        e.stamp.msecs = sqlite3_column_int64(q.stmt, 1);
        e.stamp.device = QUuid::fromString(
            QLatin1StringView(reinterpret_cast<const char *>(sqlite3_column_text(q.stmt, 2))));
        e.deleted = sqlite3_column_int(q.stmt, 3) != 0;
        e.pending = sqlite3_column_int(q.stmt, 4) != 0;
        m_entries.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q.stmt, 0))), e);
    }
}

// The flag in memory changes only once the row is written.
bool MirrorLedger::setSeeded(QString *error) {
    if (!exec("INSERT OR REPLACE INTO meta VALUES ('seeded', '1')", error))
        return false;
    m_seeded = true;
    return true;
}

// The pointer points into the hash and stays valid only until the map next changes.
const MirrorLedger::Entry *MirrorLedger::find(const QString &key) const {
    const auto it = m_entries.constFind(key);
    return it == m_entries.cend() ? nullptr : &*it;
}

void MirrorLedger::stage(const QList<QPair<QString, Entry>> &entries) {
    // Loading first matters: once staged rows are in the map, loadEntries() would find it
    // non-empty and skip the table.
    loadEntries();
    for (const auto &[k, e] : entries)
        m_entries.insert(k, e);
    m_staged.append(entries);
}

bool MirrorLedger::writeStaged(QString *error) {
    // With nothing staged this returns true without a transaction; otherwise commit() writes only
    // the staged rows.
    return m_staged.isEmpty() || commit({}, error);
}

bool MirrorLedger::write(const QList<QPair<QString, Entry>> &entries, QString *error) {
    // Rows that are still staged are not written when entries is empty.
    return entries.isEmpty() || commit(entries, error);
}

bool MirrorLedger::commit(const QList<QPair<QString, Entry>> &entries, QString *error) {
    if (!m_db) {
        if (error)
            *error = lastError();
        return false;
    }
    // Takes the write lock before any row is written.
    if (!step(m_begin, error))
        return false;
    bool ok = true;
    // Staged first, in the order of their keys, so that a big batch visits each page of the table
    // once rather than at random; a later entry for the same record still comes later and replaces it.
    std::vector<const QPair<QString, Entry> *> order;
    order.reserve(size_t(m_staged.size() + entries.size()));
    for (const auto &entry : std::as_const(m_staged))
        order.push_back(&entry);
    // Example: staged b(1), a(2), b(3) sort to a(2), b(1), b(3). An entry b(4) passed in goes
    // after them, so the row for b ends as b(4).
    std::stable_sort(order.begin(), order.end(),
                     [](const auto *a, const auto *b) { return a->first < b->first; });
    for (const auto &entry : entries)
        order.push_back(&entry);
    for (size_t i = 0; ok && i < order.size(); ++i) {
        const auto &[k, e] = *order[i];
        const QByteArray keyText = k.toUtf8();
        const QByteArray device = e.stamp.device.toString(QUuid::WithoutBraces).toLatin1();
        // SQLITE_STATIC binds the buffers without copying; keyText and device stay alive until the
        // step at the end of this expression.
        ok = sqlite3_bind_text(m_upsert, 1, keyText.constData(), int(keyText.size()), SQLITE_STATIC) ==
                 SQLITE_OK &&
             sqlite3_bind_int64(m_upsert, 2, e.stamp.msecs) == SQLITE_OK &&
             sqlite3_bind_text(m_upsert, 3, device.constData(), int(device.size()), SQLITE_STATIC) ==
                 SQLITE_OK &&
             sqlite3_bind_int(m_upsert, 4, e.deleted ? 1 : 0) == SQLITE_OK &&
             sqlite3_bind_int(m_upsert, 5, e.pending ? 1 : 0) == SQLITE_OK && step(m_upsert, error);
        sqlite3_clear_bindings(m_upsert); // the texts bound above go out of scope
    }
    // A failed row or commit rolls the whole batch back. The staged rows are kept, so the next
    // writeStaged() tries them again.
    if (!ok || !step(m_commit, error)) {
        if (error && error->isEmpty())
            *error = lastError();
        step(m_rollback, nullptr);
        return false;
    }
    // Staged rows are already in the map from stage(); only the entries passed in are added, now
    // that the file has them.
    m_staged.clear();
    for (const auto &[k, e] : entries)
        m_entries.insert(k, e);
    return true;
}
