/*
 * Keeps the setup, import and export sync states, network availability and account status, and
 * folds them into one summary status. Container events and network path updates may arrive on
 * other threads, so each is copied and replayed on the main queue through a QPointer, which skips
 * a monitor destroyed meanwhile. Changes to a sync state, the network or the account status emit
 * changed(); error texts alone are recorded without a signal.
 */
#include "SyncMonitor.h"
#include "MainQueue.h"
#include "NetworkPathMonitor.h"

// Invalid dates and an empty error description become absent values, so setProperties can tell an
// event that has not ended from one that has.
SyncMonitor::SyncEvent SyncMonitor::SyncEvent::from(const CloudSyncEvent &event) {
    SyncEvent copy;
    copy.type = event.type;
    if (event.startDate.isValid())
        copy.startDate = event.startDate;
    if (event.endDate.isValid())
        copy.endDate = event.endDate;
    copy.succeeded = event.succeeded;
    if (!event.errorDescription.isEmpty())
        copy.error = event.errorDescription;
    return copy;
}

// NoNetwork and NotStarted share one symbol; Unknown and any value outside the enum fall through
// to the slashed one.
QString SyncMonitor::symbolName(SyncSummaryStatus status) {
    switch (status) {
    case NoNetwork:
        return QStringLiteral("bolt.horizontal.icloud");
    case AccountNotAvailable:
        return QStringLiteral("lock.icloud");
    case Error:
        return QStringLiteral("exclamationmark.icloud");
    case NotSyncing:
        return QStringLiteral("xmark.icloud");
    case NotStarted:
        return QStringLiteral("bolt.horizontal.icloud");
    case InProgress:
        return QStringLiteral("arrow.clockwise.icloud");
    case Succeeded:
        return QStringLiteral("icloud");
    case Unknown:
        break;
    }
    return QStringLiteral("icloud.slash");
}

SyncMonitor &SyncMonitor::shared() {
    // Made on the main thread after the first frame (or by the settings tab); made once.
    static SyncMonitor *monitor = [] {
        Sources sources;
        sources.container = PersistenceController::shared().container();
        sources.network = new NetworkPathMonitor;
        sources.account = &CloudAccount::shared();
        return new SyncMonitor(SyncState::notStarted(), SyncState::notStarted(), SyncState::notStarted(),
                               std::nullopt, std::nullopt, std::nullopt, true, sources);
    }();
    return *monitor;
}

SyncMonitor::SyncMonitor(SyncState setupState, SyncState importState, SyncState exportState,
                         std::optional<bool> networkAvailable,
                         std::optional<CloudAccount::Status> accountStatus,
                         std::optional<QString> errorText, bool listen, Sources sources, QObject *parent)
    : QObject(parent), m_setup(std::move(setupState)), m_import(std::move(importState)),
      m_export(std::move(exportState)), m_networkAvailable(networkAvailable),
      m_accountStatus(accountStatus), m_sources(sources) {
    if (errorText)
        m_lastError = *errorText;
    if (listen)
        startListening();
}

SyncMonitor::~SyncMonitor() = default;

void SyncMonitor::startListening() {
    // 1. Container events, those of the store's load included (the monitor is made later).
    if (m_sources.container)
        m_sources.container->listenToSyncEvents(this, [this](const CloudSyncEvent &event) {
            handleContainerEvent(event);
        });
    // 2. The network path.
    if (m_sources.network) {
        // The direct connection runs the handler on the path monitor's thread; the handler itself
        // hops to the main queue.
        connect(m_sources.network, &NetworkPathMonitor::pathUpdated, this, &SyncMonitor::pathUpdateHandler,
                Qt::DirectConnection);
        m_sources.network->start();
    }
    // 3. The account status now, 4. and again after each burst of change notices.
    updateAccountStatus();
    if (m_sources.account)
        connect(m_sources.account, &CloudAccount::accountChanged, this, &SyncMonitor::accountChanged);
}

// On the posting thread: only a copy travels to the main queue.
void SyncMonitor::handleContainerEvent(const CloudSyncEvent &event) {
    const SyncEvent copy = SyncEvent::from(event);
    QPointer<SyncMonitor> self(this);
    MainQueue::async([self, copy] {
        if (self)
            self->setProperties(copy);
    });
}

