#pragma once
#include "CloudKeyValueStore.h"
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "Records.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

class FetchRequest;

namespace TimerView {

// The dial's hours-minutes-seconds text, shared by the timer and the share card. Hours are the
// largest unit ("35:59:59", "0:00:01").
class RemainingTimeFormatter {
public:
    QString string(qint64 hours, qint64 minutes, qint64 seconds) const;
    QString string(qint64 totalSeconds) const;
};
const RemainingTimeFormatter &remainingTimeFormatter();

// The state of the running fast and everything that changes it. One per timer screen; the dial, its
// cells and the dial customisation read the same instance. It also carries the screen's own logic
// (appearance, restore after a launch, the change handlers and the sheet dismissals), so the QML
// screen only lays out, binds and calls. Main thread only.
//
// Change handlers: a change of isFasting, fastingHours or fastStartTime schedules one "screen update"
// on the next turn of the main queue; that update compares each with the value it saw last time and
// runs handleFastingChange / handleFastingHoursChange / handleStartTimeChange for those that differ.
// They never run inside the call that made the change.
//
// The one-second tick is a QTimer owned here that calls handleTimerTick(); tests call
// updateProgress() (or handleTimerTick()) themselves with a fixed Clock.
class TimerVM : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The held record: the running fast, or after a fast that reached its goal the ended record while
    // the completion screen is shown.
    Q_PROPERTY(
        KLFastSession *activeSession READ activeSession WRITE setActiveSession NOTIFY activeSessionChanged)
    Q_PROPERTY(float progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool isFasting READ isFasting NOTIFY isFastingChanged)
    Q_PROPERTY(bool fastingTimesDisplayed READ fastingTimesDisplayed NOTIFY fastingTimesDisplayedChanged)
    Q_PROPERTY(QString remainingTime READ remainingTime NOTIFY remainingTimeChanged)
    Q_PROPERTY(QString selectedFastName READ selectedFastName NOTIFY selectedFastNameChanged)
    // Dates are undefined in QML when empty. Writing fastStartTime (the start-time editor) re-times a
    // running fast one update later.
    Q_PROPERTY(QVariant fastStartTime READ fastStartTimeValue WRITE setFastStartTimeValue NOTIFY
                   fastStartTimeChanged)
    Q_PROPERTY(QVariant fastEndTime READ fastEndTimeValue NOTIFY fastEndTimeChanged)
    Q_PROPERTY(QVariant lastFastTime READ lastFastTimeValue NOTIFY lastFastTimeChanged)
    Q_PROPERTY(bool exceededTime READ exceededTime NOTIFY exceededTimeChanged)
    Q_PROPERTY(float fastingSeconds READ fastingSeconds NOTIFY fastingSecondsChanged)

    // Presentation flags, bound by the screen's sheets.
    Q_PROPERTY(bool editReminderViewPresented READ editReminderViewPresented WRITE
                   setEditReminderViewPresented NOTIFY editReminderViewPresentedChanged)
    Q_PROPERTY(bool editStartTimeViewPresented READ editStartTimeViewPresented WRITE
                   setEditStartTimeViewPresented NOTIFY editStartTimeViewPresentedChanged)
    Q_PROPERTY(bool editFastGoalViewPresented READ editFastGoalViewPresented WRITE
                   setEditFastGoalViewPresented NOTIFY editFastGoalViewPresentedChanged)
    Q_PROPERTY(bool editMoodViewPresented READ editMoodViewPresented WRITE setEditMoodViewPresented NOTIFY
                   editMoodViewPresentedChanged)
    Q_PROPERTY(bool fastCompletedViewPresented READ fastCompletedViewPresented WRITE
                   setFastCompletedViewPresented NOTIFY fastCompletedViewPresentedChanged)
    Q_PROPERTY(bool timerCustomizationViewPresented READ timerCustomizationViewPresented WRITE
                   setTimerCustomizationViewPresented NOTIFY timerCustomizationViewPresentedChanged)
    Q_PROPERTY(bool logWeightViewPresented READ logWeightViewPresented WRITE setLogWeightViewPresented NOTIFY
                   logWeightViewPresentedChanged)
    Q_PROPERTY(bool onboardingPresented READ onboardingPresented WRITE setOnboardingPresented NOTIFY
                   onboardingPresentedChanged)

    // The goal in hours. Only finite goals from 1 to 168 hours are taken; others are ignored.
    Q_PROPERTY(double fastingHours READ fastingHours WRITE setFastingHours NOTIFY fastingHoursChanged)

    Q_PROPERTY(CloudKeyValueStore *keyStore READ keyStore CONSTANT)
    // Where fast records are written; the shared view context unless set (tests set their own).
    Q_PROPERTY(ManagedObjectContext *context READ context WRITE setContext NOTIFY contextChanged)

