/*
 * Drives the fasting timer screen. A one-second timer refreshes the progress and the remaining or
 * elapsed time. Starting or ending a fast writes a KLFastSession through StoreWrite and schedules
 * or cancels the goal notifications, and changes arriving from the store are followed in one
 * queued pass. Changes of isFasting, fastingHours and fastStartTime each queue a single screen
 * update, which compares them with the values seen last time and runs the matching handlers. The
 * held session sits in a QPointer, so a record deleted elsewhere reads as null, while
 * m_heldWhileFasting remembers that one was held.
 */
#include "TimerVM.h"

#include "Application.h"
#include "Clock.h"
#include "Console.h"
#include "FetchRequest.h"
#include "Formatters.h"
#include "Logging.h"
#include "MainQueue.h"
#include "NotificationManager.h"
#include "ShareSheetView.h"
#include "StoreWrite.h"
#include "UserDefaults.h"
#include "ValueHelpers.h"

#include <QUuid>
#include <algorithm>
#include <cmath>

namespace TimerView {

namespace {
const QString kZeroTime = QStringLiteral("00:00:00");
const QString kReachedGoal = QStringLiteral("reachedGoal");
const QString kExceededGoal = QStringLiteral("exceededGoal");
const QString kScheduledLine = QStringLiteral("Scheduled a notification for fast");
const QString kCloudGoalKey = QStringLiteral("fastingHours");
const QString kOnboardingKey = QStringLiteral("onboardingPresented");
const QString kAppOpenCountKey = QStringLiteral("appOpenCount");
const QString kFirstAppOpenKey = QStringLiteral("firstAppOpen");
const QString kTimerShapeKey = QStringLiteral("selectedTimerShape");

// Whole hours of a goal; callers only pass accepted goals, the clamp keeps the cast defined anyway.
qint64 wholeHours(double hours) {
    if (!std::isfinite(hours))
        return 0;
    return qint64(std::trunc(std::clamp(hours, -1.0e6, 1.0e6)));
}

QString positional(qint64 totalSeconds) {
    const QString text = remainingTimeFormatter().string(totalSeconds);
    // An empty formatter result still shows as 00:00:00.
    return text.isEmpty() ? kZeroTime : text;
}

QVariant dateValue(const std::optional<QDateTime> &date) {
    return date ? QVariant(*date) : QVariant();
}
} // namespace

QString RemainingTimeFormatter::string(qint64 hours, qint64 minutes, qint64 seconds) const {
    return Formatters::positionalTime(hours, minutes, seconds);
}

QString RemainingTimeFormatter::string(qint64 totalSeconds) const {
    return Formatters::positionalTime(totalSeconds);
}

const RemainingTimeFormatter &remainingTimeFormatter() {
    static const RemainingTimeFormatter formatter;
    return formatter;
}

bool TimerVM::isValidGoal(double hours) {
    // Both ends are inclusive, so exactly minimumGoalHours and maximumGoalHours pass; NaN fails
    // the finiteness test.
    return std::isfinite(hours) && hours >= minimumGoalHours && hours <= maximumGoalHours;
}

TimerVM::TimerVM(QObject *parent) : QObject(parent) {
    init();
}

TimerVM::TimerVM(ManagedObjectContext *context, QObject *parent) : QObject(parent) {
    // A context handed in here counts as resolved, so context() never falls back to the shared
    // view context, even when the argument is null.
    m_context = context;
    m_contextResolved = true;
    init();
}

TimerVM::~TimerVM() = default;

void TimerVM::init() {
    m_keyStore = new CloudKeyValueStore(this);
    // The seen values start equal to the current ones, so the first screen update reacts only to
    // what changes after construction.
    m_seenIsFasting = m_isFasting;
    m_seenFastingHours = m_fastingHours;
    m_seenFastStartTime = m_fastStartTime;
    // All three signals share one coalescing slot, so several changes in the same pass lead to one
    // screen update.
    connect(this, &TimerVM::isFastingChanged, this, &TimerVM::scheduleScreenUpdate);
    connect(this, &TimerVM::fastingHoursChanged, this, &TimerVM::scheduleScreenUpdate);
    connect(this, &TimerVM::fastStartTimeChanged, this, &TimerVM::scheduleScreenUpdate);
    if (UserDefaults *defaults = UserDefaults::standard())
        connect(defaults, &UserDefaults::valueChanged, this, &TimerVM::onUserDefaultChanged);
    // Ticks every second for the object's whole life; handleTimerTick skips the work while there
    // is neither a running fast nor a last fast.
    m_backgroundTimer.setInterval(1000);
    connect(&m_backgroundTimer, &QTimer::timeout, this, &TimerVM::handleTimerTick);
    m_backgroundTimer.start();
}

// ---- properties ---------------------------------------------------------------------------------

void TimerVM::setActiveSession(KLFastSession *session) {
    if (m_activeSession == session)
        return;
    m_activeSession = session;
    // Remembers that a session was held. followStore can then tell a record deleted elsewhere,
    // whose pointer turned null without this setter, from never having held one.
    m_heldWhileFasting = session != nullptr;
    emit activeSessionChanged();
}

void TimerVM::setIsFasting(bool on) {
    if (m_isFasting == on)
        return;
    m_isFasting = on;
    emit isFastingChanged();
}

void TimerVM::setFastingTimesDisplayed(bool on) {
    if (m_fastingTimesDisplayed == on)
        return;
    m_fastingTimesDisplayed = on;
    emit fastingTimesDisplayedChanged();
}

void TimerVM::setRemainingTime(const QString &text) {
    if (m_remainingTime == text)
        return;
    m_remainingTime = text;
    emit remainingTimeChanged();
}

void TimerVM::setSelectedFastName(const QString &name) {
    if (m_selectedFastName == name)
        return;
    m_selectedFastName = name;
    emit selectedFastNameChanged();
}

void TimerVM::setFastStartTime(const std::optional<QDateTime> &date) {
    std::optional<QDateTime> value;
    // An invalid date becomes no start; a valid one is stored in local time.
    if (date && date->isValid())
        value = date->toLocalTime();
    if (m_fastStartTime == value)
        return;
    m_fastStartTime = value;
    emit fastStartTimeChanged();
}

QVariant TimerVM::fastStartTimeValue() const {
    return dateValue(m_fastStartTime);
}

void TimerVM::setFastStartTimeValue(const QVariant &value) {
    const QDateTime date = value.toDateTime();
    setFastStartTime(date.isValid() ? std::optional<QDateTime>(date) : std::nullopt);
}

void TimerVM::setFastEndTime(const std::optional<QDateTime> &date) {
    if (m_fastEndTime == date)
        return;
    m_fastEndTime = date;
    // Epoch milliseconds are cached beside the date, so each tick subtracts integers instead of
    // doing date arithmetic; the cache is 0 while there is no end.
    m_fastEndMSecs = date ? date->toMSecsSinceEpoch() : 0;
    emit fastEndTimeChanged();
}

QVariant TimerVM::fastEndTimeValue() const {
    return dateValue(m_fastEndTime);
}

void TimerVM::setLastFastTime(const std::optional<QDateTime> &date) {
    std::optional<QDateTime> value;
    if (date && date->isValid())
        value = date->toLocalTime();
    if (m_lastFastTime == value)
        return;
    m_lastFastTime = value;
    // The same integer cache, here for the last fast's end.
    m_lastFastMSecs = value ? value->toMSecsSinceEpoch() : 0;
    emit lastFastTimeChanged();
}

QVariant TimerVM::lastFastTimeValue() const {
    return dateValue(m_lastFastTime);
}

void TimerVM::setExceededTime(bool on) {
    if (m_exceededTime == on)
        return;
    m_exceededTime = on;
    emit exceededTimeChanged();
}

void TimerVM::setFastingSeconds(float seconds) {
    if (m_fastingSeconds == seconds)
        return;
    m_fastingSeconds = seconds;
    emit fastingSecondsChanged();
}

void TimerVM::assignProgress(float value) {
    if (m_progress == value)
        return;
    m_progress = value;
    emit progressChanged();
}

void TimerVM::setFlag(bool &flag, bool on, void (TimerVM::*signal)()) {
    if (flag == on)
        return;
    flag = on;
    // Emits the given signal through a member-function pointer, so every presentation flag shares
    // one compare-and-emit path.
    emit(this->*signal)();
}

void TimerVM::setEditReminderViewPresented(bool on) {
    setFlag(m_editReminderViewPresented, on, &TimerVM::editReminderViewPresentedChanged);
}
void TimerVM::setEditStartTimeViewPresented(bool on) {
    setFlag(m_editStartTimeViewPresented, on, &TimerVM::editStartTimeViewPresentedChanged);
}
void TimerVM::setEditFastGoalViewPresented(bool on) {
    setFlag(m_editFastGoalViewPresented, on, &TimerVM::editFastGoalViewPresentedChanged);
}
void TimerVM::setEditMoodViewPresented(bool on) {
    setFlag(m_editMoodViewPresented, on, &TimerVM::editMoodViewPresentedChanged);
}
void TimerVM::setFastCompletedViewPresented(bool on) {
    setFlag(m_fastCompletedViewPresented, on, &TimerVM::fastCompletedViewPresentedChanged);
}
void TimerVM::setTimerCustomizationViewPresented(bool on) {
    setFlag(m_timerCustomizationViewPresented, on, &TimerVM::timerCustomizationViewPresentedChanged);
}
void TimerVM::setLogWeightViewPresented(bool on) {
    setFlag(m_logWeightViewPresented, on, &TimerVM::logWeightViewPresentedChanged);
}
void TimerVM::setOnboardingPresented(bool on) {
    setFlag(m_onboardingPresented, on, &TimerVM::onboardingPresentedChanged);
}

void TimerVM::setFastingHours(double hours) {
    // Every goal of the program lies in 1...168 hours; anything else (a damaged cloud value, a bad
    // binding) would give a zero or absurd goal length.
    if (!isValidGoal(hours)) {
        qCWarning(lcTimer) << "Ignored a fasting goal outside 1...168 hours:" << hours;
        return;
    }
    if (m_fastingHours == hours)
        return;
    m_fastingHours = hours;
    emit fastingHoursChanged();
}

ManagedObjectContext *TimerVM::context() const {
    // Resolved on first use only; after that a null result stays null and is not looked up again.
    if (!m_contextResolved) {
        m_contextResolved = true;
        m_context = PersistenceController::shared().viewContext();
    }
    return m_context;
}

void TimerVM::setContext(ManagedObjectContext *context) {
    if (m_contextResolved && m_context == context)
        return;
    m_contextResolved = true;
    m_context = context;
    // The fetch on the old context is dropped, and fastSessions() builds a new one on its next
    // call.
    delete m_fastSessions;
    m_fastSessions = nullptr;
    emit contextChanged();
}

FetchRequest *TimerVM::fastSessions() {
    if (!m_fastSessions && context()) {
        m_fastSessions = new FetchRequest(context(), QStringLiteral("KLFastSession"), false, this);
        // A fast started or ended on another device arrives through the store (the cloud mirror).
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(m_fastSessions, signal, this, &TimerVM::scheduleFollowStore);
        // Edits to existing rows, such as isActive or startedAt changing, arrive through
        // dataChanged and go to the same queued followStore.
        connect(m_fastSessions, &QAbstractItemModel::dataChanged, this, &TimerVM::scheduleFollowStore);
    }
    return m_fastSessions;
}

bool TimerVM::onboardingShown() const {
    return UserDefaults::standard()->valueOr(kOnboardingKey, false).toBool();
}
void TimerVM::setOnboardingShown(bool on) {
    UserDefaults::standard()->setValue(kOnboardingKey, on);
}
int TimerVM::appOpenCount() const {
    return UserDefaults::standard()->valueOr(kAppOpenCountKey, 0).toInt();
}
void TimerVM::setAppOpenCount(int count) {
    UserDefaults::standard()->setValue(kAppOpenCountKey, count);
}
bool TimerVM::firstAppOpen() const {
    return UserDefaults::standard()->valueOr(kFirstAppOpenKey, false).toBool();
}
void TimerVM::setFirstAppOpen(bool on) {
    UserDefaults::standard()->setValue(kFirstAppOpenKey, on);
}
int TimerVM::selectedTimerShape() const {
    return UserDefaults::standard()->valueOr(kTimerShapeKey, 0).toInt();
}
void TimerVM::setSelectedTimerShape(int shape) {
    UserDefaults::standard()->setValue(kTimerShapeKey, shape);
}

void TimerVM::onUserDefaultChanged(const QString &key) {
    // Maps a user-default key to the notify signal of the property that reads it; any other key is
    // ignored.
    if (key == kOnboardingKey)
        emit onboardingShownChanged();
    else if (key == kAppOpenCountKey)
        emit appOpenCountChanged();
    else if (key == kFirstAppOpenKey)
        emit firstAppOpenChanged();
    else if (key == kTimerShapeKey)
        emit selectedTimerShapeChanged();
}

// ---- the fast -----------------------------------------------------------------------------------

void TimerVM::startFast() {
    // Runs for each start and each re-timing. The flags are reset and fastingSeconds becomes the
    // goal in whole hours: 16.5 hours gives 57 600 seconds.
    setIsFasting(true);
    setExceededTime(false);
    setRemainingTime(kZeroTime);
    setFastingSeconds(float(wholeHours(m_fastingHours) * 60 * 60));

    // Only a fast without a start takes the clock's time. An existing start is kept and written
    // back to the held record with the current goal.
    if (!m_fastStartTime) {
        setFastStartTime(Clock::now());
        // A held record without a start (a damaged row put back by the restore) gets this start
        // instead of a second record beside it.
        if (m_activeSession)
            updateActiveSession();
        else
            createSession();
    } else {
        updateActiveSession();
    }

    // The end is the start plus the goal's seconds, capped at 2e9 so the value stays within the
    // int argument.
    setFastEndTime(dateAdding(*m_fastStartTime, 0, 0, 0, 0, 0, int(std::min(double(m_fastingSeconds), 2.0e9))));
    updateRemainingTime();

    if (m_fastEndTime) {
        NotificationManager &notifications = NotificationManager::shared();
        // Earlier notifications for both identifiers are cancelled first, so a re-timed fast
        // leaves no stale alert; the second notification is set 30 minutes after the goal.
        notifications.cancelNotifications({kReachedGoal, kExceededGoal});
        notifications.scheduleNotification(*m_fastEndTime, kReachedGoal, QStringLiteral("Goal Reached ✅"),
                                           QStringLiteral("You did it! Tap here to end your fast."), false);
        Console::print(kScheduledLine);
        notifications.scheduleNotification(dateAdding(*m_fastEndTime, 0, 0, 0, 0, 30, 0), kExceededGoal,
                                           QStringLiteral("Goal Exceeded"),
                                           QStringLiteral("Tap here to end your fast."), false);
        Console::print(kScheduledLine);
    }
}

void TimerVM::updateProgress() {
    // One reading of the clock per tick, in epoch milliseconds: local-time date arithmetic would
    // convert through the zone rules several times a second for nothing.
    const qint64 now = Clock::now().toMSecsSinceEpoch();
    if (m_fastEndTime) {
        // Integer division truncates toward zero. Progress is the share already spent: a goal of
        // 57 600 s with 14 400 s left gives 0.75.
        const qint64 secondsLeft = (m_fastEndMSecs - now) / 1000;
        // The goal is at least one hour, so the length is never zero; the guard keeps a bad state from
        // turning into NaN. A start later than now would give a negative share: the dial shows none.
        float value = 0;
        if (m_fastingSeconds > 0)
            value = std::max(0.0f, 1.0f - float(secondsLeft) / m_fastingSeconds);
        setProgress(value);
    }
    updateRemainingTime(now);
}

void TimerVM::setProgress(float value) {
    // Progress is forced to 0 whenever no fast is running, whatever was computed.
    assignProgress(m_isFasting ? value : 0.0f);
}

void TimerVM::resetProgress() {
    assignProgress(0);
}

void TimerVM::updateRemainingTime() {
    updateRemainingTime(Clock::now().toMSecsSinceEpoch());
}

void TimerVM::updateRemainingTime(qint64 now) {
    if (m_isFasting) {
        if (!m_fastEndTime)
            return;
        // A start later than now (a damaged record, another device's clock) counts as now: never
        // more than the whole goal is left.
        const qint64 left = std::min<qint64>(m_fastEndMSecs - now, qint64(m_fastingSeconds) * 1000);
        if (left > 0) {
            setRemainingTime(positional(left / 1000));
        } else {
            setRemainingTime(kZeroTime);
            setExceededTime(true);
        }
        return;
    }
    // With no last fast (never fasted, or every fast deleted) the dial reads zero rather than keeping
    // an old text; an end later than now (another device's clock) counts as just ended.
    if (!m_lastFastTime) {
        setRemainingTime(kZeroTime);
        return;
    }
    // While not fasting, the text counts up from the last fast's end, clamped at 0.
    setRemainingTime(positional(std::max<qint64>(0, (now - m_lastFastMSecs) / 1000)));
}

QString TimerVM::fastName(double hours) {
    if (!std::isfinite(hours))
        return QString();
    // Under 24 hours the name is fasting:eating in whole hours, so 16 gives "16:8" and 16.5 gives
    // "16:7"; from 24 on it reads like "36 hrs".
    if (hours < 24)
        return QString::number(wholeHours(hours)) + u':' + QString::number(wholeHours(24 - hours));
    return QString::number(wholeHours(hours)) + QStringLiteral(" hrs");
}

void TimerVM::updateSelectedFastName() {
    setSelectedFastName(fastName(m_fastingHours));
}

void TimerVM::endFast() {
    const QDateTime now = Clock::now();
    // The goal counts as reached from the clock at this moment, not only from the last tick.
    if (m_isFasting && m_fastEndTime && now >= *m_fastEndTime)
        setExceededTime(true);
    endActiveSession();
    setIsFasting(false);
    setRemainingTime(kZeroTime);
    // The last fast time is this same clock reading, so the elapsed count starts at zero.
    setLastFastTime(now);
    resetProgress();
    setFastStartTime(std::nullopt);
    setFastEndTime(std::nullopt);
    updateRemainingTime();
    NotificationManager::shared().cancelNotifications({kReachedGoal, kExceededGoal});
}

void TimerVM::createSession() {
    ManagedObjectContext *ctx = context();
    if (!ctx) {
        qCWarning(lcTimer) << "No store to write the fast to";
        return;
    }
    // The new record is not held yet; handleSessionSaved makes it the active session once its save
    // reports back.
    auto *session = ctx->insert<KLFastSession>();
    const QDateTime now = Clock::now();
    session->setId(QUuid::createUuid());
    session->setName(Formatters::longDate(now));
    session->setStartedAt(m_fastStartTime);
    session->setHourGoal(m_fastingHours);
    session->setIsActive(true);
    session->setCreatedAt(now);

    // The callback checks the QPointer, so a result that arrives after this object is gone does
    // nothing.
    QPointer<TimerVM> self(this);
    QPointer<KLFastSession> record(session);
    StoreWrite::save(ctx, true, [self, record](std::optional<StoreError> error) {
        if (self)
            self->handleSessionSaved(record, error, QStringLiteral("✅ Saved Fast Session"));
    });
}

void TimerVM::updateActiveSession() {
    if (!m_activeSession)
        return;
    // Does nothing without a held session; otherwise the held record takes the current start and
    // goal before the save.
    m_activeSession->setStartedAt(m_fastStartTime);
    m_activeSession->setHourGoal(m_fastingHours);
    QPointer<TimerVM> self(this);
    QPointer<KLFastSession> record(m_activeSession);
    StoreWrite::save(context(), true, [self, record](std::optional<StoreError> error) {
        if (self)
            self->handleSessionSaved(record, error, QStringLiteral("✅ Updated Fast Goal & Start Time"));
    });
}

void TimerVM::endActiveSession() {
    if (!m_activeSession)
        return;
    m_activeSession->setIsActive(false);
    m_activeSession->setEndedAt(Clock::now());
    QPointer<TimerVM> self(this);
    QPointer<KLFastSession> record(m_activeSession);
    StoreWrite::save(context(), true, [self, record](std::optional<StoreError> error) {
        if (self)
            self->handleSessionEnded(record, error);
    });
}

void TimerVM::handleSessionSaved(KLFastSession *session, const std::optional<StoreError> &error,
                                 const QString &message) {
    if (error) {
        Console::print(error->description);
        // The record of a new fast stays in the context and goes with the next save, so it is held
        // all the same: otherwise End could not reach it and it would come back as running later.
        if (session && !m_activeSession && m_isFasting && session->isActive())
            setActiveSession(session);
        return;
    }
    // On success the saved record becomes the held session, replacing any earlier one.
    Console::print(message);
    setActiveSession(session);
}

void TimerVM::handleSessionEnded(KLFastSession *session, const std::optional<StoreError> &error) {
    if (error) {
        Console::print(error->description);
        return;
    }
    // The ended record stays held only while the completion screen shows after a reached goal;
    // otherwise it is released at once. exceededTime is cleared in both cases.
    setActiveSession(session);
    Console::print(QStringLiteral("✅ Ended Fast"));
    if (m_exceededTime)
        setFastCompletedViewPresented(true);
    else
        setActiveSession(nullptr);
    setExceededTime(false);
}

// ---- launch prompts -----------------------------------------------------------------------------

void TimerVM::incrementAppOpenCount() {
    const int count = appOpenCount() + 1;
    setAppOpenCount(count);
    Console::print(QStringLiteral("App Open Count: ") + QString::number(count));
    QPointer<TimerVM> self(this);
    // The prompts wait 0.2 s on the main queue, and onboarding opens only while its shown flag is
    // false.
    MainQueue::asyncAfter(0.2, [self] {
        if (self)
            self->presentLaunchPrompts();
    });
    // The review prompt needs an active window: a window still being mapped (or shown behind
    // another) would lose it, so the delay starts at the first activation.
    if (count % 5 == 0)
        Application::shared().whenActive(this, [self] {
            MainQueue::asyncAfter(0.2, [self] {
                if (self)
                    requestReviewInActiveScene();
            });
        });
}

void TimerVM::presentLaunchPrompts() {
    if (!onboardingShown())
        setOnboardingPresented(true);
}

// ---- the screen ---------------------------------------------------------------------------------

void TimerVM::handleTimerTick() {
    // Before any fast the tick does no work; it starts once a fast runs or one has ended.
    if (m_lastFastTime || m_isFasting)
        updateProgress();
}

void TimerVM::handleFastingChange(bool fasting) {
    setFastingTimesDisplayed(fasting);
}

void TimerVM::handleFastingHoursChange() {
    updateSelectedFastName();
}

void TimerVM::handleStartTimeChange() {
    // A new start during a fast reruns startFast, which rewrites the record, the end time and the
    // notifications.
    if (m_isFasting)
        startFast();
}

void TimerVM::setOnScreen(bool onScreen) {
    // Only the change to on screen triggers handleAppear; setting true again does nothing.
    if (m_onScreen == onScreen)
        return;
    m_onScreen = onScreen;
    if (onScreen)
        handleAppear();
}

void TimerVM::handleAppear() {
    // Runs while firstAppOpen is false and then sets it, so the cloud goal and the open counter
    // are handled once unless the flag is cleared.
    if (!firstAppOpen()) {
        const double cloudGoal = m_keyStore->doubleForKey(kCloudGoalKey);
        if (cloudGoal != 0)
            setFastingHours(cloudGoal); // ignored unless 1...168 hours
        incrementAppOpenCount();
        setFirstAppOpen(true);
    }
    if (!m_activeSession)
        restoreActiveSession();
}

void TimerVM::restoreActiveSession() {
    // Only the records needed are read: the newest active one, else the newest.
    FetchRequest *sessions = fastSessions();
    // Only the first row with isActive true is used. Its start becomes the fast's start, and
    // startFast rebuilds the end time and the notifications.
    const int activeRow = sessions ? sessions->firstRowWhere("isActive", true) : -1;
    if (auto *session = activeRow >= 0 ? qobject_cast<KLFastSession *>(sessions->objectAt(activeRow)) : nullptr) {
        setActiveSession(session);
        // Without a goal chosen in the cloud store the record's own goal is the one the user chose.
        if (!isValidGoal(m_keyStore->doubleForKey(kCloudGoalKey)) && isValidGoal(session->hourGoal()))
            setFastingHours(session->hourGoal());
        setFastStartTime(session->startedAt());
        startFast();
        updateProgress();
        return;
    }
    // Without an active record, row 0 supplies the last fast's end. No record, or a record without
    // an end, gives no last fast, so the dial reads zero.
    KLFastSession *latest = sessions ? qobject_cast<KLFastSession *>(sessions->objectAt(0)) : nullptr;
    setLastFastTime(latest ? latest->endedAt() : std::nullopt);
    updateProgress();
}

void TimerVM::scheduleFollowStore() {
    // Many row signals in one pass collapse into a single queued followStore.
    if (m_followStoreScheduled)
        return;
    m_followStoreScheduled = true;
    // After the change that caused it has run its course (a local start or end sets its own state).
    QMetaObject::invokeMethod(this, &TimerVM::followStore, Qt::QueuedConnection);
}

void TimerVM::followStore() {
    m_followStoreScheduled = false;
    // Ended elsewhere means the held record reads inactive and carries no unsaved local edits; the
    // hasChanges test keeps a local end that is still being saved from counting.
    if (m_isFasting && m_activeSession && !m_activeSession->isActive() && !m_activeSession->hasChanges()) {
        // Ended elsewhere: end here too, quietly (the completion screen belongs to that device).
        const std::optional<QDateTime> ended = m_activeSession->endedAt();
        setActiveSession(nullptr);
        setIsFasting(false);
        setExceededTime(false);
        resetProgress();
        setFastStartTime(std::nullopt);
        setFastEndTime(std::nullopt);
        // A missing end date falls back to now, so the elapsed count starts at zero.
        setLastFastTime(ended ? ended : std::optional<QDateTime>(Clock::now()));
        updateProgress();
        NotificationManager::shared().cancelNotifications({kReachedGoal, kExceededGoal});
        return;
    }
    if (m_isFasting && m_activeSession.isNull() && m_heldWhileFasting) {
        // Deleted elsewhere while it ran.
        m_heldWhileFasting = false;
        setIsFasting(false);
        setExceededTime(false);
        resetProgress();
        setFastStartTime(std::nullopt);
        setFastEndTime(std::nullopt);
        restoreActiveSession();
        NotificationManager::shared().cancelNotifications({kReachedGoal, kExceededGoal});
        return;
    }
    // Only a saved, still-active record whose start differs from the local one counts as re-timed;
    // startFast then recomputes the end and the notifications.
    if (m_isFasting && m_activeSession && m_activeSession->isActive() && !m_activeSession->hasChanges() &&
        (m_activeSession->startedAt() != m_fastStartTime)) {
        // Re-timed elsewhere.
        setFastStartTime(m_activeSession->startedAt());
        startFast();
        updateProgress();
        return;
    }
    // When idle, any active record without local edits, such as a fast started on another device,
    // is picked up through restoreActiveSession.
    if (!m_isFasting && !m_activeSession) {
        // Only the active fasts are read, not every fast.
        FetchRequest *sessions = fastSessions();
        // nextRowWhere from row + 1 visits only the matching rows; −1 ends the loop.
        for (int row = sessions ? sessions->nextRowWhere("isActive", true, 0) : -1; row >= 0;
             row = sessions->nextRowWhere("isActive", true, row + 1)) {
            const ManagedObject *session = sessions->objectAt(row);
            if (session && !session->hasChanges()) {
                restoreActiveSession();
                return;
            }
        }
    }
}

void TimerVM::handleFastPlansDismiss() {
    if (m_isFasting)
        startFast();
}

void TimerVM::handleCompletedDismiss() {
    // Releasing the session after the completion screen lets the next start, which has no start
    // time yet, create a fresh record.
    setActiveSession(nullptr);
}

// One "screen update": each watched value is compared with the one seen at the previous update.
void TimerVM::scheduleScreenUpdate() {
    // At most one update is queued at a time; the flag is cleared when it runs.
    if (m_screenUpdateScheduled)
        return;
    m_screenUpdateScheduled = true;
    QPointer<TimerVM> self(this);
    MainQueue::async([self] {
        if (self)
            self->runScreenUpdate();
    });
}

void TimerVM::runScreenUpdate() {
    // The flag is cleared before the handlers run, so a change they make queues a new update
    // rather than being lost.
    m_screenUpdateScheduled = false;
    const bool fastingChanged = m_seenIsFasting != m_isFasting;
    const bool hoursChanged = m_seenFastingHours != m_fastingHours;
    const bool startChanged = m_seenFastStartTime != m_fastStartTime;
    m_seenIsFasting = m_isFasting;
    m_seenFastingHours = m_fastingHours;
    m_seenFastStartTime = m_fastStartTime;
    // Handlers run in a fixed order (fasting, hours, start) and act on the values as they stand
    // now, not as they were when the update was queued.
    if (fastingChanged)
        handleFastingChange(m_isFasting);
    if (hoursChanged)
        handleFastingHoursChange();
    if (startChanged)
        handleStartTimeChange();
}

} // namespace TimerView
