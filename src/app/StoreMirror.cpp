#include "StoreMirror.h"
#include "CloudAccount.h"
#include "Logging.h"
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "RecordRules.h"

#include <QUuid>

namespace {
CloudRecordFile::Attribute::Type fileType(AttributeDescription::Type type) {
    switch (type) {
    case AttributeDescription::Date:
        return CloudRecordFile::Attribute::Date;
    case AttributeDescription::UUID:
        return CloudRecordFile::Attribute::UUID;
    case AttributeDescription::String:
        return CloudRecordFile::Attribute::String;
    case AttributeDescription::Double:
        return CloudRecordFile::Attribute::Double;
    case AttributeDescription::Boolean:
        return CloudRecordFile::Attribute::Boolean;
    case AttributeDescription::Integer16:
        return CloudRecordFile::Attribute::Integer16;
    }
    return CloudRecordFile::Attribute::String;
}

CloudSyncEvent::Type eventType(CloudMirror::Event::Type type) {
    switch (type) {
    case CloudMirror::Event::Setup:
        return CloudSyncEvent::Setup;
    case CloudMirror::Event::Import:
        return CloudSyncEvent::Import;
    case CloudMirror::Event::Export:
        return CloudSyncEvent::Export;
    }
    return CloudSyncEvent::Setup;
}

// A record this device held, replaced or deleted by a later file: said in the log, so that a
// change that went missing can be traced to the file and the device that wrote it.
void logOverwritten(const EntityDescription &entity, const CloudMirror::Change &c) {
    qCInfo(lcApp).noquote() << (c.record.deleted ? "The cloud folder deleted" : "The cloud folder replaced")
                            << entity.name << c.record.id.toString(QUuid::WithoutBraces) << "with the file stamped"
                            << QDateTime::fromMSecsSinceEpoch(c.record.stamp.msecs, Qt::UTC).toString(Qt::ISODateWithMs)
                            << "by device" << c.record.stamp.device.toString(QUuid::WithoutBraces);
}

int entityIndex(const EntityDescription &entity) {
    return int(EntityDescription::all().indexOf(&entity));
}

QVariantList valuesOf(const ManagedObject *o) {
    QVariantList values;
    const qsizetype n = o->entity().attributes.size();
    values.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        values.append(o->primitiveValue(int(i)));
    return values;
}
} // namespace

QList<CloudRecordFile::Entity> StoreMirror::schema() {
    QList<CloudRecordFile::Entity> entities;
    for (const EntityDescription *e : EntityDescription::all()) {
        CloudRecordFile::Entity entity{QString::fromLatin1(e->name), {}, e->indexOfAttribute("id"),
                                       [e](const QVariantList &values) { return RecordRules::problemWith(*e, values); }};
        for (const AttributeDescription &a : e->attributes)
            entity.attributes.append({QString::fromLatin1(a.name), fileType(a.type)});
        entities.append(entity);
    }
    return entities;
}

StoreMirror::StoreMirror(PersistentContainer *container, const QString &folder, const QString &ledgerPath,
                         QObject *parent)
    : QObject(parent), m_container(container), m_context(container->viewContext()),
      m_mirror(schema(), folder, ledgerPath) {
    connect(&m_mirror, &CloudMirror::syncEvent, this, [this](const CloudMirror::Event &e) {
        m_container->reportSyncEvent({eventType(e.type), e.startDate, e.endDate, e.succeeded, e.error});
    });
    connect(&m_mirror, &CloudMirror::incoming, this, &StoreMirror::apply);
    connect(m_context, &ManagedObjectContext::willSave, this, &StoreMirror::onWillSave);
    connect(m_context, &ManagedObjectContext::didSave, this, &StoreMirror::onDidSave);
    // While an import applies records it keeps the index itself (rebuilding it per record would make
    // a first import of many records quadratic).
    connect(m_context, &ManagedObjectContext::objectInserted, this, [this] {
        if (!m_applying)
            m_indexValid = false;
    });
    connect(m_context, &ManagedObjectContext::objectRemoved, this, [this] {
        if (!m_applying)
            m_indexValid = false;
    });
    // The account's change notice (the folder appeared, went away or was switched): look again now
    // rather than at the next periodic check.
    connect(&CloudAccount::shared(), &CloudAccount::accountChanged, &m_mirror, &CloudMirror::recheckAvailability);
    m_mirror.setLocalLookup([this](int entity, const QUuid &id, bool *unsaved) -> std::optional<QVariantList> {
        ManagedObject *o = find(entity, id);
        if (!o)
            return std::nullopt;
        *unsaved = o->hasChanges();
        return valuesOf(o);
    });
    m_mirror.setLocalRecords([this] { return allRecords(); });
    m_mirror.setUp();
}

StoreMirror::~StoreMirror() = default;

