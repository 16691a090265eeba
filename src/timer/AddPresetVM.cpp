/*
 * Backs the QML preset editor: it holds the name and hour being edited and keeps confirmEnabled in
 * step with them. It writes a new or edited preset, or a deletion, into a managed object context.
 * handleAppear fills the picker and, on a later main-queue turn, copies a stored preset into the
 * fields; confirm then routes to createPreset or updatePreset. Every write ends in save, whose
 * callback passes through a QPointer guard and either closes the editor or raises an error alert
 * that stays up until its button clears it.
 */
#include "AddPresetVM.h"

#include "Clock.h"
#include "Console.h"
#include "Haptics.h"
#include "Logging.h"
#include "MainQueue.h"
#include "Presenter.h"
#include "StoreWrite.h"

#include <cmath>

namespace {
// Truncates toward zero and rejects non-finite values or ones beyond a billion, so the int
// conversion cannot overflow: 16.9 gives 16, infinity gives no value.
std::optional<int> wholeHours(double hours) {
    const double cut = std::trunc(hours);
    if (!std::isfinite(cut) || cut < -1e9 || cut > 1e9)
        return std::nullopt;
    return int(cut);
}
} // namespace

bool AddPresetVM::isValidHour(std::optional<int> hour) {
    return hour && *hour >= minimumHour && *hour <= maximumHour;
}

AddPresetVM::AddPresetVM(QObject *parent) : QObject(parent) {
    // Seeds the cached value so updateConfirmEnabled emits only on a real change; with the empty
    // starting name it is false.
    m_lastConfirmEnabled = confirmEnabled();
}

AddPresetVM::~AddPresetVM() = default;

void AddPresetVM::setFastPreset(KLFastPreset *preset) {
    if (m_fastPreset == preset)
        return;
    m_fastPreset = preset;
    emit fastPresetChanged();
}

void AddPresetVM::setIsPresented(bool on) {
    if (m_isPresented == on)
        return;
    m_isPresented = on;
    emit isPresentedChanged();
}

void AddPresetVM::setPlaceholder(const QString &text) {
    if (m_placeholder == text)
        return;
    m_placeholder = text;
    emit placeholderChanged();
}

void AddPresetVM::setName(const QString &name) {
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
    // Each setter that feeds confirmEnabled re-evaluates it after emitting its own signal.
    updateConfirmEnabled();
}

void AddPresetVM::setSelectedHour(std::optional<int> hour) {
    if (m_selectedHour == hour)
        return;
    m_selectedHour = hour;
    emit selectedHourChanged();
    updateConfirmEnabled();
}

QVariant AddPresetVM::selectedHourValue() const {
    return m_selectedHour ? QVariant(*m_selectedHour) : QVariant();
}

void AddPresetVM::setSelectedHourValue(const QVariant &value) {
    bool ok = false;
    const double number = value.isValid() && !value.isNull() ? value.toDouble(&ok) : 0;
    // A fractional or unreadable value empties the selection instead of rounding it: 2.5 and a
    // non-numeric string both give no hour, while 24 gives 24.
    if (!ok || !std::isfinite(number) || number != std::trunc(number)) {
        setSelectedHour(std::nullopt);
        return;
    }
    setSelectedHour(wholeHours(number));
}

QVariantList AddPresetVM::hoursValue() const {
    QVariantList list;
    list.reserve(m_hours.size());
    for (int h : m_hours)
        list.append(h);
    return list;
}

QVariant AddPresetVM::alertItemValue() const {
    if (!m_alertItem)
        return {};
    return QVariantMap{{QStringLiteral("id"), m_alertItem->idText()},
                       {QStringLiteral("title"), m_alertItem->title},
                       {QStringLiteral("message"), m_alertItem->message},
                       {QStringLiteral("dismissButton"), m_alertItem->dismissButton}};
}

void AddPresetVM::setAlertItem(std::optional<AlertItem> item) {
    // Only clearing an alert that is already empty is skipped; any new item emits, even one equal
    // to the current item.
    if (!m_alertItem && !item)
        return;
    m_alertItem = std::move(item);
    emit alertItemChanged();
}

QString AddPresetVM::title() const {
    return m_fastPreset ? QStringLiteral("Edit Preset") : QStringLiteral("Add Preset");
}

QString AddPresetVM::confirmTitle() const {
    return m_fastPreset ? QStringLiteral("Update") : QStringLiteral("Done");
}

// Besides a name, a preset needs an hour the editor offers: an empty selection would store 0 hours.
bool AddPresetVM::confirmEnabled() const {
    return !m_name.isEmpty() && isValidHour(m_selectedHour);
}

void AddPresetVM::updateConfirmEnabled() {
    const bool now = confirmEnabled();
    if (now == m_lastConfirmEnabled)
        return;
    m_lastConfirmEnabled = now;
    emit confirmEnabledChanged();
}

ManagedObjectContext *AddPresetVM::context() const {
    // The shared view context is fetched on first use and cached; the flag, not a null check,
    // marks this done, so a null shared context is not fetched again on each call.
    if (!m_contextResolved) {
        m_contextResolved = true;
        m_context = PersistenceController::shared().viewContext();
    }
    return m_context;
}

