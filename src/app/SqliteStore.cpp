/*
 * Keeps the model's entities in an SQLite file. open first checks an existing file through a
 * read-only connection, after replaying any leftover rollback journal. It validates the schema
 * version and tables, and loads a compact index for each entity: row keys, creation dates and
 * boolean flags. open then reopens the file for writing in WAL mode, runs the pending migrations,
 * and reads the indexes there if they were not read before. Reads go through readRecord,
 * readAttribute, readAllRecords and the readColumns template; save writes a list of inserts,
 * updates and deletes in one transaction. Statements that run per row are prepared once and kept
 * in m_statements, and close and the destructor finalize them before closing the connection.
 */
#include "SqliteStore.h"
#include "AtomicFile.h"
#include "Logging.h"
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <sqlite3.h>
#include <unistd.h>

namespace {
// Ordered schema migrations: entry i brings a file from version i to version i + 1.
using Migration = QList<const char *>;
// The schema version a file can reach is this list's length. With one entry, a new file goes from
// version 0 to 1 by creating the three tables. Each rowKey INTEGER PRIMARY KEY is SQLite's rowid,
// so save can read it back with sqlite3_last_insert_rowid.
const QList<Migration> &migrations() {
    static const QList<Migration> list{
        {
            "CREATE TABLE \"KLFastSession\" (\"rowKey\" INTEGER PRIMARY KEY, \"createdAt\" REAL, \"endedAt\" "
            "REAL, "
            "\"hourGoal\" REAL, \"id\" TEXT, \"isActive\" INTEGER, \"mood\" TEXT, \"name\" TEXT, \"notes\" "
            "TEXT, "
            "\"startedAt\" REAL)",
            "CREATE TABLE \"KLFastPreset\" (\"rowKey\" INTEGER PRIMARY KEY, \"createdAt\" REAL, \"hours\" "
            "REAL, "
            "\"id\" TEXT, \"name\" TEXT)",
            "CREATE TABLE \"KLWeight\" (\"rowKey\" INTEGER PRIMARY KEY, \"createdAt\" REAL, \"id\" TEXT, "
            "\"unitTypeIndex\" INTEGER, \"weight\" REAL)",
        },
    };
    return list;
}

// Each connection waits up to this long for a lock held by another connection before failing with
// SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 1000;

// Embedded quotes are doubled, so a"b becomes "a""b".
QByteArray quoted(const char *identifier) {
    // Identifiers come from the model, never from outside input.
    return '"' + QByteArray(identifier).replace('"', "\"\"") + '"';
}

// RAII for one prepared statement used once.
struct OneShot {
    sqlite3_stmt *stmt = nullptr;
    // sqlite3_finalize ignores a null statement, so a failed prepare leaves nothing to clean up.
    ~OneShot() { sqlite3_finalize(stmt); }
};

// A date column in milliseconds since the epoch; false when it holds no date we could show.
bool readDateMSecs(sqlite3_stmt *stmt, int column, qint64 *msecs) {
    const int kind = sqlite3_column_type(stmt, column);
    // Only numeric storage counts, so a date stored as text or NULL reads as missing.
    if (kind != SQLITE_FLOAT && kind != SQLITE_INTEGER)
        return false;
    const double seconds = sqlite3_column_double(stmt, column);
    // Outside QDateTime's range or not a number.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e14)
        return false;
    *msecs = qint64(std::llround(seconds * 1000.0));
    return true;
}

QVariant readColumn(sqlite3_stmt *stmt, int column, AttributeDescription::Type type) {
    const int kind = sqlite3_column_type(stmt, column);
    switch (type) {
    case AttributeDescription::Date: {
        qint64 msecs = 0;
        if (!readDateMSecs(stmt, column, &msecs))
            return {};
        return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    }
    case AttributeDescription::UUID: {
        if (kind == SQLITE_TEXT) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
            const QByteArray bytes(text, sqlite3_column_bytes(stmt, column));
            const QUuid id = QUuid::fromString(QLatin1StringView(bytes));
            // fromString gives a null UUID for text it cannot parse. That result counts as missing
            // unless the text was exactly the nil form.
            if (id.isNull() && bytes != "00000000-0000-0000-0000-000000000000")
                return {};
            return QVariant::fromValue(id);
        }
        // A 16-byte blob is read in RFC 4122 byte order; any other length, or any other storage
        // type, is missing.
        if (kind == SQLITE_BLOB && sqlite3_column_bytes(stmt, column) == 16) {
            const auto *blob = static_cast<const char *>(sqlite3_column_blob(stmt, column));
            return QVariant::fromValue(QUuid::fromRfc4122(QByteArrayView(blob, 16)));
        }
        return {};
    }
    case AttributeDescription::String: {
        if (kind == SQLITE_NULL)
            return {};
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        const int bytes = sqlite3_column_bytes(stmt, column);
        // A non-NULL column always yields a non-null string, even if SQLite returns no pointer, so
        // an empty text stays distinct from a missing one.
        return QVariant(text ? QString::fromUtf8(text, bytes) : QString(QLatin1StringView("")));
    }
    case AttributeDescription::Double:
        // NULL reads as 0 here and as false below, never as a missing value.
        return QVariant(kind == SQLITE_NULL ? 0.0 : sqlite3_column_double(stmt, column));
    case AttributeDescription::Boolean:
        return QVariant(kind != SQLITE_NULL && sqlite3_column_int64(stmt, column) != 0);
    case AttributeDescription::Integer16: {
        const sqlite3_int64 n = kind == SQLITE_NULL ? 0 : sqlite3_column_int64(stmt, column);
        const sqlite3_int64 lo = std::numeric_limits<qint16>::min(), hi = std::numeric_limits<qint16>::max();
        // Stored values beyond 16 bits are clamped, for example 40000 reads as 32767.
        return QVariant(int(std::clamp(n, lo, hi)));
    }
    }
    return {};
}

