/*
 * Holds the goal sheet's state and routes its choices. A built-in plan tile calls selectHours
 * directly, while a stored preset goes through selectPreset: in editing mode it opens the preset
 * editor, otherwise presetHours converts its hours and selectHours applies them. The presets come
 * from a FetchRequest that is built lazily on the resolved context and rebuilt whenever the
 * context is replaced. Its count changes feed watchPresets, which signals hasPresets only when the
 * value differs from the last one handed out.
 */
#include "FastPlansVM.h"

#include "FetchRequest.h"
#include "Haptics.h"
#include "Logging.h"
#include "Persistence.h"
#include "TimerVM.h"

#include <algorithm>
#include <cmath>
#include <limits>

FastPlansVM::FastPlansVM(QObject *parent) : QObject(parent), m_keyStore(new CloudKeyValueStore(this)) {}

FastPlansVM::~FastPlansVM() = default;

void FastPlansVM::setViewModel(QObject *target) {
    if (m_viewModel == target)
        return;
    m_viewModel = target;
    emit viewModelChanged();
}

void FastPlansVM::setIsPresented(bool on) {
    if (m_isPresented == on)
        return;
    m_isPresented = on;
    emit isPresentedChanged();
}

QVariantList FastPlansVM::plans() const {
    QVariantList list;
    for (const KLPlan &plan : KLPlan::defaultPlans())
        list.append(plan.toVariantMap());
    return list;
}

void FastPlansVM::setAddPresetViewPresented(bool on) {
    if (m_addPresetViewPresented == on)
        return;
    m_addPresetViewPresented = on;
    emit addPresetViewPresentedChanged();
}

void FastPlansVM::setFastPreset(KLFastPreset *preset) {
    if (m_fastPreset == preset)
        return;
    m_fastPreset = preset;
    emit fastPresetChanged();
}

void FastPlansVM::setIsEditing(bool on) {
    if (m_isEditing == on)
        return;
    m_isEditing = on;
    emit isEditingChanged();
}

// Resolved on the first read only: the shared view context is fetched once and kept until
// setContext replaces it.
ManagedObjectContext *FastPlansVM::context() const {
    if (!m_contextResolved) {
        m_contextResolved = true;
        m_context = PersistenceController::shared().viewContext();
    }
    return m_context;
}

// Null goes back to the shared view context.
void FastPlansVM::setContext(ManagedObjectContext *context) {
    // Nothing changes when the same context is set again, or when null is set while nothing was
    // resolved yet. Setting null clears the flag, so the next context() call fetches the shared
    // one afresh.
    if (m_contextResolved ? m_context == context : !context)
        return;
    m_contextResolved = context != nullptr;
    m_context = context;
    // The old request belongs to the previous context. watchPresets below builds a new one at once
    // and reports any flip of hasPresets.
    delete m_presets;
    m_presets = nullptr;
    emit contextChanged();
    watchPresets();
}

FetchRequest *FastPlansVM::presets() {
    if (!m_presets && context()) {
        // Built only when a context exists; otherwise presets() returns null. Each count change
        // rechecks hasPresets.
        m_presets = new FetchRequest(context(), QStringLiteral("KLFastPreset"), true, this);
        connect(m_presets, &FetchRequest::countChanged, this, &FastPlansVM::watchPresets);
    }
    return m_presets;
}

// The value handed out is the one later changes are compared with.
bool FastPlansVM::hasPresets() {
    FetchRequest *list = presets();
    m_lastHasPresets = list && list->count() > 0;
    return m_lastHasPresets;
}

void FastPlansVM::watchPresets() {
    FetchRequest *list = presets();
    const bool now = list && list->count() > 0;
    // Signals only when emptiness flips: going from 2 to 3 presets emits nothing, while going from
    // 1 to 0 emits once.
    if (now == m_lastHasPresets)
        return;
    m_lastHasPresets = now;
    emit hasPresetsChanged();
}

