/*
 * Lets one process hold a profile folder, and lets later launches reach it. acquire() first calls
 * lock(), which loops over opening the lock file, checking its type, taking a non-blocking flock
 * and checking that the path still names the locked file; only once that lock is held does the
 * local server listen. onConnection() turns each line a client sends into a requested signal.
 * release() undoes both: it closes the server first, then unlinks the file while still holding it.
 * send() is the client side, retrying until its deadline.
 */
#include "SingleInstance.h"

#include "AtomicFile.h"
#include "CorruptFile.h"
#include "Logging.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Quit becomes "quit" and every other request becomes "activate"; the newline ends the line that
// onConnection reads with canReadLine.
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
    if (m_lockFd >= 0) {
        // Removed while still held, so a later launch never locks a file that is about to go.
        const QByteArray path = QFile::encodeName(lockPath());
        struct stat held;
        struct stat there;
        // The file is unlinked only when the path still names the same inode and device as the
        // held descriptor, so a file that has since been put at the path is left alone.
        if (::fstat(m_lockFd, &held) == 0 && ::lstat(path.constData(), &there) == 0 &&
            held.st_ino == there.st_ino && held.st_dev == there.st_dev)
            ::unlink(path.constData());
        ::close(m_lockFd); // unlocks
        m_lockFd = -1;
    }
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
    // The hash covers the folder made absolute in the constructor, so every launch on that folder
    // derives the same name, and it is cut to 16 hex digits.
    const QByteArray hash =
        QCryptographicHash::hash(m_folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("kelvandor-") + QString::fromLatin1(hash);
}

// Returns Taken with m_lockFd set, Held when another process holds the flock, and Unavailable
// otherwise. Each retry (EINTR, a set-aside file, a chmod, or a file replaced under the lock) uses
// one of five attempts.
SingleInstance::Lock SingleInstance::lock() {
    QString error;
    if (!AtomicFile::makePrivateFolder(m_folder, &error)) {
        qCWarning(lcPlatform).noquote() << "The instance lock cannot be made:" << error;
        return Lock::Unavailable;
    }
    const QString path = lockPath();
    const QByteArray native = QFile::encodeName(path);
    bool madeReadable = false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // O_NOFOLLOW makes a symlink fail with ELOOP, which is handled below; the 0600 mode
        // applies only when the file is created here.
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0) {
            const int err = errno;
            if (err == EINTR)
                continue;
            // A link, a folder or a socket in its place: set aside like any damaged file.
            if (err == ELOOP || err == EISDIR || err == ENXIO) {
                if (CorruptFile::setAside(path, QStringLiteral("not a lock file")).isEmpty())
                    return Lock::Unavailable;
                continue;
            }
            // Our own lock file with its mode taken away: only its lock matters, not what it says.
            struct stat st;
            // The chmod is tried at most once per call; if it fails, or EACCES comes back, the
            // code falls through to the warning.
            if (err == EACCES && !madeReadable && ::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                st.st_uid == ::geteuid()) {
                madeReadable = true;
                if (::chmod(native.constData(), 0600) == 0)
                    continue;
            }
            qCWarning(lcPlatform).noquote() << "The instance lock" << path
                                            << "cannot be opened:" << QString::fromLocal8Bit(std::strerror(err));
            return Lock::Unavailable;
        }
        struct stat st;
        // Something that opened but is not a regular file is set aside in the same way as a link
        // or a folder.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            if (CorruptFile::setAside(path, QStringLiteral("not a lock file")).isEmpty())
                return Lock::Unavailable;
            continue;
        }
        // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting,
        // and that case reports Held.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK)
                return Lock::Held;
            if (err == EINTR)
                continue;
            qCWarning(lcPlatform).noquote() << "The instance lock" << path
                                            << "cannot be taken:" << QString::fromLocal8Bit(std::strerror(err));
            return Lock::Unavailable;
        }
        // An owner that was quitting removes the file before it lets go: a lock on a file no longer
        // at the path guards nothing, so look again.
        struct stat there;
        if (::lstat(native.constData(), &there) != 0 || there.st_ino != st.st_ino || there.st_dev != st.st_dev) {
            ::close(fd);
            continue;
        }
        ::fchmod(fd, 0600);
        // The old content is truncated before the pid is written at offset 0. A failed write is
        // only logged, because the content is never read back.
        const QByteArray hint = QByteArray::number(qint64(::getpid())) + '\n';
        if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, hint.constData(), size_t(hint.size()), 0) < 0)
            qCInfo(lcPlatform) << "The instance lock holds no process id:" << std::strerror(errno);
        m_lockFd = fd;
        return Lock::Taken;
    }
    // This is reached after five attempts that each ended in a retry.
    qCWarning(lcPlatform).noquote() << "The instance lock" << path << "keeps changing; not taken.";
    return Lock::Unavailable;
}

bool SingleInstance::acquire() {
    // A second call while primary changes nothing; otherwise m_heldElsewhere is cleared so that it
    // describes only this attempt.
    if (m_primary)
        return true;
    m_heldElsewhere = false;
    switch (lock()) {
    case Lock::Held:
        m_heldElsewhere = true;
        return false;
    case Lock::Unavailable:
        return false;
    case Lock::Taken:
        break;
    }
    m_primary = true;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Ours now: a socket left behind by a process that crashed is removed.
    QLocalServer::removeServer(serverName());
    // A failed listen is only logged, and the process stays primary: the flock, not the socket, is
    // what keeps other launches out.
    if (!m_server->listen(serverName()))
        qCWarning(lcPlatform) << "Later launches cannot reach this one:" << m_server->errorString();
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return true;
}

void SingleInstance::onConnection() {
    // Every connection that is waiting is taken, not just one per signal.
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
                // "ok" is written for every complete line, including an unknown word, so the
                // sender gets an answer either way.
                socket->write("ok\n");
                socket->flush();
            }
            // More than 64 bytes still buffered after all whole lines are read means a line with
            // no newline, so the connection is dropped.
            if (socket->bytesAvailable() > 64)
                socket->abort();
        });
    }
}

// With the default 5000 ms and nobody listening, a failed connect sleeps 100 ms and tries again,
// for up to about 50 tries. It returns true only when the first line back is "ok".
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
