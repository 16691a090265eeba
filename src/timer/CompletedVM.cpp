/*
 * Drives the screen for one fasting record, either as the celebration after a completed fast or as
 * the detail of a past one. The record comes from the held-session helper. Its change signal fans
 * out through the constructor's connections to the screen texts and the confirm button, and
 * watchSession adds the record's own field signals. Mood and notes are edited as copies, and they
 * are flagged as edited only when they differ from the record; save() then writes them.
 * deleteSession removes the record after an alert, and both writes end in didWrite, which clears
 * the in-flight flag and closes the screen on success.
 */
#include "CompletedVM.h"
#include "Analytics.h"
#include "Clock.h"
#include "Console.h"
#include "Formatters.h"
#include "Haptics.h"
#include "Logging.h"
#include "MainQueue.h"
#include "Moods.h"
#include "Presenter.h"
#include "ShareSheetView.h"
#include "StoreWrite.h"
#include "ValueHelpers.h"

#include <QMetaProperty>
#include <cmath>

namespace {
// Seconds after appearance before the particles are marked finished. The review timer is only
// scheduled then, so the request comes kParticlesDelay + kReviewDelay = 4 seconds after
// handleAppear.
constexpr double kParticlesDelay = 1.0;
constexpr double kReviewDelay = 3.0; // after the confetti's fade starts

// One requester for the whole process, shared by every instance and built on first use. When it is
// empty, handleAppear falls back to requestReviewInActiveScene.
std::function<void()> &reviewRequester() {
    static std::function<void()> requester;
    return requester;
}

// Count and unit: plural(1, "hour", "hours") gives "1 hour", while 0 and 2 give "0 hours" and "2
// hours".
QString plural(qint64 n, const QString &one, const QString &many) {
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}
} // namespace

CompletedVM::CompletedVM(QObject *parent)
    : QObject(parent), m_held("the completion screen"), m_selectedMood(Moods::neutral()) {
    // A change of the held record is re-signalled as activeSessionChanged, which re-wires the
    // record's field signals and refreshes the texts. The mode changes both the texts and the
    // confirm button; the edit flag changes only the button.
    connect(&m_held, &HeldSession::changed, this, &CompletedVM::activeSessionChanged);
    connect(this, &CompletedVM::activeSessionChanged, this, &CompletedVM::watchSession);
    connect(this, &CompletedVM::activeSessionChanged, this, &CompletedVM::textsChanged);
    connect(this, &CompletedVM::isCompletionModalChanged, this, &CompletedVM::textsChanged);
    connect(this, &CompletedVM::isCompletionModalChanged, this, &CompletedVM::confirmButtonChanged);
    connect(this, &CompletedVM::didEditChanged, this, &CompletedVM::confirmButtonChanged);
}

// Replaces the requester for every instance, including review steps already scheduled, because the
// step reads it only when it fires.
void CompletedVM::setReviewRequester(std::function<void()> requester) {
    reviewRequester() = std::move(requester);
}

// Emits only when the helper reports that the target actually changed.
void CompletedVM::setTarget(QObject *target) {
    if (m_held.setTarget(target))
        emit targetChanged();
}

KLFastSession *CompletedVM::activeSession() const {
    return m_held.session();
}

void CompletedVM::setActiveSession(KLFastSession *session) {
    m_held.setSession(session);
}

// The texts follow the record's own fields too.
void CompletedVM::watchSession() {
    KLFastSession *session = activeSession();
    // Re-wiring only when the record differs keeps exactly one set of field connections per
    // watched record.
    if (m_watched == session)
        return;
    // The previous record's connections are dropped before m_watched moves on, so a replaced
    // record no longer refreshes this screen's texts.
    for (const auto &c : std::as_const(m_sessionConnections))
        disconnect(c);
    m_sessionConnections.clear();
    m_watched = session;
    if (!session)
        return;
    for (auto signal : {&KLFastSession::nameChanged, &KLFastSession::startedAtChanged,
                        &KLFastSession::endedAtChanged, &KLFastSession::hourGoalChanged})
        m_sessionConnections.append(connect(session, signal, this, &CompletedVM::sessionFieldChanged));
    // Destruction of the record also re-reads the texts.
    m_sessionConnections.append(
        connect(session, &QObject::destroyed, this, &CompletedVM::sessionFieldChanged));
}

