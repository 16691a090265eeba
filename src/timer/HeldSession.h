#pragma once
#include "Records.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

// The record a sheet works on: the `activeSession` of a target (the timer's view model, so the sheet
// follows and writes the record the timer holds), or a record of its own while there is no target.
// `changed` is emitted whenever the record in use may have changed.
class HeldSession : public QObject {
    Q_OBJECT
public:
    // `owner` names the sheet in warnings.
    explicit HeldSession(const char *owner, QObject *parent = nullptr);

    QObject *target() const { return m_target; }
    bool setTarget(QObject *target); // false when unchanged
    KLFastSession *ownSession() const { return m_own; }
    bool setOwnSession(KLFastSession *session); // false when unchanged

    KLFastSession *session() const;
    void setSession(KLFastSession *session); // the target's when there is one, else our own

signals:
    void changed();

private slots:
    void targetNotified() { emit changed(); }

private:
    const char *m_owner;
    QPointer<QObject> m_target;
    QMetaObject::Connection m_notify;
    QPointer<KLFastSession> m_own;
};
