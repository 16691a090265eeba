/*
 * Tests SyncMonitor, which turns setup, import and export sync events, network reachability and
 * account status into per-phase states, error texts and one summary with its symbol name.
 * FakeNetwork and FakeAccount act as sources, and listening() builds a monitor that hears the
 * container, the network and the account. init puts MainQueue in manual mode and pins the clock,
 * so every input a source posts waits until the test drains or advances the queue. Some tests
 * build a monitor directly with starting values and feed it converted events through
 * setProperties, without any source.
 */
#include "Clock.h"
#include "CloudAccount.h"
#include "MainQueue.h"
#include "NetworkPathMonitor.h"
#include "Persistence.h"
#include "StoreTestSupport.h"
#include "SyncMonitor.h"

#include <QtTest>
#include <thread>

using State = SyncMonitor::SyncState;
using Summary = SyncMonitor::SyncSummaryStatus;

namespace {
// Records that the monitor started it and makes report public, so tests can push reachability
// answers.
struct FakeNetwork : NetworkPathMonitor {
    bool started = false;
    void start() override { started = true; }
    using NetworkPathMonitor::report;
};

// Counts queries and answers through MainQueue with the answer and error captured at query time,
// so nothing reaches the monitor until the queue runs.
struct FakeAccount : CloudAccount {
    int queries = 0;
    Status answer = NoAccount;
    QString error;
    void accountStatus(std::function<void(Status, const QString &)> completion) override {
        ++queries;
        MainQueue::async([completion, a = answer, e = error] { completion(a, e); });
    }
    // Emits accountChanged the way a real account would, so the debounce can be tested.
    void notice() { emit accountChanged(); }
};

// Fixed time for the clock and for event start dates; finished events end 30 seconds later.
const QDateTime t0(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// One event that leaves the named state behind: none, run, ok, fail (no error), err (with error).
CloudSyncEvent syncEvent(CloudSyncEvent::Type type, const QString &state) {
    CloudSyncEvent e;
    e.type = type;
    // Each state sets one more field: none leaves the start date empty, run sets only the start,
    // and ok, fail and err also set the end.
    if (state == "none")
        return e;
    e.startDate = t0;
    if (state == "run")
        return e;
    e.endDate = t0.addSecs(30);
    // fail and err both give succeeded false; only err carries a description.
    e.succeeded = state == "ok";
    if (state == "err")
        e.errorDescription = "The operation couldn't be completed.";
    return e;
}
} // namespace

class TestSyncMonitor : public QObject {
    Q_OBJECT

    std::unique_ptr<PersistentContainer> m_container;
    std::unique_ptr<FakeNetwork> m_network;
    std::unique_ptr<FakeAccount> m_account;

    // A monitor with every phase not started and no network, account or last error known yet,
    // listening to the test's container, network and account.
    std::unique_ptr<SyncMonitor> listening() {
        return std::make_unique<SyncMonitor>(State::notStarted(), State::notStarted(), State::notStarted(),
                                             std::nullopt, std::nullopt, std::nullopt, true,
                                             SyncMonitor::Sources{m_container.get(), m_network.get(),
                                                                  m_account.get()});
    }

private slots:
    void init() {
        // Manual mode holds posted work until drain or advance; cleanup clears any work still
        // waiting before switching back.
        MainQueue::setManual(true);
        Clock::setFixed(t0);
        // A new container for every test, so events kept from one test's load never reach the next
        // test.
        m_container = std::make_unique<PersistentContainer>("Kelvandor");
        m_network = std::make_unique<FakeNetwork>();
        m_account = std::make_unique<FakeAccount>();
    }
    void cleanup() {
        MainQueue::clear();
        MainQueue::setManual(false);
        Clock::useSystem();
    }

