/*
 * Backs the weight logging sheet. Weight and goal are each kept twice, as the field's text and as
 * a parsed number. Every setter keeps the two in step and re-evaluates confirmEnabled. confirm
 * inserts a KLWeight entry, or reuses one left by a failed save, and saves through
 * StoreWrite::save. Only after a successful save is the goal written to the cloud key store and
 * the sheet closed.
 */
#include "LogWeightVM.h"
#include "RecordRules.h"

#include "Clock.h"
#include "Console.h"
#include "Logging.h"
#include "Persistence.h"
#include "StoreWrite.h"
#include "UserDefaults.h"
#include "ValueHelpers.h"

#include <QUuid>
#include <cmath>

namespace {
// Undefined, null, non-numeric and non-finite values all become empty, for example the string
// "abc" or NaN.
std::optional<double> numberFrom(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}
} // namespace

double LogWeightVM::inShownUnit(double value, int storedUnit, int shownUnit) {
    return weightInUnit(value, storedUnit, shownUnit);
}

QString LogWeightVM::unitText(int unit) {
    // Unit 1 is kilograms; every other index, including out-of-range ones, shows as pounds.
    return unit == 1 ? QStringLiteral("kg") : QStringLiteral("lb");
}

// Reads the trimmed text with the given locale: "72,5" in a German locale gives 72.5. Blank text
// and non-finite results give empty.
std::optional<double> LogWeightVM::parseNumber(const QString &text, const QLocale &locale) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double number = locale.toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

QString LogWeightVM::numberText(double value, const QLocale &locale) {
    // Writes the shortest text that reads back to the same value: 72.5 becomes "72.5", or "72,5"
    // in a German locale.
    return locale.toString(value, 'f', QLocale::FloatingPointShortest);
}

LogWeightVM::LogWeightVM(QObject *parent) : QObject(parent), m_keyStore(new CloudKeyValueStore(this)) {
    watchUnitSetting();
}

LogWeightVM::~LogWeightVM() = default;

void LogWeightVM::watchUnitSetting() {
    UserDefaults *defaults = UserDefaults::standard();
    if (!defaults)
        return;
    // Only the unit key matters; the signal makes QML reread weightUnitTypeIndex.
    m_unitConnection = connect(defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == unitSettingKey)
            emit weightUnitTypeIndexChanged();
    });
}

void LogWeightVM::setIsPresented(bool on) {
    if (m_isPresented == on)
        return;
    m_isPresented = on;
    emit isPresentedChanged();
}

void LogWeightVM::setField(std::optional<double> &field, std::optional<double> value,
                           void (LogWeightVM::*changed)()) {
    // Emits only on a real change. Two empty values count as equal, so clearing an empty field
    // emits nothing.
    if (field == value)
        return;
    field = value;
    emit(this->*changed)();
}

void LogWeightVM::setText(QString &field, const QString &text, void (LogWeightVM::*changed)()) {
    if (field == text)
        return;
    field = text;
    emit(this->*changed)();
}

bool LogWeightVM::confirmEnabled() const {
    // The weight must be present and pass RecordRules::isWeight. A goal of 0 is allowed; a
    // negative one is not.
    if (!m_weight || !RecordRules::isWeight(*m_weight))
        return false;
    // An empty goal would remove the stored one.
    return m_goal && std::isfinite(*m_goal) && *m_goal >= 0;
}

void LogWeightVM::refreshConfirmEnabled() {
    const bool enabled = confirmEnabled();
    // Compared with the last value signalled, so the signal fires only on a flip.
    if (enabled != m_lastConfirmEnabled) {
        m_lastConfirmEnabled = enabled;
        emit confirmEnabledChanged();
    }
}

void LogWeightVM::setPlaceholder(QString &field, const QString &text, void (LogWeightVM::*changed)()) {
    setText(field, text, changed);
}

// A value set from outside the field (the goal on opening) shows in the field as the locale writes it.
void LogWeightVM::setWeight(std::optional<double> value) {
    setField(m_weight, value, &LogWeightVM::weightChanged);
    // The text is rewritten only when it does not already read as the new value. Text "72.50"
    // stays for 72.5 but becomes "80" for 80, and an empty value empties it.
    if (parseNumber(m_weightText, QLocale()) != m_weight)
        setText(m_weightText, m_weight ? numberText(*m_weight, QLocale()) : QString(),
                &LogWeightVM::weightTextChanged);
    refreshConfirmEnabled();
}

void LogWeightVM::setGoal(std::optional<double> value) {
    setField(m_goal, value, &LogWeightVM::goalChanged);
    if (parseNumber(m_goalText, QLocale()) != m_goal)
        setText(m_goalText, m_goal ? numberText(*m_goal, QLocale()) : QString(),
                &LogWeightVM::goalTextChanged);
    refreshConfirmEnabled();
}

QVariant LogWeightVM::weightValue() const {
    return m_weight ? QVariant(*m_weight) : QVariant();
}

void LogWeightVM::setWeightValue(const QVariant &value) {
    setWeight(numberFrom(value));
}

QVariant LogWeightVM::goalValue() const {
    return m_goal ? QVariant(*m_goal) : QVariant();
}

void LogWeightVM::setGoalValue(const QVariant &value) {
    setGoal(numberFrom(value));
}

// The typed text stays as typed; only its value is read from it.
void LogWeightVM::setWeightText(const QString &text) {
    setText(m_weightText, text, &LogWeightVM::weightTextChanged);
    // Unreadable text leaves the value empty, which disables confirming.
    setField(m_weight, parseNumber(text, QLocale()), &LogWeightVM::weightChanged);
    refreshConfirmEnabled();
}