void CompletedVM::sessionFieldChanged() {
    emit textsChanged();
}

void CompletedVM::setSessionObject(QObject *session) {
    // qobject_cast yields null for anything that is not a KLFastSession, so a wrong object is
    // passed on as null.
    if (m_held.setOwnSession(qobject_cast<KLFastSession *>(session)))
        emit sessionChanged();
}

void CompletedVM::setIsCompletionModal(bool on) {
    if (m_isCompletionModal == on)
        return;
    m_isCompletionModal = on;
    emit isCompletionModalChanged();
}

void CompletedVM::setIsPresented(bool on) {
    if (m_isPresented == on)
        return;
    m_isPresented = on;
    emit isPresentedChanged();
}

void CompletedVM::setShareViewPresented(bool on) {
    if (m_shareViewPresented == on)
        return;
    m_shareViewPresented = on;
    emit shareViewPresentedChanged();
}

// Raising the flag shows the confirmation; either button lowers it again.
void CompletedVM::setDeleteFastConfirmationPresented(bool on) {
    if (m_deleteConfirmation == on)
        return;
    m_deleteConfirmation = on;
    emit deleteFastConfirmationPresentedChanged();
    // Lowering the flag takes down a still-open alert. The button handlers clear m_alertId first,
    // so the alert whose button was pressed is not dismissed a second time.
    if (!on) {
        if (m_alertId >= 0)
            Presenter::shared()->dismiss(m_alertId);
        m_alertId = -1;
        return;
    }
    // The handlers run later from the presenter and may outlive this object; the guarded pointer
    // turns them into no-ops then.
    QPointer<CompletedVM> self(this);
    // Delete goes straight to deleteSession, which lowers the flag itself before its guards, so
    // the flag clears even when nothing is deleted.
    Presenter::AlertAction remove{QStringLiteral("Delete"), Presenter::DestructiveAction, false, [self] {
                                      if (self) {
                                          self->m_alertId = -1;
                                          self->deleteSession();
                                      }
                                  }};
    Presenter::AlertAction cancel{QStringLiteral("Cancel"), Presenter::CancelAction, false, [self] {
                                      if (self) {
                                          self->m_alertId = -1;
                                          self->setDeleteFastConfirmationPresented(false);
                                      }
                                  }};
    // The returned id is what lets a later lowering of the flag dismiss this alert.
    m_alertId = Presenter::shared()->presentAlert(
        QStringLiteral("Delete Fast?"),
        QStringLiteral("Are you sure you want to delete this fasting session?"), {remove, cancel});
}

QStringList CompletedVM::moodTypes() const {
    return Moods::all();
}

void CompletedVM::markEdited() {
    // Once set, the flag stays true for this object's life: choosing the record's own values again
    // afterwards does not clear it.
    if (m_didEdit)
        return;
    m_didEdit = true;
    emit didEditChanged();
}

// Only a real change is compared with the record: setting the value shown already is no edit.
void CompletedVM::setSelectedMood(const QString &mood) {
    if (m_selectedMood == mood)
        return;
    m_selectedMood = mood;
    emit selectedMoodChanged();
    const KLFastSession *session = activeSession();
    // A record with no stored mood counts as different from any choice. Example: with stored mood
    // A, moving the copy from B back to A is no edit, but moving it to any other value sets
    // didEdit.
    const std::optional<QString> stored = session ? session->mood() : std::nullopt;
    if (!(session && stored && *stored == mood))
        markEdited();
}

