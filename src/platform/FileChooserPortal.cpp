/*
 * Asks the desktop portal for a save location over D-Bus. saveFile makes a chooser that owns
 * itself and subscribes to the Response signal on the request path it predicts from the bus name
 * and a random token; only then does it send SaveFile asynchronously. If the reply names another
 * path, listen moves the subscription there. response maps the portal's code and uris to an
 * Outcome, and finish runs the completion once, drops the subscription and deletes the chooser.
 * Every call reads the bus from connection(), which tests may redirect.
 */
#include "FileChooserPortal.h"
#include "Logging.h"
#include "MainQueue.h"

#include <QDBusArgument>
#include <QFile>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>
#include <climits>
#include <optional>

namespace {
// Unset means the session bus.
std::optional<QDBusConnection> s_connection;

constexpr const char *requestInterface = "org.freedesktop.portal.Request";

// Where the portal will put the request: its path is known before the call, so the answer cannot be
// missed even when it comes at once.
QString requestPathFor(const QDBusConnection &bus, const QString &token) {
    // A unique name such as ":1.42" becomes "1_42", so the path ends in /request/1_42/<token>.
    QString sender = bus.baseService();
    sender.remove(0, sender.startsWith(u':') ? 1 : 0);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

QStringList stringList(const QVariant &value) {
    // The uris may arrive still marshalled as a D-Bus array, which is read out here; otherwise the
    // variant converts directly.
    if (value.canConvert<QDBusArgument>()) {
        QStringList list;
        value.value<QDBusArgument>() >> list;
        return list;
    }
    return value.toStringList();
}
} // namespace

void FileChooserPortal::setConnection(const QDBusConnection &connection) {
    s_connection = connection;
}

void FileChooserPortal::resetConnection() {
    s_connection.reset();
}

QDBusConnection FileChooserPortal::connection() {
    return s_connection ? *s_connection : QDBusConnection::sessionBus();
}

bool FileChooserPortal::isAvailable() {
    const QDBusConnection bus = connection();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name = QString::fromLatin1(service);
    if (bus.interface()->isServiceRegistered(name))
        return true;
    // Not running yet, but the bus starts it on the first call.
    const QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
    // Waits up to 2000 ms for the list of names the bus can start; a timeout or an error counts as
    // unavailable.
    const QDBusMessage reply = bus.call(list, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().toStringList().contains(name);
}

QVariantMap FileChooserPortal::saveOptions(const SaveRequest &request, const QString &handleToken) {
    QVariantMap options{{QStringLiteral("handle_token"), handleToken},
                        {QStringLiteral("modal"), true}};
    if (!request.acceptLabel.isEmpty())
        options.insert(QStringLiteral("accept_label"), request.acceptLabel);
    if (!request.currentName.isEmpty())
        options.insert(QStringLiteral("current_name"), request.currentName);
    // A byte string ending in a NUL, as the portal wants paths.
    if (!request.currentFolder.isEmpty())
        options.insert(QStringLiteral("current_folder"), QFile::encodeName(request.currentFolder) + '\0');
    return options;
}

FileChooserPortal::FileChooserPortal(Completion done, QObject *parent) : QObject(parent), m_done(std::move(done)) {}

bool FileChooserPortal::listen(const QString &requestPath) {
    // Already listening on this path, so there is nothing to move.
    if (requestPath == m_requestPath)
        return true;
    QDBusConnection bus = connection();
    // Only one Response subscription exists at a time, so the old one is dropped before the new
    // one is made.
    if (!m_requestPath.isEmpty())
        bus.disconnect(QString(), m_requestPath, QString::fromLatin1(requestInterface), QStringLiteral("Response"),
                       this, SLOT(response(uint, QVariantMap)));
    m_requestPath = requestPath;
    return bus.connect(QString(), requestPath, QString::fromLatin1(requestInterface), QStringLiteral("Response"),
                       this, SLOT(response(uint, QVariantMap)));
}

void FileChooserPortal::saveFile(const SaveRequest &request, Completion done) {
    QDBusConnection bus = connection();
    // The chooser has no parent and lives until finish deletes it.
    auto *chooser = new FileChooserPortal(std::move(done));
    if (!bus.isConnected()) {
        // Failures are also reported through the main queue, so done never runs inside saveFile.
        MainQueue::async([chooser] { chooser->finish(Failed); });
        return;
    }
    // The random token makes the predicted request path unique to this call.
    const QString token = QStringLiteral("kelvandor%1").arg(QRandomGenerator::global()->generate());
    if (!chooser->listen(requestPathFor(bus, token))) {
        MainQueue::async([chooser] { chooser->finish(Failed); });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                       QString::fromLatin1(interface), QStringLiteral("SaveFile"));
    call << request.parentWindow << request.title << saveOptions(request, token);
    // The chooser stays open as long as the user needs: no timeout on the answer.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, INT_MAX), chooser);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, chooser, [chooser, watcher] {
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        watcher->deleteLater();
        if (reply.isError()) {
            qCWarning(lcPlatform).noquote() << "file chooser portal:" << reply.error().message();
            chooser->finish(Failed);
            return;
        }
        // Older portals choose the request's path themselves.
        chooser->listen(reply.value().path());
    });
}

void FileChooserPortal::response(uint code, const QVariantMap &results) {
    // 0 is success and the first of the uris is the file; a missing or invalid one counts as
    // Failed.
    if (code == 0) {
        const QStringList uris = stringList(results.value(QStringLiteral("uris")));
        const QUrl file = uris.isEmpty() ? QUrl() : QUrl(uris.constFirst());
        finish(file.isValid() && !file.isEmpty() ? Chosen : Failed, file);
    } else {
        // 1: the user cancelled; anything else: the chooser ended without an answer.
        finish(code == 1 ? Cancelled : Failed);
    }
}

void FileChooserPortal::finish(Outcome outcome, const QUrl &file) {
    // Runs only once: later calls do nothing.
    if (m_finished)
        return;
    m_finished = true;
    if (!m_requestPath.isEmpty())
        connection().disconnect(QString(), m_requestPath, QString::fromLatin1(requestInterface),
                                QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
    if (m_done)
        m_done(outcome, file);
    // deleteLater is used so that a chooser finishing inside its own slot is not destroyed while
    // that slot is still running.
    deleteLater();
}
