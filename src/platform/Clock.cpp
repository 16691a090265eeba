/*
 * A process-wide clock that tests can pin. now() and nowMSecsSinceEpoch() read the pinned moment
 * while one is set and the system time otherwise. advance() moves the pinned moment, and
 * useSystem() unpins it.
 */
#include "Clock.h"
#include "Logging.h"

#include <atomic>

namespace {
// Atomics: the clock is read from platform callback threads before they hop to the main queue.
std::atomic<bool> s_fixed{false};
std::atomic<qint64> s_fixedMSecs{0};
} // namespace

QDateTime Clock::now() {
    if (s_fixed.load())
        return QDateTime::fromMSecsSinceEpoch(s_fixedMSecs.load());
    return QDateTime::currentDateTime();
}

qint64 Clock::nowMSecsSinceEpoch() {
    if (s_fixed.load())
        return s_fixedMSecs.load();
    return QDateTime::currentMSecsSinceEpoch();
}

void Clock::setFixed(const QDateTime &moment) {
    if (!moment.isValid()) {
        qCWarning(lcPlatform) << "Clock::setFixed ignored an invalid moment";
        return;
    }
    // The time is stored before the flag, so a reader that sees the flag set also sees this
    // moment.
    s_fixedMSecs.store(moment.toMSecsSinceEpoch());
    s_fixed.store(true);
}

void Clock::advance(qint64 msecs) {
    if (!s_fixed.load()) {
        qCWarning(lcPlatform) << "Clock::advance needs a fixed clock";
        return;
    }
    // A negative amount moves the pinned moment back.
    s_fixedMSecs.fetch_add(msecs);
}

void Clock::useSystem() {
    // The last pinned value is kept but ignored; advance() warns until setFixed() is called again.
    s_fixed.store(false);
}

bool Clock::isFixed() {
    return s_fixed.load();
}
