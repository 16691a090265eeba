/*
 * Edits the mood and notes of the record held by a HeldSession, which follows the target's
 * activeSession. loadSession copies the record into selectedMood and notes. Each later setter
 * marks the sheet edited once a value differs from the record's stored one. save writes both
 * copies into the record and hands the context to StoreWrite::save. Its outcome comes back through
 * didSave, and only a successful save closes the sheet.
 */
#include "FeelingVM.h"
#include "Console.h"
#include "Haptics.h"
#include "Logging.h"
#include "Moods.h"
#include "StoreWrite.h"

#include <QMetaProperty>

namespace {}

// The label names this sheet in HeldSession's warnings. Every change of the held record is
// re-emitted as activeSessionChanged.
FeelingVM::FeelingVM(QObject *parent)
    : QObject(parent), m_held("the mood sheet"), m_selectedMood(Moods::neutral()) {
    connect(&m_held, &HeldSession::changed, this, &FeelingVM::activeSessionChanged);
}

void FeelingVM::setTarget(QObject *target) {
    if (m_held.setTarget(target))
        emit targetChanged();
}

KLFastSession *FeelingVM::activeSession() const {
    return m_held.session();
}

void FeelingVM::setActiveSession(KLFastSession *session) {
    m_held.setSession(session);
}

void FeelingVM::setIsPresented(bool on) {
    if (m_isPresented == on)
        return;
    m_isPresented = on;
    emit isPresentedChanged();
}

QStringList FeelingVM::moodTypes() const {
    return Moods::all();
}

bool FeelingVM::matchesStored(const KLFastSession *session, const std::optional<QString> &stored,
                              const QString &value) {
    return session && stored && *stored == value;
}

void FeelingVM::markEdited() {
    if (m_didEdit)
        return;
    m_didEdit = true;
    emit didEditChanged();
}

// Only a real change is a change: setting the value already shown never marks the sheet edited.
void FeelingVM::setSelectedMood(const QString &mood) {
    // Say the record's mood is stored as A. Choosing B marks the sheet edited, and choosing A
    // afterwards does not clear the mark, since markEdited never resets it. Without a record, any
    // change marks it.
    if (m_selectedMood == mood)
        return;
    m_selectedMood = mood;
    emit selectedMoodChanged();
    const KLFastSession *session = activeSession();
    if (!matchesStored(session, session ? session->mood() : std::nullopt, mood))
        markEdited();
}

void FeelingVM::setNotes(const QString &notes) {
    if (m_notes == notes)
        return;
    m_notes = notes;
    emit notesChanged();
    const KLFastSession *session = activeSession();
    if (!matchesStored(session, session ? session->notes() : std::nullopt, notes))
        markEdited();
}

ManagedObjectContext *FeelingVM::context() const {
    if (!m_contextResolved) {
        m_contextResolved = true;
        m_context = PersistenceController::shared().viewContext();
    }
    return m_context;
}

// Null goes back to the shared view context.
void FeelingVM::setContext(ManagedObjectContext *context) {
    // Nothing changes for the same context, or for null while unresolved. Setting null clears the
    // flag, so the next read fetches the shared context.
    if (m_contextResolved ? m_context == context : !context)
        return;
    m_contextResolved = context != nullptr;
    m_context = context;
    emit contextChanged();
}

void FeelingVM::loadSession() {
    const KLFastSession *session = activeSession();
    if (!session)
        return;
    setSelectedMood(Moods::shown(session->mood()));
    // A record without notes shows an empty text.
    setNotes(session->notes().value_or(QString()));
}

void FeelingVM::selectMood(const QString &mood) {
    setSelectedMood(mood);
    Haptics::shared().lightImpact();
}

double FeelingVM::moodOpacity(const QString &mood) const {
    return Moods::chipOpacity(mood, m_selectedMood);
}

QVariantList FeelingVM::moodOpacities() const {
    return Moods::chipOpacities(m_selectedMood);
}

void FeelingVM::cancel() {
    setIsPresented(false);
}

void FeelingVM::save() {
    KLFastSession *session = activeSession();
    // A second press while the first save's outcome is pending, or once closing, writes nothing.
    if (!session || !m_isPresented || m_saving)
        return;
    m_saving = true;
    session->setMood(m_selectedMood);
    session->setNotes(m_notes);
    // Weak pointers: an outcome that arrives after this object or the record is destroyed touches
    // neither.
    QPointer<FeelingVM> self(this);
    QPointer<KLFastSession> saved(session);
    StoreWrite::save(context(), true, [self, saved](std::optional<StoreError> error) {
        if (self)
            self->didSave(saved, error);
    });
}

void FeelingVM::didSave(KLFastSession *session, const std::optional<StoreError> &error) {
    // Cleared on both outcomes, so a failed save can be retried. On failure the sheet stays open
    // with the copies as they are.
    m_saving = false;
    if (error) {
        Console::print(error->description);
        return;
    }
    Console::print(QStringLiteral("✅ Updated mood and notes"));
    // Writes the record back through HeldSession, into the target's activeSession when one is
    // bound.
    if (session) // not when the record went away meanwhile
        setActiveSession(session);
    setIsPresented(false);
}
