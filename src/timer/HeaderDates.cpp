#include "HeaderDates.h"

#include "Clock.h"
#include "DateTextCache.h"

#include <algorithm>

HeaderDates::HeaderDates(QObject *parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    // A few milliseconds late is fine; never early.
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &HeaderDates::refresh);
    refresh();
}

int HeaderDates::msecsUntilNextCheck(const QDateTime &now) {
    const QDateTime midnight = now.date().addDays(1).startOfDay();
    // 50 ms past midnight so the new day has begun when we look.
    const qint64 until = now.msecsTo(midnight) + 50;
    return int(std::clamp<qint64>(until, 50, longestWaitMsecs));
}

void HeaderDates::refresh() {
    const QDateTime now = Clock::now();
    const DateTextCache::Texts texts = DateTextCache::shared().texts(now);
    if (texts.weekday != m_weekday || texts.longDate != m_date) {
        m_weekday = texts.weekday;
        m_date = texts.longDate;
        emit textsChanged();
    }
    m_timer.start(msecsUntilNextCheck(now));
}
