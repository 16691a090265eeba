#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <optional>

// The files of the mirrored store, one per record: <EntityName>/<lowercase-uuid>.json holding the
// record's attributes (the store's names and encodings: dates as seconds since the epoch, UUIDs as
// lowercase text, booleans 0/1, empty values null), the modification stamp and the writing device.
// A deleted record leaves a tombstone. Everything here is pure: the files are outside input.
namespace CloudRecordFile {

constexpr qint64 kMaxFileBytes = 1024 * 1024;

struct Attribute {
    enum Type { Date, UUID, String, Double, Boolean, Integer16 };
    QString name;
    Type type;
};
struct Entity {
    QString name;
    QList<Attribute> attributes;
    int idIndex = -1; // the attribute "id"
    // The store's own rules for a record's values (what the user may type), checked after the
    // types: why the values break them, or an empty text. Called on any thread.
    std::function<QString(const QVariantList &values)> check;
};

// When a version of a record was written and by whom; the larger one wins (device breaks ties).
struct Stamp {
    qint64 msecs = 0; // since the epoch, UTC
    QUuid device;
    bool operator==(const Stamp &) const = default;
    bool newerThan(const Stamp &other) const;
};

// One version of one record. values follow the entity's attributes, typed as the view context keeps
// them: QDateTime (UTC), QUuid, QString, double, bool, int; an invalid QVariant is an empty value.
struct Record {
    QUuid id;
    Stamp stamp;
    bool deleted = false;
    QVariantList values; // empty for a tombstone
};

// "<lowercase canonical uuid>.json", or nothing.
std::optional<QUuid> idFromFileName(QStringView fileName);
QString fileName(const QUuid &id);

QByteArray serialize(const Entity &entity, const Record &record);
// Checks the file as the store checks its values; on failure says why in `problem`.
std::optional<Record> parse(const Entity &entity, QStringView fileName, const QByteArray &bytes,
                            QString *problem);
// Reads only the stamp (export checks whether the file there is newer than what it would write).
std::optional<Stamp> parseStamp(const QByteArray &bytes);

} // namespace CloudRecordFile
