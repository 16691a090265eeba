#pragma once
#include "NotificationCenter.h"

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class UserDefaults;

// The one place that talks to the notification center: the goal notifications of a running fast,
// the weekly reminders, cancelling by identifier, and "notificationsEnabled", which only this writes.
// It keeps no list of what is scheduled; the center is the only record.
class NotificationManager {
public:
    static NotificationManager &shared();

    // The store "notificationsEnabled" is written to: the standard user defaults.
    UserDefaults *defaults() const;
    const QString dailyReminderPrefix = QStringLiteral("dailyReminder");

    // Every week on `weekday` (1 = Sunday ... 7 = Saturday) at the hour and minute of `at` in local
    // time, under dailyReminderPrefix + weekday.
    void scheduleDailyReminder(const QDateTime &at, int weekday);
    // Once, at the instant `at`.
    void scheduleNotification(const QDateTime &at, const QString &identifier, const QString &title,
                              const std::optional<QString> &body, bool repeats);
    // Removes pending and delivered ones and lowers the badge by the list's length.
    void cancelNotifications(const QStringList &identifiers);

    // Answer handlers: each moves to the main queue before it prints, writes or calls back.
    void authorizationHandler(bool granted, const std::optional<NotificationError> &error,
                              std::function<void(bool)> completion);
    void notificationSettingsHandler(NotificationCenter::AuthorizationStatus status);

    // The desktop has no settings app: the app's own notification page stands in for it.
    void openAppSettings();
    void setAppSettingsOpener(std::function<void()> opener);

    NotificationManager(const NotificationManager &) = delete;
    NotificationManager &operator=(const NotificationManager &) = delete;

private:
    NotificationManager();
    void watchSettingsPage();

    std::function<void()> m_settingsOpener;
    QPointer<NotificationCenter> m_watched;
    QMetaObject::Connection m_watch;
};
