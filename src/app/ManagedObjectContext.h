#pragma once
#include "ManagedObject.h"
#include "Persistence.h"
#include <QHash>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <vector>

class SqliteStore;

// The view context: owns every record of the store as a QObject, tracks inserts, in-place changes
// and deletes, and writes them all in one transaction on save(). Main thread only.
class ManagedObjectContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("use the view context of the shared container")
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY hasChangesChanged)
public:
    // The store may be null for a context that is never saved.
    explicit ManagedObjectContext(SqliteStore *store, QObject *parent = nullptr);
    ~ManagedObjectContext() override;

    // Takes in the index the store read at open; call once, before any insert. A stored record gets
    // its object when first asked for, and keeps it: one object per record.
    void loadFromStore();

    template <typename T> T *insert() {
        auto *object = new T(this);
        if (m_groupDepth == 0)
            processPendingChanges();
        return object;
    }
    // Inserts a new object of the named entity; null for an unknown name.
    Q_INVOKABLE ManagedObject *insertObject(const QString &entityName);
    // Takes the object out of every fetch at once; the row goes with the next save. The object itself
    // is destroyed (deleteLater) after that save, so references held right now stay valid.
    Q_INVOKABLE void deleteObject(ManagedObject *object);

    bool hasChanges() const;
    QList<ManagedObject *> insertedObjects() const { return m_inserted; }
    QList<ManagedObject *> updatedObjects() const;
    QList<ManagedObject *> deletedObjects() const { return m_deleted; }

    // Every object of the entity that is not deleted, in insertion order (makes the objects of every
    // stored record).
    QList<ManagedObject *> registeredObjects(const EntityDescription &entity);

    // A record as fetches see it, with or without its object: its sort key, its insertion order, and
    // either the object or the index row it can be made from.
    struct RecordRef {
        qint64 sortKey;
        quint64 sequence;
        ManagedObject *object;
        qint32 storedIndex;
    };
    // Every record of the entity that is not deleted, in insertion order; makes no object.
    void forEachRecordRef(const EntityDescription &entity,
                          const std::function<void(const RecordRef &)> &ref) const;
    // At least as many as forEachRecordRef hands over.
    size_t recordRefCapacity(const EntityDescription &entity) const;
    // The object of a stored record, made on first use (the same object every time).
    ManagedObject *storedObject(const EntityDescription &entity, qint32 storedIndex);
    // Makes the objects of every stored record of the entity, reading the store once.
    void materializeAll(const EntityDescription &entity);
    // A boolean attribute of a stored record without making its object.
    bool storedFlag(const EntityDescription &entity, qint32 storedIndex, int attributeIndex) const;

    // Writes every pending insert, change and delete in one transaction. On failure nothing is
    // written and every change stays pending; the next successful save writes them.
    bool save(StoreError *error = nullptr);

    SqliteStore *store() const { return m_store; }

    // Makes records constructed directly with this context visible to fetches (insert() does it at
    // once; otherwise it happens on their first change, on save, or on the next turn of the event loop).
    // Also hands the fetches what a group of changes (below) holds back.
    void processPendingChanges();

    // Between these two, records made or deleted reach the fetches together when the outermost group
    // ends (or at processPendingChanges()): one objectsInserted and one objectsRemoved for all of them,
    // so that many records cost each fetch one pass. Changes to records already shown go out at once.
    void beginGroupedChanges();
    void endGroupedChanges();

signals:
    // Now part of the fetch results (one object or many, in insertion order).
    void objectsInserted(const QList<ManagedObject *> &objects);
    // Deleted (or destroyed): gone from the fetch results.
    void objectsRemoved(const QList<ManagedObject *> &objects);
    // The same, one by one, after the group's signal.
    void objectInserted(ManagedObject *object);
    void objectRemoved(ManagedObject *object);
    void objectChanged(ManagedObject *object, int attributeIndex);
    void hasChangesChanged();
    // Just before a save writes: insertedObjects(), updatedObjects() and deletedObjects() are what it
    // is about to write.
    void willSave();
    void didSave();

private:
    friend class ManagedObject;
    void registerObject(ManagedObject *object);   // from the record's constructor
    void unregisterObject(ManagedObject *object); // from its destructor
    void objectDidChange(ManagedObject *object, int attributeIndex);
    void updateHasChanges();
    void loadDeferredAttribute(ManagedObject *object, int attributeIndex);
    void forgetStored(ManagedObject *object);
    // Takes the object out of the listed records; false when it was not listed.
    bool unlist(ManagedObject *object);
    void announceRemoved(const QList<ManagedObject *> &objects);
    ManagedObject *materialize(const EntityDescription &entity, qint32 storedIndex, QVariant *values);

    // One row of the store's index; `object` once it is made, `deleted` once it is gone from fetches.
    struct StoredRecord {
        qint64 rowKey;
        qint64 sortKey;
        quint64 sequence;
        ManagedObject *object;
        quint8 flags;
        bool deleted;
    };

    struct RowRef {
        const EntityDescription *entity;
        qint64 rowKey;
    };

    // Objects made in this context (not read from the store) that fetches list, in insertion order;
    // a deleted one leaves a hole until the next compaction.
    struct MadeObjects {
        std::vector<ManagedObject *> objects;
        size_t holes = 0;
    };

    SqliteStore *m_store;
    QHash<const EntityDescription *, MadeObjects> m_made;
    QList<ManagedObject *> m_pendingAnnounce;
    QList<ManagedObject *> m_pendingRemovals; // deleted in a group, still shown
    int m_groupDepth = 0;
    QList<ManagedObject *> m_inserted;
    QList<ManagedObject *> m_updated;
    QList<ManagedObject *> m_deleted;
    QList<RowRef> m_orphanDeletes; // pending deletes whose objects were destroyed meanwhile
    QHash<const EntityDescription *, std::vector<StoredRecord>> m_stored; // row-key order
    quint64 m_nextSequence = 1;
    bool m_materializing = false;
    bool m_lastHasChanges = false;

public:
    // Some attributes of every stored record of the entity that is not deleted, in one pass over the
    // store, making no object: `record` gets the record's index row and its values, in attribute
    // order of `attributes` (a record that has an object gives the object's values, unsaved changes
    // included). Records inserted in this context are not among them: their objects hold their values.
    // False when the store could not be read; what was read until then was handed over.
    bool readStoredAttributes(const EntityDescription &entity, const QList<int> &attributes,
                              const std::function<void(qint32 storedIndex, const QVariant *values)> &record,
                              StoreError *error = nullptr) const;
    // The same of numeric attributes as doubles (SqliteStore::readNumbers), without a QVariant per value.
    bool readStoredNumbers(const EntityDescription &entity, const QList<int> &attributes,
                           const std::function<void(qint32 storedIndex, const double *values)> &record,
                           StoreError *error = nullptr) const;
    // A numeric value as readNumbers gives it: a date in milliseconds (NaN when missing), else a double.
    static double numberOf(const QVariant &value, AttributeDescription::Type type);
};