    // Stored settings (standard user defaults).
    Q_PROPERTY(
        bool onboardingShown READ onboardingShown WRITE setOnboardingShown NOTIFY onboardingShownChanged)
    Q_PROPERTY(int appOpenCount READ appOpenCount WRITE setAppOpenCount NOTIFY appOpenCountChanged)
    Q_PROPERTY(bool firstAppOpen READ firstAppOpen WRITE setFirstAppOpen NOTIFY firstAppOpenChanged)
    Q_PROPERTY(int selectedTimerShape READ selectedTimerShape WRITE setSelectedTimerShape NOTIFY
                   selectedTimerShapeChanged)

public:
    static constexpr double minimumGoalHours = 1.0;
    static constexpr double maximumGoalHours = 168.0;
    static bool isValidGoal(double hours);

    explicit TimerVM(QObject *parent = nullptr);
    // Writes to `context` instead of the shared view context (tests, tools).
    explicit TimerVM(ManagedObjectContext *context, QObject *parent = nullptr);
    ~TimerVM() override;

    KLFastSession *activeSession() const { return m_activeSession; }
    void setActiveSession(KLFastSession *session);
    float progress() const { return m_progress; }
    bool isFasting() const { return m_isFasting; }
    bool fastingTimesDisplayed() const { return m_fastingTimesDisplayed; }
    QString remainingTime() const { return m_remainingTime; }
    QString selectedFastName() const { return m_selectedFastName; }
    std::optional<QDateTime> fastStartTime() const { return m_fastStartTime; }
    void setFastStartTime(const std::optional<QDateTime> &date);
    QVariant fastStartTimeValue() const;
    void setFastStartTimeValue(const QVariant &value); // undefined/null/invalid: empty
    std::optional<QDateTime> fastEndTime() const { return m_fastEndTime; }
    QVariant fastEndTimeValue() const;
    std::optional<QDateTime> lastFastTime() const { return m_lastFastTime; }
    QVariant lastFastTimeValue() const;
    bool exceededTime() const { return m_exceededTime; }
    float fastingSeconds() const { return m_fastingSeconds; }

    bool editReminderViewPresented() const { return m_editReminderViewPresented; }
    void setEditReminderViewPresented(bool on);
    bool editStartTimeViewPresented() const { return m_editStartTimeViewPresented; }
    void setEditStartTimeViewPresented(bool on);
    bool editFastGoalViewPresented() const { return m_editFastGoalViewPresented; }
    void setEditFastGoalViewPresented(bool on);
    bool editMoodViewPresented() const { return m_editMoodViewPresented; }
    void setEditMoodViewPresented(bool on);
    bool fastCompletedViewPresented() const { return m_fastCompletedViewPresented; }
    void setFastCompletedViewPresented(bool on);
    bool timerCustomizationViewPresented() const { return m_timerCustomizationViewPresented; }
    void setTimerCustomizationViewPresented(bool on);
    bool logWeightViewPresented() const { return m_logWeightViewPresented; }
    void setLogWeightViewPresented(bool on);
    bool onboardingPresented() const { return m_onboardingPresented; }
    void setOnboardingPresented(bool on);

    double fastingHours() const { return m_fastingHours; }
    void setFastingHours(double hours);

    CloudKeyValueStore *keyStore() const { return m_keyStore; }
    ManagedObjectContext *context() const; // resolves the shared view context on first use
    void setContext(ManagedObjectContext *context);

    bool onboardingShown() const;
    void setOnboardingShown(bool on);
    int appOpenCount() const;
    void setAppOpenCount(int count);
    bool firstAppOpen() const;
    void setFirstAppOpen(bool on);
    int selectedTimerShape() const;
    void setSelectedTimerShape(int shape);

    QTimer *backgroundTimer() { return &m_backgroundTimer; }

    // --- The view model's operations ---
    // Starts a fast, or re-times the running one with the current goal.
    Q_INVOKABLE void startFast();
    // Progress and remaining time from the clock.
    Q_INVOKABLE void updateProgress();
    Q_INVOKABLE void updateRemainingTime();
    Q_INVOKABLE void updateSelectedFastName();
    // progress = value while fasting, else 0.
    Q_INVOKABLE void setProgress(float value);
    Q_INVOKABLE void resetProgress();
    Q_INVOKABLE void endFast();
    void createSession();
    void updateActiveSession();
    void endActiveSession();
    void handleSessionSaved(KLFastSession *session, const std::optional<StoreError> &error,
                            const QString &message);
    void handleSessionEnded(KLFastSession *session, const std::optional<StoreError> &error);
    Q_INVOKABLE void incrementAppOpenCount();
    Q_INVOKABLE void presentLaunchPrompts();

    // The goal's short name: 16 gives "16:8", 24 gives "24 hrs".
    static QString fastName(double hours);

