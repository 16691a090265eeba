#pragma once
#include <QDateTime>
#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <limits>
#include <memory>
#include <optional>

class ManagedObject;
class ManagedObjectContext;

// One attribute of an entity as the store keeps it.
struct AttributeDescription {
    enum Type { Date, UUID, String, Double, Boolean, Integer16 };
    const char *name;
    Type type;
    // Long texts: read from the store when first used, not with the rest of the record.
    bool deferred = false;
    // Object-valued attributes may be empty; numbers and booleans are plain scalars.
    bool isOptional() const { return type == Date || type == UUID || type == String; }
};

// An entity of the model: its name (also the table's), its attributes in declared order (also the
// columns') and how to make an object of it.
struct EntityDescription {
    using Factory = ManagedObject *(*)(ManagedObjectContext *context);
    EntityDescription(const char *name, QList<AttributeDescription> attributes, const QMetaObject *metaObject,
                      Factory create);

    const char *name;
    QList<AttributeDescription> attributes;
    const QMetaObject *metaObject;
    Factory create;
    QList<QMetaMethod> notifySignals; // the property change signal of each attribute, in attribute order
    int createdAtIndex;

    int indexOfAttribute(QByteArrayView attributeName) const;

    // The model "Kelvandor": its three entities.
    static const QList<const EntityDescription *> &all();
    static const EntityDescription *forName(QStringView entityName);
};

// The base of the record classes. Attribute values live here, one QVariant per attribute in the
// entity's order: an invalid QVariant is an empty value; otherwise QDateTime (UTC), QUuid, QString,
// double, bool or int. Changing a value in place marks the object updated in its context.
class ManagedObject : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("records are inserted through the context")
    Q_PROPERTY(QString entityName READ entityName CONSTANT)
public:
    ~ManagedObject() override;

    ManagedObjectContext *managedObjectContext() const { return m_context; }
    const EntityDescription &entity() const { return *m_entity; }
    QString entityName() const { return QString::fromLatin1(m_entity->name); }

    bool isInserted() const { return m_inserted; } // not yet saved
    bool isUpdated() const { return m_changedMask != 0 && !m_inserted && !m_deleted; }
    bool isDeleted() const { return m_deleted; } // deleted, not yet saved
    bool hasChanges() const { return m_inserted || m_deleted || m_changedMask != 0; }
    // The row of this object in the store; 0 until its insert is saved.
    qint64 rowKey() const { return m_rowKey; }
    // Insertion order in the context (row-key order for stored records, then new ones).
    quint64 insertionOrder() const { return m_sequence; }
    // createdAt in milliseconds since the epoch; an empty createdAt is the lowest key.
    qint64 createdAtSortKey() const { return m_createdAtKey; }
    static constexpr qint64 emptySortKey = std::numeric_limits<qint64>::min();

    // Typed value of an attribute (see above), invalid when empty.
    const QVariant &primitiveValue(int index) const {
        if (m_unloadedMask & (1u << index))
            loadDeferred(index);
        return m_values[index];
    }
    // Stores a value after bringing it to the attribute's type; a value of no use for the type empties
    // an optional attribute and zeroes a scalar one.
    void setPrimitiveValue(int index, const QVariant &value);
    // The value as QML sees it: undefined when empty, the id as lowercase text, dates as dates.
    QVariant faceValue(int index) const;
    // A date attribute in the user's local time, empty when empty. Made once per stored value and time
    // zone: building a local QDateTime costs a mktime, and lists and charts read dates again and again.
    std::optional<QDateTime> localDateValue(int index) const;
    static QVariant normalized(AttributeDescription::Type type, bool optional, const QVariant &value);

protected:
    ManagedObject(ManagedObjectContext *context, const EntityDescription &entity);

private:
    friend class ManagedObjectContext;
    friend class FetchRequest;
    void loadDeferred(int index) const;
    struct LocalDate {
        qint64 utcMSecs = 0;
        quint64 zone = 0; // 0: not made yet
        QDateTime local;
    };

    ManagedObjectContext *m_context;
    const EntityDescription *m_entity;
    QVariant *m_values = nullptr; // m_ownValues
    std::unique_ptr<QVariant[]> m_ownValues;
    mutable std::unique_ptr<LocalDate[]> m_localDates; // per attribute, made on the first date read
    qint64 m_createdAtKey = std::numeric_limits<qint64>::min();
    // createdAt as every fetch lists the object: m_createdAtKey once they have all been told of a change.
    qint64 m_listedKey = std::numeric_limits<qint64>::min();
    qint32 m_storedIndex = -1;            // the row of the context's index this object was read from
    qint32 m_madeIndex = -1;              // made in the context: its place among those, while listed
    mutable quint32 m_unloadedMask = 0;   // deferred attributes not read yet
    qint64 m_rowKey = 0;
    quint64 m_sequence = 0;    // insertion order in the context
    quint32 m_changedMask = 0; // attributes changed since the last save
    bool m_inserted = false;
    bool m_deleted = false;
    bool m_registered = false;
    bool m_announcePending = false; // made, not yet shown in the fetches
    bool m_removalPending = false;  // deleted in a group of changes, still shown in the fetches
};
