/*
 * Describes entities and attributes, and keeps each record's attribute values in a form fixed by
 * the attribute's type. setPrimitiveValue normalizes the value and drops it if it equals the
 * current one. It then updates the createdAt sort key, tells the context, and finally fires the
 * property's notify signal. Deferred attributes are fetched through the context on first access.
 * Local-time dates are cached per attribute, keyed by the stored instant and the current TZ text.
 */
#include "ManagedObject.h"
#include "Logging.h"
#include "ManagedObjectContext.h"
#include <QDateTime>
#include <QMetaProperty>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <cmath>
#include <limits>

EntityDescription::EntityDescription(const char *name, QList<AttributeDescription> attributes,
                                     const QMetaObject *metaObject, Factory create)
    : name(name), attributes(std::move(attributes)), metaObject(metaObject), create(create) {
    // notifySignals is built in attribute order, so slot i always matches attributes[i]. An
    // attribute with no Qt property of that name gets an invalid QMetaMethod, which
    // setPrimitiveValue skips.
    for (const AttributeDescription &a : this->attributes) {
        const int p = metaObject->indexOfProperty(a.name);
        notifySignals.append(p >= 0 ? metaObject->property(p).notifySignal() : QMetaMethod());
    }
    // -1 when the entity has no createdAt; attribute indexes are never negative, so none matches
    // it.
    createdAtIndex = indexOfAttribute("createdAt");
}

int EntityDescription::indexOfAttribute(QByteArrayView attributeName) const {
    for (qsizetype i = 0; i < attributes.size(); ++i)
        if (attributeName == attributes.at(i).name)
            return int(i);
    return -1;
}

const EntityDescription *EntityDescription::forName(QStringView entityName) {
    for (const EntityDescription *e : all())
        if (entityName == QLatin1StringView(e->name))
            return e;
    return nullptr;
}

ManagedObject::ManagedObject(ManagedObjectContext *context, const EntityDescription &entity)
    : QObject(context), m_context(context), m_entity(&entity) {
    const qsizetype n = entity.attributes.size();
    m_ownValues.reset(new QVariant[n]);
    m_values = m_ownValues.get();
    // Records read from the store get their values from the context.
    if (m_context && m_context->m_materializing)
        return;
    // A new record starts with each attribute's empty form: invalid for Date, UUID and String, and
    // 0.0, false or 0 for the scalars. Only then is it registered as inserted.
    for (qsizetype i = 0; i < n; ++i) {
        const AttributeDescription &a = entity.attributes.at(i);
        m_values[i] = normalized(a.type, a.isOptional(), QVariant());
    }
    if (m_context)
        m_context->registerObject(this);
}

ManagedObject::~ManagedObject() {
    // The context clears m_registered on objects it detaches, saves as deleted, or drops as
    // unsaved inserts, so those never call back here.
    if (m_context && m_registered)
        m_context->unregisterObject(this);
}

namespace {
// Separates the nil UUID text, with or without braces, from unparsable text, since both give a
// null QUuid.
bool isNilUuidText(const QString &text) {
    QString t = text.trimmed();
    if (t.startsWith(u'{') && t.endsWith(u'}'))
        t = t.mid(1, t.size() - 2);
    return t == QLatin1StringView("00000000-0000-0000-0000-000000000000");
}

bool sameValue(AttributeDescription::Type type, const QVariant &a, const QVariant &b) {
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    switch (type) {
    case AttributeDescription::Date:
        return a.toDateTime().toMSecsSinceEpoch() == b.toDateTime().toMSecsSinceEpoch();
    case AttributeDescription::UUID:
        return a.value<QUuid>() == b.value<QUuid>();
    case AttributeDescription::String: {
        // A null QString and an empty one are the same text.
        return a.toString() == b.toString();
    }
    case AttributeDescription::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        // Keep -0.0 apart from 0.0; NaN equals NaN so that setting it twice is no change.
        return (x == y && std::signbit(x) == std::signbit(y)) || (std::isnan(x) && std::isnan(y));
    }
    case AttributeDescription::Boolean:
        return a.toBool() == b.toBool();
    case AttributeDescription::Integer16:
        return a.toInt() == b.toInt();
    }
    return false;
}
} // namespace