    // --- The timer screen's logic ---
    // The tick: updateProgress() while fasting or after a fast, else nothing.
    Q_INVOKABLE void handleTimerTick();
    Q_INVOKABLE void handleFastingChange(bool fasting);
    Q_INVOKABLE void handleFastingHoursChange();
    Q_INVOKABLE void handleStartTimeChange();
    // On every appearance of the screen: the once-per-launch work, then restore while no record is held.
    Q_INVOKABLE void handleAppear();
    // Whether the screen is on the screen: the tab shown in a window that is itself shown. Each turn
    // to true is an appearance (a start without a window has none until the window comes up).
    Q_INVOKABLE void setOnScreen(bool onScreen);
    Q_INVOKABLE void restoreActiveSession();
    // Dismissal of the goal plans sheet: re-times a running fast with the goal just chosen.
    Q_INVOKABLE void handleFastPlansDismiss();
    // Dismissal of the completion screen: drops the ended record.
    Q_INVOKABLE void handleCompletedDismiss();

signals:
    void activeSessionChanged();
    void progressChanged();
    void isFastingChanged();
    void fastingTimesDisplayedChanged();
    void remainingTimeChanged();
    void selectedFastNameChanged();
    void fastStartTimeChanged();
    void fastEndTimeChanged();
    void lastFastTimeChanged();
    void exceededTimeChanged();
    void fastingSecondsChanged();
    void editReminderViewPresentedChanged();
    void editStartTimeViewPresentedChanged();
    void editFastGoalViewPresentedChanged();
    void editMoodViewPresentedChanged();
    void fastCompletedViewPresentedChanged();
    void timerCustomizationViewPresentedChanged();
    void logWeightViewPresentedChanged();
    void onboardingPresentedChanged();
    void fastingHoursChanged();
    void contextChanged();
    void onboardingShownChanged();
    void appOpenCountChanged();
    void firstAppOpenChanged();
    void selectedTimerShapeChanged();

private:
    void init();
    void setIsFasting(bool on);
    void setFastingTimesDisplayed(bool on);
    void setRemainingTime(const QString &text);
    void setSelectedFastName(const QString &name);
    void setFastEndTime(const std::optional<QDateTime> &date);
    void scheduleFollowStore();
    void followStore();
    void setLastFastTime(const std::optional<QDateTime> &date);
    void setExceededTime(bool on);
    void setFastingSeconds(float seconds);
    void assignProgress(float value);
    void updateRemainingTime(qint64 nowMSecs);
    void setFlag(bool &flag, bool on, void (TimerVM::*signal)());
    void scheduleScreenUpdate();
    void runScreenUpdate();
    void onUserDefaultChanged(const QString &key);
    FetchRequest *fastSessions();

    QPointer<KLFastSession> m_activeSession;
    bool m_heldWhileFasting = false; // m_activeSession was set (tells a record deleted elsewhere)
    bool m_followStoreScheduled = false;
    float m_progress = 0;
    bool m_isFasting = false;
    bool m_fastingTimesDisplayed = false;
    QString m_remainingTime = QStringLiteral("00:00:00");
    QString m_selectedFastName = QStringLiteral("16:8");
    std::optional<QDateTime> m_fastStartTime;
    std::optional<QDateTime> m_fastEndTime;
    std::optional<QDateTime> m_lastFastTime;
    bool m_onScreen = false;
    qint64 m_fastEndMSecs = 0; // the two dates above in epoch milliseconds, for the tick
    qint64 m_lastFastMSecs = 0;
    bool m_exceededTime = false;
    float m_fastingSeconds = 0;
    bool m_editReminderViewPresented = false;
    bool m_editStartTimeViewPresented = false;
    bool m_editFastGoalViewPresented = false;
    bool m_editMoodViewPresented = false;
    bool m_fastCompletedViewPresented = false;
    bool m_timerCustomizationViewPresented = false;
    bool m_logWeightViewPresented = false;
    bool m_onboardingPresented = false;
    double m_fastingHours = 16.0;
    CloudKeyValueStore *m_keyStore = nullptr;
    mutable QPointer<ManagedObjectContext> m_context;
    mutable bool m_contextResolved = false;
    QTimer m_backgroundTimer;
    FetchRequest *m_fastSessions = nullptr;

    // What the last screen update saw.
    bool m_screenUpdateScheduled = false;
    bool m_seenIsFasting = false;
    double m_seenFastingHours = 16.0;
    std::optional<QDateTime> m_seenFastStartTime;
};

// `TimerView.remainingTimeFormatter` in QML.
class RemainingTime : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit RemainingTime(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE QString string(qint64 hours, qint64 minutes, qint64 seconds) const {
        return remainingTimeFormatter().string(hours, minutes, seconds);
    }
    Q_INVOKABLE QString fromSeconds(qint64 totalSeconds) const {
        return remainingTimeFormatter().string(totalSeconds);
    }
};

} // namespace TimerView
