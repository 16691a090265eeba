#include "FetchRequest.h"
#include "Logging.h"
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include <QQmlEngine>
#include <algorithm>
#include <limits>

namespace {
qint64 sortKey(const ManagedObject *o) {
    return o->createdAtSortKey();
}
} // namespace

FetchRequest::FetchRequest(QObject *parent) : QAbstractListModel(parent) {}

FetchRequest::FetchRequest(ManagedObjectContext *context, const QString &entity, bool ascending,
                           QObject *parent)
    : QAbstractListModel(parent), m_entityName(entity), m_ascending(ascending), m_contextSet(true),
      m_context(context) {
    refetch();
}

FetchRequest::~FetchRequest() {
    disconnectContext();
}

void FetchRequest::setEntity(const QString &entity) {
    if (entity == m_entityName)
        return;
    m_entityName = entity;
    emit entityChanged();
    refetch();
}

void FetchRequest::setAscending(bool ascending) {
    if (ascending == m_ascending)
        return;
    m_ascending = ascending;
    emit ascendingChanged();
    refetch();
}

void FetchRequest::setContext(ManagedObjectContext *context) {
    m_contextSet = true;
    if (context == m_context)
        return;
    m_context = context;
    emit contextChanged();
    refetch();
}

void FetchRequest::classBegin() {
    m_complete = false;
}

void FetchRequest::componentComplete() {
    m_complete = true;
    refetch();
}

void FetchRequest::disconnectContext() {
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
}

bool FetchRequest::before(const ManagedObject *a, const ManagedObject *b) const {
    const qint64 ka = sortKey(a), kb = sortKey(b);
    if (ka != kb)
        return m_ascending ? ka < kb : ka > kb;
    return a->insertionOrder() < b->insertionOrder();
}

qsizetype FetchRequest::insertionRow(const ManagedObject *object) const {
    const auto it = std::partition_point(m_rows.cbegin(), m_rows.cend(),
                                         [&](const ManagedObject *o) { return before(o, object); });
    return it - m_rows.cbegin();
}

// The one full reset: when the request is set up or its entity, order or context changes.
void FetchRequest::refetch() {
    if (!m_complete)
        return;
    beginResetModel();
    const int oldCount = int(m_rows.size());
    disconnectContext();
    m_rows.clear();
    m_entity = EntityDescription::forName(m_entityName);
    if (!m_entityName.isEmpty() && !m_entity)
        qCWarning(lcApp) << "FetchRequest: no entity named" << m_entityName;
    if (m_entity && !m_contextSet && !m_context) {
        // QML's default: the shared view context (as the root injects it).
        m_context = PersistenceController::shared().viewContext();
        emit contextChanged();
    }
    if (m_entity && m_context) {
        m_context->processPendingChanges();
        const QList<ManagedObject *> objects = m_context->registeredObjects(*m_entity);
        struct Keyed {
            qint64 key;
            quint64 sequence;
            ManagedObject *object;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(objects.size());
        for (ManagedObject *o : objects)
            keyed.push_back({sortKey(o), o->insertionOrder(), o});
        const bool asc = m_ascending;
        const auto less = [asc](const Keyed &a, const Keyed &b) {
            if (a.key != b.key)
                return asc ? a.key < b.key : a.key > b.key;
            return a.sequence < b.sequence;
        };
        // Records are usually stored in the order they were made.
        if (!std::is_sorted(keyed.begin(), keyed.end(), less))
            std::sort(keyed.begin(), keyed.end(), less);
        m_rows.reserve(qsizetype(keyed.size()));
        for (const Keyed &k : keyed)
            m_rows.append(k.object);
        ManagedObjectContext *ctx = m_context;
        m_connections << connect(ctx, &ManagedObjectContext::objectInserted, this, &FetchRequest::onInserted)
                      << connect(ctx, &ManagedObjectContext::objectRemoved, this, &FetchRequest::onRemoved)
                      << connect(ctx, &ManagedObjectContext::objectChanged, this, &FetchRequest::onChanged)
                      << connect(ctx, &QObject::destroyed, this, [this] {
                             // The context is going away: its records with it.
                             beginResetModel();
                             const bool had = !m_rows.isEmpty();
                             disconnectContext();
                             m_rows.clear();
                             endResetModel();
                             if (had)
                                 emit countChanged();
                         });
    }
    endResetModel();
    if (oldCount != m_rows.size())
        emit countChanged();
}

void FetchRequest::onInserted(ManagedObject *object) {
    if (&object->entity() != m_entity)
        return;
    const int row = int(insertionRow(object));
    beginInsertRows(QModelIndex(), row, row);
    m_rows.insert(row, object);
    endInsertRows();
    emit countChanged();
}

void FetchRequest::onRemoved(ManagedObject *object) {
    if (&object->entity() != m_entity)
        return;
    const int row = int(m_rows.indexOf(object));
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    emit countChanged();
}

void FetchRequest::onChanged(ManagedObject *object, int attributeIndex) {
    if (&object->entity() != m_entity)
        return;
    int row = int(m_rows.indexOf(object));
    if (row < 0)
        return;
    if (attributeIndex == m_entity->createdAtIndex) {
        m_rows.removeAt(row);
        const int target = int(insertionRow(object));
        m_rows.insert(row, object);
        if (target != row) {
            // Qt counts the destination before the move: one past the target when moving down.
            beginMoveRows(QModelIndex(), row, row, QModelIndex(), target > row ? target + 1 : target);
            m_rows.move(row, target);
            endMoveRows();
            row = target;
        }
    }
    const QModelIndex i = index(row);
    emit dataChanged(i, i, {FirstAttributeRole + attributeIndex});
}

QObject *FetchRequest::get(int row) const {
    ManagedObject *o = objectAt(row);
    if (o)
        QQmlEngine::setObjectOwnership(o, QQmlEngine::CppOwnership);
    return o;
}

int FetchRequest::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FetchRequest::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    ManagedObject *o = m_rows.at(index.row());
    if (role == RecordRole) {
        QQmlEngine::setObjectOwnership(o, QQmlEngine::CppOwnership);
        return QVariant::fromValue<QObject *>(o);
    }
    const int attribute = role - FirstAttributeRole;
    if (m_entity && attribute >= 0 && attribute < m_entity->attributes.size())
        return o->faceValue(attribute);
    return {};
}

QHash<int, QByteArray> FetchRequest::roleNames() const {
    QHash<int, QByteArray> names{{RecordRole, "record"}};
    if (m_entity)
        for (qsizetype i = 0; i < m_entity->attributes.size(); ++i)
            names.insert(FirstAttributeRole + int(i), m_entity->attributes.at(i).name);
    return names;
}
