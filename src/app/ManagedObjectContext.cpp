/*
 * Holds a session's records. loadFromStore takes each entity's row index (row key, createdAt key,
 * boolean flags) without reading values, and objects are made from rows only when asked for, one
 * at a time or in bulk. Objects made here are listed after the stored ones. Their arrivals and
 * removals reach the signals through processPendingChanges, which runs queued, at the end of the
 * outermost group, or at the start of a save. Inserts, updates, deletes, and deletes of rows whose
 * objects were destroyed are kept in four lists. save hands them to the store in one call and
 * clears them only after it succeeds.
 */
#include "ManagedObjectContext.h"
#include "Logging.h"
#include "SqliteStore.h"
#include <algorithm>
#include <limits>

ManagedObjectContext::ManagedObjectContext(SqliteStore *store, QObject *parent)
    : QObject(parent), m_store(store) {}

ManagedObjectContext::~ManagedObjectContext() {
    // The records are our children; detach them first so that their destructors do not call back
    // into a context that is going away.
    const QList<ManagedObject *> records = findChildren<ManagedObject *>(Qt::FindDirectChildrenOnly);
    for (ManagedObject *o : records) {
        o->m_context = nullptr;
        o->m_registered = false;
    }
    // The records are deleted directly after m_context and m_registered are cleared, so their
    // destructors never reach unregisterObject.
    qDeleteAll(records);
}

void ManagedObjectContext::loadFromStore() {
    if (!m_store)
        return;
    for (const EntityDescription *entity : EntityDescription::all()) {
        // Sequence numbers continue from m_nextSequence in index order, so a stored record's
        // insertionOrder follows its row's place in the index.
        const SqliteStore::Index index = m_store->takeLoadedIndex(*entity);
        if (index.rowKeys.isEmpty())
            continue;
        std::vector<StoredRecord> &stored = m_stored[entity];
        stored.reserve(stored.size() + size_t(index.rowKeys.size()));
        for (qsizetype r = 0; r < index.rowKeys.size(); ++r)
            stored.push_back({index.rowKeys.at(r), index.createdAtKeys.at(r), m_nextSequence++, nullptr,
                              index.flags.at(r), false});
    }
}

ManagedObject *ManagedObjectContext::materialize(const EntityDescription &entity, qint32 storedIndex,
                                                 QVariant *values) {
    // This reference stays valid because entity.create below does not touch m_stored: the
    // constructor and registerObject both return early while m_materializing is set.
    StoredRecord &record = m_stored[&entity][size_t(storedIndex)];
    // The flag makes the constructor skip its defaults and skip registration, so the object is not
    // counted as inserted.
    m_materializing = true;
    ManagedObject *o = entity.create(this);
    m_materializing = false;
    quint32 deferred = 0;
    for (qsizetype i = 0; i < entity.attributes.size(); ++i) {
        const AttributeDescription &a = entity.attributes.at(i);
        if (a.deferred)
            deferred |= 1u << i;
        o->m_values[i] =
            values ? std::move(values[i]) : ManagedObject::normalized(a.type, a.isOptional(), {});
        // A scalar attribute read as an invalid value gets its zero, so only optional attributes
        // are ever invalid.
        if (!o->m_values[i].isValid() && !a.isOptional())
            o->m_values[i] = ManagedObject::normalized(a.type, false, {});
    }
    // A row that could not be read shows empty; there is nothing deferred to read of it either.
    o->m_unloadedMask = values ? deferred : 0;
    // The current and listed keys both start at the index's createdAt key. m_registered is set
    // here directly because registerObject was skipped.
    o->m_createdAtKey = record.sortKey;
    o->m_listedKey = record.sortKey;
    o->m_rowKey = record.rowKey;
    o->m_sequence = record.sequence;
    o->m_storedIndex = storedIndex;
    o->m_registered = true;
    record.object = o;
    return o;
}

size_t ManagedObjectContext::recordRefCapacity(const EntityDescription &entity) const {
    const auto stored = m_stored.constFind(&entity);
    const auto made = m_made.constFind(&entity);
    return (stored == m_stored.cend() ? 0 : stored->size()) +
           (made == m_made.cend() ? 0 : made->objects.size());
}

