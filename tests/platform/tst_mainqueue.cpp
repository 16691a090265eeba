/*
 * Tests a queue of deferred calls and a settable clock that are driven together. Each test starts
 * with the clock fixed at kStart and the queue in manual mode, so nothing runs until drain() or
 * advance() is called, and the clock then tells when each call ran. Callbacks from record() log a
 * label with the milliseconds since kStart, so each expected list checks both the order and the
 * moment of every call. The last four tests leave manual mode and check that calls then go through
 * the real event loop, on later turns and on the main thread.
 */
#include "Clock.h"
#include "MainQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest>

// A fixed start on a day with a daylight-saving change in New York (02:00 local time skipped).
static const QDateTime kStart(QDate(2024, 3, 10), QTime(6, 30), Qt::UTC);

class TestMainQueue : public QObject {
    Q_OBJECT

    QStringList m_log;
    // Milliseconds between the current clock reading and kStart. With the fixed clock, after
    // advance(0.2) this is 200.
    qint64 sinceStart() const { return Clock::now().toMSecsSinceEpoch() - kStart.toMSecsSinceEpoch(); }
    // The returned callback logs "label@ms", e.g. "0.2a@200" for a call run 200 ms after kStart.
    // It captures this, so it must run while the test object lives.
    std::function<void()> record(const QString &label) {
        return [this, label] { m_log.append(label + '@' + QString::number(sinceStart())); };
    }

private slots:
    // The clock is fixed before the queue is touched, so every test starts at 0 ms with an empty
    // manual queue.
    void init() {
        m_log.clear();
        Clock::setFixed(kStart);
        MainQueue::clear();
        MainQueue::setManual(true);
    }
    // The queue is cleared before leaving manual mode, because leaving it hands pending calls to
    // the event loop (see leavingManualModeHandsCallsToTheEventLoop). Leftovers from a failed test
    // would otherwise run during a later one.
    void cleanup() {
        MainQueue::clear();
        MainQueue::setManual(false);
        Clock::useSystem();
    }

    // The fixed clock reports kStart in local time. An invalid QDateTime leaves the fixed moment
    // where it is. advance() does nothing once the system clock is back.
    void fixedClockReadsLocalTimeAndAdvances() {
        QCOMPARE(Clock::now(), kStart);
        QCOMPARE(Clock::now().timeSpec(), Qt::LocalTime);
        Clock::advance(90 * 60 * 1000);
        QCOMPARE(Clock::now().toUTC(), kStart.addSecs(90 * 60));
        Clock::setFixed(QDateTime()); // ignored
        QCOMPARE(Clock::now().toUTC(), kStart.addSecs(90 * 60));
        Clock::useSystem();
        QVERIFY(!Clock::isFixed());
        QVERIFY(qAbs(Clock::now().msecsTo(QDateTime::currentDateTime())) < 5000);
        Clock::advance(1000); // no effect on the system clock
        QVERIFY(!Clock::isFixed());
    }

    // In manual mode even processEvents() runs nothing. drain() runs only what is due now, so the
    // 0.5 s call stays pending. clear() drops it, so a later advance past its moment runs nothing.
    void manualModeRunsNothingUntilDrained() {
        MainQueue::async(record("a"));
        MainQueue::asyncAfter(0.5, record("b"));
        QCoreApplication::processEvents();
        QVERIFY(m_log.isEmpty());
        QCOMPARE(MainQueue::pendingCount(), 2);
        MainQueue::drain();
        QCOMPARE(m_log, QStringList{"a@0"});
        QCOMPARE(MainQueue::pendingCount(), 1);
        MainQueue::clear();
        QCOMPARE(MainQueue::pendingCount(), 0);
        MainQueue::advance(1);
        QCOMPARE(m_log, QStringList{"a@0"});
    }

    // drain() also runs calls queued by the calls it runs, after those that were already waiting,
    // which gives outer1, outer2, nested.
    void drainRunsCallsQueuedByCallsInOrder() {
        MainQueue::async([this] {
            m_log.append("outer1");
            MainQueue::async([this] { m_log.append("nested"); });
        });
        MainQueue::async([this] { m_log.append("outer2"); });
        MainQueue::drain();
        QCOMPARE(m_log, (QStringList{"outer1", "outer2", "nested"}));
        QCOMPARE(MainQueue::pendingCount(), 0);
    }

