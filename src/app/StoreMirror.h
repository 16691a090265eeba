#pragma once
#include "CloudMirror.h"
#include <QHash>
#include <QObject>
#include <QSet>

class ManagedObject;
class ManagedObjectContext;
class PersistentContainer;

// Connects the container's view context with its cloud mirror: every save hands the mirror the
// records it inserts, changes and deletes; imported versions are applied to the view context and
// saved, so every live fetch follows at once. The mirror's events go out on the container's seam.
class StoreMirror : public QObject {
    Q_OBJECT
public:
    StoreMirror(PersistentContainer *container, const QString &folder, const QString &ledgerPath,
                QObject *parent = nullptr);
    ~StoreMirror() override;

    CloudMirror *mirror() { return &m_mirror; }
    // The model's entities as the mirror's files describe them, in EntityDescription::all() order.
    static QList<CloudRecordFile::Entity> schema();

private:
    void onWillSave();
    void onDidSave();
    void apply(const QList<CloudMirror::Change> &changes);
    std::optional<CloudMirror::Change> changeOf(ManagedObject *object, bool deleted);
    ManagedObject *find(int entity, const QUuid &id);
    void buildIndex();
    void addToIndex(ManagedObject *object);
    void dropFromIndex(const ManagedObject *object);
    QList<CloudMirror::Change> allRecords();

    PersistentContainer *m_container;
    ManagedObjectContext *m_context;
    CloudMirror m_mirror;
    QHash<ManagedObject *, CloudMirror::Change> m_importing; // objects holding imported values, unsaved
    QSet<const ManagedObject *> m_withoutId;                 // already logged
    // Per entity, the records by id, kept as records come, go or change their id; built again only
    // when two records share an id.
    QList<QHash<QUuid, ManagedObject *>> m_index;
    QHash<const ManagedObject *, QUuid> m_indexedId; // the id each indexed object is under
    bool m_indexValid = false;
};