std::optional<CloudMirror::Change> StoreMirror::changeOf(ManagedObject *o, bool deleted) {
    const int idIndex = o->entity().indexOfAttribute("id");
    const QVariant &id = idIndex >= 0 ? o->primitiveValue(idIndex) : QVariant();
    if (!id.isValid()) {
        if (!m_withoutId.contains(o)) {
            m_withoutId.insert(o);
            qCInfo(lcApp).noquote() << "A" << o->entityName() << "record without an id stays on this device.";
        }
        return std::nullopt;
    }
    CloudMirror::Change c;
    c.entity = entityIndex(o->entity());
    c.record.id = id.value<QUuid>();
    c.record.deleted = deleted;
    if (!deleted)
        c.record.values = valuesOf(o);
    return c;
}

QList<CloudMirror::Change> StoreMirror::allRecords() {
    QList<CloudMirror::Change> all;
    for (const EntityDescription *e : EntityDescription::all())
        for (ManagedObject *o : m_context->registeredObjects(*e))
            if (!o->isInserted())
                if (auto c = changeOf(o, false))
                    all.append(std::move(*c));
    return all;
}

ManagedObject *StoreMirror::find(int entity, const QUuid &id) {
    const QList<const EntityDescription *> &entities = EntityDescription::all();
    if (!m_indexValid) {
        m_index.clear();
        for (const EntityDescription *e : entities) {
            QHash<QUuid, ManagedObject *> byId;
            const int idIndex = e->indexOfAttribute("id");
            for (ManagedObject *o : m_context->registeredObjects(*e)) {
                const QVariant &v = o->primitiveValue(idIndex);
                if (v.isValid())
                    byId.insert(v.value<QUuid>(), o);
            }
            for (ManagedObject *o : m_context->deletedObjects())
                if (&o->entity() == e && o->primitiveValue(idIndex).isValid())
                    byId.insert(o->primitiveValue(idIndex).value<QUuid>(), o);
            m_index.append(byId);
        }
        m_indexValid = true;
    }
    if (entity < 0 || entity >= m_index.size())
        return nullptr;
    ManagedObject *o = m_index.at(entity).value(id);
    const int idIndex = entities.at(entity)->indexOfAttribute("id");
    if (o && o->primitiveValue(idIndex).value<QUuid>() != id) {
        // Its id was changed in place: look again.
        m_indexValid = false;
        return find(entity, id);
    }
    return o;
}

void StoreMirror::onWillSave() {
    QList<CloudMirror::Change> changes;
    const auto add = [&](ManagedObject *o, bool deleted) {
        if (m_importing.contains(o))
            return; // the cloud's own version, noted when its save is done
        if (auto c = changeOf(o, deleted))
            changes.append(std::move(*c));
    };
    for (ManagedObject *o : m_context->insertedObjects())
        add(o, false);
    for (ManagedObject *o : m_context->updatedObjects())
        add(o, false);
    for (ManagedObject *o : m_context->deletedObjects())
        add(o, true);
    m_mirror.noteLocalChanges(std::move(changes));
}

void StoreMirror::onDidSave() {
    m_mirror.exportNoted();
}

void StoreMirror::apply(const QList<CloudMirror::Change> &changes) {
    const QList<const EntityDescription *> &entities = EntityDescription::all();
    find(0, QUuid()); // the index is current before the records change
    m_applying = true;
    QList<CloudMirror::Change> applied;
    QList<CloudMirror::Change> deferred;
    for (const CloudMirror::Change &c : changes) {
        if (c.entity < 0 || c.entity >= entities.size())
            continue;
        ManagedObject *o = find(c.entity, c.record.id);
        if (o && o->hasChanges()) {
            // The user is changing it right now: their save decides; the file is read again later.
            deferred.append(c);
            continue;
        }
        if (o)
            logOverwritten(*entities.at(c.entity), c);
        if (c.record.deleted) {
            if (o) {
                m_importing.insert(o, c);
                m_context->deleteObject(o);
            }
            applied.append(c);
            continue;
        }
        if (!o) {
            o = entities.at(c.entity)->create(m_context);
            m_index[c.entity].insert(c.record.id, o);
        }
        for (int i = 0; i < c.record.values.size() && i < o->entity().attributes.size(); ++i)
            o->setPrimitiveValue(i, c.record.values.at(i));
        m_importing.insert(o, c);
        applied.append(c);
    }
    m_context->processPendingChanges();
    m_applying = false;
    m_indexValid = false; // deleted records leave it after the save
    QString error;
    StoreError failure;
    if (m_context->hasChanges() && !m_context->save(&failure))
        error = QStringLiteral("The imported records could not be saved: ") + failure.description;
    m_importing.clear();
    m_mirror.finishIncoming(error.isEmpty() ? applied : QList<CloudMirror::Change>(), deferred, error);
}
