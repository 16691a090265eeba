/*
 * Backs the reminders sheet: loadReminder reads the stored days, hour and minute from the cloud
 * key-value store into the selection, and the QML edits that selection through setSelectedDate and
 * toggleDay. saveReminders then rewrites every weekday's scheduled reminder, stores the choice and
 * closes the sheet. notificationsEnabled is read from the user defaults at each access, and
 * changes to it are forwarded as a signal.
 */
#include "RemindersVM.h"

#include "Autostart.h"
#include "Clock.h"
#include "NotificationCenter.h"
#include "NotificationManager.h"
#include "UserDefaults.h"

#include <QVariantMap>
#include <cmath>

namespace {
const QString kEnabledKey = QStringLiteral("notificationsEnabled");
} // namespace

const QList<KLDay> &KLDay::allWeekdays() {
    // Built on first call and shared afterwards, so the UUIDs stay fixed while the process runs
    // but are new on each launch; weekdayInt is the index plus one, so Sunday is 1.
    static const QList<KLDay> days = [] {
        const char *names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
        QList<KLDay> list;
        for (int i = 0; i < 7; ++i)
            list.append({QUuid::createUuid(), QString::fromLatin1(names[i]), i + 1});
        return list;
    }();
    return days;
}

namespace RemindersView {

RemindersVM::RemindersVM(QObject *parent)
    : QObject(parent), m_selectedDate(Clock::now()), m_weekdays(KLDay::allWeekdays()) {
    // notificationsEnabled keeps no cached value, so a change to its key from anywhere must be
    // announced here for bindings to read it again.
    connect(UserDefaults::standard(), &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == kEnabledKey)
            emit notificationsEnabledChanged();
    });
}

void RemindersVM::setSelectedDate(const QDateTime &date) {
    if (m_selectedDate == date)
        return;
    m_selectedDate = date;
    emit selectedDateChanged();
}

void RemindersVM::setSelectedDays(const QList<int> &days) {
    if (m_selectedDays == days)
        return;
    m_selectedDays = days;
    emit selectedDaysChanged();
}

QVariantList RemindersVM::weekdayRows() const {
    QVariantList rows;
    for (const KLDay &day : m_weekdays)
        rows.append(QVariantMap{{QStringLiteral("weekdayInt"), day.weekdayInt}, {QStringLiteral("name"), day.name}});
    return rows;
}

bool RemindersVM::notificationsEnabled() const {
    return UserDefaults::standard()->valueOr(kEnabledKey, true).toBool();
}

void RemindersVM::setIsPresented(bool on) {
    if (m_isPresented == on)
        return;
    m_isPresented = on;
    emit isPresentedChanged();
}

std::optional<int> RemindersVM::wholeNumberIn(double value, int lo, int hi) {
    if (!std::isfinite(value))
        return std::nullopt;
    // trunc drops the fraction toward zero: 23.9 gives 23, -0.5 gives 0 and passes for 0 to 23,
    // 24.0 gives none, and NaN or infinity is rejected before this.
    const double whole = std::trunc(value);
    if (whole < lo || whole > hi)
        return std::nullopt;
    return int(whole);
}

std::optional<QList<int>> RemindersVM::storedDays(const QVariantList &stored) {
    QList<int> days;
    for (const QVariant &v : stored) {
        // Integers only: a text such as "3", a fraction or a number beyond any integer spoils the list.
        const int type = v.typeId();
        if (type != QMetaType::Double && type != QMetaType::Int && type != QMetaType::LongLong &&
            type != QMetaType::UInt && type != QMetaType::ULongLong)
            return std::nullopt;
        const double n = v.toDouble();
        if (!std::isfinite(n) || n != std::trunc(n) || n < -0x1p63 || n >= 0x1p63) // within 64 bits
            return std::nullopt;
        // Integers outside 1 to 7 are skipped rather than rejected, and repeats are dropped: [3,
        // 3.0, 9, 1] gives [3, 1], while [2, "3"] gives none at the type check.
        if (n >= 1 && n <= 7 && !days.contains(int(n)))
            days.append(int(n));
    }
    return days;
}

void RemindersVM::toggleDay(int weekday) {
    // Works on a copy so setSelectedDays sees a difference and emits once; removeAll also clears
    // any repeats of the day.
    QList<int> days = m_selectedDays;
    if (days.contains(weekday))
        days.removeAll(weekday);
    else
        days.append(weekday);
    setSelectedDays(days);
}

void RemindersVM::onAppearAction() {
    // The answer arrives later and goes to the notification manager; loadReminder runs at once
    // without waiting for it.
    NotificationCenter::shared().getNotificationSettings([](NotificationCenter::AuthorizationStatus status) {
        NotificationManager::shared().notificationSettingsHandler(status);
    });
    loadReminder();
}

void RemindersVM::loadReminder() {
    const QLatin1String days(daysKey);
    // A missing key or a rejected list leaves the current selection unchanged.
    if (m_keyStore.contains(days)) {
        if (const std::optional<QList<int>> stored = storedDays(m_keyStore.arrayForKey(days)))
            setSelectedDays(*stored);
    }
    // Missing, or out of range once the fraction is dropped: 0.
    const int hour = wholeNumberIn(m_keyStore.doubleForKey(QLatin1String(hourKey)), 0, 23).value_or(0);
    const int minute = wholeNumberIn(m_keyStore.doubleForKey(QLatin1String(minuteKey)), 0, 59).value_or(0);
    // Today's date with the stored time; if that combination is not a valid date-time, the current
    // moment is used instead.
    const QDateTime date(Clock::now().date(), QTime(hour, minute));
    setSelectedDate(date.isValid() ? date : Clock::now());
}

void RemindersVM::saveReminders() {
    NotificationManager &manager = NotificationManager::shared();
    // Each weekday's reminder is cancelled first, so a deselected day loses its pending reminder
    // and a selected one is scheduled afresh at the chosen time.
    for (const KLDay &day : KLDay::allWeekdays()) {
        manager.cancelNotifications({manager.dailyReminderPrefix + QString::number(day.weekdayInt)});
        if (m_selectedDays.contains(day.weekdayInt))
            manager.scheduleDailyReminder(m_selectedDate, day.weekdayInt);
    }
    // The local-time hour and minute are stored, which are the fields loadReminder reads back.
    const QTime time = m_selectedDate.toLocalTime().time();
    m_keyStore.setIntegerArray(QLatin1String(daysKey), m_selectedDays);
    m_keyStore.setLongLong(QLatin1String(hourKey), time.hour());
    m_keyStore.setLongLong(QLatin1String(minuteKey), time.minute());
    m_keyStore.synchronize();
    // The reminders fire after a reboot only while the app starts at login.
    Autostart::follow(!m_selectedDays.isEmpty());
    setIsPresented(false);
}

void RemindersVM::openNotificationSettings() {
    NotificationManager::shared().openAppSettings();
}

} // namespace RemindersView
