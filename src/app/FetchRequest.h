#pragma once
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The records of one entity, sorted on createdAt (an empty createdAt is the oldest; equal dates keep
// insertion order). It follows its context live: an insert (saved or not) shows at once, a delete
// leaves at once, a changed createdAt moves the row; every update is a row-level signal, one per run
// of adjacent rows when many records come or go together.
// In QML it reads the shared view context unless `context` is set.
class FetchRequest : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString entity READ entity WRITE setEntity NOTIFY entityChanged)
    Q_PROPERTY(bool ascending READ ascending WRITE setAscending NOTIFY ascendingChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(ManagedObjectContext *context READ context WRITE setContext NOTIFY contextChanged)
public:
    enum Roles { RecordRole = Qt::UserRole + 1, FirstAttributeRole };

    explicit FetchRequest(QObject *parent = nullptr);
    FetchRequest(ManagedObjectContext *context, const QString &entity, bool ascending,
                 QObject *parent = nullptr);
    ~FetchRequest() override;

    QString entity() const { return m_entityName; }
    void setEntity(const QString &entity);
    bool ascending() const { return m_ascending; }
    void setAscending(bool ascending);
    ManagedObjectContext *context() const { return m_context; }
    void setContext(ManagedObjectContext *context);
    int count() const { return int(m_rows.size()); }

    // Every fetched object, in order (the objects of stored records are made here on first use).
    QList<ManagedObject *> fetchedObjects() const;
    template <typename T> QList<T *> results() const {
        const QList<ManagedObject *> objects = fetchedObjects();
        QList<T *> list;
        list.reserve(objects.size());
        for (ManagedObject *o : objects)
            if (T *t = qobject_cast<T *>(o))
                list.append(t);
        return list;
    }
    // The object of one row; only that record is read.
    ManagedObject *objectAt(int row) const;
    // The first row whose boolean attribute has `value`, read without making the other rows' objects;
    // -1 when there is none.
    int firstRowWhere(const char *booleanAttribute, bool value) const;
    Q_INVOKABLE QObject *get(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void classBegin() override;
    void componentComplete() override;

signals:
    void entityChanged();
    void ascendingChanged();
    void countChanged();
    void contextChanged();

private:
    void refetch();
    void disconnectContext();
    // One row: the sort key and insertion order of its record, its object once made, else the
    // context's index row it is made from.
    struct Row {
        qint64 key;
        quint64 sequence;
        ManagedObject *object;
        qint32 storedIndex;
    };
    bool before(const Row &a, const Row &b) const;
    qsizetype insertionRow(const Row &row) const;
    qsizetype rowOf(const ManagedObject *object) const;
    void onInserted(const QList<ManagedObject *> &objects);
    void onRemoved(const QList<ManagedObject *> &objects);
    void onChanged(ManagedObject *object, int attributeIndex);

    QString m_entityName;
    const EntityDescription *m_entity = nullptr;
    bool m_ascending = true;
    bool m_complete = true;
    bool m_contextSet = false;
    QPointer<ManagedObjectContext> m_context;
    QList<QMetaObject::Connection> m_connections;
    mutable QList<Row> m_rows;
    template <typename Value, typename FromObject, typename ReadStored, typename Empty>
    bool readValues(const QList<int> &indexes, const FromObject &fromObject, const ReadStored &readStored,
                    const Empty &empty, const std::function<void(int, const Value *)> &row) const;
    bool attributeIndexes(const QList<const char *> &attributes, QList<int> *indexes) const;

public:
    // The named attributes of every row, read in one pass over the store without making objects:
    // `row` gets each row once, in no particular order, with the values in the order of the names
    // (as ManagedObject::primitiveValue gives them). A row that has an object gives the object's
    // values, so what it reads is what the context holds, unsaved changes included; a row the store
    // could not give reads as an empty record. False for a name the entity lacks.
    bool readRows(const QList<const char *> &attributes,
                  const std::function<void(int row, const QVariant *values)> &row) const;
    // The same of numeric attributes as doubles, a date in milliseconds and NaN when missing
    // (ManagedObjectContext::numberOf), without a QVariant per value. False also for another type.
    bool readNumbers(const QList<const char *> &attributes,
                     const std::function<void(int row, const double *values)> &row) const;
    // The first row from `from` on (with `backward`, the last up to `from`) whose boolean attribute has
    // `value`, read without making the other rows' objects; -1 when there is none.
    int nextRowWhere(const char *booleanAttribute, bool value, int from, bool backward = false) const;
};
