#pragma once
#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QTimer>

// The texts of the timer's date header, from Clock::now(). They follow the clock by themselves: a
// timer wakes at the next local midnight (and at least once a minute, so a clock or zone change is
// caught too), so the header shows today's date even while nothing else changes.
class HeaderDates : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The full weekday name: "Tuesday".
    Q_PROPERTY(QString weekdayText READ weekdayText NOTIFY textsChanged)
    // The long date without a time: "December 15, 2026".
    Q_PROPERTY(QString dateText READ dateText NOTIFY textsChanged)
public:
    static constexpr int longestWaitMsecs = 60 * 1000;

    explicit HeaderDates(QObject *parent = nullptr);

    QString weekdayText() const { return m_weekday; }
    QString dateText() const { return m_date; }

    // Reads the clock now and arms the next wake-up.
    Q_INVOKABLE void refresh();
    // How long the next wait is from `now`: to just after the next local midnight, at most a minute.
    static int msecsUntilNextCheck(const QDateTime &now);
    int pendingWaitMsecs() const { return m_timer.isActive() ? m_timer.interval() : -1; }

signals:
    void textsChanged();

private:
    QString m_weekday;
    QString m_date;
    QTimer m_timer;
};
