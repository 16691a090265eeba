/*
 * Connects the container's view context to a CloudMirror that exchanges records with a cloud
 * folder. The constructor builds the mirror's schema from EntityDescription::all(), sends mirror
 * events to the container and incoming batches to apply, and installs callbacks that read local
 * records. Before each context save, onWillSave notes the local changes, and after it onDidSave
 * exports them. An id index maps each entity's UUIDs to objects, with a reverse map from object to
 * id. Context signals keep it current, and find rebuilds it whenever it is marked invalid. Objects
 * written from the cloud are held in m_importing during their save, so they are not echoed back as
 * local changes.
 */
#include "StoreMirror.h"
#include "CloudAccount.h"
#include "Logging.h"
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "RecordRules.h"

#include <QUuid>

namespace {
// Maps a model attribute type to the cloud file's type, falling back to String for a value outside
// the listed cases.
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

// Maps a mirror event type to the container's type, falling back to Setup for an unlisted value.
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

// The entity's position in EntityDescription::all(), or -1 when it is not listed. This position is
// the entity number in CloudMirror changes and the slot in m_index.
int entityIndex(const EntityDescription &entity) {
    return int(EntityDescription::all().indexOf(&entity));
}

// One value per attribute, in attribute order, read with primitiveValue.
QVariantList valuesOf(const ManagedObject *o) {
    QVariantList values;
    const qsizetype n = o->entity().attributes.size();
    values.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        values.append(o->primitiveValue(int(i)));
    return values;
}
} // namespace

// One entry per entity in all() order, so the mirror's entity numbers match entityIndex. Each
// entry carries the index of the "id" attribute and a check that defers to
// RecordRules::problemWith.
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

// The mirror is built from schema() before any connection is made. setUp is called only after the
// order, lookup and records callbacks are installed.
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
    connect(m_context, &ManagedObjectContext::objectsInserted, this,
            [this](const QList<ManagedObject *> &objects) {
                for (ManagedObject *o : objects)
                    addToIndex(o);
            });
    connect(m_context, &ManagedObjectContext::objectsRemoved, this,
            [this](const QList<ManagedObject *> &objects) {
                for (const ManagedObject *o : objects)
                    dropFromIndex(o);
            });
    // Only a change of the id moves an object in the index: it is dropped from its old id and
    // added under the new one. While the index is invalid, this is skipped, because the next find
    // rebuilds it.
    connect(m_context, &ManagedObjectContext::objectChanged, this, [this](ManagedObject *o, int attribute) {
        if (m_indexValid && attribute == o->entity().indexOfAttribute("id")) {
            dropFromIndex(o);
            addToIndex(o);
        }
    });
    m_mirror.setIncomingOrder([](const CloudMirror::Change &c) -> qint64 {
        // The store's sort key: a batch of a first import then lands in one run of rows of each fetch.
        const EntityDescription *e = EntityDescription::all().value(c.entity);
        // createdAtIndex below zero, or an unknown entity, gives an invalid value and therefore
        // emptySortKey.
        const int at = e ? e->createdAtIndex : -1;
        const QVariant v = at >= 0 ? c.record.values.value(at) : QVariant();
        return v.isValid() ? v.toDateTime().toMSecsSinceEpoch() : ManagedObject::emptySortKey;
    });
    // The account's change notice (the folder appeared, went away or was switched): look again now
    // rather than at the next periodic check.
    connect(&CloudAccount::shared(), &CloudAccount::accountChanged, &m_mirror, &CloudMirror::recheckAvailability);
    // Returns nullopt when no object holds that id; otherwise returns the object's values and
    // reports through `unsaved` whether it has unsaved changes.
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

// Nullopt for an object without an id, logged only the first time through m_withoutId. A deletion
// carries no values.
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

// Objects only inserted and not yet saved are left out; onWillSave reports them when their save
// starts.
QList<CloudMirror::Change> StoreMirror::allRecords() {
    QList<CloudMirror::Change> all;
    for (const EntityDescription *e : EntityDescription::all())
        for (ManagedObject *o : m_context->registeredObjects(*e))
            if (!o->isInserted())
                if (auto c = changeOf(o, false))
                    all.append(std::move(*c));
    return all;
}

// One hash per entity, appended in all() order so m_index[i] matches entityIndex. Objects without
// an id are skipped.
void StoreMirror::buildIndex() {
    m_index.clear();
    m_indexedId.clear();
    for (const EntityDescription *e : EntityDescription::all()) {
        m_index.append(QHash<QUuid, ManagedObject *>());
        const int idIndex = e->indexOfAttribute("id");
        for (ManagedObject *o : m_context->registeredObjects(*e)) {
            const QVariant &v = o->primitiveValue(idIndex);
            if (!v.isValid())
                continue;
            // Insertion order: of two records with one id, the later is found.
            const QUuid id = v.value<QUuid>();
            QHash<QUuid, ManagedObject *> &byId = m_index.last();
            // The earlier object loses its reverse entry, so dropping it later leaves the slot now
            // held by the later one alone.
            if (ManagedObject *earlier = byId.value(id))
                m_indexedId.remove(earlier);
            byId.insert(id, o);
            m_indexedId.insert(o, id);
        }
    }
    m_indexValid = true;
}

