#include "ManagedObjectContext.h"
#include "Logging.h"
#include "SqliteStore.h"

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
    qDeleteAll(records);
}

void ManagedObjectContext::loadFromStore() {
    if (!m_store)
        return;
    m_materializing = true;
    for (const EntityDescription *entity : EntityDescription::all()) {
        SqliteStore::Rows rows = m_store->takeLoadedRows(*entity);
        if (rows.rowKeys.isEmpty())
            continue;
        // The records keep their values in this block for the context's lifetime.
        m_valueBlocks.push_back(std::move(rows.values));
        QVariant *block = m_valueBlocks.back().data();
        const qsizetype width = entity->attributes.size();
        const int createdAt = entity->createdAtIndex;
        QList<ManagedObject *> &objects = m_objects[entity];
        objects.reserve(objects.size() + rows.rowKeys.size());
        for (qsizetype r = 0; r < rows.rowKeys.size(); ++r) {
            ManagedObject *o = entity->create(this);
            o->m_values = block + r * width;
            if (createdAt >= 0 && o->m_values[createdAt].isValid())
                o->m_createdAtKey = o->m_values[createdAt].toDateTime().toMSecsSinceEpoch();
            o->m_rowKey = rows.rowKeys.at(r);
            o->m_sequence = m_nextSequence++;
            o->m_registered = true;
            objects.append(o);
        }
    }
    m_materializing = false;
}

void ManagedObjectContext::registerObject(ManagedObject *object) {
    if (m_materializing)
        return;
    object->m_sequence = m_nextSequence++;
    object->m_inserted = true;
    object->m_registered = true;
    m_inserted.append(object);
    const bool scheduled = !m_pendingAnnounce.isEmpty();
    m_pendingAnnounce.append(object);
    if (!scheduled)
        QMetaObject::invokeMethod(this, &ManagedObjectContext::processPendingChanges, Qt::QueuedConnection);
}

void ManagedObjectContext::processPendingChanges() {
    if (m_pendingAnnounce.isEmpty())
        return;
    const QList<ManagedObject *> pending = std::exchange(m_pendingAnnounce, {});
    for (ManagedObject *o : pending) {
        m_objects[&o->entity()].append(o);
        emit objectInserted(o);
    }
    updateHasChanges();
}

void ManagedObjectContext::unregisterObject(ManagedObject *object) {
    // A record destroyed by someone else: forget it, but keep a pending delete of its row.
    object->m_registered = false;
    m_pendingAnnounce.removeOne(object);
    m_inserted.removeOne(object);
    m_updated.removeOne(object);
    if (m_deleted.removeOne(object)) {
        m_orphanDeletes.append({&object->entity(), object->m_rowKey});
    } else if (m_objects[&object->entity()].removeOne(object)) {
        emit objectRemoved(object);
    }
    updateHasChanges();
}

ManagedObject *ManagedObjectContext::insertObject(const QString &entityName) {
    const EntityDescription *entity = EntityDescription::forName(entityName);
    if (!entity) {
        qCWarning(lcApp) << "No entity named" << entityName;
        return nullptr;
    }
    ManagedObject *o = entity->create(this);
    processPendingChanges();
    return o;
}

void ManagedObjectContext::deleteObject(ManagedObject *object) {
    if (!object || object->m_context != this || !object->m_registered || object->m_deleted)
        return;
    object->m_deleted = true;
    if (m_pendingAnnounce.removeOne(object)) {
        // Never shown in a fetch: nothing to remove.
    } else if (m_objects[&object->entity()].removeOne(object)) {
        emit objectRemoved(object);
    }
    m_updated.removeOne(object);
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
    if (m_pendingAnnounce.contains(object))
        processPendingChanges();
    if (!object->m_inserted && object->m_changedMask == 0)
        m_updated.append(object);
    object->m_changedMask |= 1u << attributeIndex;
    emit objectChanged(object, attributeIndex);
    updateHasChanges();
}

bool ManagedObjectContext::hasChanges() const {
    return !m_inserted.isEmpty() || !m_updated.isEmpty() || !m_deleted.isEmpty() ||
           !m_orphanDeletes.isEmpty();
}

QList<ManagedObject *> ManagedObjectContext::updatedObjects() const {
    return m_updated;
}

QList<ManagedObject *> ManagedObjectContext::registeredObjects(const EntityDescription &entity) const {
    return m_objects.value(&entity);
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

    QList<SqliteStore::Change> changes;
    changes.reserve(m_inserted.size() + m_updated.size() + m_deleted.size() + m_orphanDeletes.size());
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
