/*
 * Lists the records of one entity in a context, sorted on their created-at key (descending unless
 * ascending) and then on insertion order. refetch rebuilds every row from the context's record
 * refs; afterwards the context's inserted, removed and changed signals edit the rows in place with
 * the matching begin and end calls. A row may hold only a stored index, and objectAt makes and
 * caches its object on first use. The bulk readers take values from the objects that exist and
 * from the store for the rest. Under QML, classBegin holds refetch back until componentComplete.
 */
#include "FetchRequest.h"
#include "Logging.h"
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include <QQmlEngine>
#include <algorithm>
#include <limits>

FetchRequest::FetchRequest(QObject *parent) : QAbstractListModel(parent) {}

// The context counts as set even when null, so refetch never falls back to the shared view
// context.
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
    // Marked set even when unchanged or null: a context set to null explicitly stays null.
    m_contextSet = true;
    if (context == m_context)
        return;
    m_context = context;
    emit contextChanged();
    refetch();
}

void FetchRequest::classBegin() {
    // Keeps QML's property assignments during creation from each rebuilding the list.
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

bool FetchRequest::before(const Row &a, const Row &b) const {
    // Ties go by insertion order in both directions: descending keys 5, 5, 3 with orders 1, 2, 0
    // list as (5,1), (5,2), (3,0).
    if (a.key != b.key)
        return m_ascending ? a.key < b.key : a.key > b.key;
    return a.sequence < b.sequence;
}

qsizetype FetchRequest::insertionRow(const Row &row) const {
    // Binary search for the first row not before `row`; an equal key and order lands on that
    // existing row, which rowOf relies on.
    const auto it =
        std::partition_point(m_rows.cbegin(), m_rows.cend(), [&](const Row &r) { return before(r, row); });
    return it - m_rows.cbegin();
}

// Rows are sorted on (key, insertion order), both of which the object knows: a binary search finds
// its row. The key is the one the fetches list it under, which moves only once they all have moved it.
qsizetype FetchRequest::rowOf(const ManagedObject *object) const {
    const quint64 sequence = object->insertionOrder();
    // The probe row holds no object and index -1; it is used only for comparing.
    const qsizetype at = insertionRow({object->m_listedKey, sequence, nullptr, -1});
    if (at < m_rows.size() && m_rows.at(at).sequence == sequence)
        return at;
    // Listed under another key: told of a change inside another fetch's signal of the same change.
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).sequence == sequence)
            return i;
    return -1;
}

ManagedObject *FetchRequest::objectAt(int row) const {
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    Row &r = m_rows[row];
    // A row with only a stored index gets its object from the context and keeps it, so later calls
    // reuse it.
    if (!r.object && m_context && m_entity)
        r.object = m_context->storedObject(*m_entity, r.storedIndex);
    return r.object;
}

QList<ManagedObject *> FetchRequest::fetchedObjects() const {
    if (m_context && m_entity) {
        bool missing = false;
        for (const Row &r : std::as_const(m_rows))
            missing = missing || !r.object;
        // One materializeAll call is made rather than one per missing row; objectAt then picks
        // each object up.
        if (missing)
            m_context->materializeAll(*m_entity);
    }
    QList<ManagedObject *> list;
    list.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        if (ManagedObject *o = objectAt(i))
            list.append(o);
    return list;
}

int FetchRequest::firstRowWhere(const char *booleanAttribute, bool value) const {
    if (!m_entity || !m_context)
        return -1;
    const int attribute = m_entity->indexOfAttribute(booleanAttribute);
    if (attribute < 0 || m_entity->attributes.at(attribute).type != AttributeDescription::Boolean)
        return -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &r = m_rows.at(i);
        // Unloaded rows are read from the stored flag without making their objects.
        const bool v = r.object ? r.object->primitiveValue(attribute).toBool()
                                : m_context->storedFlag(*m_entity, r.storedIndex, attribute);
        if (v == value)
            return i;
    }
    return -1;
}