// Does nothing while the index is invalid, since the next find rebuilds it, or for a deleted
// object. Re-adding an object already in its slot does nothing either.
void StoreMirror::addToIndex(ManagedObject *o) {
    if (!m_indexValid || o->isDeleted())
        return;
    const int entity = entityIndex(o->entity());
    const QVariant &v = o->primitiveValue(o->entity().indexOfAttribute("id"));
    if (entity < 0 || entity >= m_index.size() || !v.isValid())
        return;
    const QUuid id = v.value<QUuid>();
    ManagedObject *&slot = m_index[entity][id];
    if (slot == o)
        return;
    if (slot) {
        // Two records with one id: which one is found is decided by a fresh look at all of them.
        m_indexValid = false;
        return;
    }
    slot = o;
    m_indexedId.insert(o, id);
}

// The slot is cleared only if it still points to this object, because after a rebuild another
// object with the same id may hold it. The reverse entry is always erased.
void StoreMirror::dropFromIndex(const ManagedObject *o) {
    const auto it = m_indexedId.constFind(o);
    if (it == m_indexedId.cend())
        return;
    const int entity = entityIndex(o->entity());
    if (entity >= 0 && entity < m_index.size()) {
        const auto found = m_index.at(entity).constFind(*it);
        if (found != m_index.at(entity).cend() && *found == o)
            m_index[entity].remove(*it);
    }
    m_indexedId.erase(it);
}

// Deleted but unsaved objects are searched first, one by one, since the index may no longer hold
// them. Example: object A was indexed under id X, then its id became Y with no signal. find(e, X)
// finds A, sees that its id is Y, rebuilds the index once, and returns whatever holds X now, or
// null.
ManagedObject *StoreMirror::find(int entity, const QUuid &id) {
    const QList<const EntityDescription *> &entities = EntityDescription::all();
    if (!m_indexValid)
        buildIndex();
    if (entity < 0 || entity >= m_index.size())
        return nullptr;
    const int idIndex = entities.at(entity)->indexOfAttribute("id");
    // A record deleted and not saved yet is still this device's.
    for (ManagedObject *o : m_context->deletedObjects())
        if (&o->entity() == entities.at(entity) && o->primitiveValue(idIndex).isValid() &&
            o->primitiveValue(idIndex).value<QUuid>() == id)
            return o;
    ManagedObject *o = m_index.at(entity).value(id);
    if (o && o->primitiveValue(idIndex).value<QUuid>() != id) {
        // Its id was changed where no signal told us: look again.
        buildIndex();
        return m_index.at(entity).value(id);
    }
    return o;
}

// Runs before the save, while the context still lists inserted, updated and deleted objects. All
// three lists are collected into one note for the mirror.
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

// Exports what onWillSave noted, once the save has finished.
void StoreMirror::onDidSave() {
    m_mirror.exportNoted();
}

void StoreMirror::apply(const QList<CloudMirror::Change> &changes) {
    const QList<const EntityDescription *> &entities = EntityDescription::all();
    // Called only for its side effect: a rebuild of an invalid index. Entity 0 and a null id match
    // nothing.
    find(0, QUuid()); // the index is current before the records change
    QList<CloudMirror::Change> applied;
    QList<CloudMirror::Change> deferred;
    // The whole batch reaches the fetches in one step, and is written in one save.
    m_context->beginGroupedChanges();
    for (const CloudMirror::Change &c : changes) {
        if (c.entity < 0 || c.entity >= entities.size())
            continue;
        ManagedObject *o = find(c.entity, c.record.id);
        // An object with unsaved edits is left untouched, and its change goes back to the mirror
        // as deferred.
        if (o && o->hasChanges()) {
            // The user is changing it right now: their save decides; the file is read again later.
            deferred.append(c);
            continue;
        }
        if (o)
            logOverwritten(*entities.at(c.entity), c);
        // A deletion of a record this device does not hold still counts as applied.
        if (c.record.deleted) {
            if (o) {
                m_importing.insert(o, c);
                m_context->deleteObject(o);
            }
            applied.append(c);
            continue;
        }
        const bool made = !o;
        if (made)
            o = entities.at(c.entity)->create(m_context);
        // Copies values up to the shorter of the file's list and the entity's attributes, so a
        // record with extra or fewer values writes only the overlap.
        for (int i = 0; i < c.record.values.size() && i < o->entity().attributes.size(); ++i)
            o->setPrimitiveValue(i, c.record.values.at(i));
        // Indexed at once, so a later change in this batch with the same id updates this object
        // instead of creating a second one.
        if (made)
            addToIndex(o); // found by the rest of this batch before the fetches are told
        m_importing.insert(o, c);
        applied.append(c);
    }
    m_context->endGroupedChanges();
    QString error;
    StoreError failure;
    // Saves only when something changed. A failure reports no applied changes, together with the
    // error text.
    if (m_context->hasChanges() && !m_context->save(&failure))
        error = QStringLiteral("The imported records could not be saved: ") + failure.description;
    // Cleared only after the save, because onWillSave must still skip these objects while that
    // save runs.
    m_importing.clear();
    m_mirror.finishIncoming(error.isEmpty() ? applied : QList<CloudMirror::Change>(), deferred, error);
}
