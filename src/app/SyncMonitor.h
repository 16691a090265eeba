#pragma once
#include "CloudAccount.h"
#include "Persistence.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class NetworkPathMonitor;

// What a sync monitor listens to; every part may be null (that source then never answers).
struct SyncMonitorSources {
    PersistentContainer *container = nullptr;
    NetworkPathMonitor *network = nullptr;
    CloudAccount *account = nullptr;
};

// Watches the store's cloud sync: the container's setup, import and export events, the network path
// and the cloud account, summed up in one status for the settings screen. It never starts, stops or
// retries anything. Every member changes on the main thread only.
class SyncMonitor : public QObject {
    Q_OBJECT
public:
    // The state of one kind of sync work.
    struct SyncState {
        enum Kind { NotStarted, InProgress, Succeeded, Failed };
        Kind kind = NotStarted;
        QDateTime started;
        QDateTime ended;
        std::optional<QString> error; // failed only; may be empty there too

        static SyncState notStarted() { return {}; }
        static SyncState inProgress(const QDateTime &started) { return {InProgress, started, {}, {}}; }
        static SyncState succeeded(const QDateTime &started, const QDateTime &ended) {
            return {Succeeded, started, ended, {}};
        }
        static SyncState failed(const QDateTime &started, const QDateTime &ended,
                                std::optional<QString> error = std::nullopt) {
            return {Failed, started, ended, std::move(error)};
        }
        bool operator==(const SyncState &) const = default;
    };

    // A copy of one container event. `type` is the container's event type (setup, import, export);
    // any other value is an event this monitor keeps no state for.
    struct SyncEvent {
        int type = CloudSyncEvent::Setup;
        std::optional<QDateTime> startDate;
        std::optional<QDateTime> endDate;
        bool succeeded = false;
        std::optional<QString> error;

        static SyncEvent from(const CloudSyncEvent &event);
    };

    enum SyncSummaryStatus { NoNetwork, AccountNotAvailable, Error, NotSyncing, NotStarted, InProgress,
                             Succeeded, Unknown };
    Q_ENUM(SyncSummaryStatus)
    static QString symbolName(SyncSummaryStatus status);

    using Sources = SyncMonitorSources;

    // The one instance, made on first use and listening to the store's container, the network and the
    // cloud account for the life of the process.
    static SyncMonitor &shared();

    SyncMonitor(SyncState setupState, SyncState importState, SyncState exportState,
                std::optional<bool> networkAvailable, std::optional<CloudAccount::Status> accountStatus,
                std::optional<QString> errorText, bool listen, Sources sources = {},
                QObject *parent = nullptr);
    ~SyncMonitor() override;

    SyncState setupState() const { return m_setup; }
    SyncState importState() const { return m_import; }
    SyncState exportState() const { return m_export; }
    std::optional<bool> networkAvailable() const { return m_networkAvailable; }
    std::optional<bool> loggedIntoIcloud() const { return m_loggedIn; }
    std::optional<CloudAccount::Status> accountStatus() const { return m_accountStatus; }
    std::optional<QString> accountStatusUpdateError() const { return m_accountStatusError; }
    std::optional<QString> lastError() const { return m_lastError; }

    SyncSummaryStatus syncSummaryStatus() const;
    bool hasSyncError() const;
    bool isSyncReady() const;
    bool isNotSyncing() const;
    std::optional<QString> setupError() const { return errorOf(m_setup); }
    std::optional<QString> importError() const { return errorOf(m_import); }
    std::optional<QString> exportError() const { return errorOf(m_export); }

    // Applies one event (main thread).
    void setProperties(const SyncEvent &event);
    // Asks the account for its status; the answer arrives on the main queue.
    void updateAccountStatus();

    static constexpr double accountChangeDebounce = 0.5; // seconds

signals:
    void changed(); // any published member changed

private:
    void startListening();
    void handleContainerEvent(const CloudSyncEvent &event);
    void pathUpdateHandler(bool satisfied);
    void accountChanged();
    std::optional<QString> errorOf(const SyncState &state) const;

    SyncState m_setup, m_import, m_export;
    std::optional<bool> m_networkAvailable;
    std::optional<bool> m_loggedIn;
    std::optional<CloudAccount::Status> m_accountStatus;
    std::optional<QString> m_accountStatusError;
    std::optional<QString> m_lastError;
    Sources m_sources;
    quint64 m_accountNotice = 0; // counts account-change notices, for the debounce
};