// Passes each live record in listing order: stored ones by index, then made ones in list order. A
// stored record with no object yet passes a null object and its index's sort key; a made one
// passes a stored index of -1.
void ManagedObjectContext::forEachRecordRef(const EntityDescription &entity,
                                            const std::function<void(const RecordRef &)> &ref) const {
    const auto stored = m_stored.constFind(&entity);
    const auto made = m_made.constFind(&entity);
    if (stored != m_stored.cend()) {
        for (size_t i = 0; i < stored->size(); ++i) {
            const StoredRecord &r = (*stored)[i];
            // A record's object holds its createdAt as changed since it was read.
            if (!r.deleted)
                ref({r.object ? r.object->m_createdAtKey : r.sortKey, r.sequence, r.object, qint32(i)});
        }
    }
    if (made != m_made.cend()) {
        // Records inserted in this context come after the stored ones.
        for (ManagedObject *o : made->objects)
            if (o)
                ref({o->m_createdAtKey, o->m_sequence, o, -1});
    }
}

// Out-of-range indexes give null. An existing object, or a deleted record, returns whatever
// record.object holds, which forgetStored normally sets to null.
ManagedObject *ManagedObjectContext::storedObject(const EntityDescription &entity, qint32 storedIndex) {
    auto it = m_stored.find(&entity);
    if (it == m_stored.end() || storedIndex < 0 || size_t(storedIndex) >= it->size())
        return nullptr;
    StoredRecord &record = (*it)[size_t(storedIndex)];
    if (record.object || record.deleted)
        return record.object;
    std::vector<QVariant> values(entity.attributes.size());
    StoreError error;
    if (!m_store || !m_store->readRecord(entity, record.rowKey, values.data(), &error)) {
        qCWarning(lcApp) << "Could not read a record of" << entity.name << error.description;
        // A read failure still makes an object, empty and with nothing deferred, so the record is
        // shown rather than dropped.
        return materialize(entity, storedIndex, nullptr);
    }
    return materialize(entity, storedIndex, values.data());
}

void ManagedObjectContext::materializeAll(const EntityDescription &entity) {
    auto it = m_stored.find(&entity);
    if (it == m_stored.end())
        return;
    size_t missing = 0;
    for (const StoredRecord &r : *it)
        if (!r.object && !r.deleted)
            ++missing;
    if (missing == 0)
        return;
    // With at most 16 missing records, or no store, each goes through storedObject. With more, one
    // pass over all rows replaces one read per row.
    if (missing <= 16 || !m_store) {
        for (size_t i = 0; i < it->size(); ++i)
            storedObject(entity, qint32(i));
        return;
    }
    StoreError error;
    const bool read = m_store->readAllRecords(
        entity,
        [&](qint64 rowKey, QVariant *values) {
            std::vector<StoredRecord> &stored = m_stored[&entity];
            // Each row the store hands over is found by binary search on row key, which relies on
            // the records being in row-key order. Rows not in the index, or already made or
            // deleted, are skipped.
            const auto found =
                std::lower_bound(stored.begin(), stored.end(), rowKey,
                                 [](const StoredRecord &r, qint64 key) { return r.rowKey < key; });
            if (found == stored.end() || found->rowKey != rowKey || found->object || found->deleted)
                return;
            materialize(entity, qint32(found - stored.begin()), values);
        },
        &error);
    if (!read)
        qCWarning(lcApp) << "Could not read the records of" << entity.name << error.description;
    // Rows that went missing meanwhile still get their (empty) objects, so every fetch has one per row.
    std::vector<StoredRecord> &stored = m_stored[&entity];
    // Each remaining record goes through storedObject, which reads it alone or, failing that,
    // makes it empty.
    for (size_t i = 0; i < stored.size(); ++i)
        if (!stored[i].object && !stored[i].deleted)
            storedObject(entity, qint32(i));
}

// Reads a boolean without making the object: the index flags hold the entity's Boolean attributes
// as bits in declared order. For attributes (String, Boolean, Date, Boolean), attribute 3 is the
// second Boolean: ordinal 1, bit value 2. An ordinal of 8 or more always reads false.
bool ManagedObjectContext::storedFlag(const EntityDescription &entity, qint32 storedIndex,
                                      int attributeIndex) const {
    const auto it = m_stored.constFind(&entity);
    if (it == m_stored.cend() || storedIndex < 0 || size_t(storedIndex) >= it->size())
        return false;
    const StoredRecord &r = (*it)[size_t(storedIndex)];
    // A made object takes precedence, since its value may have changed after the index was read.
    if (r.object)
        return r.object->primitiveValue(attributeIndex).toBool();
    int ordinal = 0;
    for (int i = 0; i < attributeIndex; ++i)
        if (entity.attributes.at(i).type == AttributeDescription::Boolean)
            ++ordinal;
    return ordinal < 8 && (r.flags & (1u << ordinal));
}