    void summary_data() {
        QTest::addColumn<int>("network"); // -1: no answer, 0 unsatisfied, 1 satisfied
        QTest::addColumn<int>("account"); // -1: no answer, else a CloudAccount::Status
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("import");
        QTest::addColumn<QString>("exported");
        QTest::addColumn<int>("summary");
        QTest::addColumn<QString>("symbol");
        const int avail = CloudAccount::Available, none = CloudAccount::NoAccount;
        // Rows read as an order of priority: offline beats everything, then a missing or not yet
        // known account, and errors count only while the network is known to be up.
        QTest::newRow("launch, nothing known") << -1 << -1 << "none" << "none" << "none" << int(Summary::AccountNotAvailable) << "lock.icloud";
        QTest::newRow("offline wins over an error") << 0 << avail << "ok" << "err" << "none" << int(Summary::NoNetwork) << "bolt.horizontal.icloud";
        QTest::newRow("offline wins over no account") << 0 << -1 << "none" << "none" << "none" << int(Summary::NoNetwork) << "bolt.horizontal.icloud";
        QTest::newRow("no account") << 1 << none << "ok" << "ok" << "ok" << int(Summary::AccountNotAvailable) << "lock.icloud";
        QTest::newRow("account not yet known, online") << 1 << -1 << "ok" << "ok" << "ok" << int(Summary::AccountNotAvailable) << "lock.icloud";
        QTest::newRow("failed import with error") << 1 << avail << "ok" << "err" << "ok" << int(Summary::Error) << "exclamationmark.icloud";
        QTest::newRow("failed setup with error") << 1 << avail << "err" << "none" << "none" << int(Summary::Error) << "exclamationmark.icloud";
        QTest::newRow("failed export with error") << 1 << avail << "ok" << "ok" << "err" << int(Summary::Error) << "exclamationmark.icloud";
        QTest::newRow("failed import without error") << 1 << avail << "ok" << "fail" << "ok" << int(Summary::Unknown) << "icloud.slash";
        // With no network answer the monitor holds no error texts, so a failed setup reads Unknown
        // and not Error.
        QTest::newRow("errors read empty while the network is unknown") << -1 << avail << "err" << "none" << "none" << int(Summary::Unknown) << "icloud.slash";
        QTest::newRow("ready, no import yet") << 1 << avail << "ok" << "none" << "none" << int(Summary::NotSyncing) << "xmark.icloud";
        QTest::newRow("ready but network unknown: not started") << -1 << avail << "none" << "none" << "none" << int(Summary::NotStarted) << "bolt.horizontal.icloud";
        QTest::newRow("nothing started") << 1 << avail << "none" << "none" << "none" << int(Summary::NotStarted) << "bolt.horizontal.icloud";
        QTest::newRow("setup running") << 1 << avail << "run" << "none" << "none" << int(Summary::InProgress) << "arrow.clockwise.icloud";
        QTest::newRow("export running") << 1 << avail << "ok" << "ok" << "run" << int(Summary::InProgress) << "arrow.clockwise.icloud";
        QTest::newRow("all succeeded") << 1 << avail << "ok" << "ok" << "ok" << int(Summary::Succeeded) << "icloud";
        // Success needs both import and export to have succeeded; the setup state is not looked
        // at.
        QTest::newRow("setup plays no part in success") << 1 << avail << "none" << "ok" << "ok" << int(Summary::Succeeded) << "icloud";
        // A succeeded import with an export that never ran reads Unknown, not Succeeded.
        QTest::newRow("import done, export never ran") << 1 << avail << "ok" << "ok" << "none" << int(Summary::Unknown) << "icloud.slash";
    }
    // Every input reaches the monitor through its sources and the main queue.
    void summary() {
        QFETCH(int, network);
        QFETCH(int, account);
        QFETCH(QString, setup);
        QFETCH(QString, import);
        QFETCH(QString, exported);
        QFETCH(int, summary);
        QFETCH(QString, symbol);

        // A negative account column makes the query answer with an error text, so accountStatus
        // stays empty.
        if (account >= 0)
            m_account->answer = CloudAccount::Status(account);
        else
            m_account->error = "not signed in yet";
        auto monitor = listening();
        // Making the monitor starts the network monitor and queries the account once, right away.
        QVERIFY(m_network->started);
        QCOMPARE(m_account->queries, 1);
        if (network >= 0)
            m_network->report(network == 1);
        // Posted through the container, these events reach the monitor only when the main queue
        // runs.
        m_container->reportSyncEvent(syncEvent(CloudSyncEvent::Setup, setup));
        m_container->reportSyncEvent(syncEvent(CloudSyncEvent::Import, import));
        m_container->reportSyncEvent(syncEvent(CloudSyncEvent::Export, exported));
        // Nothing changes before the main queue's turn.
        QCOMPARE(monitor->syncSummaryStatus(), Summary::AccountNotAvailable);
        QCOMPARE(monitor->networkAvailable(), std::nullopt);
        MainQueue::drain();

        QCOMPARE(int(monitor->syncSummaryStatus()), summary);
        QCOMPARE(SyncMonitor::symbolName(monitor->syncSummaryStatus()), symbol);
        if (network >= 0)
            QCOMPARE(monitor->networkAvailable(), std::optional<bool>(network == 1));
        // With the network off or unknown, every error getter reads empty, even when the events
        // carried errors.
        if (network != 1) {
            QCOMPARE(monitor->setupError(), std::nullopt);
            QCOMPARE(monitor->importError(), std::nullopt);
            QCOMPARE(monitor->exportError(), std::nullopt);
        }
        if (account < 0) {
            QCOMPARE(monitor->accountStatus(), std::nullopt);
            QCOMPARE(monitor->accountStatusUpdateError(), std::optional<QString>("not signed in yet"));
        }
    }