// Null goes back to the shared view context.
void AddPresetVM::setContext(ManagedObjectContext *context) {
    // Once resolved, an equal context changes nothing; before that, only null changes nothing,
    // since it already means the shared context. Setting null clears the flag, so the next read
    // fetches the shared context again.
    if (m_contextResolved ? m_context == context : !context)
        return;
    m_contextResolved = context != nullptr;
    m_context = context;
    emit contextChanged();
}

void AddPresetVM::handleAppear() {
    // Options 1 to 168 are built once; later appearances keep them.
    if (m_hours.isEmpty()) {
        for (int h = minimumHour; h <= maximumHour; ++h)
            m_hours.append(h);
        emit hoursChanged();
    }
    QPointer<AddPresetVM> self(this);
    // Deferred so the fields load on a later main-queue turn; the QPointer drops the work if the
    // editor is destroyed first.
    MainQueue::async([self] {
        if (!self || !self->m_fastPreset)
            return;
        KLFastPreset *preset = self->m_fastPreset;
        self->setName(preset->name().value_or(QString()));
        self->setSelectedHour(wholeHours(preset->hours()));
        // A fresh id makes the picker rebuild and show the loaded hour.
        self->m_scrollViewID = QUuid::createUuid();
        emit self->scrollViewIDChanged();
    });
}

void AddPresetVM::selectHour(const QVariant &hour) {
    Haptics::shared().rigidImpact();
    bool ok = false;
    const double number = hour.isValid() && !hour.isNull() ? hour.toDouble(&ok) : 0;
    // An unreadable hour shows as "0-Hour Fast"; 16 shows as "16-Hour Fast".
    const std::optional<int> whole = ok ? wholeHours(number) : std::nullopt;
    setPlaceholder(QString::number(whole.value_or(0)) + QStringLiteral("-Hour Fast"));
}

void AddPresetVM::confirm() {
    // Repeats the button's test, so a call while it is disabled writes nothing.
    if (!confirmEnabled())
        return;
    if (m_fastPreset)
        updatePreset();
    else
        createPreset();
}

void AddPresetVM::createPreset() {
    ManagedObjectContext *ctx = context();
    if (!ctx) {
        qCWarning(lcTimer) << "No store to write the preset to";
        return;
    }
    // After a failed save the first record is still waiting in the context; a second insert would
    // store the preset twice on the next successful save.
    KLFastPreset *preset =
        m_unsavedInsert && m_unsavedInsert->isInserted() ? m_unsavedInsert.data() : nullptr;
    if (!preset) {
        preset = ctx->insert<KLFastPreset>();
        preset->setId(QUuid::createUuid());
    }
    preset->setName(m_name);
    preset->setHours(double(m_selectedHour.value_or(0)));
    // The creation time is set on every attempt, so a retried record carries the time of its last
    // try.
    preset->setCreatedAt(Clock::now());
    // Kept after the save as well; the isInserted test above decides whether the next call reuses
    // it.
    m_unsavedInsert = preset;
    save(false, QStringLiteral("✅ Saved Preset"));
}

void AddPresetVM::updatePreset() {
    if (!m_fastPreset)
        return;
    m_fastPreset->setName(m_name);
    m_fastPreset->setHours(double(m_selectedHour.value_or(0)));
    save(false, QStringLiteral("✅ Updated Preset"));
}

void AddPresetVM::deletePreset(QObject *object) {
    auto *preset = qobject_cast<KLFastPreset *>(object);
    ManagedObjectContext *ctx = context();
    if (!preset || !ctx)
        return;
    ctx->deleteObject(preset);
    // Only a deletion asks the store to reload widgets.
    save(true, QStringLiteral("✅ Deleted Preset"));
}

void AddPresetVM::cancel() {
    setIsPresented(false);
}

void AddPresetVM::save(bool reloadWidgets, const QString &message) {
    QPointer<AddPresetVM> self(this);
    // The callback holds only a QPointer, so a result that arrives after the editor is gone is
    // dropped.
    StoreWrite::save(context(), reloadWidgets, [self, message](std::optional<StoreError> error) {
        if (self)
            self->handleSaveResult(error, message);
    });
}

void AddPresetVM::handleSaveResult(const std::optional<StoreError> &error, const QString &message) {
    if (!error) {
        Console::print(message);
        // Success closes the editor; on failure it stays open with the entered fields.
        setIsPresented(false);
        return;
    }
    AlertItem item{QUuid::createUuid(), QStringLiteral("Error"), error->description, QStringLiteral("Close")};
    setAlertItem(item);
    QPointer<AddPresetVM> self(this);
    // The alert's one button clears the stored item, and the guard again covers an editor
    // destroyed before the button is pressed.
    Presenter::AlertAction close{item.dismissButton, Presenter::DefaultAction, false, [self] {
                                     if (self)
                                         self->setAlertItem(std::nullopt);
                                 }};
    Presenter::shared()->presentAlert(item.title, item.message, {close});
    Console::print(error->description);
}