void ManagedObjectContext::loadDeferredAttribute(ManagedObject *object, int attributeIndex) {
    // A record not saved yet has no row, so the attribute keeps its current value.
    if (!m_store || object->m_rowKey == 0)
        return;
    QVariant value;
    StoreError error;
    if (!m_store->readAttribute(object->entity(), object->m_rowKey, attributeIndex, &value, &error)) {
        qCWarning(lcApp) << "Could not read" << object->entity().attributes.at(attributeIndex).name
                         << error.description;
        // On failure the value stays as it was; with the mask bit already cleared, it is not asked
        // for again.
        return;
    }
    const AttributeDescription &a = object->entity().attributes.at(attributeIndex);
    // The value is written straight in, with no change mark or signal, since loading it is not a
    // change.
    object->m_values[attributeIndex] = ManagedObject::normalized(a.type, a.isOptional(), value);
}

// The stored record of an object leaves the fetches with it.
void ManagedObjectContext::forgetStored(ManagedObject *object) {
    if (object->m_storedIndex < 0)
        return;
    auto it = m_stored.find(&object->entity());
    if (it == m_stored.end() || size_t(object->m_storedIndex) >= it->size())
        return;
    StoredRecord &r = (*it)[size_t(object->m_storedIndex)];
    r.deleted = true;
    if (r.object == object)
        r.object = nullptr;
}

// Takes an object out of the fetch lists and returns whether it was listed, which decides whether
// its removal must be announced.
bool ManagedObjectContext::unlist(ManagedObject *object) {
    if (object->m_storedIndex >= 0) {
        auto it = m_stored.find(&object->entity());
        if (it == m_stored.end() || size_t(object->m_storedIndex) >= it->size())
            return false;
        const StoredRecord &r = (*it)[size_t(object->m_storedIndex)];
        // The object counts as listed only if the record is live and still points at it; either
        // way the record is marked deleted, and records are never erased, so other stored indexes
        // stay valid.
        const bool listed = !r.deleted && r.object == object;
        forgetStored(object);
        return listed;
    }
    if (object->m_madeIndex < 0)
        return false;
    MadeObjects &made = m_made[&object->entity()];
    // A hole is left so that the other objects' m_madeIndex values stay valid.
    made.objects[size_t(object->m_madeIndex)] = nullptr;
    object->m_madeIndex = -1;
    // Compacted once half are holes, so that deletes cost nothing per remaining object.
    if (++made.holes > 32 && made.holes * 2 > made.objects.size()) {
        size_t n = 0;
        for (ManagedObject *o : made.objects)
            if (o) {
                o->m_madeIndex = qint32(n);
                made.objects[n++] = o;
            }
        made.objects.resize(n);
        made.holes = 0;
    }
    return true;
}

void ManagedObjectContext::announceRemoved(const QList<ManagedObject *> &objects) {
    if (objects.isEmpty())
        return;
    emit objectsRemoved(objects);
    for (ManagedObject *o : objects)
        emit objectRemoved(o);
}

void ManagedObjectContext::registerObject(ManagedObject *object) {
    if (m_materializing)
        return;
    // A made object counts as inserted at once, but is listed only when processPendingChanges
    // runs.
    object->m_sequence = m_nextSequence++;
    object->m_inserted = true;
    object->m_registered = true;
    object->m_announcePending = true;
    m_inserted.append(object);
    // Only the first object of a batch queues a call; later ones join that same batch.
    const bool scheduled = !m_pendingAnnounce.isEmpty();
    m_pendingAnnounce.append(object);
    if (!scheduled)
        QMetaObject::invokeMethod(this, &ManagedObjectContext::processPendingChanges, Qt::QueuedConnection);
}