void CompletedVM::setNotes(const QString &notes) {
    if (m_notes == notes)
        return;
    m_notes = notes;
    emit notesChanged();
    const KLFastSession *session = activeSession();
    // Same rule as the mood: with no record or no stored notes, any change of the copy is an edit.
    const std::optional<QString> stored = session ? session->notes() : std::nullopt;
    if (!(session && stored && *stored == notes))
        markEdited();
}

ManagedObjectContext *CompletedVM::context() const {
    // Resolved lazily, once, from the shared persistence controller. After that the guarded
    // pointer reads null if that context is destroyed, and it is not resolved again.
    if (!m_contextResolved) {
        m_contextResolved = true;
        m_context = PersistenceController::shared().viewContext();
    }
    return m_context;
}

void CompletedVM::setContext(ManagedObjectContext *context) {
    // While unresolved, setting null changes nothing, since context() would still resolve the
    // shared one. Setting null after a context was in use clears the resolved flag, so the next
    // context() call falls back to the shared view context.
    if (m_contextResolved ? m_context == context : !context)
        return;
    m_contextResolved = context != nullptr;
    m_context = context;
    emit contextChanged();
}

bool CompletedVM::goalReached(const KLFastSession *session) {
    // With no record, the result of hoursBetween for two missing dates is compared against a goal
    // of 0.
    if (!session)
        return hoursBetween(std::nullopt, std::nullopt) >= 0;
    return hoursBetween(session->startedAt(), session->endedAt()) >= session->hourGoal();
}

QString CompletedVM::resultMessage(const KLFastSession *session) {
    const QDateTime now = Clock::now();
    // Both ends are measured against one reading of the clock, and an invalid result is replaced
    // by that same now, so start and end never come from different readings.
    QDateTime start = session ? measuredDate(session->startedAt(), now) : now;
    QDateTime end = session ? measuredDate(session->endedAt(), now) : now;
    if (!start.isValid())
        start = now;
    if (!end.isValid())
        end = now;
    // Example: 17 h 30 min apart is 63000 seconds, so h = 17 and m = 30, giving "17 hours, 30
    // minutes". At exactly 16 hours m is 0, so only "16 hours" is shown.
    const qint64 seconds = start.secsTo(end);
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds % 3600) / 60;
    const double goal = session ? session->hourGoal() : 0;
    const qint64 g = wholePart(goal);
    // The goal text is built before the branch because both messages carry it.
    const QString goalText = QString::number(g);
    if (!goalReached(session))
        return QStringLiteral("You didn't complete your %1 hour goal.").arg(goalText);
    QString total = plural(h, QStringLiteral("hour"), QStringLiteral("hours"));
    if (m >= 1)
        total += QStringLiteral(", ") + plural(m, QStringLiteral("minute"), QStringLiteral("minutes"));
    return QStringLiteral("You completed your %1 hour goal for a total of %2.").arg(goalText, total);
}

QString CompletedVM::timeText(const std::optional<QDateTime> &date) {
    // A missing or invalid date shows a zeroed clock rather than an empty label.
    if (!date || !date->isValid())
        return QStringLiteral("00:00:00");
    return Formatters::shortRelativeDateTime(*date);
}

QString CompletedVM::headline() const {
    if (m_isCompletionModal)
        return QStringLiteral("Great Job!");
    // Outside the modal, the headline judges the record through goalReached; the modal always
    // cheers.
    return goalReached(activeSession()) ? QStringLiteral("Goal Reached") : QStringLiteral("Goal Not Reached");
}

QString CompletedVM::navigationTitle() const {
    if (m_isCompletionModal)
        return QStringLiteral("Goal Reached");
    const KLFastSession *session = activeSession();
    // The record's own name goes to sessionTitle along with the fallback title, and a missing
    // record passes no name.
    return sessionTitle(session ? session->name() : std::nullopt, QStringLiteral("Fasting Session"));
}