    void eventsGiveStates_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("kind");
        QTest::newRow("no start date") << "none" << int(State::NotStarted);
        QTest::newRow("start only") << "run" << int(State::InProgress);
        QTest::newRow("both dates, succeeded") << "ok" << int(State::Succeeded);
        QTest::newRow("both dates, failed") << "fail" << int(State::Failed);
        QTest::newRow("both dates, failed with error") << "err" << int(State::Failed);
    }
    void eventsGiveStates() {
        QFETCH(QString, state);
        QFETCH(int, kind);
        // Built directly with no sources; the fourth to sixth arguments are network, account and
        // last error, and setProperties applies one converted import event at once.
        SyncMonitor monitor(State::notStarted(), State::notStarted(), State::notStarted(), true,
                            CloudAccount::Available, std::nullopt, false);
        monitor.setProperties(SyncMonitor::SyncEvent::from(syncEvent(CloudSyncEvent::Import, state)));
        const State s = monitor.importState();
        QCOMPARE(int(s.kind), kind);
        // The start is set for every state but none; the end only for Succeeded and Failed, which
        // the enum orders at or after Succeeded.
        QCOMPARE(s.started, kind == State::NotStarted ? QDateTime() : t0);
        QCOMPARE(s.ended, kind >= State::Succeeded ? t0.addSecs(30) : QDateTime());
        QCOMPARE(s.error.has_value(), state == "err");
        // lastError follows the event's description as well.
        QCOMPARE(monitor.lastError().has_value(), state == "err");
        QCOMPARE(monitor.setupState(), State::notStarted());
        QCOMPARE(monitor.exportState(), State::notStarted());
    }

    void otherEventTypeKeepsStatesButSetsLastError() {
        // The sixth argument seeds lastError, as the first check shows.
        SyncMonitor monitor(State::notStarted(), State::succeeded(t0, t0), State::notStarted(), true,
                            CloudAccount::Available, std::optional<QString>("earlier"), false);
        QCOMPARE(monitor.lastError(), std::optional<QString>("earlier"));
        SyncMonitor::SyncEvent e = SyncMonitor::SyncEvent::from(syncEvent(CloudSyncEvent::Import, "err"));
        // A type outside Setup, Import and Export: no phase state changes, but its error text
        // still replaces lastError.
        e.type = 7;
        monitor.setProperties(e);
        QCOMPARE(monitor.setupState(), State::notStarted());
        QCOMPARE(monitor.importState(), State::succeeded(t0, t0));
        QCOMPARE(monitor.exportState(), State::notStarted());
        QCOMPARE(monitor.lastError(), std::optional<QString>("The operation couldn't be completed."));
    }

    // An event posted on another thread changes nothing there; the main queue applies it.
    void eventFromAnotherThread() {
        auto monitor = listening();
        // reportSyncEvent is called off the main thread; after the join the monitor must still
        // show the old state.
        std::thread poster([this] { m_container->reportSyncEvent(syncEvent(CloudSyncEvent::Import, "run")); });
        poster.join();
        QCOMPARE(monitor->importState(), State::notStarted());
        MainQueue::drain();
        QCOMPARE(monitor->importState(), State::inProgress(t0));
    }

    // A burst of account notices gives one query, half a second after the last notice.
    void accountNoticesAreDebounced() {
        // The first query, made when the monitor is built, answers NoAccount.
        m_account->answer = CloudAccount::NoAccount;
        auto monitor = listening();
        MainQueue::drain();
        QCOMPARE(m_account->queries, 1);
        QCOMPARE(monitor->accountStatus(), std::optional(CloudAccount::NoAccount));

        m_account->answer = CloudAccount::Available;
        // Notices come at 0, 0.2 and 0.4 seconds and each one restarts the wait, so the query
        // falls due at 0.9 s: none has run at 0.89 s, and one has at 0.91 s.
        m_account->notice();
        MainQueue::advance(0.2);
        m_account->notice();
        MainQueue::advance(0.2);
        m_account->notice();
        MainQueue::advance(0.49);
        QCOMPARE(m_account->queries, 1);
        MainQueue::advance(0.02);
        QCOMPARE(m_account->queries, 2);
        QCOMPARE(monitor->accountStatus(), std::optional(CloudAccount::Available));
        // With no new notices, five quiet seconds bring no further query.
        MainQueue::advance(5);
        QCOMPARE(m_account->queries, 2);

        // A failed query keeps the last status and the error.
        m_account->error = "offline";
        m_account->answer = CloudAccount::CouldNotDetermine;
        m_account->notice();
        // A single notice fires its query after exactly half a second.
        MainQueue::advance(0.5);
        QCOMPARE(m_account->queries, 3);
        QCOMPARE(monitor->accountStatus(), std::optional(CloudAccount::Available));
        QCOMPARE(monitor->accountStatusUpdateError(), std::optional<QString>("offline"));
    }