// The one full reset: when the request is set up or its entity, order or context changes.
void FetchRequest::refetch() {
    // Before componentComplete nothing is read or reset.
    if (!m_complete)
        return;
    beginResetModel();
    const int oldCount = int(m_rows.size());
    disconnectContext();
    m_rows.clear();
    m_entity = EntityDescription::forName(m_entityName);
    if (!m_entityName.isEmpty() && !m_entity)
        qCWarning(lcApp) << "FetchRequest: no entity named" << m_entityName;
    // Only when no context was ever set.
    if (m_entity && !m_contextSet && !m_context) {
        // QML's default: the shared view context (as the root injects it).
        m_context = PersistenceController::shared().viewContext();
        emit contextChanged();
    }
    if (m_entity && m_context) {
        m_context->processPendingChanges();
        m_rows.reserve(qsizetype(m_context->recordRefCapacity(*m_entity)));
        m_context->forEachRecordRef(*m_entity, [this](const ManagedObjectContext::RecordRef &r) {
            m_rows.append({r.sortKey, r.sequence, r.object, r.storedIndex});
        });
        const auto less = [this](const Row &a, const Row &b) { return before(a, b); };
        // Records are usually stored in the order they were made, so a newest-first fetch holds them
        // backwards: turned round, with records of the same date kept in the order they were made.
        if (!std::is_sorted(m_rows.begin(), m_rows.end(), less)) {
            // Creation-ordered refs for a newest-first fetch: keys 1, 2, 2, 3 with orders 0, 1, 2,
            // 3 reverse to (3,3), (2,2), (2,1), (1,0), and reversing the run of 2 gives (2,1),
            // (2,2), which is sorted.
            std::reverse(m_rows.begin(), m_rows.end());
            for (auto run = m_rows.begin(); run != m_rows.end();) {
                const auto end =
                    std::find_if(run, m_rows.end(), [&](const Row &r) { return r.key != run->key; });
                std::reverse(run, end);
                run = end;
            }
            if (!std::is_sorted(m_rows.begin(), m_rows.end(), less))
                std::stable_sort(m_rows.begin(), m_rows.end(), less);
        }
        ManagedObjectContext *ctx = m_context;
        m_connections << connect(ctx, &ManagedObjectContext::objectsInserted, this, &FetchRequest::onInserted)
                      << connect(ctx, &ManagedObjectContext::objectsRemoved, this, &FetchRequest::onRemoved)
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
    // countChanged only when the number of rows differs.
    if (oldCount != m_rows.size())
        emit countChanged();
}

void FetchRequest::onInserted(const QList<ManagedObject *> &objects) {
    QList<Row> added;
    // Only objects of this entity are taken; new rows carry their object and no stored index.
    for (ManagedObject *o : objects)
        if (&o->entity() == m_entity)
            added.append({o->createdAtSortKey(), o->insertionOrder(), o, -1});
    if (added.isEmpty())
        return;
    const auto less = [this](const Row &a, const Row &b) { return before(a, b); };
    if (!std::is_sorted(added.cbegin(), added.cend(), less))
        std::sort(added.begin(), added.end(), less);
    // Front to back, each run of new rows that land next to each other in one step; a run at either
    // end of the list moves no other row.
    qsizetype i = 0;
    // Descending rows 9, 5, 1 and new rows 7, 6, 0: 7 lands at 1 and 6 goes with it because it is
    // still before 5, giving one insert of two rows; 0 then lands at the end and takes every
    // remaining row.
    while (i < added.size()) {
        const qsizetype at = insertionRow(added.at(i));
        qsizetype j = i + 1;
        if (at == m_rows.size())
            j = added.size();
        else
            while (j < added.size() && before(added.at(j), m_rows.at(at)))
                ++j;
        const qsizetype n = j - i;
        beginInsertRows(QModelIndex(), int(at), int(at + n - 1));
        // Blank rows are made first and then filled, so the inserted range is in place before
        // endInsertRows.
        m_rows.insert(at, n, Row{});
        std::copy(added.cbegin() + i, added.cbegin() + j, m_rows.begin() + at);
        endInsertRows();
        i = j;
    }
    emit countChanged();
}

void FetchRequest::onRemoved(const QList<ManagedObject *> &objects) {
    std::vector<qsizetype> rows;
    for (ManagedObject *o : objects) {
        if (&o->entity() != m_entity)
            continue;
        const qsizetype row = rowOf(o);
        // Objects without a row are skipped, and duplicates collapse after sorting.
        if (row >= 0)
            rows.push_back(row);
    }
    if (rows.empty())
        return;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Back to front, so that the rows still to go keep their numbers; one step per run.
    size_t end = rows.size();
    while (end > 0) {
        size_t begin = end - 1;
        // Rows 2, 3, 4 and 7 are removed in two steps: 7 first, then 2 to 4.
        while (begin > 0 && rows[begin - 1] == rows[begin] - 1)
            --begin;
        const qsizetype first = rows[begin], last = rows[end - 1];
        beginRemoveRows(QModelIndex(), int(first), int(last));
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        end = begin;
    }
    emit countChanged();
}

void FetchRequest::onChanged(ManagedObject *object, int attributeIndex) {
    if (&object->entity() != m_entity)
        return;
    int row = int(rowOf(object));
    if (row < 0)
        return;
    // The row keeps the object it is told about.
    m_rows[row].object = object;
    if (attributeIndex == m_entity->createdAtIndex) {
        Row entry = m_rows.at(row);
        entry.key = object->createdAtSortKey();
        // Its place among the other rows, which stay sorted around it.
        const auto ahead = [&](const Row &r) { return before(r, entry); };
        const auto rowIt = m_rows.cbegin() + row;
        // The row's own side of the list is searched first, then the other. With descending keys
        // 9, 7, 5, 3, row 1 changed to key 4 finds target 1 before it, so the search after it
        // gives 1 + 1 = 2. The row moves to 2 with a destination of 3, leaving 9, 5, 4, 3.
        qsizetype target = std::partition_point(m_rows.cbegin(), rowIt, ahead) - m_rows.cbegin();
        if (target == row)
            target = row + (std::partition_point(rowIt + 1, m_rows.cend(), ahead) - (rowIt + 1));
        // The key is updated before the move, so the moved row keeps the list sorted.
        m_rows[row].key = entry.key;
        if (target != row) {
            // Qt counts the destination before the move: one past the target when moving down.
            beginMoveRows(QModelIndex(), row, row, QModelIndex(), int(target > row ? target + 1 : target));
            m_rows.move(row, target);
            endMoveRows();
            row = int(target);
        }
    }
    const QModelIndex i = index(row);
    // Only the changed attribute's role is reported, at the row's place after any move.
    emit dataChanged(i, i, {FirstAttributeRole + attributeIndex});
}

QObject *FetchRequest::get(int row) const {
    ManagedObject *o = objectAt(row);
    // CppOwnership keeps the QML engine from deleting an object handed to JavaScript.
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
    ManagedObject *o = objectAt(index.row());
    if (!o)
        return {};
    if (role == RecordRole) {
        QQmlEngine::setObjectOwnership(o, QQmlEngine::CppOwnership);
        return QVariant::fromValue<QObject *>(o);
    }
    // Roles from FirstAttributeRole on map to attribute indexes, as roleNames lists them.
    const int attribute = role - FirstAttributeRole;
    if (m_entity && attribute >= 0 && attribute < m_entity->attributes.size())
        return o->faceValue(attribute);
    return {};
}

QHash<int, QByteArray> FetchRequest::roleNames() const {
    QHash<int, QByteArray> names{{RecordRole, "record"}};
    // The attribute role names follow the entity found at the last refetch.
    if (m_entity)
        for (qsizetype i = 0; i < m_entity->attributes.size(); ++i)
            names.insert(FirstAttributeRole + int(i), m_entity->attributes.at(i).name);
    return names;
}

// Fails at the first unknown name, leaving the indexes found so far in `indexes`; the callers
// check m_entity first.
bool FetchRequest::attributeIndexes(const QList<const char *> &attributes, QList<int> *indexes) const {
    indexes->reserve(attributes.size());
    for (const char *name : attributes) {
        const int i = m_entity->indexOfAttribute(name);
        if (i < 0)
            return false;
        indexes->append(i);
    }
    return true;
}

template <typename Value, typename FromObject, typename ReadStored, typename Empty>
bool FetchRequest::readValues(const QList<int> &indexes, const FromObject &fromObject,
                              const ReadStored &readStored, const Empty &empty,
                              const std::function<void(int, const Value *)> &row) const {
    // One buffer is reused for every row, so the pointer passed to `row` holds only during that
    // call.
    std::vector<Value> values(size_t(indexes.size()));
    // The rows to read from the store, by their index row.
    std::vector<int> rowOfStored;
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &r = m_rows.at(i);
        // Rows with objects are reported during the scan, in row order; stored rows come
        // afterwards, in the store's order.
        if (r.object) {
            for (qsizetype a = 0; a < indexes.size(); ++a)
                values[size_t(a)] = fromObject(r.object, indexes.at(a));
            row(i, values.data());
        } else if (r.storedIndex >= 0) {
            if (size_t(r.storedIndex) >= rowOfStored.size())
                rowOfStored.resize(size_t(r.storedIndex) + 1, -1);
            rowOfStored[size_t(r.storedIndex)] = i;
        }
    }
    if (rowOfStored.empty())
        return true;
    StoreError error;
    const bool read = readStored(
        [&](qint32 storedIndex, const Value *read) {
            if (storedIndex < 0 || size_t(storedIndex) >= rowOfStored.size())
                return;
            // exchange clears each entry, so a stored record is passed on once even when the store
            // gives it again.
            const int r = std::exchange(rowOfStored[size_t(storedIndex)], -1);
            if (r >= 0)
                row(r, read);
        },
        &error);
    // A failed read is only logged; the rows it did not deliver are still reported below, as
    // empty.
    if (!read)
        qCWarning(lcApp) << "Could not read the records of" << m_entity->name << error.description;
    // Rows that went missing meanwhile read as empty records, as their objects would.
    bool missing = false;
    for (int r : rowOfStored)
        missing = missing || r >= 0;
    if (missing) {
        // One set of empty values is made and given to every row not yet delivered.
        for (qsizetype a = 0; a < indexes.size(); ++a)
            values[size_t(a)] = empty(m_entity->attributes.at(indexes.at(a)));
        for (int r : rowOfStored)
            if (r >= 0)
                row(r, values.data());
    }
    return true;
}