// Removals are announced before insertions. Pending objects are then appended to the made list in
// the order they were made.
void ManagedObjectContext::processPendingChanges() {
    if (m_pendingAnnounce.isEmpty() && m_pendingRemovals.isEmpty())
        return;
    // Both lists are taken out first, so signal handlers that make or delete objects start a new
    // batch instead of changing the one being sent.
    const QList<ManagedObject *> removed = std::exchange(m_pendingRemovals, {});
    for (ManagedObject *o : removed)
        o->m_removalPending = false;
    announceRemoved(removed);
    const QList<ManagedObject *> pending = std::exchange(m_pendingAnnounce, {});
    for (ManagedObject *o : pending) {
        MadeObjects &made = m_made[&o->entity()];
        o->m_madeIndex = qint32(made.objects.size());
        made.objects.push_back(o);
        o->m_announcePending = false;
        o->m_listedKey = o->m_createdAtKey;
    }
    if (!pending.isEmpty()) {
        emit objectsInserted(pending);
        for (ManagedObject *o : pending)
            emit objectInserted(o);
    }
    updateHasChanges();
}

void ManagedObjectContext::beginGroupedChanges() {
    ++m_groupDepth;
}

void ManagedObjectContext::endGroupedChanges() {
    if (m_groupDepth > 0 && --m_groupDepth == 0)
        processPendingChanges();
}

// Called from a registered object's destructor: it is taken out of each list that holds it.
void ManagedObjectContext::unregisterObject(ManagedObject *object) {
    // A record destroyed by someone else: forget it, but keep a pending delete of its row.
    object->m_registered = false;
    if (object->m_announcePending) {
        object->m_announcePending = false;
        m_pendingAnnounce.removeOne(object);
    }
    // An inserted object is never in m_updated, and deleteObject already took a deleted one out of
    // it.
    if (object->m_inserted)
        m_inserted.removeOne(object);
    else if (object->m_changedMask != 0 && !object->m_deleted)
        m_updated.removeOne(object);
    if (object->m_removalPending) {
        // Deleted in a group that has not ended: the fetches let go of it now.
        object->m_removalPending = false;
        m_pendingRemovals.removeOne(object);
        announceRemoved({object});
    }
    // A deleted stored record keeps its delete as an entity and row key alone, so the next save
    // still removes its row.
    if (object->m_deleted && m_deleted.removeOne(object)) {
        m_orphanDeletes.append({&object->entity(), object->m_rowKey});
    } else if (unlist(object)) {
        announceRemoved({object});
    }
    // The stored record is marked deleted, so storedObject will not make a new object for its row.
    forgetStored(object);
    updateHasChanges();
}

ManagedObject *ManagedObjectContext::insertObject(const QString &entityName) {
    const EntityDescription *entity = EntityDescription::forName(entityName);
    if (!entity) {
        qCWarning(lcApp) << "No entity named" << entityName;
        return nullptr;
    }
    ManagedObject *o = entity->create(this);
    // Outside a group, the new object is listed and announced before insertObject returns; inside
    // one, it stays pending.
    if (m_groupDepth == 0)
        processPendingChanges();
    return o;
}

void ManagedObjectContext::deleteObject(ManagedObject *object) {
    // Null, foreign, unregistered or already deleted objects are ignored, so a second delete does
    // nothing.
    if (!object || object->m_context != this || !object->m_registered || object->m_deleted)
        return;
    const bool updated = object->m_changedMask != 0 && !object->m_inserted;
    object->m_deleted = true;
    if (object->m_announcePending) {
        // Never shown in a fetch: nothing to remove.
        object->m_announcePending = false;
        m_pendingAnnounce.removeOne(object);
        forgetStored(object);
    } else if (unlist(object)) {
        if (m_groupDepth > 0) {
            object->m_removalPending = true;
            m_pendingRemovals.append(object);
        } else {
            announceRemoved({object});
        }
    }
    if (updated)
        m_updated.removeOne(object);
    // An unsaved insert is dropped and destroyed on the event loop; a stored object waits in
    // m_deleted for save.
    if (object->m_inserted) {
        // Never saved: there is no row to delete.
        m_inserted.removeOne(object);
        object->m_inserted = false;
        object->m_registered = false;
        object->deleteLater();
    } else {
        m_deleted.append(object);
    }
    updateHasChanges();
}

