/*
 * Turns one record into its JSON file and back, checking every value of a file read from outside
 * against the entity's attribute types. Names go through canonicalUuid, so only the lowercase
 * hyphenated form maps to an id. Stamps and dates are written as seconds since the epoch and come
 * back as whole milliseconds. serialize writes a stamp, a device, and either the attributes or a
 * tombstone. parse checks, in order, the file name, the size and JSON shape, the stamp, the
 * deleted flag, each attribute, the id attribute against the name, and last the entity's own
 * check; parseStamp stops after the stamp.
 */
#include "CloudRecordFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>
#include <limits>

namespace CloudRecordFile {
namespace {
// Beyond this a date is outside what QDateTime and the store keep.
constexpr double kMaxSeconds = 1e14;

const QString kAttributes = QStringLiteral("attributes");
const QString kDeleted = QStringLiteral("deleted");
const QString kDevice = QStringLiteral("device");
const QString kModifiedAt = QStringLiteral("modifiedAt");

// Lowercase digits only: uppercase hex is rejected so that canonicalUuid accepts a single
// spelling.
bool isHex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

// Exactly the lowercase canonical form, so a name has one spelling and one file.
std::optional<QUuid> canonicalUuid(QStringView text) {
    // Dashes must sit at 8, 13, 18 and 23 with lowercase hex everywhere else, so a braced,
    // uppercase or dashless form fails here before QUuid ever sees it.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != u'-' : !isHex(text[i]))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QString uuidText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces);
}

// Milliseconds become seconds with a fraction: 1700000000500 ms is written as 1700000000.5.
double secondsOf(const QDateTime &d) {
    return double(d.toMSecsSinceEpoch()) / 1000.0;
}

std::optional<qint64> msecsOf(const QJsonValue &v) {
    if (!v.isDouble())
        return std::nullopt;
    const double s = v.toDouble();
    // The bound keeps s * 1000 well inside qint64 (1e17 against about 9.2e18) and drops NaN and
    // infinity, which no date can be.
    if (!std::isfinite(s) || std::fabs(s) > kMaxSeconds)
        return std::nullopt;
    // Rounded to the nearest millisecond: 1700000000.5 becomes 1700000000500.
    return qint64(std::llround(s * 1000.0));
}

// The stamp and the device must both be valid; the first one that fails is named in problem, which
// both callers here pass as non-null.
std::optional<Stamp> stampOf(const QJsonObject &o, QString *problem) {
    const auto msecs = msecsOf(o.value(kModifiedAt));
    if (!msecs) {
        *problem = QStringLiteral("no valid modification stamp");
        return std::nullopt;
    }
    const QJsonValue device = o.value(kDevice);
    const auto id = device.isString() ? canonicalUuid(device.toString()) : std::nullopt;
    if (!id) {
        *problem = QStringLiteral("no valid device id");
        return std::nullopt;
    }
    return Stamp{*msecs, *id};
}

// An invalid QVariant is an empty value and is written as null whatever the type; decode accepts
// null back only for Date, UUID and String.
QJsonValue encode(Attribute::Type type, const QVariant &v) {
    if (!v.isValid())
        return QJsonValue::Null;
    switch (type) {
    case Attribute::Date:
        return secondsOf(v.toDateTime());
    case Attribute::UUID:
        return uuidText(v.value<QUuid>());
    case Attribute::String:
        return v.toString();
    case Attribute::Double: {
        const double d = v.toDouble();
        // JSON has no NaN or infinity, so a non-finite double is written as 0.
        return std::isfinite(d) ? QJsonValue(d) : QJsonValue(0.0);
    }
    case Attribute::Boolean:
        // Booleans go out as the numbers 1 and 0, the store's encoding.
        return v.toBool() ? 1 : 0;
    case Attribute::Integer16:
        return v.toInt();
    }
    return QJsonValue::Null;
}

// The value the store would keep, or nothing when the file's value is not one it accepts.
std::optional<QVariant> decode(const Attribute &a, const QJsonValue &v) {
    // Only these three types may be empty; a null for a Double, Boolean or Integer16 makes the
    // whole file wrong.
    const bool optional = a.type == Attribute::Date || a.type == Attribute::UUID || a.type == Attribute::String;
    if (v.isNull())
        return optional ? std::optional<QVariant>(QVariant()) : std::nullopt;
    switch (a.type) {
    case Attribute::Date: {
        const auto msecs = msecsOf(v);
        if (!msecs)
            return std::nullopt;
        return QVariant(QDateTime::fromMSecsSinceEpoch(*msecs, Qt::UTC));
    }
    case Attribute::UUID: {
        const auto id = v.isString() ? canonicalUuid(v.toString()) : std::nullopt;
        if (!id)
            return std::nullopt;
        return QVariant::fromValue(*id);
    }
    case Attribute::String:
        if (!v.isString())
            return std::nullopt;
        return QVariant(v.toString());
    case Attribute::Double: {
        if (!v.isDouble() || !std::isfinite(v.toDouble()))
            return std::nullopt;
        return QVariant(v.toDouble());
    }
    case Attribute::Boolean:
        if (v.isBool())
            return QVariant(v.toBool());
        // Both JSON booleans and the numbers 0 and 1 are accepted; 0.5 or 2 is rejected.
        if (v.isDouble() && (v.toDouble() == 0.0 || v.toDouble() == 1.0))
            return QVariant(v.toDouble() == 1.0);
        return std::nullopt;
    case Attribute::Integer16: {
        if (!v.isDouble())
            return std::nullopt;
        const double d = v.toDouble();
        // Only whole numbers within qint16 pass: 12 is accepted, while 12.5 and 40000 are
        // rejected.
        if (!std::isfinite(d) || d != std::trunc(d) || d < std::numeric_limits<qint16>::min() ||
            d > std::numeric_limits<qint16>::max())
            return std::nullopt;
        return QVariant(int(d));
    }
    }
    return std::nullopt;
}

std::optional<QJsonObject> object(const QByteArray &bytes, QString *problem) {
    // The size is checked before parsing, so an oversized file never reaches the JSON parser.
    if (bytes.size() > kMaxFileBytes) {
        *problem = QStringLiteral("larger than 1 MB");
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        *problem = QStringLiteral("not JSON: ") + error.errorString();
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *problem = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return doc.object();
}
} // namespace

// The later msecs wins. At equal msecs the device texts decide; being fixed-length lowercase
// strings, they order like the UUIDs' hex digits, so every device picks the same winner. Two equal
// stamps are newer than neither.
bool Stamp::newerThan(const Stamp &other) const {
    if (msecs != other.msecs)
        return msecs > other.msecs;
    return uuidText(device) > uuidText(other.device);
}

std::optional<QUuid> idFromFileName(QStringView name) {
    // 41 is the 36 characters of the uuid plus ".json"; the suffix is matched case-sensitively, so
    // "….JSON" is no record.
    if (name.size() != 41 || !name.endsWith(u".json"))
        return std::nullopt;
    return canonicalUuid(name.first(36));
}

QString fileName(const QUuid &id) {
    return uuidText(id) + QStringLiteral(".json");
}

QByteArray serialize(const Entity &entity, const Record &record) {
    QJsonObject o;
    o.insert(kModifiedAt, double(record.stamp.msecs) / 1000.0);
    o.insert(kDevice, uuidText(record.stamp.device));
    // A tombstone keeps only the stamp, the device, the flag and the id, with no attributes.
    if (record.deleted) {
        o.insert(kDeleted, true);
        o.insert(QStringLiteral("id"), uuidText(record.id));
    } else {
        QJsonObject attributes;
        for (qsizetype i = 0; i < entity.attributes.size(); ++i) {
            const Attribute &a = entity.attributes.at(i);
            // If values is shorter than the entity's attributes, the rest are written as null;
            // entries past the attributes are not written.
            attributes.insert(a.name, encode(a.type, i < record.values.size() ? record.values.at(i) : QVariant()));
        }
        o.insert(kAttributes, attributes);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<Stamp> parseStamp(const QByteArray &bytes) {
    QString problem;
    const auto o = object(bytes, &problem);
    // The reason for a failure is dropped here; the caller only learns that no stamp could be
    // read.
    return o ? stampOf(*o, &problem) : std::nullopt;
}

std::optional<Record> parse(const Entity &entity, QStringView name, const QByteArray &bytes, QString *problem) {
    QString scratch;
    // problem may be null, in which case the reasons go into a local text instead.
    QString &why = problem ? *problem : scratch;
    const auto id = idFromFileName(name);
    if (!id) {
        why = QStringLiteral("not a record file name");
        return std::nullopt;
    }
    const auto o = object(bytes, &why);
    if (!o)
        return std::nullopt;
    const auto stamp = stampOf(*o, &why);
    if (!stamp)
        return std::nullopt;
    Record record;
    record.id = *id;
    record.stamp = *stamp;
    const QJsonValue deleted = o->value(kDeleted);
    // An absent flag reads as false below; a value of any type other than boolean is an error.
    if (!deleted.isUndefined() && !deleted.isBool()) {
        why = QStringLiteral("\"deleted\" is not a boolean");
        return std::nullopt;
    }
    if (deleted.toBool()) {
        const QJsonValue tombId = o->value(QStringLiteral("id"));
        // A tombstone's id is optional, but when present it must be the same canonical uuid as the
        // one in the file name.
        if (!tombId.isUndefined() && (!tombId.isString() || canonicalUuid(tombId.toString()) != id)) {
            why = QStringLiteral("the id does not match the file name");
            return std::nullopt;
        }
        record.deleted = true;
        return record;
    }
    const QJsonValue attributesValue = o->value(kAttributes);
    if (!attributesValue.isObject()) {
        why = QStringLiteral("no attributes");
        return std::nullopt;
    }
    const QJsonObject attributes = attributesValue.toObject();
    record.values.reserve(entity.attributes.size());
    // Every attribute of the entity must be present and must decode, while keys the entity does
    // not know are ignored; values end up in the entity's attribute order.
    for (const Attribute &a : entity.attributes) {
        const QJsonValue v = attributes.value(a.name);
        if (v.isUndefined()) {
            why = QStringLiteral("attribute %1 is missing").arg(a.name);
            return std::nullopt;
        }
        const auto value = decode(a, v);
        if (!value) {
            why = QStringLiteral("attribute %1 has a wrong value").arg(a.name);
            return std::nullopt;
        }
        record.values.append(*value);
    }
    // The id attribute must hold a valid uuid equal to the one in the file name; an empty id fails
    // here.
    if (entity.idIndex < 0 || entity.idIndex >= record.values.size() ||
        record.values.at(entity.idIndex).value<QUuid>() != *id ||
        !record.values.at(entity.idIndex).isValid()) {
        why = QStringLiteral("the id does not match the file name");
        return std::nullopt;
    }
    // The entity's own rules run last, only on values that already have the right types; a
    // non-empty text is the reason for rejecting the file.
    if (entity.check) {
        const QString broken = entity.check(record.values);
        if (!broken.isEmpty()) {
            why = broken;
            return std::nullopt;
        }
    }
    return record;
}

} // namespace CloudRecordFile
