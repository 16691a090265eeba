/*
 * View model for editing a fast's start time. It holds the wheel's chosen time, capped at the
 * moment the model was made, and a start time that lives either in the model or in a named
 * property of a target object. rebind connects that property's notify signal so the start-time and
 * enabled signals follow outside changes. loadStartTime fills the wheel from the start,
 * setUpdatedTime follows the wheel, and update writes the choice back and closes while cancel only
 * closes.
 */
#include "EditTimeVM.h"
#include "Clock.h"
#include "Logging.h"

#include <QMetaProperty>

EditTimeVM::EditTimeVM(QObject *parent) : QObject(parent), m_updatedTime(Clock::now()) {
    // The cap is set once here, so a model kept open lets no later time be chosen.
    m_maximumDate = m_updatedTime;
}

bool EditTimeVM::updateEnabled(const std::optional<QDateTime> &startTime, const QDateTime &updatedTime) {
    // Without a start any chosen time enables Update.
    return !(startTime && *startTime == updatedTime);
}

std::optional<QDateTime> EditTimeVM::toDate(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const QDateTime date = value.toDateTime();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

void EditTimeVM::setTarget(QObject *target) {
    if (m_target == target)
        return;
    m_target = target;
    rebind();
}

void EditTimeVM::setTargetProperty(const QString &name) {
    if (m_targetProperty == name)
        return;
    m_targetProperty = name;
    rebind();
}

// Follows the target's property while it announces its changes, so that the enabled rule always
// compares with the value that Update would replace.
void EditTimeVM::rebind() {
    // The old connection goes first, so a former target's signal no longer reaches this model.
    disconnect(m_notify);
    m_notify = {};
    if (m_target && !m_targetProperty.isEmpty()) {
        const QMetaObject *meta = m_target->metaObject();
        const int index = meta->indexOfProperty(m_targetProperty.toLatin1().constData());
        if (index < 0) {
            qCWarning(lcTimer) << "the start-time editor's target has no property" << m_targetProperty;
        } else if (const QMetaProperty property = meta->property(index); property.hasNotifySignal()) {
            // Looked up by signature, so the connection only forms while targetValueChanged is a
            // slot without arguments.
            const int slot = metaObject()->indexOfSlot("targetValueChanged()");
            m_notify = connect(m_target, property.notifySignal(), this, metaObject()->method(slot));
        }
    }
    // All three are emitted because the start may now be read from another place.
    emit targetChanged();
    emit startTimeChanged();
    emit updateEnabledChanged();
}

void EditTimeVM::targetValueChanged() {
    emit startTimeChanged();
    emit updateEnabledChanged();
}

std::optional<QDateTime> EditTimeVM::startTime() const {
    if (m_target && !m_targetProperty.isEmpty())
        return toDate(m_target->property(m_targetProperty.toLatin1().constData()));
    return m_ownStartTime;
}

void EditTimeVM::setStartTime(const std::optional<QDateTime> &date) {
    std::optional<QDateTime> value;
    // An invalid date is treated like no start.
    if (date && date->isValid())
        value = *date;
    if (m_target && !m_targetProperty.isEmpty()) {
        // No start is written as an empty variant.
        const QVariant written = value ? QVariant(*value) : QVariant();
        if (!m_target->setProperty(m_targetProperty.toLatin1().constData(), written))
            qCWarning(lcTimer) << "the start-time editor could not write" << m_targetProperty;
        // With a connection the target's own signal emits these, so they are not sent twice.
        if (!m_notify) // the target does not announce it
            targetValueChanged();
        return;
    }
    if (m_ownStartTime == value)
        return;
    m_ownStartTime = value;
    emit startTimeChanged();
    emit updateEnabledChanged();
}

QVariant EditTimeVM::startTimeValue() const {
    const std::optional<QDateTime> date = startTime();
    return date ? QVariant(*date) : QVariant();
}

void EditTimeVM::setStartTimeValue(const QVariant &value) {
    setStartTime(toDate(value));
}

void EditTimeVM::setIsPresented(bool on) {
    if (m_isPresented == on)
        return;
    m_isPresented = on;
    emit isPresentedChanged();
}

void EditTimeVM::setUpdatedTime(const QDateTime &date) {
    if (!date.isValid())
        return;
    // The wheel offers nothing later, not even a start that lies there (a clock set back).
    const QDateTime value = date > m_maximumDate ? m_maximumDate : date;
    if (value == m_updatedTime)
        return;
    m_updatedTime = value;
    emit updatedTimeChanged();
    emit updateEnabledChanged();
}

void EditTimeVM::loadStartTime() {
    const std::optional<QDateTime> start = startTime();
    // Now is later than the maximum, so with no start the wheel starts at the maximum.
    setUpdatedTime(start ? *start : Clock::now());
}

void EditTimeVM::cancel() {
    setIsPresented(false);
}

void EditTimeVM::update() {
    // Once closing, a second press changes nothing.
    if (!m_isPresented)
        return;
    // Written before closing, so the start changes while the editor still counts as presented.
    setStartTime(m_updatedTime);
    setIsPresented(false);
}
