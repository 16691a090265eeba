#pragma once
#include "HeldSession.h"
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "Records.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The mood and notes of the running fast. The record is the `activeSession` of `target` (the timer's
// view model), read and written through its meta-property like a binding; without a target the
// record is held here. The sheet edits copies (selectedMood, notes) and writes both into the record
// on save(). isPresented false closes the sheet; its QML dismisses itself on it. Main thread only.
class FeelingVM : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject *target READ target WRITE setTarget NOTIFY targetChanged)
    // The record being edited, or null. (A plain object in QML: the app module's types do not reach
    // this module's type information.)
    Q_PROPERTY(QObject *activeSession READ activeSessionObject WRITE setActiveSessionObject NOTIFY
                   activeSessionChanged)
    Q_PROPERTY(bool isPresented READ isPresented WRITE setIsPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(QStringList moodTypes READ moodTypes CONSTANT)
    Q_PROPERTY(QString selectedMood READ selectedMood WRITE setSelectedMood NOTIFY selectedMoodChanged)
    // The chips' opacities, in the order of moodTypes.
    Q_PROPERTY(QVariantList moodOpacities READ moodOpacities NOTIFY selectedMoodChanged)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY notesChanged)
    // Once set, for the rest of the sheet's life; enables Done.
    Q_PROPERTY(bool didEdit READ didEdit NOTIFY didEditChanged)
    // The shared view context unless set (tests set their own); null: the shared one.
    Q_PROPERTY(QObject *context READ context WRITE setContextObject NOTIFY contextChanged)

public:
    explicit FeelingVM(QObject *parent = nullptr);

    QObject *target() const { return m_held.target(); }
    void setTarget(QObject *target);

    KLFastSession *activeSession() const;
    void setActiveSession(KLFastSession *session);
    QObject *activeSessionObject() const { return activeSession(); }
    void setActiveSessionObject(QObject *session) {
        setActiveSession(qobject_cast<KLFastSession *>(session));
    }

    bool isPresented() const { return m_isPresented; }
    void setIsPresented(bool on);
    QStringList moodTypes() const;
    QString selectedMood() const { return m_selectedMood; }
    void setSelectedMood(const QString &mood);
    QString notes() const { return m_notes; }
    void setNotes(const QString &notes);
    bool didEdit() const { return m_didEdit; }

    ManagedObjectContext *context() const;
    void setContext(ManagedObjectContext *context);
    void setContextObject(QObject *context) { setContext(qobject_cast<ManagedObjectContext *>(context)); }

    // Whether a change to `value` leaves the record's stored value as it is: only when a record is
    // bound and its value exists and equals it.
    static bool matchesStored(const KLFastSession *session, const std::optional<QString> &stored,
                              const QString &value);

    // On appearance: the copies take the record's mood (😐 when it has none) and notes.
    Q_INVOKABLE void loadSession();
    // A mood chip: selects it, with a light haptic.
    Q_INVOKABLE void selectMood(const QString &mood);
    Q_INVOKABLE double moodOpacity(const QString &mood) const;
    QVariantList moodOpacities() const;
    Q_INVOKABLE void cancel();
    // Done: writes both copies into the record and saves. Without a record it does nothing.
    Q_INVOKABLE void save();
    // The outcome of the save, on the main queue.
    void didSave(KLFastSession *session, const std::optional<StoreError> &error);

signals:
    void targetChanged();
    void activeSessionChanged();
    void isPresentedChanged();
    void selectedMoodChanged();
    void notesChanged();
    void didEditChanged();
    void contextChanged();

private:
    void markEdited();

    HeldSession m_held;
    bool m_isPresented = true;
    QString m_selectedMood;
    QString m_notes;
    bool m_didEdit = false;
    bool m_saving = false;
    mutable QPointer<ManagedObjectContext> m_context;
    mutable bool m_contextResolved = false;
};