void ManagedObjectContext::objectDidChange(ManagedObject *object, int attributeIndex) {
    if (!object->m_registered || object->m_deleted)
        return;
    // Outside a group, a change to a pending object first sends the pending batch, so
    // objectChanged never precedes objectInserted for it.
    if (object->m_announcePending) {
        if (m_groupDepth > 0) {
            // Shown with the group, with the values it has by then.
            object->m_changedMask |= 1u << attributeIndex;
            return;
        }
        processPendingChanges();
    }
    // A stored object joins m_updated on its first change only; an inserted one only gets its mask
    // bit.
    if (!object->m_inserted && object->m_changedMask == 0)
        m_updated.append(object);
    object->m_changedMask |= 1u << attributeIndex;
    emit objectChanged(object, attributeIndex);
    // A createdAt change counts as listed under the new key once objectChanged has been sent.
    if (attributeIndex == object->entity().createdAtIndex)
        object->m_listedKey = object->m_createdAtKey;
    updateHasChanges();
}

bool ManagedObjectContext::hasChanges() const {
    return !m_inserted.isEmpty() || !m_updated.isEmpty() || !m_deleted.isEmpty() ||
           !m_orphanDeletes.isEmpty();
}

QList<ManagedObject *> ManagedObjectContext::updatedObjects() const {
    return m_updated;
}

QList<ManagedObject *> ManagedObjectContext::registeredObjects(const EntityDescription &entity) {
    materializeAll(entity);
    // Stored records in row-key order, then the ones made here: insertion order, with no sort.
    QList<ManagedObject *> objects;
    const auto stored = m_stored.constFind(&entity);
    const auto made = m_made.constFind(&entity);
    objects.reserve(qsizetype((stored == m_stored.cend() ? 0 : stored->size()) +
                              (made == m_made.cend() ? 0 : made->objects.size())));
    if (stored != m_stored.cend())
        for (const StoredRecord &r : *stored)
            if (!r.deleted && r.object)
                objects.append(r.object);
    if (made != m_made.cend())
        for (ManagedObject *o : made->objects)
            if (o)
                objects.append(o);
    return objects;
}

void ManagedObjectContext::updateHasChanges() {
    const bool now = hasChanges();
    if (now != m_lastHasChanges) {
        m_lastHasChanges = now;
        emit hasChangesChanged();
    }
}

bool ManagedObjectContext::save(StoreError *error) {
    processPendingChanges();
    if (!hasChanges())
        return true;
    if (!m_store || !m_store->isOpen()) {
        if (error)
            *error = {QStringLiteral("The context has no open store."), QStringLiteral("{}")};
        return false;
    }

    emit willSave();
    QList<SqliteStore::Change> changes;
    changes.reserve(m_inserted.size() + m_updated.size() + m_deleted.size() + m_orphanDeletes.size());
    // Changes go in a fixed order: inserts, updates, deletes, then orphan deletes. The loop after
    // the save takes rowKeys[i] as the row key of m_inserted[i].
    for (ManagedObject *o : std::as_const(m_inserted))
        changes.append({SqliteStore::Change::Insert, &o->entity(), 0, o->m_values, 0});
    for (ManagedObject *o : std::as_const(m_updated))
        changes.append(
            {SqliteStore::Change::Update, &o->entity(), o->m_rowKey, o->m_values, o->m_changedMask});
    for (ManagedObject *o : std::as_const(m_deleted))
        changes.append({SqliteStore::Change::Delete, &o->entity(), o->m_rowKey, nullptr, 0});
    for (const RowRef &r : std::as_const(m_orphanDeletes))
        changes.append({SqliteStore::Change::Delete, r.entity, r.rowKey, nullptr, 0});

    QList<qint64> rowKeys;
    StoreError failure;
    if (!m_store->save(changes, &rowKeys, &failure)) {
        qCWarning(lcApp) << "Save failed:" << failure.description << failure.details;
        if (error)
            *error = failure;
        return false;
    }

    // Written: only now does the context take the new state, so a failed save leaves it all pending.
    for (qsizetype i = 0; i < m_inserted.size(); ++i) {
        ManagedObject *o = m_inserted.at(i);
        o->m_rowKey = rowKeys.at(i);
        o->m_inserted = false;
        o->m_changedMask = 0;
    }
    for (ManagedObject *o : std::as_const(m_updated))
        o->m_changedMask = 0;
    // Clearing m_registered before deleteLater keeps the destructors from calling
    // unregisterObject.
    const QList<ManagedObject *> deleted = std::exchange(m_deleted, {});
    for (ManagedObject *o : deleted) {
        o->m_registered = false;
        o->deleteLater();
    }
    m_inserted.clear();
    m_updated.clear();
    m_orphanDeletes.clear();
    updateHasChanges();
    emit didSave();
    return true;
}

