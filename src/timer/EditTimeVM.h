#pragma once
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The start-time editor's state and rules. It edits a copy (updatedTime) of a start time that lives
// elsewhere: a property of `target` (the timer's view model and "fastStartTime"), read and written
// through its meta-property like a binding; without a target the start time is held here.
//
// The editor is built fresh for every presentation: updatedTime starts at the current moment and the
// latest moment the wheel offers (maximumDate) is fixed when the editor is built. On appearance
// loadStartTime() replaces the copy with the start time; cancel() only closes; update() writes the
// copy back, then closes. Closing is isPresented becoming false; the view dismisses itself on it.
class EditTimeVM : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QString targetProperty READ targetProperty WRITE setTargetProperty NOTIFY targetChanged)
    // The edited start time: a date, or undefined in QML when empty.
    Q_PROPERTY(QVariant startTime READ startTimeValue WRITE setStartTimeValue NOTIFY startTimeChanged)
    Q_PROPERTY(bool isPresented READ isPresented WRITE setIsPresented NOTIFY isPresentedChanged)
    // The copy on the wheel; never after maximumDate.
    Q_PROPERTY(QDateTime updatedTime READ updatedTime WRITE setUpdatedTime NOTIFY updatedTimeChanged)
    Q_PROPERTY(QDateTime maximumDate READ maximumDate CONSTANT)
    Q_PROPERTY(bool updateEnabled READ updateEnabled NOTIFY updateEnabledChanged)

public:
    explicit EditTimeVM(QObject *parent = nullptr);

    // Update is disabled only while the start time holds a date exactly equal to the copy.
    static bool updateEnabled(const std::optional<QDateTime> &startTime, const QDateTime &updatedTime);

    QObject *target() const { return m_target; }
    void setTarget(QObject *target);
    QString targetProperty() const { return m_targetProperty; }
    void setTargetProperty(const QString &name);

    std::optional<QDateTime> startTime() const;
    void setStartTime(const std::optional<QDateTime> &date);
    QVariant startTimeValue() const;
    void setStartTimeValue(const QVariant &value); // undefined/null/invalid: empty

    bool isPresented() const { return m_isPresented; }
    void setIsPresented(bool on);
    QDateTime updatedTime() const { return m_updatedTime; }
    void setUpdatedTime(const QDateTime &date);
    QDateTime maximumDate() const { return m_maximumDate; }
    bool updateEnabled() const { return updateEnabled(startTime(), m_updatedTime); }

    // On appearance: the copy becomes the start time when it holds a date, else the current moment.
    Q_INVOKABLE void loadStartTime();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void update();

signals:
    void targetChanged();
    void startTimeChanged();
    void isPresentedChanged();
    void updatedTimeChanged();
    void updateEnabledChanged();

private slots:
    void targetValueChanged();

private:
    void rebind();
    static std::optional<QDateTime> toDate(const QVariant &value);

    QPointer<QObject> m_target;
    QString m_targetProperty;
    QMetaObject::Connection m_notify;
    std::optional<QDateTime> m_ownStartTime;
    bool m_isPresented = true;
    QDateTime m_updatedTime;
    QDateTime m_maximumDate;
};
