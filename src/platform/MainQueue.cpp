/*
 * Runs work on the application's main thread, either through the event loop (queued calls and
 * single-shot timers) or, in manual mode, from a mutex-guarded list that drain() and advance()
 * step against Clock. Each waiting entry carries an absolute due time on Clock and a sequence
 * number, so the list runs by due time and then in the order the calls were queued. Calls made
 * before the application object exists wait in the same list.
 */
#include "MainQueue.h"
#include "Clock.h"
#include "Logging.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {
struct Pending {
    qint64 due; // ms since the epoch on Clock
    quint64 order;
    std::function<void()> work;
};

QMutex s_mutex;
bool s_manual = false;
quint64 s_nextOrder = 0;
std::vector<Pending> s_pending;

// NaN, zero and negative delays run at the next turn; 1.2345 s rounds to 1235 ms, and anything
// from INT_MAX ms up is capped there, because QTimer takes an int.
qint64 delayMSecs(double seconds) {
    if (std::isnan(seconds) || seconds <= 0)
        return 0;
    const double ms = std::round(seconds * 1000.0);
    return ms >= double(INT_MAX) ? qint64(INT_MAX) : qint64(ms);
}

void hold(qint64 delay, std::function<void()> work) {
    QMutexLocker lock(&s_mutex);
    s_pending.push_back({Clock::now().toMSecsSinceEpoch() + delay, s_nextOrder++, std::move(work)});
}

// Takes the earliest call due at or before `limit`, if any.
bool takeDue(qint64 limit, Pending *out) {
    // A linear scan: with calls due at 100 (order 3) and 100 (order 1) and a limit of 150, order 1
    // comes out first.
    QMutexLocker lock(&s_mutex);
    auto best = s_pending.end();
    for (auto it = s_pending.begin(); it != s_pending.end(); ++it) {
        if (it->due > limit)
            continue;
        if (best == s_pending.end() || it->due < best->due ||
            (it->due == best->due && it->order < best->order))
            best = it;
    }
    if (best == s_pending.end())
        return false;
    *out = std::move(*best);
    s_pending.erase(best);
    return true;
}

bool onMainThread() {
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Using the application object as the context makes both the queued call and the timer run on its
// thread.
void post(qint64 delay, std::function<void()> work) {
    auto *app = QCoreApplication::instance();
    if (delay <= 0)
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    else
        QTimer::singleShot(int(delay), app, std::move(work));
}
} // namespace

void MainQueue::async(std::function<void()> work) {
    asyncAfter(0, std::move(work));
}

void MainQueue::asyncAfter(double seconds, std::function<void()> work) {
    if (!work)
        return;
    const qint64 delay = delayMSecs(seconds);
    bool manual;
    {
        QMutexLocker lock(&s_mutex);
        manual = s_manual;
    }
    // Such calls wait in the list until drain() or advance() runs them.
    if (!manual && !QCoreApplication::instance()) {
        qCWarning(lcPlatform) << "MainQueue: no application object yet; the call waits for drain()";
        manual = true;
    }
    if (manual) {
        hold(delay, std::move(work));
    } else if (delay > 0 && !onMainThread()) {
        // A timer must be started on the thread that runs it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [delay, w = std::move(work)]() mutable { post(delay, std::move(w)); }, Qt::QueuedConnection);
    } else {
        post(delay, std::move(work));
    }
}

void MainQueue::setManual(bool manual) {
    std::vector<Pending> handOver;
    {
        QMutexLocker lock(&s_mutex);
        if (s_manual == manual)
            return;
        s_manual = manual;
        if (!manual && QCoreApplication::instance())
            handOver.swap(s_pending);
    }
    // Sorted so that calls with equal delays keep their order. A call due at 1500 with the clock
    // at 1200 is posted with 300 ms; an overdue one is posted with none.
    std::sort(handOver.begin(), handOver.end(), [](const Pending &a, const Pending &b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    const qint64 now = Clock::now().toMSecsSinceEpoch();
    for (auto &p : handOver)
        post(std::max<qint64>(0, p.due - now), std::move(p.work));
}

bool MainQueue::isManual() {
    QMutexLocker lock(&s_mutex);
    return s_manual;
}

int MainQueue::pendingCount() {
    QMutexLocker lock(&s_mutex);
    return int(s_pending.size());
}

void MainQueue::drain() {
    Pending p;
    // The clock is read again on each turn, and takeDue() rescans the list, so calls queued by the
    // running ones also run when they are already due.
    while (takeDue(Clock::now().toMSecsSinceEpoch(), &p))
        p.work();
}

void MainQueue::advance(double seconds) {
    if (!Clock::isFixed())
        Clock::setFixed(Clock::now());
    // A NaN, infinite or negative step leaves the target at now, so only calls that are already
    // due run. Example: advance(1.0) at 10000 with calls due at 10300 and 10800 sets the clock to
    // 10300, then 10800, then 11000.
    const qint64 step = std::isfinite(seconds) ? qint64(std::llround(seconds * 1000.0)) : 0;
    const qint64 target = Clock::now().toMSecsSinceEpoch() + std::max<qint64>(0, step);
    Pending p;
    while (takeDue(target, &p)) {
        const qint64 now = Clock::now().toMSecsSinceEpoch();
        if (p.due > now)
            Clock::setFixed(QDateTime::fromMSecsSinceEpoch(p.due));
        p.work();
    }
    if (Clock::now().toMSecsSinceEpoch() < target)
        Clock::setFixed(QDateTime::fromMSecsSinceEpoch(target));
}

void MainQueue::clear() {
    QMutexLocker lock(&s_mutex);
    s_pending.clear();
}