// A numeric column as readColumn reads it, as a double; a missing date is NaN.
double readNumber(sqlite3_stmt *stmt, int column, AttributeDescription::Type type) {
    // For dates, this returns the milliseconds directly instead of a QDateTime. NaN tells a
    // missing date apart from a stored zero.
    const QVariant value = type == AttributeDescription::Date ? QVariant() : readColumn(stmt, column, type);
    if (type != AttributeDescription::Date)
        return value.toDouble();
    qint64 msecs = 0;
    return readDateMSecs(stmt, column, &msecs) ? double(msecs) : std::numeric_limits<double>::quiet_NaN();
}

int bindValue(sqlite3_stmt *stmt, int parameter, AttributeDescription::Type type, const QVariant &value) {
    // An invalid QVariant becomes NULL for every type, which readColumn reads back as missing or
    // as zero.
    if (!value.isValid())
        return sqlite3_bind_null(stmt, parameter);
    switch (type) {
    case AttributeDescription::Date:
        // Writes seconds with a fraction, the inverse of readDateMSecs: 12346 ms is stored as
        // 12.346.
        return sqlite3_bind_double(stmt, parameter, double(value.toDateTime().toMSecsSinceEpoch()) / 1000.0);
    case AttributeDescription::UUID: {
        // UUIDs are always written as text without braces; readColumn also accepts 16-byte blobs.
        const QByteArray text = value.value<QUuid>().toString(QUuid::WithoutBraces).toLatin1();
        return sqlite3_bind_text64(stmt, parameter, text.constData(), sqlite3_uint64(text.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case AttributeDescription::String: {
        const QByteArray text = value.toString().toUtf8();
        // An empty text is a value, not NULL: never hand SQLite a null pointer for it.
        return sqlite3_bind_text64(stmt, parameter, text.isNull() ? "" : text.constData(),
                                   sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case AttributeDescription::Double:
        return sqlite3_bind_double(stmt, parameter, value.toDouble());
    case AttributeDescription::Boolean:
        return sqlite3_bind_int(stmt, parameter, value.toBool() ? 1 : 0);
    case AttributeDescription::Integer16:
        // There is no clamping here; an out-of-range value is stored as given and clamped only
        // when read.
        return sqlite3_bind_int(stmt, parameter, value.toInt());
    }
    return SQLITE_MISUSE;
}

QString details(const QString &path, const QString &more) {
    return QStringLiteral("{path: %1, %2}").arg(path, more);
}

StoreError sqliteError(sqlite3 *db, int rc, const QString &path) {
    // With a connection, the extended code and the message come from its last failure; without
    // one, they come from rc alone.
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    return {message, details(path, QStringLiteral("sqliteCode: %1").arg(code))};
}

int userVersion(sqlite3 *db, int *version) {
    OneShot q;
    int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &q.stmt, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_step(q.stmt);
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    *version = sqlite3_column_int(q.stmt, 0);
    return SQLITE_OK;
}

// Counts the schema objects of the file (tables, indexes, views, triggers).
int schemaObjectCount(sqlite3 *db, int *count) {
    OneShot q;
    int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &q.stmt, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_step(q.stmt);
    if (rc != SQLITE_ROW)
        return rc;
    *count = sqlite3_column_int(q.stmt, 0);
    return SQLITE_OK;
}

// Checks that each entity has its table with the row key and every attribute's column. Returns
// an SQLite code; a missing table or column sets *problem and returns SQLITE_OK.
int checkSchema(sqlite3 *db, QString *problem) {
    OneShot q;
    int rc =
        sqlite3_prepare_v2(db, "SELECT \"name\", \"pk\" FROM pragma_table_info(?1)", -1, &q.stmt, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    for (const EntityDescription *entity : EntityDescription::all()) {
        sqlite3_reset(q.stmt);
        sqlite3_bind_text(q.stmt, 1, entity->name, -1, SQLITE_STATIC);
        QSet<QByteArray> columns;
        bool rowKeyIsKey = false;
        while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) {
            const QByteArray column(reinterpret_cast<const char *>(sqlite3_column_text(q.stmt, 0)));
            columns.insert(column);
            // pk is the column's position in the primary key, so 1 means rowKey comes first in it.
            // Extra columns in a table are allowed; only missing ones are reported.
            if (column == "rowKey" && sqlite3_column_int(q.stmt, 1) == 1)
                rowKeyIsKey = true;
        }
        if (rc != SQLITE_DONE)
            return rc;
        if (columns.isEmpty()) {
            *problem = QStringLiteral("the table %1 is missing").arg(QLatin1StringView(entity->name));
            return SQLITE_OK;
        }
        if (!rowKeyIsKey) {
            *problem = QStringLiteral("the table %1 has no row key").arg(QLatin1StringView(entity->name));
            return SQLITE_OK;
        }
        for (const AttributeDescription &a : entity->attributes) {
            if (!columns.contains(a.name)) {
                *problem = QStringLiteral("the table %1 has no column %2")
                               .arg(QLatin1StringView(entity->name), QLatin1StringView(a.name));
                return SQLITE_OK;
            }
        }
    }
    return SQLITE_OK;
}

// The columns read with a record: all but the deferred ones (their indexes in `indexes`).
QByteArray recordColumns(const EntityDescription &entity, QList<int> *indexes) {
    QByteArray columns;
    for (int i = 0; i < int(entity.attributes.size()); ++i) {
        if (entity.attributes.at(i).deferred)
            continue;
        columns += (columns.isEmpty() ? "" : ", ") + quoted(entity.attributes.at(i).name);
        indexes->append(i);
    }
    // When every attribute is deferred, selecting NULL keeps the query valid, and the empty
    // indexes list means nothing is read from it.
    return columns.isEmpty() ? QByteArray("NULL") : columns;
}

int readIndex(sqlite3 *db, const EntityDescription &entity, SqliteStore::Index *index) {
    const QByteArray table = quoted(entity.name);
    {
        // Sized up front: each list is one allocation.
        const QByteArray count = "SELECT count(*) FROM " + table;
        OneShot q;
        int rc = sqlite3_prepare_v2(db, count.constData(), int(count.size()), &q.stmt, nullptr);
        if (rc != SQLITE_OK)
            return rc;
        if ((rc = sqlite3_step(q.stmt)) != SQLITE_ROW)
            return rc;
        const qint64 n = sqlite3_column_int64(q.stmt, 0);
        index->rowKeys.reserve(n);
        index->createdAtKeys.reserve(n);
        index->flags.reserve(n);
    }
    QByteArray sql = "SELECT \"rowKey\", ";
    // Without a createdAt attribute, NULL is selected, so every row gets emptySortKey.
    sql += entity.createdAtIndex >= 0 ? quoted(entity.attributes.at(entity.createdAtIndex).name) : "NULL";
    QList<int> booleans;
    for (int i = 0; i < int(entity.attributes.size()); ++i)
        if (entity.attributes.at(i).type == AttributeDescription::Boolean && booleans.size() < 8) {
            sql += ", " + quoted(entity.attributes.at(i).name);
            booleans.append(i);
        }
    // Ordering by rowKey keeps the three lists parallel and sorted by key.
    sql += " FROM " + table + " ORDER BY \"rowKey\"";
    OneShot q;
    int rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &q.stmt, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) {
        index->rowKeys.append(sqlite3_column_int64(q.stmt, 0));
        qint64 created = 0;
        index->createdAtKeys.append(readDateMSecs(q.stmt, 1, &created) ? created
                                                                       : ManagedObject::emptySortKey);
        quint8 flags = 0;
        for (int b = 0; b < booleans.size(); ++b)
            if (readColumn(q.stmt, 2 + b, AttributeDescription::Boolean).toBool())
                flags |= quint8(1u << b);
        index->flags.append(flags);
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void closeDb(sqlite3 *db) {
    if (db)
        sqlite3_close_v2(db);
}

bool looksLikeSqlite(const QString &path) {
    QFile file(path);
    // A missing or shorter file fails the 16-byte comparison.
    return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16);
}

// Any read through a writable connection makes SQLite roll a hot journal back.
int recoverJournal(const QString &path) {
    sqlite3 *db = nullptr;
    // The connection opens read-write but without create, so a path that has vanished is not made
    // anew.
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        // The result of the query is discarded; only whether the read succeeded matters.
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    closeDb(db);
    if (rc == SQLITE_OK)
        qCInfo(lcApp).noquote() << "Rolled back an unfinished transaction of" << path;
    return rc;
}

// A new store is made 0600 before SQLite sees it (its -wal and -shm files take the same mode).
int createPrivateFile(const QString &path) {
    // O_EXCL leaves an existing file alone, even one created since the existence check, and
    // reports it as OK. Any other failure becomes SQLITE_CANTOPEN.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? SQLITE_OK : SQLITE_CANTOPEN;
    ::close(fd);
    return SQLITE_OK;
}
} // namespace

SqliteStore::SqliteStore() = default;

SqliteStore::~SqliteStore() {
    // Statements are finalized before the connection closes, so sqlite3_close_v2 can free the
    // connection at once.
    for (sqlite3_stmt *s : std::as_const(m_statements))
        sqlite3_finalize(s);
    closeDb(m_db);
}

int SqliteStore::currentSchemaVersion() {
    return int(migrations().size());
}

SqliteStore::Index SqliteStore::takeLoadedIndex(const EntityDescription &entity) {
    // take removes the entry, so a second call for the same entity returns an empty Index.
    return m_loaded.take(&entity);
}

void SqliteStore::close() {
    for (sqlite3_stmt *s : std::as_const(m_statements))
        sqlite3_finalize(s);
    // Clearing the cache means a later open prepares its statements again instead of reusing ones
    // tied to the closed connection.
    m_statements.clear();
    closeDb(m_db);
    m_db = nullptr;
}

bool SqliteStore::readRecord(const EntityDescription &entity, qint64 rowKey, QVariant *values,
                             StoreError *error) {
    if (!m_db)
        return failWith(error, QStringLiteral("The store is not open."));
    QList<int> indexes;
    // The SQL text is the cache key, so each entity's record query is prepared only once.
    const QByteArray sql = "SELECT " + recordColumns(entity, &indexes) + " FROM " + quoted(entity.name) +
                           " WHERE \"rowKey\" = ?1";
    sqlite3_stmt *s = cached(sql, error);
    if (!s)
        return false;
    sqlite3_bind_int64(s, 1, rowKey);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        // values is indexed by attribute index and must hold every attribute. Deferred slots are
        // left as the caller set them.
        for (int c = 0; c < indexes.size(); ++c)
            values[indexes.at(c)] = readColumn(s, c, entity.attributes.at(indexes.at(c)).type);
    } else if (rc != SQLITE_DONE && error) {
        *error = sqliteError(m_db, rc, m_path);
    }
    // Resetting lets the cached statement be reused and ends its read.
    sqlite3_reset(s);
    // A finished step with no row means the key is gone; an SQLite failure has already filled
    // error.
    if (rc == SQLITE_DONE)
        failWith(error, QStringLiteral("The record is no longer in the store."));
    return rc == SQLITE_ROW;
}

bool SqliteStore::readAllRecords(const EntityDescription &entity,
                                 const std::function<void(qint64, QVariant *)> &row, StoreError *error) {
    if (!m_db)
        return failWith(error, QStringLiteral("The store is not open."));
    QList<int> indexes;
    const QByteArray sql = "SELECT \"rowKey\", " + recordColumns(entity, &indexes) + " FROM " +
                           quoted(entity.name) + " ORDER BY \"rowKey\"";
    OneShot q;
    int rc = sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &q.stmt, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = sqliteError(m_db, rc, m_path);
        return false;
    }
    std::vector<QVariant> values(entity.attributes.size());
    while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) {
        // Every slot is cleared for each row, so deferred attributes come back invalid. Read
        // columns start at 1, because column 0 is the row key.
        for (QVariant &v : values)
            v = QVariant();
        for (int c = 0; c < indexes.size(); ++c)
            values[size_t(indexes.at(c))] =
                readColumn(q.stmt, c + 1, entity.attributes.at(indexes.at(c)).type);
        // The same array is overwritten for the next row, so the callback must copy what it keeps.
        row(sqlite3_column_int64(q.stmt, 0), values.data());
    }
    if (rc != SQLITE_DONE) {
        if (error)
            *error = sqliteError(m_db, rc, m_path);
        return false;
    }
    return true;
}

bool SqliteStore::readAttribute(const EntityDescription &entity, qint64 rowKey, int index, QVariant *value,
                                StoreError *error) {
    if (!m_db)
        return failWith(error, QStringLiteral("The store is not open."));
    const AttributeDescription &a = entity.attributes.at(index);
    const QByteArray sql =
        "SELECT " + quoted(a.name) + " FROM " + quoted(entity.name) + " WHERE \"rowKey\" = ?1";
    sqlite3_stmt *s = cached(sql, error);
    if (!s)
        return false;
    sqlite3_bind_int64(s, 1, rowKey);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW)
        *value = readColumn(s, 0, a.type);
    else if (rc != SQLITE_DONE && error)
        *error = sqliteError(m_db, rc, m_path);
    sqlite3_reset(s);
    if (rc == SQLITE_DONE)
        failWith(error, QStringLiteral("The record is no longer in the store."));
    return rc == SQLITE_ROW;
}

