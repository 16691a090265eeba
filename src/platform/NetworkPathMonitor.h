#pragma once
#include <QObject>
#include <optional>

// The network path monitor: whether the machine has a usable route, from QNetworkInformation's
// reachability (online or site-reachable counts as satisfied; disconnected or local-only does not).
// Without a backend, or while the backend answers "unknown", nothing is reported. start() loads the
// backend, which can take a moment: it is called only when a screen needs it, never at launch.
class NetworkPathMonitor : public QObject {
    Q_OBJECT
public:
    explicit NetworkPathMonitor(QObject *parent = nullptr);

    // Loads the backend and reports the current path once it is known, then every change.
    virtual void start();
    bool isStarted() const { return m_started; }
    // The last reported answer; empty while not known.
    std::optional<bool> satisfied() const { return m_satisfied; }

signals:
    void pathUpdated(bool satisfied);

protected:
    // Backends (and fakes) report here; an empty answer is not reported.
    void report(std::optional<bool> satisfied);

private:
    bool m_started = false;
    std::optional<bool> m_satisfied;
};
