#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString errnoText(const char *what, int err) {
    return QString::fromLatin1(what) + ": " + QString::fromLocal8Bit(std::strerror(err));
}

bool fail(QString *error, const QString &text) {
    if (error)
        *error = text;
    return false;
}

bool writeAll(int fd, const char *data, qint64 size, int *err) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        if (n == 0) {
            *err = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}
} // namespace

bool AtomicFile::makePrivateFolder(const QString &path, QString *error) {
    if (path.isEmpty())
        return fail(error, QStringLiteral("no folder given"));
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QByteArray native = QFile::encodeName(absolute);
    struct stat st;
    if (::stat(native.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? true : fail(error, absolute + " is not a folder");
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !makePrivateFolder(parent, error))
        return false;
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(error, errnoText("mkdir", errno) + " (" + absolute + ")");
    return true;
}

bool AtomicFile::tighten(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0 || S_ISLNK(st.st_mode))
        return true;
    const mode_t loose = st.st_mode & (S_IRWXG | S_IRWXO);
    if (!loose)
        return true;
    return ::chmod(native.constData(), (st.st_mode & 07777) & ~loose) == 0;
}

bool AtomicFile::write(const QString &path, const QByteArray &bytes, QString *error) {
    return write(path, bytes, error, nullptr, QString());
}

namespace AtomicFile {
bool writeFile(const QString &path, const QByteArray &bytes, QString *error, struct stat *written, bool forUser,
               const QString &tempMark);
}

unsigned AtomicFile::currentUmask() {
    // umask() can only be read by setting it, which would briefly loosen files other threads create.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const unsigned mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mask & 0777;
            }
        }
    }
    const mode_t mask = ::umask(0077);
    ::umask(mask);
    return unsigned(mask) & 0777;
}

bool AtomicFile::write(const QString &path, const QByteArray &bytes, QString *error, struct stat *written) {
    return writeFile(path, bytes, error, written, false, QString());
}

bool AtomicFile::write(const QString &path, const QByteArray &bytes, QString *error, struct stat *written,
                       const QString &tempMark) {
    return writeFile(path, bytes, error, written, false, tempMark);
}

bool AtomicFile::writeForUser(const QString &path, const QByteArray &bytes, QString *error) {
    return writeFile(path, bytes, error, nullptr, true, QString());
}

bool AtomicFile::writeFile(const QString &path, const QByteArray &bytes, QString *error, struct stat *written,
                           bool forUser, const QString &tempMark) {
    const QFileInfo info(path);
    if (path.isEmpty() || info.fileName().isEmpty())
        return fail(error, QStringLiteral("no file name given"));
    const QString folder = info.absolutePath();
    if (forUser) {
        struct stat st;
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return fail(error, folder + " is not a folder");
    } else if (!makePrivateFolder(folder, error)) {
        return false;
    }
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QString mark = tempMark.isEmpty() ? QString() : tempMark + u'-';
    QByteArray temp = QFile::encodeName(folder + "/." + info.fileName() + ".tmp-" + mark + "XXXXXX");
    // mkostemp makes the file 0600 with O_EXCL, so nothing planted at the temporary name is used.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, errnoText("create", errno) + " (" + folder + ")");
    int err = 0;
    const char *step = "write";
    bool ok = true;
    if (forUser && ::fchmod(fd, mode_t(0666 & ~currentUmask())) != 0) {
        err = errno;
        step = "permissions";
        ok = false;
    }
    ok = ok && writeAll(fd, bytes.constData(), bytes.size(), &err);
    if (ok && ::fsync(fd) != 0) {
        err = errno;
        step = "flush";
        ok = false;
    }
    if (ok && written && ::fstat(fd, written) != 0) {
        err = errno;
        step = "status";
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        err = errno;
        step = "close";
        ok = false;
    }
    // rename() replaces a link at the target rather than writing through it.
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        err = errno;
        step = "rename";
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.constData());
        return fail(error, errnoText(step, err) + " (" + info.absoluteFilePath() + ")");
    }
    const QByteArray folderNative = QFile::encodeName(folder);
    const int dirFd = ::open(folderNative.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd); // the rename itself reaches the disk; a failure here loses nothing old
        ::close(dirFd);
    }
    return true;
}