    // The monitor is made long after the store's load: the events of the load wait for it and come
    // first, in order, then the later ones. A monitor made after that hears from then on.
    void eventsBeforeTheMonitorAreKept() {
        // Three events reported before any monitor exists are kept, and are handed over first and
        // in order once one is made.
        m_account->answer = CloudAccount::Available;
        m_container->reportSyncEvent(syncEvent(CloudSyncEvent::Setup, "run"));
        m_container->reportSyncEvent(syncEvent(CloudSyncEvent::Setup, "err"));
        m_container->reportSyncEvent(syncEvent(CloudSyncEvent::Export, "run"));
        auto monitor = listening();
        m_network->report(true);
        m_container->reportSyncEvent(syncEvent(CloudSyncEvent::Export, "ok"));
        MainQueue::drain();
        // Setup ends failed from its second event; export's later ok replaces its earlier run.
        QCOMPARE(monitor->setupState(), State::failed(t0, t0.addSecs(30), "The operation couldn't be completed."));
        QCOMPARE(monitor->exportState(), State::succeeded(t0, t0.addSecs(30)));
        QCOMPARE(monitor->lastError(), std::optional<QString>("The operation couldn't be completed."));
        QCOMPARE(monitor->syncSummaryStatus(), Summary::Error);

        // A second monitor with only the container as a source hears only the events that come
        // after it is made, so its setup stays not started.
        SyncMonitor later(State::notStarted(), State::notStarted(), State::notStarted(), std::nullopt,
                          std::nullopt, std::nullopt, true, SyncMonitor::Sources{m_container.get(), nullptr, nullptr});
        m_container->reportSyncEvent(syncEvent(CloudSyncEvent::Import, "run"));
        MainQueue::drain();
        QCOMPARE(later.setupState(), State::notStarted());
        QCOMPARE(later.importState(), State::inProgress(t0));
        QCOMPARE(monitor->importState(), State::inProgress(t0));
    }

    // The real store's load: its mirror's setup fails (the ledger is no database), and the monitor made
    // afterwards shows the error; a setup that succeeds makes it ready with no import yet.
    void setupOfTheLoad_data() {
        QTest::addColumn<bool>("ledgerDamaged");
        QTest::addColumn<int>("setup");
        QTest::addColumn<int>("summary");
        QTest::newRow("setup failed") << true << int(State::Failed) << int(Summary::Error);
        QTest::newRow("setup succeeded") << false << int(State::Succeeded) << int(Summary::NotSyncing);
    }
    void setupOfTheLoad() {
        QFETCH(bool, ledgerDamaged);
        QFETCH(int, setup);
        QFETCH(int, summary);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The ledger path sits beside the store; 4096 "x" bytes make it a file that is not a
        // database.
        const QString ledger = dir.filePath("Kelvandor.mirror.sqlite");
        if (ledgerDamaged) {
            QFile f(ledger);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        // The cloud folder exists before the mirror is set up; the setup's outcome then reaches
        // the monitor as an event.
        QDir().mkpath(dir.filePath("cloud"));
        m_container = StoreTest::open(dir.filePath("Kelvandor.sqlite"));
        QVERIFY(m_container);
        // The expected warning is swallowed, and the test fails if it never comes.
        if (ledgerDamaged)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ledger could not be opened"));
        m_container->setUpCloudMirror(dir.filePath("cloud"), ledger);

        m_account->answer = CloudAccount::Available;
        auto monitor = listening();
        m_network->report(true);
        MainQueue::drain();
        QCOMPARE(int(monitor->setupState().kind), setup);
        QCOMPARE(monitor->setupError().has_value(), ledgerDamaged);
        if (ledgerDamaged)
            QVERIFY2(monitor->setupError()->contains("ledger"), qPrintable(*monitor->setupError()));
        QCOMPARE(int(monitor->syncSummaryStatus()), summary);
        // Releases the container before the temporary folder is removed at the end of the
        // function.
        m_container.reset();
    }

    void changesAreAnnounced() {
        m_account->answer = CloudAccount::Available;
        auto monitor = listening();
        QSignalSpy spy(monitor.get(), &SyncMonitor::changed);
        MainQueue::drain();
        QCOMPARE(spy.count(), 1); // the account
        m_network->report(true);
        m_container->reportSyncEvent(syncEvent(CloudSyncEvent::Setup, "ok"));
        MainQueue::drain();
        // One change for the network answer and one for the setup event, three in all.
        QCOMPARE(spy.count(), 3);
        m_network->report(true); // same answer: nothing new
        MainQueue::drain();
        QCOMPARE(spy.count(), 3);
    }
};

// Runs the tests under a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(TestSyncMonitor)
#include "tst_syncmonitor.moc"