    // advance(0.1) runs the zero, negative and NaN delays at 0 ms in the order queued, so negative
    // and NaN count as "now". The second advance reaches 200 and runs both 0.2 s calls in queue
    // order. advance(5) runs the rest at their own moments, 1000 and 3000, not at its end, and
    // leaves the clock at 5200.
    void advanceRunsEachCallAtItsMoment() {
        MainQueue::asyncAfter(1.0, record("1.0"));
        MainQueue::asyncAfter(0.2, record("0.2a"));
        MainQueue::asyncAfter(3.0, record("3.0"));
        MainQueue::asyncAfter(0.2, record("0.2b"));
        MainQueue::async(record("now"));
        MainQueue::asyncAfter(-5, record("negative"));
        MainQueue::asyncAfter(qQNaN(), record("nan"));

        MainQueue::advance(0.1);
        QCOMPARE(m_log, (QStringList{"now@0", "negative@0", "nan@0"}));
        QCOMPARE(sinceStart(), 100);
        MainQueue::advance(0.1);
        QCOMPARE(m_log.mid(3), (QStringList{"0.2a@200", "0.2b@200"}));
        MainQueue::advance(5);
        QCOMPARE(m_log.mid(5), (QStringList{"1.0@1000", "3.0@3000"}));
        QCOMPARE(sinceStart(), 5200);
        QCOMPARE(MainQueue::pendingCount(), 0);
    }

    // A call queued while advance() runs is timed from the running call's moment. "first" runs at
    // 1000 and queues "second" with 3 s, due at 4000, which is after "middle" at 2000. The async
    // call it queues runs at 1000, before "middle".
    void callQueuedDuringAdvanceIsTimedFromItsMoment() {
        MainQueue::asyncAfter(1.0, [this] {
            m_log.append("first@" + QString::number(sinceStart()));
            MainQueue::asyncAfter(3.0, record("second"));
            MainQueue::async(record("next turn"));
        });
        MainQueue::asyncAfter(2.0, record("middle"));
        MainQueue::advance(10);
        QCOMPARE(m_log, (QStringList{"first@1000", "next turn@1000", "middle@2000", "second@4000"}));
    }

    // advance() on the system clock fixes the clock first and then moves it, so the reading lands
    // at least 2.5 s past the moment taken before.
    void advanceFixesAnUnfixedClock() {
        Clock::useSystem();
        const QDateTime before = QDateTime::currentDateTime();
        MainQueue::asyncAfter(2.0, [this] { m_log.append("ran"); });
        MainQueue::advance(2.5);
        QVERIFY(Clock::isFixed());
        QCOMPARE(m_log, QStringList{"ran"});
        QVERIFY(Clock::now() >= before.addMSecs(2500));
    }

    // setManual(false) moves the pending calls out at once, so the count is 0 although nothing has
    // run yet. The event loop then runs "soon" before "late", which waits its 50 ms.
    void leavingManualModeHandsCallsToTheEventLoop() {
        MainQueue::asyncAfter(0.05, [this] { m_log.append("late"); });
        MainQueue::async([this] { m_log.append("soon"); });
        MainQueue::setManual(false);
        QCOMPARE(MainQueue::pendingCount(), 0);
        QVERIFY(m_log.isEmpty());
        QTRY_COMPARE(m_log, (QStringList{"soon", "late"}));
    }

    // In real mode async() never runs inside the caller. One processEvents() runs both calls, in
    // the order queued.
    void realQueueRunsOnALaterTurnInOrder() {
        MainQueue::setManual(false);
        MainQueue::async([this] { m_log.append("one"); });
        MainQueue::async([this] { m_log.append("two"); });
        QVERIFY(m_log.isEmpty()); // never inside the caller
        QCoreApplication::processEvents();
        QCOMPARE(m_log, (QStringList{"one", "two"}));
    }

    // The immediate processEvents() must not run the 0.2 s call. The 190 ms floor leaves some room
    // for timer slack.
    void realDelayWaitsForItsTimer() {
        MainQueue::setManual(false);
        QElapsedTimer elapsed;
        elapsed.start();
        qint64 ranAfter = -1;
        MainQueue::asyncAfter(0.2, [&] { ranAfter = elapsed.elapsed(); });
        QCoreApplication::processEvents();
        QCOMPARE(ranAfter, -1);
        QTRY_VERIFY(ranAfter >= 0);
        QVERIFY2(ranAfter >= 190, qPrintable(QString::number(ranAfter)));
    }

    // The worker queues both calls and is deleted before they run. Both still run on the
    // application's thread. They capture locals of this test, which live until QTRY_VERIFY
    // returns.
    void callsFromAnotherThreadRunOnTheMainThread() {
        MainQueue::setManual(false);
        QThread *ranOnNow = nullptr, *ranOnLater = nullptr;
        QThread *worker = QThread::create([&] {
            MainQueue::async([&] { ranOnNow = QThread::currentThread(); });
            MainQueue::asyncAfter(0.05, [&] { ranOnLater = QThread::currentThread(); });
        });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        QTRY_VERIFY(ranOnNow && ranOnLater);
        QCOMPARE(ranOnNow, QCoreApplication::instance()->thread());
        QCOMPARE(ranOnLater, QCoreApplication::instance()->thread());
    }
};

// A GUI-less application is enough, since the tests need only the event loop and threads.
QTEST_GUILESS_MAIN(TestMainQueue)
#include "tst_mainqueue.moc"