QString FastPlansVM::editButtonTitle() const {
    return m_isEditing ? QStringLiteral("Done") : QStringLiteral("Edit");
}

void FastPlansVM::selectHours(int hours) {
    // A preset read from the store or the cloud may hold any number; the goal must stay a real one,
    // and closing the sheet with a success haptic would report a choice that never took.
    if (!TimerView::TimerVM::isValidGoal(hours)) {
        qCWarning(lcTimer) << "Ignored a plan outside 1...168 hours:" << hours;
        return;
    }
    const double goal = hours;
    // A target that has gone away is skipped; the cloud value is still written.
    if (m_viewModel)
        m_viewModel->setProperty("fastingHours", goal);
    m_keyStore->setDouble(QStringLiteral("fastingHours"), goal);
    // A failed synchronize only warns; the sheet still closes.
    if (!m_keyStore->synchronize())
        qCWarning(lcTimer) << "The fasting goal could not be written to the cloud store yet";
    setIsPresented(false);
    Haptics::shared().successNotification();
}

void FastPlansVM::selectPreset(QObject *object) {
    auto *preset = qobject_cast<KLFastPreset *>(object);
    if (!preset)
        return;
    if (m_isEditing) {
        setFastPreset(preset);
        setAddPresetViewPresented(true);
    } else {
        // An unusable preset value arrives here as 0 and meets the same goal check.
        selectHours(presetHours(preset));
    }
}

void FastPlansVM::addPreset() {
    // A null preset tells the editor to create a new one.
    setFastPreset(nullptr);
    setAddPresetViewPresented(true);
}

void FastPlansVM::toggleEditing() {
    setIsEditing(!m_isEditing);
    Haptics::shared().lightImpact();
}

void FastPlansVM::handleAddPresetDisappear() {
    setAddPresetViewPresented(false);
    // Editing ends whenever the editor goes away, so the grid returns to choosing.
    if (m_isEditing)
        setIsEditing(false);
}

void FastPlansVM::cancel() {
    setIsPresented(false);
}

int FastPlansVM::columnCount(qreal width) {
    // !(width > 0) also catches NaN, so NaN, zero, negative and infinite widths all give one
    // column.
    if (!(width > 0) || !std::isfinite(width))
        return 1;
    // Each column costs its minimum width plus one spacing, with one spacing credited back for the
    // missing trailing gap. Width 332 gives floor(348 / 116) = 3 columns; width 50 gives
    // floor(0.57) = 0, raised to 1.
    return std::max(1, int(std::floor((width + gridSpacing) / (minimumTileWidth + gridSpacing))));
}

qreal FastPlansVM::tileWidth(qreal width) {
    if (!(width > 0) || !std::isfinite(width))
        return 0;
    const int columns = columnCount(width);
    // The width left after the gaps is shared equally: 332 with 3 columns gives (332 − 32) / 3 =
    // 100. A single narrow column of 50 gets all 50.
    return std::max<qreal>(0, (width - (columns - 1) * gridSpacing) / columns);
}

QString FastPlansVM::presetTitle(QObject *object) {
    auto *preset = qobject_cast<KLFastPreset *>(object);
    const QString name = preset ? preset->name().value_or(QString()) : QString();
    // The trailing line break gives the tile two lines, like the built-in plan titles.
    return (name.isEmpty() ? QStringLiteral("Untitled") : name) + QLatin1Char('\n');
}

int FastPlansVM::presetHours(QObject *object) {
    auto *preset = qobject_cast<KLFastPreset *>(object);
    if (!preset)
        return 0;
    // Cut toward zero: 16.9 gives 16 and −2.5 gives −2. NaN, infinities and values outside int
    // give 0.
    const double hours = std::trunc(preset->hours());
    if (!std::isfinite(hours) || hours > std::numeric_limits<int>::max() ||
        hours < std::numeric_limits<int>::min())
        return 0;
    return int(hours);
}
