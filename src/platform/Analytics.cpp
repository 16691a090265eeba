/*
 * Records analytics signals in memory and appends each one to a log file under the generic data
 * location, as a tab-separated line of UTC time, app id and signal. configure sets the shared app
 * id and flag. send also works before configure, with a warning and whatever id is set. Each send
 * makes the log's folder private, opens the log through openLog, writes the line in one call and
 * closes the file again.
 */
#include "Analytics.h"
#include "AtomicFile.h"
#include "Clock.h"
#include "CorruptFile.h"
#include "Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString s_appID;
bool s_configured = false;
QStringList s_sent;

// One field of a log line: no tabs or line breaks inside.
QString field(QString text) {
    for (QChar &c : text) {
        // This keeps each signal on one line with exactly three tab-separated fields.
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

// Opens the log for appending, never through a link: a link, a folder or anything else that is not
// a plain file at its path is set aside and a new log begun. -1 when it cannot be opened.
int openLog(const QString &path, QString *error) {
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK makes a FIFO without a reader
        // fail with ENXIO instead of blocking; both lead to the path being set aside.
        const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                              0600);
        int err = errno;
        if (fd >= 0) {
            struct stat st;
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                return fd;
            ::close(fd);
            // An opened file that is not regular is handled like the errors below: it is set aside
            // and the open is retried.
            err = EINVAL;
        }
        // An interrupted open is retried, but it still uses one of the three attempts.
        if (err == EINTR)
            continue;
        if (err != ELOOP && err != EISDIR && err != ENXIO && err != EINVAL) {
            *error = QString::fromLocal8Bit(std::strerror(err));
            return -1;
        }
        if (CorruptFile::setAside(path, QStringLiteral("not a plain log file")).isEmpty()) {
            *error = QStringLiteral("not a plain file, and it could not be set aside");
            return -1;
        }
    }
    *error = QStringLiteral("it keeps changing");
    return -1;
}
} // namespace

void Analytics::configure(const QString &appID) {
    s_appID = appID;
    s_configured = true;
    if (appID.isEmpty())
        qCWarning(lcPlatform) << "Analytics configured without an app id";
    else
        qCInfo(lcPlatform).noquote() << "Analytics configured for" << appID;
}

void Analytics::send(const QString &signal) {
    if (!s_configured)
        qCWarning(lcPlatform).noquote() << "Analytics signal before configure:" << signal;
    // The signal is recorded before any file work, so sentSignals lists it even when the write
    // fails.
    s_sent.append(signal);
    qCInfo(lcPlatform).noquote() << "Analytics signal" << signal;
    const QString line = Clock::now().toUTC().toString(Qt::ISODateWithMs) + '\t' + field(s_appID) + '\t' +
                         field(signal) + '\n';
    const QString path = logPath();
    QString error;
    if (!AtomicFile::makePrivateFolder(QFileInfo(path).absolutePath(), &error)) {
        qCWarning(lcPlatform).noquote() << "Could not append to" << path << error;
        return;
    }
    AtomicFile::tighten(path);
    const int fd = openLog(path, &error);
    if (fd < 0) {
        qCWarning(lcPlatform).noquote() << "Could not append to" << path << error;
        return;
    }
    // One write: appended whole, never interleaved with another writer's line.
    const QByteArray bytes = line.toUtf8();
    const ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    // This check covers both a failed write (-1) and one that wrote only part of the line.
    if (n != bytes.size())
        qCWarning(lcPlatform).noquote() << "Could not append to" << path
                                        << (n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("a short write"));
    ::close(fd);
}

QString Analytics::appID() {
    return s_appID;
}

bool Analytics::isConfigured() {
    return s_configured;
}

QStringList Analytics::sentSignals() {
    return s_sent;
}

void Analytics::resetSentSignals() {
    s_sent.clear();
}

QString Analytics::logPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Kelvandor/analytics.log";
}
