#pragma once
#include "ManagedObject.h"
#include "Persistence.h"
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

struct sqlite3;
struct sqlite3_stmt;

// The SQLite file of the model: one table per entity, one column per attribute plus the row key.
// Dates are REAL seconds since the Unix epoch (UTC), UUIDs lowercase text, booleans 0/1, empty
// values NULL. WAL journal, synchronous=FULL, schema version in PRAGMA user_version.
class SqliteStore {
public:
    // What is read of one entity at open, in row-key order: enough to sort and filter the records
    // without reading them. createdAt in milliseconds (the lowest key when empty); `flags` holds the
    // entity's boolean attributes, bit i for the i-th of them.
    struct Index {
        QList<qint64> rowKeys;
        QList<qint64> createdAtKeys;
        QList<quint8> flags;
    };
    struct Change {
        enum Kind { Insert, Update, Delete };
        Kind kind;
        const EntityDescription *entity;
        qint64 rowKey;          // Update and Delete
        const QVariant *values; // Insert and Update
        quint32 changedMask;    // Update: the attributes to write
    };

    SqliteStore();
    ~SqliteStore();
    SqliteStore(const SqliteStore &) = delete;
    SqliteStore &operator=(const SqliteStore &) = delete;

    // The schema version this program writes; files of a newer version are refused.
    static int currentSchemaVersion();
    static QString rowKeyColumn() { return QStringLiteral("rowKey"); }

    // Opens the file, or creates it when there is none. An existing file is checked and read through a
    // read-only connection first; only when that succeeds is it opened for writing (and migrated), so a
    // file that fails to open is left exactly as it was.
    bool open(const QString &path, StoreError *error);
    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }

    // The index read at open; handed out once.
    Index takeLoadedIndex(const EntityDescription &entity);

    // Reads the attributes of one row into `values` (one per attribute), leaving out the attributes
    // that are read when first used (AttributeDescription::deferred). False when the row is gone.
    bool readRecord(const EntityDescription &entity, qint64 rowKey, QVariant *values, StoreError *error);
    // The same for every row of the entity, in row-key order, each handed to `row`.
    bool readAllRecords(const EntityDescription &entity,
                        const std::function<void(qint64 rowKey, QVariant *values)> &row, StoreError *error);
    // One attribute of one row.
    bool readAttribute(const EntityDescription &entity, qint64 rowKey, int index, QVariant *value,
                       StoreError *error);
    // Closes the connection (what is written is on disk already).
    void close();

    // Applies the changes in one transaction. On success newRowKeys holds the row key of each Insert,
    // in order; on failure the transaction is rolled back and nothing is written.
    bool save(const QList<Change> &changes, QList<qint64> *newRowKeys, StoreError *error);

private:
    sqlite3_stmt *cached(const QByteArray &sql, StoreError *error);
    bool exec(const char *sql, StoreError *error);
    bool failWith(StoreError *error, const QString &what) const;

    sqlite3 *m_db = nullptr;
    QString m_path;
    QHash<QByteArray, sqlite3_stmt *> m_statements;
    QHash<const EntityDescription *, Index> m_loaded;

public:
    // Only the given attributes of every row, in row-key order: values[i] holds attributes[i], read
    // as readRecord reads it. A screen that needs a few values of many records reads them this way.
    bool readAttributes(const EntityDescription &entity, const QList<int> &attributes,
                        const std::function<void(qint64 rowKey, const QVariant *values)> &row,
                        StoreError *error);
    // The same of numeric attributes (dates, numbers, booleans) as doubles, without a QVariant per
    // value: a date as its milliseconds since the epoch, NaN when it is missing. False for another type.
    bool readNumbers(const EntityDescription &entity, const QList<int> &attributes,
                     const std::function<void(qint64 rowKey, const double *values)> &row, StoreError *error);

private:
    // One pass over the named columns of every row; `numeric` refuses texts and identifiers.
    template <typename Value, typename Read>
    bool readColumns(const EntityDescription &entity, const QList<int> &attributes, bool numeric,
                     const Read &read, const std::function<void(qint64, const Value *)> &row, StoreError *error);
};
