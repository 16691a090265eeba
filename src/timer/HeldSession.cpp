/*
 * Resolves a sheet's record either through the target's activeSession meta-property or through a
 * record kept here. session() reads the target's property on every call, and setSession writes
 * through the same property. When that property has a notify signal, it is wired to
 * targetNotified, which re-emits changed.
 */
#include "HeldSession.h"
#include "Logging.h"

#include <QMetaProperty>

namespace {
constexpr const char *kSessionProperty = "activeSession";
}

HeldSession::HeldSession(const char *owner, QObject *parent) : QObject(parent), m_owner(owner) {}

bool HeldSession::setTarget(QObject *target) {
    if (m_target == target)
        return false;
    disconnect(m_notify);
    m_notify = {};
    m_target = target;
    if (target) {
        const QMetaObject *meta = target->metaObject();
        const int index = meta->indexOfProperty(kSessionProperty);
        // A missing property only warns: the target is still kept, and session() then yields null.
        if (index < 0) {
            qCWarning(lcTimer) << m_owner << "target has no property" << kSessionProperty;
        } else if (const QMetaProperty property = meta->property(index); property.hasNotifySignal()) {
            const int slot = metaObject()->indexOfSlot("targetNotified()");
            m_notify = connect(target, property.notifySignal(), this, metaObject()->method(slot));
        }
    }
    emit changed();
    return true;
}

bool HeldSession::setOwnSession(KLFastSession *session) {
    if (m_own == session)
        return false;
    m_own = session;
    // With a target bound, the own record is not in use, so no change is reported.
    if (!m_target)
        emit changed();
    return true;
}

KLFastSession *HeldSession::session() const {
    if (m_target)
        return qobject_cast<KLFastSession *>(m_target->property(kSessionProperty).value<QObject *>());
    return m_own;
}

void HeldSession::setSession(KLFastSession *session) {
    if (m_target) {
        if (!m_target->setProperty(kSessionProperty, QVariant::fromValue(session)))
            qCWarning(lcTimer) << m_owner << "could not write" << kSessionProperty;
        // Without a notify connection nothing else would report the write, so changed is emitted
        // here.
        if (!m_notify)
            emit changed();
        return;
    }
    setOwnSession(session);
}
