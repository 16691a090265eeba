/*
 * Gives tests a D-Bus session of their own and two fake desktop services on it. PrivateSessionBus
 * runs dbus-daemon as a child process and keeps the names of the connections it opens, so its
 * destructor can drop them before stopping the daemon. Each fake exports its slots through
 * registerOn and appends every incoming call to its public `calls` list. Replies can leave after
 * the call has returned: the notification fake queues them while `holdReplies` is set, and the
 * portal fake emits its Response signal from a timer.
 */
#include "DesktopBus.h"
#include <QDBusError>
#include <QStandardPaths>
#include <QTimer>

namespace TestSupport {
namespace {
QString daemonPath() { return QStandardPaths::findExecutable("dbus-daemon"); }
} // namespace

bool PrivateSessionBus::daemonInstalled() { return !daemonPath().isEmpty(); }

PrivateSessionBus::PrivateSessionBus() {
    const QString daemon = daemonPath();
    if (daemon.isEmpty() || !m_dir.isValid()) {
        m_problem = daemon.isEmpty() ? "dbus-daemon is not installed" : "no temporary folder";
        return;
    }
    // `--nofork` keeps the daemon a child of this QProcess so it can be stopped, and
    // `--print-address` writes the bus address to stdout, which is read below.
    m_daemon.start(daemon, {"--session", "--address=unix:dir=" + m_dir.path(), "--nofork", "--print-address"});
    if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(10000)) {
        m_problem = "dbus-daemon did not start: " + m_daemon.errorString();
        return;
    }
    // The first printed line is the address; the 10 s wait above only ensured that some output had
    // arrived.
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty())
        m_problem = "dbus-daemon printed no address";
}

PrivateSessionBus::~PrivateSessionBus() {
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
    }
}

QDBusConnection PrivateSessionBus::connect(const QString &name) {
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

bool FakeNotificationServer::registerOn(QDBusConnection connection) {
    return connection.registerObject("/org/freedesktop/Notifications", this, QDBusConnection::ExportAllSlots) &&
           connection.registerService("org.freedesktop.Notifications");
}

QStringList FakeNotificationServer::summaries() const {
    QStringList out;
    for (const Call &c : calls)
        out.append(c.summary);
    return out;
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                    const QString &summary, const QString &body, const QStringList &actions,
                                    const QVariantMap &hints, int expireTimeout) {
    calls.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout,
                  QDateTime::currentDateTimeUtc()});
    // A non-zero `replacesId` is echoed back; otherwise ids count up from `nextId`, so with the
    // default 41 the first fresh id is 42.
    const uint id = replacesId != 0 ? replacesId : ++nextId;
    if (holdReplies) {
        // With a delayed reply the slot's return value is discarded; the stored reply, made from
        // the incoming message, carries `id` instead.
        setDelayedReply(true);
        heldReplies.append(message().createReply(QVariant::fromValue(id)));
    }
    return id;
}

void FakeNotificationServer::releaseReplies(QDBusConnection connection) {
    // The list is emptied before sending, so each held reply goes out once.
    for (const QDBusMessage &reply : std::exchange(heldReplies, {}))
        connection.send(reply);
}

void FakeNotificationServer::CloseNotification(uint id) { closed.append(id); }

bool FakeFileChooserPortal::registerOn(QDBusConnection connection) {
    m_connection = connection;
    return connection.registerObject("/org/freedesktop/portal/desktop", this, QDBusConnection::ExportAllSlots) &&
           connection.registerService("org.freedesktop.portal.Desktop");
}

QDBusObjectPath FakeFileChooserPortal::SaveFile(const QString &parentWindow, const QString &title,
                                                const QVariantMap &options) {
    calls.append({parentWindow, title, options});
    if (failCalls) {
        sendErrorReply(QDBusError::NotSupported, "no chooser here");
        return {};
    }
    // The request path uses the caller's unique bus name with its leading ':' dropped and dots
    // turned into underscores, as the portal names its request objects.
    QString sender = message().service();
    sender.remove(0, 1);
    sender.replace('.', '_');
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                             .arg(sender, options.value("handle_token").toString());
    // The user answers after the call has returned.
    QDBusMessage response = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
    QVariantMap results;
    if (answerCode == 0)
        results.insert("uris", QStringList{answerFile.toString()});
    response << answerCode << results;
    // Sent 50 ms later so that the caller holds the returned request path before the Response
    // signal arrives; the timer is bound to `this`, so it is dropped if the fake is destroyed
    // first.
    QTimer::singleShot(50, this, [this, response] { m_connection.send(response); });
    return QDBusObjectPath(path);
}
} // namespace TestSupport
