/*
 * Describes the three record entities with their attributes in a fixed order, and implements their
 * typed accessors on top of ManagedObject's storage, which addresses values by position. Each
 * description is built once, on first use, as a function-local static and handed to the
 * ManagedObject constructor; EntityDescription::all lists the three. The index each accessor uses
 * comes from an enum whose order must match its description's attribute list. Empty optional
 * attributes are stored as invalid QVariants: the C++ getters turn that into std::nullopt, the C++
 * setters turn nullopt back into one, and the QVariant setters store what QML gives as it is.
 */
#include "Records.h"
#include "ManagedObjectContext.h"

// The model "Kelvandor": entity and attribute names are also the store's table and column names.

namespace {
using A = AttributeDescription;

// The factory kept in each description, so a record of the right subclass can be built from the
// description alone.
template <typename T> ManagedObject *make(ManagedObjectContext *context) {
    return new T(context);
}

// Dates are kept in UTC; readers get local time so that date() and time() mean the user's day.
std::optional<QDateTime> dateAt(const ManagedObject *o, int i) {
    return o->localDateValue(i);
}
// An unset id gives nullopt. A set value that does not convert to QUuid gives the null QUuid that
// QVariant::value returns on failure.
std::optional<QUuid> uuidAt(const ManagedObject *o, int i) {
    const QVariant &v = o->primitiveValue(i);
    if (!v.isValid())
        return std::nullopt;
    return v.value<QUuid>();
}
std::optional<QString> stringAt(const ManagedObject *o, int i) {
    const QVariant &v = o->primitiveValue(i);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}
// Turns an empty optional into an invalid QVariant, the same form the getters read as nullopt, so
// setX(std::nullopt) clears the attribute.
template <typename T> QVariant optional(const std::optional<T> &v) {
    return v ? QVariant::fromValue(*v) : QVariant();
}

// The attributes are listed alphabetically, and KLFastSessionAttr below must list the same names
// in the same order. Adding or reordering one without the other makes every later accessor read
// the wrong value.
const EntityDescription &fastSessionEntity() {
    static const EntityDescription entity("KLFastSession",
                                          {{"createdAt", A::Date},
                                           {"endedAt", A::Date},
                                           {"hourGoal", A::Double},
                                           {"id", A::UUID},
                                           {"isActive", A::Boolean},
                                           {"mood", A::String},
                                           {"name", A::String},
                                           {"notes", A::String, true},
                                           {"startedAt", A::Date}},
                                          &KLFastSession::staticMetaObject, &make<KLFastSession>);
    return entity;
}
namespace KLFastSessionAttr {
// Positions in fastSessionEntity's list: CreatedAt is 0, HourGoal is 2 and StartedAt is 8.
enum { CreatedAt, EndedAt, HourGoal, Id, IsActive, Mood, Name, Notes, StartedAt };
}

const EntityDescription &fastPresetEntity() {
    static const EntityDescription entity(
        "KLFastPreset", {{"createdAt", A::Date}, {"hours", A::Double}, {"id", A::UUID}, {"name", A::String}},
        &KLFastPreset::staticMetaObject, &make<KLFastPreset>);
    return entity;
}
namespace KLFastPresetAttr {
// Positions in fastPresetEntity's list, 0 to 3, in the same order as the names there.
enum { CreatedAt, Hours, Id, Name };
}

const EntityDescription &weightEntity() {
    static const EntityDescription entity(
        "KLWeight",
        {{"createdAt", A::Date}, {"id", A::UUID}, {"unitTypeIndex", A::Integer16}, {"weight", A::Double}},
        &KLWeight::staticMetaObject, &make<KLWeight>);
    return entity;
}
namespace KLWeightAttr {
// Positions in weightEntity's list: UnitTypeIndex is 2 and Weight is 3.
enum { CreatedAt, Id, UnitTypeIndex, Weight };
}

} // namespace

// Built once from the three function-local descriptions, so the pointers stay valid for the rest
// of the program. The order is session, preset, weight.
const QList<const EntityDescription *> &EntityDescription::all() {
    static const QList<const EntityDescription *> entities{&fastSessionEntity(), &fastPresetEntity(),
                                                           &weightEntity()};
    return entities;
}

// Binds the record to the session description; every accessor below relies on that description's
// attribute order.
KLFastSession::KLFastSession(ManagedObjectContext *context) : ManagedObject(context, fastSessionEntity()) {}

