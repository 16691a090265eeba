#pragma once
#include "CloudKeyValueStore.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

// One weekday: its English name and its number, 1 = Sunday ... 7 = Saturday.
struct KLDay {
    QUuid id;
    QString name;
    int weekdayInt = 0;

    // Sunday to Saturday, built once on first use.
    static const QList<KLDay> &allWeekdays();
};

namespace RemindersView {

// The weekly reminders editor: a time of day and a set of weekdays, stored in the cloud key-value
// store ("fastingReminderHour", "fastingReminderMinute", "fastingReminderDays"); Done replaces the
// whole schedule of "dailyReminder1" ... "dailyReminder7", Cancel changes nothing. The rows are the
// English day names Sunday to Saturday, like every other text of the sheet, whatever the locale.
// Main thread only.
//
// The stored values come from another device or another writer: an hour or minute is read as a
// number with its fraction dropped, and one outside its range reads as missing (0); a day list with
// any element that is not an integer is ignored as a whole, and of an integer list only the numbers 1
// to 7 count, each once, in stored order.
class RemindersVM : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // Only its hour and minute matter.
    Q_PROPERTY(QDateTime selectedDate READ selectedDate WRITE setSelectedDate NOTIFY selectedDateChanged)
    // Weekday numbers in the order they were chosen.
    Q_PROPERTY(QList<int> selectedDays READ selectedDays NOTIFY selectedDaysChanged)
    // The rows: [{weekdayInt, name}] of KLDay::allWeekdays(), Sunday first.
    Q_PROPERTY(QVariantList weekdays READ weekdayRows CONSTANT)
    // "notificationsEnabled" (true while nothing is stored): the footer shows while it is false.
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled NOTIFY notificationsEnabledChanged)
    // False closes the sheet; the QML dismisses itself on it.
    Q_PROPERTY(bool isPresented READ isPresented WRITE setIsPresented NOTIFY isPresentedChanged)

public:
    static constexpr const char *daysKey = "fastingReminderDays";
    static constexpr const char *hourKey = "fastingReminderHour";
    static constexpr const char *minuteKey = "fastingReminderMinute";

    explicit RemindersVM(QObject *parent = nullptr);

    QDateTime selectedDate() const { return m_selectedDate; }
    void setSelectedDate(const QDateTime &date);
    QList<int> selectedDays() const { return m_selectedDays; }
    QVariantList weekdayRows() const;
    bool notificationsEnabled() const;
    bool isPresented() const { return m_isPresented; }
    void setIsPresented(bool on);

    // A stored hour or minute: the number with its fraction dropped when that lies within lo...hi,
    // else none.
    static std::optional<int> wholeNumberIn(double value, int lo, int hi);
    // A stored day list: none when any element is not an integer, else its numbers 1 to 7, each once,
    // in stored order.
    static std::optional<QList<int>> storedDays(const QVariantList &stored);

    Q_INVOKABLE bool isSelected(int weekday) const { return m_selectedDays.contains(weekday); }
    // Removes the day when chosen, else appends it.
    Q_INVOKABLE void toggleDay(int weekday);
    // Asks for the notification settings (the answer comes later) and loads the stored choice.
    Q_INVOKABLE void onAppearAction();
    Q_INVOKABLE void loadReminder();
    // Done.
    Q_INVOKABLE void saveReminders();
    // Cancel: nothing is stored or scheduled.
    Q_INVOKABLE void cancel() { setIsPresented(false); }
    Q_INVOKABLE void openNotificationSettings();

signals:
    void selectedDateChanged();
    void selectedDaysChanged();
    void notificationsEnabledChanged();
    void isPresentedChanged();

private:
    void setSelectedDays(const QList<int> &days);

    QDateTime m_selectedDate;
    QList<int> m_selectedDays;
    QList<KLDay> m_weekdays;
    CloudKeyValueStore m_keyStore;
    bool m_isPresented = true;
};

} // namespace RemindersView