QString CompletedVM::startedText() const {
    const KLFastSession *session = activeSession();
    return timeText(session ? session->startedAt() : std::nullopt);
}

QString CompletedVM::endedText() const {
    const KLFastSession *session = activeSession();
    return timeText(session ? session->endedAt() : std::nullopt);
}

QString CompletedVM::confirmButtonTitle() const {
    return m_isCompletionModal ? QStringLiteral("Done") : QStringLiteral("Update");
}

void CompletedVM::handleAppear() {
    if (m_isCompletionModal) {
        // Both steps run even when the screen has closed (or is gone) by then: the review request
        // goes to whatever window is active at that moment.
        QPointer<CompletedVM> self(this);
        // The review step is scheduled only when the particles step runs, so its delay counts from
        // that moment. The inner step captures nothing and reads the requester when it fires.
        MainQueue::asyncAfter(kParticlesDelay, [self] {
            if (self)
                self->finishParticles();
            MainQueue::asyncAfter(kReviewDelay, [] {
                if (reviewRequester())
                    reviewRequester()();
                else
                    requestReviewInActiveScene();
            });
        });
        Analytics::send(QStringLiteral("completedFastGoal"));
        Haptics::shared().successNotification();
    }
    // In both modes the copies are reset from the record through the setters. They count as an
    // edit only where the new value differs from both the current copy and the record's stored
    // value.
    const KLFastSession *session = activeSession();
    if (!session)
        return;
    setSelectedMood(Moods::shown(session->mood()));
    setNotes(session->notes().value_or(QString()));
}

void CompletedVM::finishParticles() {
    // Guarded so the flag and its signal change at most once per instance.
    if (m_particlesFinished)
        return;
    m_particlesFinished = true;
    emit particlesFinishedChanged();
}

void CompletedVM::selectMood(const QString &mood) {
    setSelectedMood(mood);
    Haptics::shared().lightImpact();
}

double CompletedVM::moodOpacity(const QString &mood) const {
    return Moods::chipOpacity(mood, m_selectedMood);
}

QVariantList CompletedVM::moodOpacities() const {
    return Moods::chipOpacities(m_selectedMood);
}

void CompletedVM::confirm() {
    if (m_didEdit)
        save();
    else
        setIsPresented(false);
}

void CompletedVM::save() {
    KLFastSession *session = activeSession();
    // A second press while the first write's outcome is pending writes nothing.
    if (!session || !m_isPresented || m_writing)
        return;
    // Set before the record changes and cleared only in didWrite, so any further save or delete is
    // refused until the store answers.
    m_writing = true;
    session->setMood(m_selectedMood);
    session->setNotes(m_notes);
    QPointer<CompletedVM> self(this);
    StoreWrite::save(context(), true, [self](std::optional<StoreError> error) {
        if (self)
            self->didWrite(error, QStringLiteral("✅ Updated mood and notes"));
    });
}

void CompletedVM::deleteSession() {
    // The confirmation is lowered before the guards, so it closes even when a guard stops the
    // delete.
    setDeleteFastConfirmationPresented(false);
    KLFastSession *session = activeSession();
    ManagedObjectContext *ctx = context();
    // Unlike save, a missing context stops the delete here, because the record is removed through
    // it.
    if (!session || !m_isPresented || m_writing || !ctx)
        return;
    m_writing = true;
    ctx->deleteObject(session);
    QPointer<CompletedVM> self(this);
    StoreWrite::save(ctx, true, [self](std::optional<StoreError> error) {
        if (self)
            self->didWrite(error, QStringLiteral("✅ Deleted Fast"));
    });
}

void CompletedVM::didWrite(const std::optional<StoreError> &error, const QString &line) {
    // The in-flight flag clears on both outcomes, so the user can press again after an error. On
    // error the screen stays open and only the error's description is printed.
    m_writing = false;
    if (error) {
        Console::print(error->description);
        return;
    }
    Console::print(line);
    setIsPresented(false);
}
