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
    : QObject(parent), m_selectedDate(Clock::now()), m_weekdays(weekdaysFor(QLocale())) {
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

QList<KLDay> RemindersVM::weekdaysFor(const QLocale &locale) {
    // Qt counts Monday = 1 ... Sunday = 7; the reminders count Sunday = 1 ... Saturday = 7.
    const int first = int(locale.firstDayOfWeek());
    QList<KLDay> days;
    for (int i = 0; i < 7; ++i) {
        const int qtDay = (first - 1 + i) % 7 + 1;
        KLDay day = KLDay::allWeekdays().at(qtDay % 7);
        day.name = locale.standaloneDayName(qtDay, QLocale::LongFormat);
        days.append(day);
    }
    return days;
}

std::optional<int> RemindersVM::wholeNumberIn(double value, int lo, int hi) {
    if (!std::isfinite(value) || value != std::trunc(value) || value < lo || value > hi)
        return std::nullopt;
    return int(value);
}

QList<int> RemindersVM::storedDays(const QVariantList &stored) {
    QList<int> days;
    for (const QVariant &v : stored) {
        // Numbers only: a text such as "3" is no weekday number.
        const int type = v.typeId();
        if (type != QMetaType::Double && type != QMetaType::Int && type != QMetaType::LongLong &&
            type != QMetaType::UInt && type != QMetaType::ULongLong)
            continue;
        const std::optional<int> day = wholeNumberIn(v.toDouble(), 1, 7);
        if (day && !days.contains(*day))
            days.append(*day);
    }
    return days;
}

void RemindersVM::toggleDay(int weekday) {
    QList<int> days = m_selectedDays;
    if (days.contains(weekday))
        days.removeAll(weekday);
    else
        days.append(weekday);
    setSelectedDays(days);
}

void RemindersVM::onAppearAction() {
    NotificationCenter::shared().getNotificationSettings([](NotificationCenter::AuthorizationStatus status) {
        NotificationManager::shared().notificationSettingsHandler(status);
    });
    loadReminder();
}

void RemindersVM::loadReminder() {
    const QLatin1String days(daysKey);
    if (m_keyStore.contains(days))
        setSelectedDays(storedDays(m_keyStore.arrayForKey(days)));
    // Missing, or not a whole number in range: 0.
    const int hour = wholeNumberIn(m_keyStore.doubleForKey(QLatin1String(hourKey)), 0, 23).value_or(0);
    const int minute = wholeNumberIn(m_keyStore.doubleForKey(QLatin1String(minuteKey)), 0, 59).value_or(0);
    const QDateTime date(Clock::now().date(), QTime(hour, minute));
    setSelectedDate(date.isValid() ? date : Clock::now());
}

void RemindersVM::saveReminders() {
    NotificationManager &manager = NotificationManager::shared();
    for (const KLDay &day : KLDay::allWeekdays()) {
        manager.cancelNotifications({manager.dailyReminderPrefix + QString::number(day.weekdayInt)});
        if (m_selectedDays.contains(day.weekdayInt))
            manager.scheduleDailyReminder(m_selectedDate, day.weekdayInt);
    }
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
