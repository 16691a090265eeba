#pragma once
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTime>
#include <QtQml/qqmlregistration.h>

// The decisions of the date-and-time wheel (DateTimeWheel.qml): which days, hours and minutes the
// wheels offer, their texts in the user's locale, which entries lie after the maximum, and the date
// that turning one wheel gives. QML only shows the wheels and reports where they came to rest.
//
// Turning a wheel keeps the other components, the seconds and milliseconds included; a result after
// the maximum becomes the maximum. Local times are read in the process time zone. On a day whose
// clock goes back, an hour that occurs twice keeps the UTC offset of the current date where it can,
// so both occurrences can be reached; on a day whose clock goes forward, a time in the gap is read
// with the offset before it and so lands the same distance after the gap (2:30 becomes 3:30).
class DateTimeWheelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The chosen moment, never after the maximum.
    Q_PROPERTY(QDateTime date READ date WRITE setDate NOTIFY dateChanged)
    // The latest moment that can be chosen; invalid for none.
    Q_PROPERTY(QDateTime maximumDate READ maximumDate WRITE setMaximumDate NOTIFY maximumDateChanged)

    // The locale's clock: hours 1 to 12 with a day-period wheel, or 0 to 23.
    Q_PROPERTY(bool twelveHour READ twelveHour NOTIFY layoutChanged)
    // The day-period wheel stands before the hour wheel in this locale.
    Q_PROPERTY(bool amPmLeading READ amPmLeading NOTIFY layoutChanged)

    Q_PROPERTY(int dayCount READ dayCount NOTIFY rangeChanged)
    Q_PROPERTY(int hourCount READ hourCount NOTIFY layoutChanged)
    Q_PROPERTY(int minuteCount READ minuteCount CONSTANT)
    Q_PROPERTY(int amPmCount READ amPmCount CONSTANT)

    // Where each wheel stands for `date`.
    Q_PROPERTY(int dayIndex READ dayIndex NOTIFY indicesChanged)
    Q_PROPERTY(int hourIndex READ hourIndex NOTIFY indicesChanged)
    Q_PROPERTY(int minuteIndex READ minuteIndex NOTIFY indicesChanged)
    Q_PROPERTY(int amPmIndex READ amPmIndex NOTIFY indicesChanged)

    // Grows whenever a text or a greyed state may have changed; bindings read it to be re-evaluated.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    enum Wheel { Day, Hour, Minute, AmPm };
    Q_ENUM(Wheel)

    // Days offered before the reference day (the maximum's, else today), and after the maximum's day
    // (drawn greyed, as the wheel's end is not a wall).
    static constexpr int pastDays = 365;
    static constexpr int daysAfterMaximum = 7;

    explicit DateTimeWheelModel(QObject *parent = nullptr);

    QDateTime date() const { return m_date; }
    void setDate(const QDateTime &date);
    QDateTime maximumDate() const { return m_maximum; }
    void setMaximumDate(const QDateTime &maximum);

    bool twelveHour() const { return m_twelveHour; }
    bool amPmLeading() const { return m_amPmLeading; }

    int dayCount() const { return int(m_firstDay.daysTo(m_lastDay)) + 1; }
    int hourCount() const { return m_twelveHour ? 12 : 24; }
    int minuteCount() const { return 60; }
    int amPmCount() const { return 2; }
    QDate firstDay() const { return m_firstDay; }
    QDate lastDay() const { return m_lastDay; }

    int dayIndex() const;
    int hourIndex() const;
    int minuteIndex() const;
    int amPmIndex() const;
    int revision() const { return m_revision; }

    Q_INVOKABLE int count(DateTimeWheelModel::Wheel wheel) const;
    Q_INVOKABLE int currentIndex(DateTimeWheelModel::Wheel wheel) const;
    Q_INVOKABLE QString text(DateTimeWheelModel::Wheel wheel, int index) const;
    // The entry lies wholly after the maximum: even its earliest moment could not be chosen.
    Q_INVOKABLE bool isAfterMaximum(DateTimeWheelModel::Wheel wheel, int index) const;
    // The date that turning `wheel` to `index` gives (keeping the other components), clamped.
    Q_INVOKABLE QDateTime dateFor(DateTimeWheelModel::Wheel wheel, int index) const;
    // A wheel came to rest at `index`: date = dateFor(wheel, index). Out-of-range indices are ignored.
    Q_INVOKABLE void select(DateTimeWheelModel::Wheel wheel, int index);
    // Offers another year of past days (the day wheel reached its first entry).
    Q_INVOKABLE void extendPast();

    // The mouse wheel: one notch (120 units of angle) is one entry, a turn away from the user the
    // entry before, like the Up key. Finer devices add up until a whole notch is reached. Returns the
    // index `wheel` turns to from where it stands, -1 while no whole notch has been reached. Hours and
    // minutes go round; the day and the day period stop at their ends.
    Q_INVOKABLE int indexAfterWheel(DateTimeWheelModel::Wheel wheel, int angleDelta);
    static constexpr int wheelNotch = 120;

    QDate dayAt(int index) const { return m_firstDay.addDays(index); }
    // The hour of the day that hour entry `index` stands for, with the current day period.
    int hourOfDayFor(int hourIndex) const;

    // The moment at `time` on `day` in local time. When that wall time occurs twice, the occurrence
    // with the UTC offset of `reference` is taken if it has one; in a gap, the time is read with the
    // offset in force before the gap.
    static QDateTime compose(QDate day, QTime time, const QDateTime &reference);
    // The day text of the day wheel: the word for today, else the short weekday, month and day
    // ("Mon Dec 14").
    static QString dayText(QDate day);
    // The locale's day pattern for the wheel: weekday, month and day without separating commas.
    static QString dayPattern();

signals:
    void dateChanged();
    void maximumDateChanged();
    void layoutChanged();
    void rangeChanged();
    void indicesChanged();
    void revisionChanged();

private:
    void readLocale();
    void updateRange();
    void bump();
    QDateTime clamped(const QDateTime &date) const;
    QDateTime withComponents(QDate day, int hourOfDay, int minute, int second, int msec) const;

    QDateTime m_date;
    QDateTime m_maximum;
    QDate m_firstDay;
    QDate m_lastDay;
    bool m_twelveHour = true;
    bool m_amPmLeading = false;
    bool m_twoDigitHours = false;
    bool m_zeroBasedTwelve = false; // "K": 0 to 11 instead of 12, 1 to 11
    QString m_dayPattern;
    QStringList m_amPm;
    int m_revision = 0;
    int m_wheelAngle[4] = {0, 0, 0, 0}; // what each wheel has turned short of a whole notch
};