bool SqliteStore::failWith(StoreError *error, const QString &what) const {
    if (error)
        *error = {what, details(m_path, QStringLiteral("sqliteCode: 0"))};
    return false;
}

bool SqliteStore::open(const QString &path, StoreError *error) {
    StoreError scratch;
    // When the caller passes no error, err points at scratch, so the code below can assign it
    // unconditionally.
    StoreError &err = error ? *error : scratch;
    if (m_db)
        return failWith(error, QStringLiteral("The store is already open."));
    m_path = path;

    const QFileInfo info(path);
    // A dangling symlink counts as existing, so isFile below rejects it instead of a new file
    // being created through it.
    const bool exists = info.exists() || info.isSymLink();
    int version = 0;
    bool loaded = false;

    if (exists) {
        if (!info.isFile()) {
            err = {
                QString::fromUtf8(sqlite3_errstr(SQLITE_CANTOPEN)),
                details(path,
                        QStringLiteral("sqliteCode: %1, reason: not a regular file").arg(SQLITE_CANTOPEN))};
            return false;
        }
        // A rollback journal left by a transaction cut short (another tool may have used the file
        // in that mode) must be played back by SQLite before anything reads the file; a read-only
        // or immutable reader would see the half-written pages.
        if (QFileInfo::exists(path + QStringLiteral("-journal")) && looksLikeSqlite(path)) {
            if (const int rc = recoverJournal(path); rc != SQLITE_OK) {
                err = sqliteError(nullptr, rc, path);
                return false;
            }
        }
        // Check and read the file read-only. Without a -wal or -journal file the whole database is
        // in the main file and "immutable" reads it without creating -wal or -shm files next to it.
        const bool hasWal = QFileInfo::exists(path + QStringLiteral("-wal")) ||
                            QFileInfo::exists(path + QStringLiteral("-journal"));
        const QByteArray uri =
            QUrl::fromLocalFile(path).toEncoded() + (hasWal ? "?mode=ro" : "?mode=ro&immutable=1");
        sqlite3 *ro = nullptr;
        int rc = sqlite3_open_v2(uri.constData(), &ro, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        auto fail = [&](int code) {
            err = sqliteError(ro, code, path);
            closeDb(ro);
            return false;
        };
        if (rc != SQLITE_OK)
            return fail(rc);
        sqlite3_extended_result_codes(ro, 1);
        // Read the file through a memory map: no page-cache copies of every page while loading.
        sqlite3_exec(ro, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
        if ((rc = userVersion(ro, &version)) != SQLITE_OK)
            return fail(rc);
        if (version > currentSchemaVersion()) {
            closeDb(ro);
            err = {QStringLiteral("The store was written by a newer version of the app."),
                   details(path, QStringLiteral("schemaVersion: %1, knownSchemaVersion: %2")
                                     .arg(version)
                                     .arg(currentSchemaVersion()))};
            return false;
        }
        if (version < 0) {
            closeDb(ro);
            err = {QStringLiteral("The store's schema does not match the model."),
                   details(path, QStringLiteral("reason: schema version %1").arg(version))};
            return false;
        }
        QString problem;
        if (version == 0) {
            // Only a file without any schema is ours to set up (a store whose creation was cut short).
            int objects = 0;
            if ((rc = schemaObjectCount(ro, &objects)) != SQLITE_OK)
                return fail(rc);
            if (objects != 0)
                problem = QStringLiteral("the file holds tables of another program");
        } else if (version == currentSchemaVersion()) {
            if ((rc = checkSchema(ro, &problem)) != SQLITE_OK)
                return fail(rc);
        }
        if (!problem.isEmpty()) {
            closeDb(ro);
            err = {QStringLiteral("The store's schema does not match the model."),
                   details(path, QStringLiteral("reason: %1").arg(problem))};
            return false;
        }
        // The indexes are read here only when no migration is pending. Otherwise loaded stays
        // false, and they are read after migrating, through the writable connection.
        if (version == currentSchemaVersion()) {
            for (const EntityDescription *entity : EntityDescription::all()) {
                Index index;
                if ((rc = readIndex(ro, *entity, &index)) != SQLITE_OK) {
                    // Clearing drops the indexes of entities read before the failure, so no
                    // partial set stays.
                    m_loaded.clear();
                    return fail(rc);
                }
                m_loaded.insert(entity, std::move(index));
            }
            loaded = true;
        }
        closeDb(ro);
    }

    // Now open for writing; a brand-new file is made only when none existed.
    const QByteArray file = QFile::encodeName(path);
    // A file is created only when none existed. Without SQLITE_OPEN_CREATE, the open fails if a
    // file seen earlier has since disappeared.
    int rc = exists ? SQLITE_OK : createPrivateFile(path);
    if (rc == SQLITE_OK)
        rc = sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    auto fail = [&](int code) {
        err = sqliteError(m_db, code, path);
        closeDb(m_db);
        m_db = nullptr;
        m_loaded.clear();
        return false;
    };
    if (rc != SQLITE_OK)
        return fail(rc);
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    {
        OneShot q;
        if ((rc = sqlite3_prepare_v2(m_db, "PRAGMA journal_mode=WAL", -1, &q.stmt, nullptr)) != SQLITE_OK)
            return fail(rc);
        if ((rc = sqlite3_step(q.stmt)) != SQLITE_ROW)
            return fail(rc);
        const QByteArray mode(reinterpret_cast<const char *>(sqlite3_column_text(q.stmt, 0)));
        if (mode != "wal") {
            closeDb(m_db);
            m_db = nullptr;
            m_loaded.clear();
            err = {QStringLiteral("The store could not use write-ahead logging."),
                   details(path, QStringLiteral("journalMode: %1").arg(QString::fromUtf8(mode)))};
            return false;
        }
    }
    if (!exec("PRAGMA synchronous=FULL", &err))
        return fail(sqlite3_errcode(m_db));

    // Migrations, each in its own transaction together with its version number.
    for (int v = version; v < currentSchemaVersion(); ++v) {
        // BEGIN IMMEDIATE takes the write lock before any migration statement runs.
        if (!exec("BEGIN IMMEDIATE", &err)) {
            closeDb(m_db);
            m_db = nullptr;
            return false;
        }
        bool ok = true;
        for (const char *sql : migrations().at(v))
            if (!(ok = exec(sql, &err)))
                break;
        // PRAGMA takes no bound values; the number is the program's own.
        const QByteArray setVersion = "PRAGMA user_version = " + QByteArray::number(v + 1);
        if (ok)
            ok = exec(setVersion.constData(), &err);
        if (ok)
            ok = exec("COMMIT", &err);
        if (!ok) {
            // Autocommit off means a transaction is still open, so only then is there something to
            // roll back.
            if (!sqlite3_get_autocommit(m_db))
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            closeDb(m_db);
            m_db = nullptr;
            m_loaded.clear();
            return false;
        }
    }
    if (!loaded) {
        for (const EntityDescription *entity : EntityDescription::all()) {
            Index index;
            if ((rc = readIndex(m_db, *entity, &index)) != SQLITE_OK)
                return fail(rc);
            m_loaded.insert(entity, std::move(index));
        }
    }
    // A store made by an older version may be readable by others; a file the app cannot use is
    // left exactly as it was, so this waits for a successful open.
    for (const char *suffix : {"", "-wal", "-shm"})
        AtomicFile::tighten(path + QLatin1String(suffix));
    return true;
}

bool SqliteStore::exec(const char *sql, StoreError *error) {
    OneShot q;
    int rc = sqlite3_prepare_v2(m_db, sql, -1, &q.stmt, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) {
        }
        if (rc == SQLITE_DONE)
            return true;
    }
    if (error)
        *error = sqliteError(m_db, rc, m_path);
    return false;
}

sqlite3_stmt *SqliteStore::cached(const QByteArray &sql, StoreError *error) {
    // A missing key gives nullptr, so the statement is prepared and cached below.
    if (sqlite3_stmt *s = m_statements.value(sql))
        return s;
    sqlite3_stmt *s = nullptr;
    const int rc =
        sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = sqliteError(m_db, rc, m_path);
        sqlite3_finalize(s);
        return nullptr;
    }
    m_statements.insert(sql, s);
    return s;
}

