#include "SingleInstance.h"

#include "Logging.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {
QByteArray word(SingleInstance::Request request) {
    return request == SingleInstance::Quit ? QByteArrayLiteral("quit\n") : QByteArrayLiteral("activate\n");
}
} // namespace

SingleInstance::SingleInstance(const QString &dataFolder, QObject *parent)
    : QObject(parent), m_folder(QFileInfo(dataFolder).absoluteFilePath()) {}

SingleInstance::~SingleInstance() {
    release();
}

void SingleInstance::release() {
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    m_lock.reset(); // unlocks
    m_primary = false;
}

QString SingleInstance::defaultDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Kelvandor");
}

QString SingleInstance::lockPath() const {
    return m_folder + QStringLiteral("/instance.lock");
}

// Per profile and per user: the socket lives in the user's runtime folder (or /tmp).
QString SingleInstance::serverName() const {
    const QByteArray hash =
        QCryptographicHash::hash(m_folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("kelvandor-") + QString::fromLatin1(hash);
}

bool SingleInstance::acquire() {
    if (m_primary)
        return true;
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Never stale by age: only a lock whose process is gone is taken over.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() != QLockFile::LockFailedError)
            qCWarning(lcPlatform) << "The instance lock" << lockPath()
                                  << "cannot be written:" << m_lock->error();
        m_lock.reset();
        return false;
    }
    m_primary = true;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Ours now: a socket left behind by a process that crashed is removed.
    QLocalServer::removeServer(serverName());
    if (!m_server->listen(serverName()))
        qCWarning(lcPlatform) << "Later launches cannot reach this one:" << m_server->errorString();
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return true;
}

void SingleInstance::onConnection() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(64).trimmed();
                // Anything else from the socket is ignored.
                if (line == "activate")
                    emit requested(Activate);
                else if (line == "quit")
                    emit requested(Quit);
                socket->write("ok\n");
                socket->flush();
            }
            if (socket->bytesAvailable() > 64)
                socket->abort();
        });
    }
}

bool SingleInstance::send(Request request, int timeoutMSecs) const {
    const QDeadlineTimer deadline(timeoutMSecs);
    // The running instance may still be starting: try again until it listens.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(serverName());
        if (socket.waitForConnected(std::max<qint64>(1, deadline.remainingTime()))) {
            socket.write(word(request));
            socket.waitForBytesWritten(1000);
            const bool answered = socket.waitForReadyRead(std::max<qint64>(1, deadline.remainingTime())) &&
                                  socket.readLine(8).trimmed() == "ok";
            socket.disconnectFromServer();
            return answered;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
}
