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
#include <functional>
#include <optional>

// One fast, shown either as the celebration after a fast that reached its goal (isCompletionModal)
// or as the detail of a past fast. The record is the `activeSession` of `target` when one is set
// (the timer's view model), else held here. The mood and notes are edited as copies and written on
// save(); isPresented false closes the screen. Main thread only.
class CompletedVM : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QObject *activeSession READ activeSessionObject WRITE setActiveSessionObject NOTIFY
                   activeSessionChanged)
    // The record used while there is no target (the history's row); never written through to a target.
    Q_PROPERTY(QObject *session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    Q_PROPERTY(bool isCompletionModal READ isCompletionModal WRITE setIsCompletionModal NOTIFY
                   isCompletionModalChanged)
    Q_PROPERTY(bool isPresented READ isPresented WRITE setIsPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(QStringList moodTypes READ moodTypes CONSTANT)
    Q_PROPERTY(QString selectedMood READ selectedMood WRITE setSelectedMood NOTIFY selectedMoodChanged)
    // The chips' opacities, in the order of moodTypes.
    Q_PROPERTY(QVariantList moodOpacities READ moodOpacities NOTIFY selectedMoodChanged)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY notesChanged)
    Q_PROPERTY(bool didEdit READ didEdit NOTIFY didEditChanged)
    Q_PROPERTY(bool particlesFinished READ particlesFinished NOTIFY particlesFinishedChanged)
    Q_PROPERTY(bool shareViewPresented READ shareViewPresented WRITE setShareViewPresented NOTIFY
                   shareViewPresentedChanged)
    Q_PROPERTY(bool deleteFastConfirmationPresented READ deleteFastConfirmationPresented WRITE
                   setDeleteFastConfirmationPresented NOTIFY deleteFastConfirmationPresentedChanged)
    Q_PROPERTY(QObject *context READ context WRITE setContextObject NOTIFY contextChanged)

    // Texts of the screen.
    Q_PROPERTY(QString headline READ headline NOTIFY textsChanged)
    Q_PROPERTY(QString resultMessage READ resultMessage NOTIFY textsChanged)
    Q_PROPERTY(QString navigationTitle READ navigationTitle NOTIFY textsChanged)
    Q_PROPERTY(QString startedText READ startedText NOTIFY textsChanged)
    Q_PROPERTY(QString endedText READ endedText NOTIFY textsChanged)
    // The toolbar: "Done" always in the modal, "Update" in the detail only once edited.
    Q_PROPERTY(bool showsConfirmButton READ showsConfirmButton NOTIFY confirmButtonChanged)
    Q_PROPERTY(QString confirmButtonTitle READ confirmButtonTitle NOTIFY confirmButtonChanged)

public:
    explicit CompletedVM(QObject *parent = nullptr);

    QObject *target() const { return m_held.target(); }
    void setTarget(QObject *target);
    KLFastSession *activeSession() const;
    void setActiveSession(KLFastSession *session);
    QObject *activeSessionObject() const { return activeSession(); }
    void setActiveSessionObject(QObject *session) {
        setActiveSession(qobject_cast<KLFastSession *>(session));
    }

    QObject *sessionObject() const { return m_held.ownSession(); }
    void setSessionObject(QObject *session);

    bool isCompletionModal() const { return m_isCompletionModal; }
    void setIsCompletionModal(bool on);
    bool isPresented() const { return m_isPresented; }
    void setIsPresented(bool on);
    QStringList moodTypes() const;
    QString selectedMood() const { return m_selectedMood; }
    void setSelectedMood(const QString &mood);
    QString notes() const { return m_notes; }
    void setNotes(const QString &notes);
    bool didEdit() const { return m_didEdit; }
    bool particlesFinished() const { return m_particlesFinished; }
    bool shareViewPresented() const { return m_shareViewPresented; }
    void setShareViewPresented(bool on);
    bool deleteFastConfirmationPresented() const { return m_deleteConfirmation; }
    // The confirmation's alert on the presentation stack, or -1.
    int deleteAlertId() const { return m_alertId; }
    void setDeleteFastConfirmationPresented(bool on);

    ManagedObjectContext *context() const;
    void setContext(ManagedObjectContext *context);
    void setContextObject(QObject *context) { setContext(qobject_cast<ManagedObjectContext *>(context)); }

    // Whole hours of the fast (a missing date, or one later than now, is now) against its goal;
    // without a record against 0.
    static bool goalReached(const KLFastSession *session);
    static QString resultMessage(const KLFastSession *session);
    static QString timeText(const std::optional<QDateTime> &date);

    QString headline() const;
    QString resultMessage() const { return resultMessage(activeSession()); }
    QString navigationTitle() const;
    QString startedText() const;
    QString endedText() const;
    bool showsConfirmButton() const { return m_isCompletionModal || m_didEdit; }
    QString confirmButtonTitle() const;

    // The store's rating prompt, 4 seconds after the modal appears, whether or not it is still open.
    // Tests replace it; null restores the prompt in the active window scene.
    static void setReviewRequester(std::function<void()> requester);

    // On appearance: in the modal the confetti's fade, the review request, the signal and the
    // haptic; in both modes the copies take the record's mood and notes.
    Q_INVOKABLE void handleAppear();
    Q_INVOKABLE void selectMood(const QString &mood);
    Q_INVOKABLE double moodOpacity(const QString &mood) const;
    QVariantList moodOpacities() const;
    // "Share Fast".
    Q_INVOKABLE void share() { setShareViewPresented(true); }
    // "Delete Fast": asks first.
    Q_INVOKABLE void requestDelete() { setDeleteFastConfirmationPresented(true); }
    // Done / Update: saves when edited, else closes.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void save();
    Q_INVOKABLE void deleteSession();

signals:
    void targetChanged();
    void activeSessionChanged();
    void sessionChanged();
    void isCompletionModalChanged();
    void isPresentedChanged();
    void selectedMoodChanged();
    void notesChanged();
    void didEditChanged();
    void particlesFinishedChanged();
    void shareViewPresentedChanged();
    void deleteFastConfirmationPresentedChanged();
    void contextChanged();
    void textsChanged();
    void confirmButtonChanged();

private slots:
    void sessionFieldChanged();

private:
    void markEdited();
    void watchSession();
    void finishParticles();
    void didWrite(const std::optional<StoreError> &error, const QString &line);

    HeldSession m_held;
    QPointer<KLFastSession> m_watched;
    QList<QMetaObject::Connection> m_sessionConnections;
    bool m_isCompletionModal = false;
    bool m_isPresented = true;
    QString m_selectedMood;
    QString m_notes;
    bool m_didEdit = false;
    bool m_particlesFinished = false;
    bool m_shareViewPresented = false;
    bool m_deleteConfirmation = false;
    bool m_writing = false;
    int m_alertId = -1; // the delete confirmation on the presentation stack
    mutable QPointer<ManagedObjectContext> m_context;
    mutable bool m_contextResolved = false;
};
