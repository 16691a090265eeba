/*
 * Builds notification requests, hands them to the shared notification center, cancels them, and
 * keeps the "notificationsEnabled" user default in step with the permission. Every request goes
 * through content(), so all share the default sound, the time-sensitive flag and a badge one above
 * the app's current badge. Answers about permission are moved to the main queue before anything is
 * printed, written or called back. The constructor and openAppSettings() both make sure one
 * connection exists to the current center's authorizationChangedInSettings, which re-reads the
 * settings and passes the status on to notificationSettingsHandler().
 */
#include "NotificationManager.h"

#include "Application.h"
#include "Console.h"
#include "Logging.h"
#include "MainQueue.h"
#include "UserDefaults.h"

namespace {
// Both answer handlers write a bool under this key; nothing else in this file reads it.
const QString kEnabledKey = QStringLiteral("notificationsEnabled");

// Example: with the app badge at 2, the request carries badge 3; two requests built back to back
// both carry 3 unless the badge changed in between.
NotificationRequest content(const QString &identifier, const QString &title,
                            const std::optional<QString> &body, const NotificationTrigger &trigger) {
    NotificationRequest request;
    request.identifier = identifier;
    request.title = title;
    request.body = body;
    request.defaultSound = true;
    request.timeSensitive = true;
    // Fixed now, not when it is delivered.
    request.badge = Application::shared().applicationIconBadgeNumber() + 1;
    request.trigger = trigger;
    return request;
}
} // namespace

// Runs once, on the first call to shared(), so the settings watch exists from then on.
NotificationManager::NotificationManager() {
    watchSettingsPage();
}

// Function-local static: built on first use and kept for the life of the process, so `this`
// captured by the queued handlers stays the same object.
NotificationManager &NotificationManager::shared() {
    static NotificationManager manager;
    return manager;
}

UserDefaults *NotificationManager::defaults() const {
    return UserDefaults::standard();
}

// Example: weekday 2 and `at` at 07:30 local time give the identifier dailyReminderPrefix + "2"
// and a weekly trigger on weekday 2 at 7:30; only the hour and minute of `at` are kept.
void NotificationManager::scheduleDailyReminder(const QDateTime &at, int weekday) {
    const QTime time = at.toLocalTime().time();
    NotificationCenter::shared().add(
        content(dailyReminderPrefix + QString::number(weekday), QStringLiteral("Time to Fast"),
                QStringLiteral("Tap here to start your fast."),
                NotificationTrigger::weekly(weekday, time.hour(), time.minute())));
    Console::print(QStringLiteral("Scheduled Daily Fast Reminder"));
}

void NotificationManager::scheduleNotification(const QDateTime &at, const QString &identifier,
                                               const QString &title, const std::optional<QString> &body,
                                               bool repeats) {
    // A trigger on the full date (year included) can only match once, so repeating changes nothing.
    // The instant itself is kept: wall-clock fields would fire an hour off in a daylight-saving night
    // and at another moment after a zone change.
    Q_UNUSED(repeats)
    NotificationCenter::shared().add(content(identifier, title, body, NotificationTrigger::at(at)));
}

// Example: with the badge at 5, cancelling three identifiers asks for 5 - 3 = 2; the count is the
// list's length, whatever the center actually held.
void NotificationManager::cancelNotifications(const QStringList &identifiers) {
    NotificationCenter &center = NotificationCenter::shared();
    center.removeDeliveredNotifications(identifiers);
    center.removePendingNotificationRequests(identifiers);
    Application &app = Application::shared();
    // The application keeps the badge at 0 or above.
    app.setApplicationIconBadgeNumber(app.applicationIconBadgeNumber() - int(identifiers.size()));
    Console::print(QStringLiteral("Canceled ") + QString::number(identifiers.size()) +
                   QStringLiteral(" notfications."));
}

// Captures granted, error and completion by value, so they outlive the caller's frame; an empty
// completion means only the default is written.
void NotificationManager::authorizationHandler(bool granted, const std::optional<NotificationError> &error,
                                               std::function<void(bool)> completion) {
    MainQueue::async([this, granted, error, completion = std::move(completion)] {
        if (granted) {
            Console::print(QStringLiteral("All set!"));
            defaults()->setValue(kEnabledKey, true);
        } else {
            if (error)
                Console::print(error->localizedDescription);
            defaults()->setValue(kEnabledKey, false);
        }
        if (completion)
            completion(granted);
    });
}

// Any status other than Authorized writes false.
void NotificationManager::notificationSettingsHandler(NotificationCenter::AuthorizationStatus status) {
    MainQueue::async([this, status] {
        const bool authorized = status == NotificationCenter::Authorized;
        Console::print(authorized ? QStringLiteral("Notifications are enabled")
                                  : QStringLiteral("Notifications are not enabled"));
        defaults()->setValue(kEnabledKey, authorized);
    });
}

// Checks the watch again first, in case the shared center is now a different object.
void NotificationManager::openAppSettings() {
    watchSettingsPage();
    if (!m_settingsOpener) {
        qCWarning(lcApp) << "No notification settings page to open";
        return;
    }
    m_settingsOpener();
}

// An empty opener makes openAppSettings() log a warning and do nothing.
void NotificationManager::setAppSettingsOpener(std::function<void()> opener) {
    m_settingsOpener = std::move(opener);
}

// Coming back from the system settings re-reads the permission on the phone; a change on our own
// page is read the same way, at once.
void NotificationManager::watchSettingsPage() {
    NotificationCenter *center = &NotificationCenter::shared();
    // m_watched is a QPointer: once the old center is destroyed it reads null, so the comparison
    // fails and the watch is made again.
    if (m_watched == center)
        return;
    QObject::disconnect(m_watch);
    m_watched = center;
    // The center is also the connection's context, so the connection goes away with the center.
    m_watch = QObject::connect(center, &NotificationCenter::authorizationChangedInSettings, center, [this] {
        NotificationCenter::shared().getNotificationSettings(
            [this](NotificationCenter::AuthorizationStatus status) { notificationSettingsHandler(status); });
    });
}
