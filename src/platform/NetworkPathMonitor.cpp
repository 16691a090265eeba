/*
 * Turns QNetworkInformation's reachability into a yes or no answer about a usable route. start()
 * loads a reachability backend once, reports the current state and then forwards each change
 * through report(), which stores the answer and emits pathUpdated only when the answer is known.
 */
#include "NetworkPathMonitor.h"
#include "Logging.h"

#include <QNetworkInformation>

namespace {
// An Unknown value, or any value outside the listed cases, gives an empty answer, which report()
// then drops.
std::optional<bool> satisfiedFor(QNetworkInformation::Reachability reachability) {
    switch (reachability) {
    case QNetworkInformation::Reachability::Unknown:
        return std::nullopt;
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
        return false;
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        return true;
    }
    return std::nullopt;
}
} // namespace

NetworkPathMonitor::NetworkPathMonitor(QObject *parent) : QObject(parent) {}

void NetworkPathMonitor::start() {
    if (m_started)
        return;
    // Set before loading, so a second call never connects the signal twice, even after a failed
    // load.
    m_started = true;
    // An instance that is already loaded is reused. If no backend loads, no signal is connected
    // and satisfied() stays empty.
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        qCInfo(lcPlatform) << "No network-information backend: reachability stays unknown";
        return;
    }
    QNetworkInformation *info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability r) { report(satisfiedFor(r)); });
    // Reported once right after connecting, so a listener learns the current state without waiting
    // for a change.
    report(satisfiedFor(info->reachability()));
}

void NetworkPathMonitor::report(std::optional<bool> satisfied) {
    // An empty answer keeps the previous m_satisfied rather than clearing it.
    if (!satisfied)
        return;
    m_satisfied = satisfied;
    emit pathUpdated(*satisfied);
}