namespace {
// Hands over the attributes of every stored record that is not deleted: an object's own values,
// otherwise what `readStore` reads, matched to the records by row key.
template <typename Value, typename Stored, typename FromObject, typename ReadStore>
bool readStoredValues(const std::vector<Stored> &stored, const QList<int> &attributes, bool haveStore,
                      const FromObject &fromObject, const ReadStore &readStore,
                      const std::function<void(qint32, const Value *)> &record, StoreError *error) {
    // Records with an object: the object is what fetches show.
    std::vector<Value> values(size_t(attributes.size()));
    bool rowsLeft = false;
    for (size_t i = 0; i < stored.size(); ++i) {
        const Stored &r = stored[i];
        if (r.deleted)
            continue;
        if (!r.object) {
            rowsLeft = true;
            continue;
        }
        for (qsizetype a = 0; a < attributes.size(); ++a)
            values[size_t(a)] = fromObject(r.object, attributes.at(a));
        // The buffer is reused for every record, so the callback must copy whatever it keeps.
        record(qint32(i), values.data());
    }
    if (!rowsLeft)
        return true;
    if (!haveStore) {
        if (error)
            *error = {QStringLiteral("The context has no store."), QStringLiteral("{}")};
        return false;
    }
    // The index is in row-key order, as the store hands its rows; a row this context holds no record
    // of (one it saved itself, one it deleted) is passed over.
    const bool sorted = std::is_sorted(stored.cbegin(), stored.cend(),
                                       [](const Stored &a, const Stored &b) { return a.rowKey < b.rowKey; });
    QHash<qint64, qint32> byRowKey;
    if (!sorted) {
        byRowKey.reserve(qsizetype(stored.size()));
        for (size_t i = 0; i < stored.size(); ++i)
            byRowKey.insert(stored[i].rowKey, qint32(i));
    }
    // In the sorted case, a cursor only moves forward, so rows must arrive in ascending row key
    // for every match to be found. A row that arrives after the cursor has passed its key finds no
    // record.
    size_t next = 0;
    return readStore([&](qint64 rowKey, const Value *read) {
        qint32 index = -1;
        if (sorted) {
            while (next < stored.size() && stored[next].rowKey < rowKey)
                ++next;
            if (next < stored.size() && stored[next].rowKey == rowKey)
                index = qint32(next);
        } else {
            index = byRowKey.value(rowKey, -1);
        }
        if (index < 0)
            return;
        const Stored &r = stored[size_t(index)];
        if (r.deleted || r.object)
            return;
        record(index, read);
    });
}
} // namespace

bool ManagedObjectContext::readStoredAttributes(
    const EntityDescription &entity, const QList<int> &attributes,
    const std::function<void(qint32 storedIndex, const QVariant *values)> &record, StoreError *error) const {
    const auto it = m_stored.constFind(&entity);
    if (it == m_stored.cend())
        return true;
    // Values reach the callback as QVariants. An object's values come through primitiveValue,
    // which may read a deferred attribute.
    return readStoredValues<QVariant>(
        *it, attributes, m_store != nullptr,
        [](const ManagedObject *o, int a) { return o->primitiveValue(a); },
        [&](const std::function<void(qint64, const QVariant *)> &row) {
            return m_store->readAttributes(entity, attributes, row, error);
        },
        record, error);
}

bool ManagedObjectContext::readStoredNumbers(
    const EntityDescription &entity, const QList<int> &attributes,
    const std::function<void(qint32 storedIndex, const double *values)> &record, StoreError *error) const {
    const auto it = m_stored.constFind(&entity);
    if (it == m_stored.cend())
        return true;
    return readStoredValues<double>(
        *it, attributes, m_store != nullptr,
        [&](const ManagedObject *o, int a) {
            return numberOf(o->primitiveValue(a), entity.attributes.at(a).type);
        },
        [&](const std::function<void(qint64, const double *)> &row) {
            return m_store->readNumbers(entity, attributes, row, error);
        },
        record, error);
}

double ManagedObjectContext::numberOf(const QVariant &value, AttributeDescription::Type type) {
    if (type != AttributeDescription::Date)
        return value.toDouble();
    const QDateTime date = value.toDateTime();
    // An empty or invalid date gives NaN rather than 0, so it stays apart from the epoch itself.
    return value.isValid() && date.isValid() ? double(date.toMSecsSinceEpoch())
                                             : std::numeric_limits<double>::quiet_NaN();
}