void LogWeightVM::setGoalText(const QString &text) {
    setText(m_goalText, text, &LogWeightVM::goalTextChanged);
    setField(m_goal, parseNumber(text, QLocale()), &LogWeightVM::goalChanged);
    refreshConfirmEnabled();
}

int LogWeightVM::weightUnitTypeIndex() const {
    UserDefaults *defaults = UserDefaults::standard();
    return defaults ? defaults->valueOr(unitSettingKey, 0).toInt() : 0;
}

ManagedObjectContext *LogWeightVM::context() const {
    if (!m_contextResolved) {
        m_contextResolved = true;
        m_context = PersistenceController::shared().viewContext();
    }
    return m_context;
}

// Null goes back to the shared view context.
void LogWeightVM::setContext(ManagedObjectContext *context) {
    if (m_contextResolved ? m_context == context : !context)
        return;
    m_contextResolved = context != nullptr;
    m_context = context;
    // An unsaved entry belongs to the previous context and must not be reused in the new one.
    m_unsavedInsert = nullptr;
    // this->context() resolves null to the shared view context, so the fetch request follows the
    // context the sheet uses.
    if (m_loggedWeights)
        m_loggedWeights->setContext(this->context());
    emit contextChanged();
}

FetchRequest *LogWeightVM::loggedWeights() {
    if (!m_loggedWeights)
        m_loggedWeights = new FetchRequest(context(), QString::fromLatin1(KLWeight::entityName), false, this);
    return m_loggedWeights;
}

// The newest weight is the first row; only that record is read.
const KLWeight *LogWeightVM::newestWeight() {
    return qobject_cast<const KLWeight *>(loggedWeights()->objectAt(0));
}

double LogWeightVM::currentWeight() {
    const KLWeight *latest = newestWeight();
    if (!latest)
        return 0;
    // Converted from the entry's stored unit into the unit shown now; 0 stands for no entry.
    return inShownUnit(latest->weight(), latest->unitTypeIndex(), weightUnitTypeIndex());
}

double LogWeightVM::currentGoal() {
    const KLWeight *latest = newestWeight();
    if (!latest)
        return 0;
    // The cloud goal is read in the unit of the newest entry. With no entry there is no goal
    // either, even if one is stored.
    return inShownUnit(m_keyStore->doubleForKey(goalKey), latest->unitTypeIndex(), weightUnitTypeIndex());
}

void LogWeightVM::handleAppear() {
    const double g = currentGoal();
    // 0 means nothing to show. The goal fills both the field and its placeholder, but the weight
    // fills only its placeholder, so it must be typed anew.
    if (g != 0) {
        setGoal(g);
        setPlaceholder(m_goalPlaceholder, decimalText(g), &LogWeightVM::goalPlaceholderChanged);
    }
    const double w = currentWeight();
    if (w != 0)
        setPlaceholder(m_weightPlaceholder, decimalText(w), &LogWeightVM::weightPlaceholderChanged);
    Console::print(QString::number(loggedWeights()->count()));
}

void LogWeightVM::confirm() {
    // A second tap before the outcome arrives would store the entry twice.
    if (!confirmEnabled() || m_saving)
        return;
    saveWeight();
}

void LogWeightVM::saveWeight() {
    ManagedObjectContext *ctx = context();
    if (!ctx) {
        qCWarning(lcTimer) << "No store to write the weight to";
        return;
    }
    // After a failed save the first entry is still waiting in the context; a second insert would
    // store two entries on the next successful save.
    KLWeight *entry = m_unsavedInsert && m_unsavedInsert->isInserted() ? m_unsavedInsert.data() : nullptr;
    if (!entry) {
        entry = ctx->insert<KLWeight>();
        entry->setId(QUuid::createUuid());
    }
    entry->setWeight(m_weight.value_or(0));
    entry->setUnitTypeIndex(qint16(weightUnitTypeIndex()));
    // Unit and time are set again on every attempt, so a retried entry carries the last attempt's
    // values.
    entry->setCreatedAt(Clock::now());
    m_unsavedInsert = entry;

    m_saving = true;
    // The goal is fixed as it was at confirm; edits made during the save do not change what is
    // written.
    m_savingGoal = m_goal;
    QPointer<LogWeightVM> self(this);
    StoreWrite::save(ctx, false, [self](std::optional<StoreError> error) {
        if (self)
            self->handleSaveResult(error);
    });
}

void LogWeightVM::handleSaveResult(const std::optional<StoreError> &error) {
    m_saving = false;
    if (!error) {
        m_unsavedInsert = nullptr;
        // The goal is read in the unit of the newest entry, so it is written only once that entry
        // exists; an empty goal removes it.
        if (m_savingGoal)
            m_keyStore->setDouble(goalKey, *m_savingGoal);
        else
            m_keyStore->removeObject(goalKey);
        // A failed synchronize only warns; the entry is saved and the sheet closes.
        if (!m_keyStore->synchronize())
            qCWarning(lcTimer) << "The weight goal could not be written to the cloud store yet";
        Console::print(QStringLiteral("✅ Saved Weight"));
        setIsPresented(false);
        return;
    }
    // On failure the entry stays in m_unsavedInsert for the next confirm, the goal is not written
    // and the sheet stays open.
    Console::print(error->description);
}

void LogWeightVM::cancel() {
    setIsPresented(false);
}