bool SqliteStore::save(const QList<Change> &changes, QList<qint64> *newRowKeys, StoreError *error) {
    StoreError scratch;
    StoreError &err = error ? *error : scratch;
    if (!m_db)
        return failWith(error, QStringLiteral("The store is not open."));
    // Taking the write lock up front means a batch cannot fail halfway because it could not
    // upgrade from a read lock.
    if (!exec("BEGIN IMMEDIATE", &err))
        return false;

    QList<qint64> keys;
    auto run = [&](const Change &c) -> bool {
        const QList<AttributeDescription> &attrs = c.entity->attributes;
        const int n = int(attrs.size());
        QByteArray sql;
        switch (c.kind) {
        case Change::Insert: {
            QByteArray columns, params;
            // An insert binds every attribute, deferred ones included, to ?1 through ?n in
            // attribute order.
            for (int i = 0; i < n; ++i) {
                columns += (i ? ", " : "") + quoted(attrs.at(i).name);
                params += (i ? ", ?" : "?") + QByteArray::number(i + 1);
            }
            sql = "INSERT INTO " + quoted(c.entity->name) + " (" + columns + ") VALUES (" + params + ")";
            break;
        }
        case Change::Update: {
            QByteArray sets;
            int p = 0;
            for (int i = 0; i < n; ++i)
                if (c.changedMask & (1u << i)) {
                    sets += (p ? ", " : "") + quoted(attrs.at(i).name) + " = ?" + QByteArray::number(p + 1);
                    ++p;
                }
            sql = "UPDATE " + quoted(c.entity->name) + " SET " + sets + " WHERE \"rowKey\" = ?" +
                  QByteArray::number(p + 1);
            break;
        }
        case Change::Delete:
            sql = "DELETE FROM " + quoted(c.entity->name) + " WHERE \"rowKey\" = ?1";
            break;
        }
        // Each distinct SQL text, for example each update mask, is cached as its own statement.
        sqlite3_stmt *s = cached(sql, &err);
        if (!s)
            return false;
        int rc = SQLITE_OK;
        int p = 0;
        for (int i = 0; i < n && rc == SQLITE_OK; ++i) {
            // This walk matches the one that built the SQL, so ++p gives the same parameter
            // numbers.
            if (c.kind == Change::Insert || (c.kind == Change::Update && (c.changedMask & (1u << i))))
                rc = bindValue(s, ++p, attrs.at(i).type, c.values[i]);
        }
        if (rc == SQLITE_OK && c.kind != Change::Insert)
            rc = sqlite3_bind_int64(s, ++p, c.rowKey);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(s);
        // An update or delete that matches no row still finishes with SQLITE_DONE and counts as
        // success.
        const bool ok = rc == SQLITE_DONE;
        if (!ok)
            err = sqliteError(m_db, rc, m_path);
        else if (c.kind == Change::Insert)
            keys.append(sqlite3_last_insert_rowid(m_db));
        sqlite3_reset(s);
        // Clearing the bindings stops this change's values from lingering into the next use of the
        // cached statement.
        sqlite3_clear_bindings(s);
        return ok;
    };

    bool ok = true;
    for (const Change &c : changes)
        if (!(ok = run(c)))
            break;
    if (ok)
        ok = exec("COMMIT", &err);
    if (!ok) {
        // The error text is taken; now undo whatever part of the transaction was written.
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    // newRowKeys is filled only after a successful commit.
    if (newRowKeys)
        *newRowKeys = std::move(keys);
    return true;
}

template <typename Value, typename Read>
bool SqliteStore::readColumns(const EntityDescription &entity, const QList<int> &attributes, bool numeric,
                              const Read &read, const std::function<void(qint64, const Value *)> &row,
                              StoreError *error) {
    if (!m_db)
        return failWith(error, QStringLiteral("The store is not open."));
    QByteArray sql = "SELECT \"rowKey\"";
    for (int a : attributes) {
        // Attribute indexes are checked before any SQL is built. A numeric read also refuses
        // String and UUID columns.
        if (a < 0 || a >= entity.attributes.size())
            return failWith(error, QStringLiteral("No such attribute."));
        const AttributeDescription::Type type = entity.attributes.at(a).type;
        if (numeric && (type == AttributeDescription::String || type == AttributeDescription::UUID))
            return failWith(error, QStringLiteral("Not a numeric attribute."));
        sql += ", " + quoted(entity.attributes.at(a).name);
    }
    sql += " FROM " + quoted(entity.name) + " ORDER BY \"rowKey\"";
    OneShot q;
    int rc = sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &q.stmt, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = sqliteError(m_db, rc, m_path);
        return false;
    }
    // One buffer is reused for every row, so the pointer passed to row is valid only during that
    // call.
    std::vector<Value> values(size_t(attributes.size()));
    while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) {
        for (int c = 0; c < attributes.size(); ++c)
            values[size_t(c)] = read(q.stmt, c + 1, entity.attributes.at(attributes.at(c)).type);
        row(sqlite3_column_int64(q.stmt, 0), values.data());
    }
    const bool done = rc == SQLITE_DONE;
    if (!done && error)
        *error = sqliteError(m_db, rc, m_path);
    // The statement is finalized now rather than when q goes out of scope, so the release below
    // can also free its memory. The exchange leaves q with nothing to finalize.
    sqlite3_finalize(std::exchange(q.stmt, nullptr));
    // A pass over every row fills the page cache with pages nothing else reads soon.
    sqlite3_db_release_memory(m_db);
    return done;
}

bool SqliteStore::readAttributes(const EntityDescription &entity, const QList<int> &attributes,
                                 const std::function<void(qint64, const QVariant *)> &row,
                                 StoreError *error) {
    // readColumn gives each row's values as QVariants, as record reads do.
    return readColumns<QVariant>(entity, attributes, false, readColumn, row, error);
}

bool SqliteStore::readNumbers(const EntityDescription &entity, const QList<int> &attributes,
                              const std::function<void(qint64, const double *)> &row, StoreError *error) {
    // readNumber turns a missing date into NaN rather than 0.
    return readColumns<double>(entity, attributes, true, readNumber, row, error);
}