QVariant ManagedObject::normalized(AttributeDescription::Type type, bool optional, const QVariant &value) {
    const bool empty = !value.isValid() || value.isNull();
    switch (type) {
    case AttributeDescription::Date: {
        if (empty)
            return {};
        const QDateTime d = value.toDateTime();
        if (!d.isValid())
            return {};
        // Kept as UTC with the same instant; for example, a local 12:00 at UTC+2 becomes 10:00
        // UTC.
        return QDateTime::fromMSecsSinceEpoch(d.toMSecsSinceEpoch(), Qt::UTC);
    }
    case AttributeDescription::UUID: {
        if (empty)
            return {};
        if (value.metaType() == QMetaType::fromType<QUuid>())
            return value;
        const QString text = value.toString();
        const QUuid id(text);
        // Unparsable text empties the attribute, while the nil UUID text is kept as a null QUuid
        // value.
        if (id.isNull() && !isNilUuidText(text))
            return {};
        return QVariant::fromValue(id);
    }
    case AttributeDescription::String:
        if (empty || !value.canConvert<QString>())
            return {};
        return QVariant(value.toString());
    case AttributeDescription::Double: {
        bool ok = false;
        const double d = empty ? 0.0 : value.toDouble(&ok);
        return QVariant(ok ? d : 0.0);
    }
    case AttributeDescription::Boolean:
        return QVariant(!empty && value.toBool());
    case AttributeDescription::Integer16: {
        bool ok = false;
        const qlonglong n = empty ? 0 : value.toLongLong(&ok);
        const qlonglong lo = std::numeric_limits<qint16>::min(), hi = std::numeric_limits<qint16>::max();
        // Out-of-range numbers are clamped: 40000 becomes 32767 and -40000 becomes -32768.
        // Anything that does not convert gives 0.
        return QVariant(int(ok ? std::clamp(n, lo, hi) : 0));
    }
    }
    Q_UNUSED(optional)
    return {};
}

void ManagedObject::loadDeferred(int index) const {
    // The bit is cleared before the read, so a failed read is not tried again on the next access.
    m_unloadedMask &= ~(1u << index);
    if (m_context)
        m_context->loadDeferredAttribute(const_cast<ManagedObject *>(this), index);
}

void ManagedObject::setPrimitiveValue(int index, const QVariant &value) {
    Q_ASSERT(index >= 0 && index < m_entity->attributes.size());
    const AttributeDescription &a = m_entity->attributes.at(index);
    if (m_unloadedMask & (1u << index))
        loadDeferred(index);
    QVariant v = normalized(a.type, a.isOptional(), value);
    if (sameValue(a.type, m_values[index], v))
        return;
    m_values[index] = std::move(v);
    // The sort key follows createdAt; an empty date takes emptySortKey.
    if (index == m_entity->createdAtIndex)
        m_createdAtKey = m_values[index].isValid() ? m_values[index].toDateTime().toMSecsSinceEpoch()
                                                   : std::numeric_limits<qint64>::min();
    // The context records the change before the notify signal runs, so property watchers see a
    // context that already knows of it.
    if (m_context)
        m_context->objectDidChange(this, index);
    const QMetaMethod &notify = m_entity->notifySignals.at(index);
    if (notify.isValid())
        notify.invoke(this, Qt::DirectConnection);
}

namespace {
// The C library reads its zone again only when TZ names another one; so a zone is known by that text.
// Each zone a thread meets gets a number of its own, so that no two threads' numbers collide.
quint64 currentZone() {
    // The counter is pre-incremented from 0, so no id is ever 0 and a fresh LocalDate entry (zone
    // 0) can never match.
    static std::atomic<quint64> lastZone{0};
    thread_local std::string zoneText;
    thread_local bool zoneSet = false;
    thread_local quint64 zone = 0;
    const char *tz = std::getenv("TZ");
    // A new id is taken on this thread's first call, when TZ becomes set or unset, or when its
    // text differs from the last text this thread saw.
    if (zone == 0 || zoneSet != (tz != nullptr) || (tz && zoneText != tz)) {
        zoneSet = tz != nullptr;
        zoneText = tz ? tz : "";
        zone = ++lastZone;
    }
    return zone;
}
} // namespace

std::optional<QDateTime> ManagedObject::localDateValue(int index) const {
    const QVariant &v = primitiveValue(index);
    if (!v.isValid())
        return std::nullopt;
    const QDateTime utc = v.toDateTime();
    if (!utc.isValid())
        return utc;
    if (!m_localDates)
        m_localDates.reset(new LocalDate[size_t(m_entity->attributes.size())]);
    LocalDate &cached = m_localDates[size_t(index)];
    const qint64 msecs = utc.toMSecsSinceEpoch();
    const quint64 zone = currentZone();
    // The entry is rebuilt when the stored instant or the zone id differs, for example after the
    // date is set again or TZ changes. Otherwise the cached local time is reused without another
    // conversion.
    if (cached.zone != zone || cached.utcMSecs != msecs)
        cached = {msecs, zone, utc.toLocalTime()};
    return cached.local;
}

QVariant ManagedObject::faceValue(int index) const {
    const QVariant &v = primitiveValue(index);
    if (!v.isValid())
        return {};
    switch (m_entity->attributes.at(index).type) {
    case AttributeDescription::UUID:
        // UUIDs reach QML as text without braces; every other type passes through as stored.
        return QVariant(v.value<QUuid>().toString(QUuid::WithoutBraces));
    default:
        return v;
    }
}