std::optional<QDateTime> KLFastSession::createdAt() const {
    return dateAt(this, KLFastSessionAttr::CreatedAt);
}
void KLFastSession::setCreatedAt(std::optional<QDateTime> v) {
    setPrimitiveValue(KLFastSessionAttr::CreatedAt, optional(v));
}
QVariant KLFastSession::createdAtValue() const {
    return faceValue(KLFastSessionAttr::CreatedAt);
}
// Stores the QML value without any conversion or check of its type.
void KLFastSession::setCreatedAtValue(const QVariant &v) {
    setPrimitiveValue(KLFastSessionAttr::CreatedAt, v);
}

std::optional<QDateTime> KLFastSession::endedAt() const {
    return dateAt(this, KLFastSessionAttr::EndedAt);
}
void KLFastSession::setEndedAt(std::optional<QDateTime> v) {
    setPrimitiveValue(KLFastSessionAttr::EndedAt, optional(v));
}
QVariant KLFastSession::endedAtValue() const {
    return faceValue(KLFastSessionAttr::EndedAt);
}
void KLFastSession::setEndedAtValue(const QVariant &v) {
    setPrimitiveValue(KLFastSessionAttr::EndedAt, v);
}

double KLFastSession::hourGoal() const {
    return primitiveValue(KLFastSessionAttr::HourGoal).toDouble();
}
void KLFastSession::setHourGoal(double v) {
    // This setter does no range check itself, so a goal outside 1 to 168 is stored as given.
    setPrimitiveValue(KLFastSessionAttr::HourGoal, QVariant(v));
}

std::optional<QUuid> KLFastSession::id() const {
    return uuidAt(this, KLFastSessionAttr::Id);
}
void KLFastSession::setId(std::optional<QUuid> v) {
    setPrimitiveValue(KLFastSessionAttr::Id, optional(v));
}
QVariant KLFastSession::idValue() const {
    return faceValue(KLFastSessionAttr::Id);
}
void KLFastSession::setIdValue(const QVariant &v) {
    setPrimitiveValue(KLFastSessionAttr::Id, v);
}

// An unset flag reads as false.
bool KLFastSession::isActive() const {
    return primitiveValue(KLFastSessionAttr::IsActive).toBool();
}
void KLFastSession::setIsActive(bool v) {
    setPrimitiveValue(KLFastSessionAttr::IsActive, QVariant(v));
}

std::optional<QString> KLFastSession::mood() const {
    return stringAt(this, KLFastSessionAttr::Mood);
}
void KLFastSession::setMood(std::optional<QString> v) {
    setPrimitiveValue(KLFastSessionAttr::Mood, optional(v));
}
QVariant KLFastSession::moodValue() const {
    return faceValue(KLFastSessionAttr::Mood);
}
void KLFastSession::setMoodValue(const QVariant &v) {
    setPrimitiveValue(KLFastSessionAttr::Mood, v);
}

std::optional<QString> KLFastSession::name() const {
    return stringAt(this, KLFastSessionAttr::Name);
}
void KLFastSession::setName(std::optional<QString> v) {
    setPrimitiveValue(KLFastSessionAttr::Name, optional(v));
}
QVariant KLFastSession::nameValue() const {
    return faceValue(KLFastSessionAttr::Name);
}
void KLFastSession::setNameValue(const QVariant &v) {
    setPrimitiveValue(KLFastSessionAttr::Name, v);
}

std::optional<QString> KLFastSession::notes() const {
    return stringAt(this, KLFastSessionAttr::Notes);
}
void KLFastSession::setNotes(std::optional<QString> v) {
    setPrimitiveValue(KLFastSessionAttr::Notes, optional(v));
}
QVariant KLFastSession::notesValue() const {
    return faceValue(KLFastSessionAttr::Notes);
}
void KLFastSession::setNotesValue(const QVariant &v) {
    setPrimitiveValue(KLFastSessionAttr::Notes, v);
}

namespace {
// Converts the stored value to a QDateTime and returns its epoch milliseconds, which do not depend
// on a time zone, so no local-time conversion is involved as it is in dateAt. An unset value, or
// one that does not convert to a valid date, gives nullopt.
std::optional<qint64> msecsAt(const ManagedObject *o, int i) {
    const QVariant &v = o->primitiveValue(i);
    if (!v.isValid())
        return std::nullopt;
    const QDateTime date = v.toDateTime();
    if (!date.isValid())
        return std::nullopt;
    return date.toMSecsSinceEpoch();
}
} // namespace
std::optional<qint64> KLFastSession::startedAtMSecs() const {
    return msecsAt(this, KLFastSessionAttr::StartedAt);
}
std::optional<qint64> KLFastSession::endedAtMSecs() const {
    return msecsAt(this, KLFastSessionAttr::EndedAt);
}
std::optional<QDateTime> KLFastSession::startedAt() const {
    return dateAt(this, KLFastSessionAttr::StartedAt);
}
void KLFastSession::setStartedAt(std::optional<QDateTime> v) {
    setPrimitiveValue(KLFastSessionAttr::StartedAt, optional(v));
}
QVariant KLFastSession::startedAtValue() const {
    return faceValue(KLFastSessionAttr::StartedAt);
}
void KLFastSession::setStartedAtValue(const QVariant &v) {
    setPrimitiveValue(KLFastSessionAttr::StartedAt, v);
}

