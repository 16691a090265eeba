/*
 * Declares the three record classes as ManagedObject subclasses that QML can use but not create.
 * Every attribute has a typed C++ getter and setter. Object-valued attributes also have a QVariant
 * pair that backs their QML property, so C++ sees an empty value as std::nullopt. Numbers and
 * booleans are bound to QML directly through their typed accessors. Each property has its own
 * change signal; the accessors in Records.cpp do not emit these signals themselves.
 */
#pragma once
#include "ManagedObject.h"
#include <QDateTime>
#include <QUuid>
#include <optional>

// The three record types. Object-valued attributes may be empty (std::optional in C++, undefined in
// QML); numbers and booleans are plain scalars. Attributes are in their declared order.
// Make them with context->insert<KLFastSession>() (or `new KLFastSession(context)`, which inserts
// as well); dates read back in local time.

class KLFastSession : public ManagedObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("records are inserted through the context")
    Q_PROPERTY(QVariant createdAt READ createdAtValue WRITE setCreatedAtValue NOTIFY createdAtChanged)
    Q_PROPERTY(QVariant endedAt READ endedAtValue WRITE setEndedAtValue NOTIFY endedAtChanged)
    Q_PROPERTY(double hourGoal READ hourGoal WRITE setHourGoal NOTIFY hourGoalChanged)
    Q_PROPERTY(QVariant id READ idValue WRITE setIdValue NOTIFY idChanged)
    Q_PROPERTY(bool isActive READ isActive WRITE setIsActive NOTIFY isActiveChanged)
    Q_PROPERTY(QVariant mood READ moodValue WRITE setMoodValue NOTIFY moodChanged)
    Q_PROPERTY(QVariant name READ nameValue WRITE setNameValue NOTIFY nameChanged)
    Q_PROPERTY(QVariant notes READ notesValue WRITE setNotesValue NOTIFY notesChanged)
    Q_PROPERTY(QVariant startedAt READ startedAtValue WRITE setStartedAtValue NOTIFY startedAtChanged)
public:
    // Matches the name given to the session's EntityDescription, which is also the store's table
    // name.
    static constexpr const char *entityName = "KLFastSession";
    // Builds the record on the session description; QML cannot call it because of QML_UNCREATABLE.
    explicit KLFastSession(ManagedObjectContext *context);

    std::optional<QDateTime> createdAt() const;
    void setCreatedAt(std::optional<QDateTime> v);
    std::optional<QDateTime> endedAt() const;
    void setEndedAt(std::optional<QDateTime> v);
    // A plain double with no optional wrapper: an unset goal reads as 0.
    double hourGoal() const;
    void setHourGoal(double v);
    std::optional<QUuid> id() const;
    void setId(std::optional<QUuid> v);
    // An unset flag reads as false.
    bool isActive() const;
    void setIsActive(bool v);
    std::optional<QString> mood() const;
    void setMood(std::optional<QString> v);
    std::optional<QString> name() const;
    void setName(std::optional<QString> v);
    std::optional<QString> notes() const;
    void setNotes(std::optional<QString> v);
    std::optional<QDateTime> startedAt() const;
    void setStartedAt(std::optional<QDateTime> v);
    // The two dates as milliseconds since the epoch, read without a conversion to local time.
    std::optional<qint64> startedAtMSecs() const;
    std::optional<qint64> endedAtMSecs() const;

    // QML faces of the optional attributes: undefined when empty.
    QVariant createdAtValue() const;
    // Stores the QML value unconverted. Assigning undefined leaves an invalid QVariant, which
    // reads back as nullopt in C++.
    void setCreatedAtValue(const QVariant &v);
    QVariant endedAtValue() const;
    void setEndedAtValue(const QVariant &v);
    QVariant idValue() const;
    void setIdValue(const QVariant &v);
    QVariant moodValue() const;
    void setMoodValue(const QVariant &v);
    QVariant nameValue() const;
    void setNameValue(const QVariant &v);
    QVariant notesValue() const;
    void setNotesValue(const QVariant &v);
    QVariant startedAtValue() const;
    void setStartedAtValue(const QVariant &v);

signals:
    // One signal per property, named so that QML gets its onXChanged handlers.
    void createdAtChanged();
    void endedAtChanged();
    void hourGoalChanged();
    void idChanged();
    void isActiveChanged();
    void moodChanged();
    void nameChanged();
    void notesChanged();
    void startedAtChanged();
};

class KLFastPreset : public ManagedObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("records are inserted through the context")
    Q_PROPERTY(QVariant createdAt READ createdAtValue WRITE setCreatedAtValue NOTIFY createdAtChanged)
    Q_PROPERTY(double hours READ hours WRITE setHours NOTIFY hoursChanged)
    Q_PROPERTY(QVariant id READ idValue WRITE setIdValue NOTIFY idChanged)
    Q_PROPERTY(QVariant name READ nameValue WRITE setNameValue NOTIFY nameChanged)
public:
    // Matches the name given to the preset's EntityDescription.
    static constexpr const char *entityName = "KLFastPreset";
    explicit KLFastPreset(ManagedObjectContext *context);

    std::optional<QDateTime> createdAt() const;
    void setCreatedAt(std::optional<QDateTime> v);
    // A plain double: unset hours read as 0.
    double hours() const;
    void setHours(double v);
    std::optional<QUuid> id() const;
    void setId(std::optional<QUuid> v);
    std::optional<QString> name() const;
    void setName(std::optional<QString> v);

    // There is no QVariant face for hours, because QML binds to the plain double directly.
    QVariant createdAtValue() const;
    void setCreatedAtValue(const QVariant &v);
    QVariant idValue() const;
    void setIdValue(const QVariant &v);
    QVariant nameValue() const;
    void setNameValue(const QVariant &v);

signals:
    void createdAtChanged();
    void hoursChanged();
    void idChanged();
    void nameChanged();
};

class KLWeight : public ManagedObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("records are inserted through the context")
    Q_PROPERTY(QVariant createdAt READ createdAtValue WRITE setCreatedAtValue NOTIFY createdAtChanged)
    Q_PROPERTY(QVariant id READ idValue WRITE setIdValue NOTIFY idChanged)
    Q_PROPERTY(qint16 unitTypeIndex READ unitTypeIndex WRITE setUnitTypeIndex NOTIFY unitTypeIndexChanged)
    Q_PROPERTY(double weight READ weight WRITE setWeight NOTIFY weightChanged)
public:
    // Matches the name given to the weight's EntityDescription.
    static constexpr const char *entityName = "KLWeight";
    explicit KLWeight(ManagedObjectContext *context);

    std::optional<QDateTime> createdAt() const;
    void setCreatedAt(std::optional<QDateTime> v);
    std::optional<QUuid> id() const;
    void setId(std::optional<QUuid> v);
    // RecordRules accepts only 0 or 1. The value is stored as an int and narrowed to 16 bits when
    // read.
    qint16 unitTypeIndex() const;
    void setUnitTypeIndex(qint16 v);
    double weight() const;
    void setWeight(double v);

    // Only createdAt and id are optional here; unitTypeIndex and weight are plain scalars in QML.
    QVariant createdAtValue() const;
    void setCreatedAtValue(const QVariant &v);
    QVariant idValue() const;
    void setIdValue(const QVariant &v);

signals:
    void createdAtChanged();
    void idChanged();
    void unitTypeIndexChanged();
    void weightChanged();
};