void SyncMonitor::setProperties(const SyncEvent &event) {
    // The state follows from which dates are present. Example: start 10:00, end 10:02, succeeded
    // false and error "quota" give failed(10:00, 10:02, "quota"); the same event without an end
    // gives inProgress(10:00).
    SyncState state;
    if (!event.startDate)
        state = SyncState::notStarted();
    else if (!event.endDate)
        state = SyncState::inProgress(*event.startDate);
    else if (event.succeeded)
        state = SyncState::succeeded(*event.startDate, *event.endDate);
    else
        state = SyncState::failed(*event.startDate, *event.endDate, event.error);

    // Compared before assigning, so changed() fires only when the stored state differs; an event
    // of another type stores nothing.
    bool change = false;
    switch (event.type) {
    case CloudSyncEvent::Setup:
        change = m_setup != state;
        m_setup = state;
        break;
    case CloudSyncEvent::Import:
        change = m_import != state;
        m_import = state;
        break;
    case CloudSyncEvent::Export:
        change = m_export != state;
        m_export = state;
        break;
    default:
        break;
    }
    // The error is kept even when the state is unchanged, and a later success never clears it.
    if (event.error)
        m_lastError = event.error;
    if (change)
        emit changed();
}

void SyncMonitor::pathUpdateHandler(bool satisfied) {
    QPointer<SyncMonitor> self(this);
    MainQueue::async([self, satisfied] {
        // The first update always emits, since an unknown value equals neither true nor false;
        // repeats are dropped.
        if (!self || self->m_networkAvailable == satisfied)
            return;
        self->m_networkAvailable = satisfied;
        emit self->changed();
    });
}

void SyncMonitor::updateAccountStatus() {
    if (!m_sources.account)
        return;
    QPointer<SyncMonitor> self(this);
    m_sources.account->accountStatus([self](CloudAccount::Status status, const QString &error) {
        // The account answers on the main queue already.
        if (!self)
            return;
        // A failed query keeps the last known status and emits nothing.
        if (!error.isEmpty()) {
            self->m_accountStatusError = error;
            return;
        }
        if (self->m_accountStatus == status)
            return;
        self->m_accountStatus = status;
        emit self->changed();
    });
}

// Debounced: only the last notice of a burst asks again, half a second after it came.
void SyncMonitor::accountChanged() {
    // Example: notices at 0.0 s and 0.3 s get 1 and 2; at 0.5 s the first callback sees 2 and does
    // nothing, at 0.8 s the second asks.
    const quint64 notice = ++m_accountNotice;
    QPointer<SyncMonitor> self(this);
    MainQueue::asyncAfter(accountChangeDebounce, [self, notice] {
        if (self && self->m_accountNotice == notice)
            self->updateAccountStatus();
    });
}

std::optional<QString> SyncMonitor::errorOf(const SyncState &state) const {
    // With the network down or not yet known, a failed state gives no error.
    if (m_networkAvailable != true || state.kind != SyncState::Failed)
        return std::nullopt;
    return state.error;
}

bool SyncMonitor::hasSyncError() const {
    return setupError() || importError() || exportError();
}

bool SyncMonitor::isSyncReady() const {
    // An unknown network or account status counts as not ready.
    return m_accountStatus == CloudAccount::Available && m_networkAvailable == true && !hasSyncError() &&
           m_setup.kind == SyncState::Succeeded;
}

bool SyncMonitor::isNotSyncing() const {
    return m_import.kind == SyncState::NotStarted && isSyncReady();
}

// The checks run in priority order and the first match wins. Example: network unknown, account
// available, setup succeeded, import succeeded, export failed: no error counts, the monitor is not
// ready and nothing is in progress, so the result is Unknown.
SyncMonitor::SyncSummaryStatus SyncMonitor::syncSummaryStatus() const {
    if (m_networkAvailable == false)
        return NoNetwork;
    // An unknown account status also lands here, before any sync state is read.
    if (m_accountStatus != CloudAccount::Available)
        return AccountNotAvailable;
    if (setupError() || importError() || exportError())
        return Error;
    if (isNotSyncing())
        return NotSyncing;
    if (m_import.kind == SyncState::NotStarted && m_export.kind == SyncState::NotStarted &&
        m_setup.kind == SyncState::NotStarted)
        return NotStarted;
    if (m_setup.kind == SyncState::InProgress || m_import.kind == SyncState::InProgress ||
        m_export.kind == SyncState::InProgress)
        return InProgress;
    if (m_import.kind == SyncState::Succeeded && m_export.kind == SyncState::Succeeded)
        return Succeeded;
    return Unknown;
}