KLFastPreset::KLFastPreset(ManagedObjectContext *context) : ManagedObject(context, fastPresetEntity()) {}

std::optional<QDateTime> KLFastPreset::createdAt() const {
    return dateAt(this, KLFastPresetAttr::CreatedAt);
}
void KLFastPreset::setCreatedAt(std::optional<QDateTime> v) {
    setPrimitiveValue(KLFastPresetAttr::CreatedAt, optional(v));
}
QVariant KLFastPreset::createdAtValue() const {
    return faceValue(KLFastPresetAttr::CreatedAt);
}
void KLFastPreset::setCreatedAtValue(const QVariant &v) {
    setPrimitiveValue(KLFastPresetAttr::CreatedAt, v);
}

// Unset hours read as 0.0, outside the 1 to 168 range that RecordRules accepts.
double KLFastPreset::hours() const {
    return primitiveValue(KLFastPresetAttr::Hours).toDouble();
}
void KLFastPreset::setHours(double v) {
    setPrimitiveValue(KLFastPresetAttr::Hours, QVariant(v));
}

std::optional<QUuid> KLFastPreset::id() const {
    return uuidAt(this, KLFastPresetAttr::Id);
}
void KLFastPreset::setId(std::optional<QUuid> v) {
    setPrimitiveValue(KLFastPresetAttr::Id, optional(v));
}
QVariant KLFastPreset::idValue() const {
    return faceValue(KLFastPresetAttr::Id);
}
void KLFastPreset::setIdValue(const QVariant &v) {
    setPrimitiveValue(KLFastPresetAttr::Id, v);
}

std::optional<QString> KLFastPreset::name() const {
    return stringAt(this, KLFastPresetAttr::Name);
}
void KLFastPreset::setName(std::optional<QString> v) {
    setPrimitiveValue(KLFastPresetAttr::Name, optional(v));
}
QVariant KLFastPreset::nameValue() const {
    return faceValue(KLFastPresetAttr::Name);
}
void KLFastPreset::setNameValue(const QVariant &v) {
    setPrimitiveValue(KLFastPresetAttr::Name, v);
}

// Binds the record to weightEntity, whose order KLWeightAttr mirrors.
KLWeight::KLWeight(ManagedObjectContext *context) : ManagedObject(context, weightEntity()) {}

std::optional<QDateTime> KLWeight::createdAt() const {
    return dateAt(this, KLWeightAttr::CreatedAt);
}
void KLWeight::setCreatedAt(std::optional<QDateTime> v) {
    setPrimitiveValue(KLWeightAttr::CreatedAt, optional(v));
}
QVariant KLWeight::createdAtValue() const {
    return faceValue(KLWeightAttr::CreatedAt);
}
void KLWeight::setCreatedAtValue(const QVariant &v) {
    setPrimitiveValue(KLWeightAttr::CreatedAt, v);
}

std::optional<QUuid> KLWeight::id() const {
    return uuidAt(this, KLWeightAttr::Id);
}
void KLWeight::setId(std::optional<QUuid> v) {
    setPrimitiveValue(KLWeightAttr::Id, optional(v));
}
QVariant KLWeight::idValue() const {
    return faceValue(KLWeightAttr::Id);
}
void KLWeight::setIdValue(const QVariant &v) {
    setPrimitiveValue(KLWeightAttr::Id, v);
}

// Stored as an int and narrowed to 16 bits on read, so a stored 65537 reads back as 1.
qint16 KLWeight::unitTypeIndex() const {
    return qint16(primitiveValue(KLWeightAttr::UnitTypeIndex).toInt());
}
void KLWeight::setUnitTypeIndex(qint16 v) {
    // Widened to int before storing, the form that unitTypeIndex and RecordRules' toInt check read
    // back.
    setPrimitiveValue(KLWeightAttr::UnitTypeIndex, QVariant(int(v)));
}

// An unset weight reads as 0.0, which isWeight rejects.
double KLWeight::weight() const {
    return primitiveValue(KLWeightAttr::Weight).toDouble();
}
void KLWeight::setWeight(double v) {
    setPrimitiveValue(KLWeightAttr::Weight, QVariant(v));
}