bool FetchRequest::readRows(const QList<const char *> &attributes,
                            const std::function<void(int row, const QVariant *values)> &row) const {
    // Without an entity, only an empty list of attributes succeeds.
    if (!m_entity)
        return attributes.isEmpty();
    QList<int> indexes;
    if (!attributeIndexes(attributes, &indexes))
        return false;
    // Without a context there are no rows to report, and the read succeeds.
    if (!m_context)
        return true;
    return readValues<QVariant>(
        indexes, [](const ManagedObject *o, int a) { return o->primitiveValue(a); },
        [&](const std::function<void(qint32, const QVariant *)> &record, StoreError *error) {
            return m_context->readStoredAttributes(*m_entity, indexes, record, error);
        },
        [](const AttributeDescription &d) { return ManagedObject::normalized(d.type, d.isOptional(), {}); },
        row);
}

bool FetchRequest::readNumbers(const QList<const char *> &attributes,
                               const std::function<void(int row, const double *values)> &row) const {
    if (!m_entity)
        return attributes.isEmpty();
    QList<int> indexes;
    if (!attributeIndexes(attributes, &indexes))
        return false;
    for (int a : indexes) {
        const AttributeDescription::Type type = m_entity->attributes.at(a).type;
        // Strings and UUIDs have no number, so the whole read fails before any row is reported.
        if (type == AttributeDescription::String || type == AttributeDescription::UUID)
            return false;
    }
    if (!m_context)
        return true;
    return readValues<double>(
        indexes,
        [this](const ManagedObject *o, int a) {
            return ManagedObjectContext::numberOf(o->primitiveValue(a), m_entity->attributes.at(a).type);
        },
        [&](const std::function<void(qint32, const double *)> &record, StoreError *error) {
            return m_context->readStoredNumbers(*m_entity, indexes, record, error);
        },
        [](const AttributeDescription &d) {
            return ManagedObjectContext::numberOf(ManagedObject::normalized(d.type, d.isOptional(), {}),
                                                  d.type);
        },
        row);
}

int FetchRequest::nextRowWhere(const char *booleanAttribute, bool value, int from, bool backward) const {
    if (!m_entity || !m_context)
        return -1;
    const int attribute = m_entity->indexOfAttribute(booleanAttribute);
    if (attribute < 0 || m_entity->attributes.at(attribute).type != AttributeDescription::Boolean)
        return -1;
    const int step = backward ? -1 : 1;
    // `from` is included and clamped into the rows: going backward from 10 over 4 rows starts at
    // 3, while going forward from 10 finds nothing.
    for (int i = backward ? std::min(from, int(m_rows.size()) - 1) : std::max(from, 0);
         i >= 0 && i < m_rows.size(); i += step) {
        const Row &r = m_rows.at(i);
        const bool v = r.object ? r.object->primitiveValue(attribute).toBool()
                                : m_context->storedFlag(*m_entity, r.storedIndex, attribute);
        if (v == value)
            return i;
    }
    return -1;
}
