#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// From this many files a batch is synced with one syncfs() (see FolderBatch::commit()).
constexpr qsizetype kSyncfsFrom = 8;

std::atomic<quint64> s_syncs{0};

int countedFsync(int fd) {
    s_syncs.fetch_add(1, std::memory_order_relaxed);
    return ::fsync(fd);
}

int countedSyncfs(int fd) {
    s_syncs.fetch_add(1, std::memory_order_relaxed);
    return ::syncfs(fd);
}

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

quint64 AtomicFile::syncCount() {
    return s_syncs.load(std::memory_order_relaxed);
}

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
    if (ok && countedFsync(fd) != 0) {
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
        countedFsync(dirFd); // the rename itself reaches the disk; a failure here loses nothing old
        ::close(dirFd);
    }
    return true;
}

AtomicFile::FolderBatch::FolderBatch(const QString &folder, const QString &tempMark)
    : m_folder(folder), m_mark(tempMark) {
    // Opened before any file is written: a write-back error of this filesystem from now on is one
    // that syncfs() reports through it.
    m_dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_dirFd < 0)
        m_error = errnoText("open", errno) + " (" + folder + ")";
}

AtomicFile::FolderBatch::~FolderBatch() {
    for (const File &f : std::as_const(m_files))
        ::unlinkat(m_dirFd, f.temp.constData(), 0);
    if (m_dirFd >= 0)
        ::close(m_dirFd);
}

bool AtomicFile::FolderBatch::add(const QString &fileName, const QByteArray &bytes, QString *error,
                                  struct stat *written) {
    if (m_dirFd < 0)
        return fail(error, m_error);
    if (fileName.isEmpty() || fileName.contains(u'/') || fileName == u"." || fileName == u"..")
        return fail(error, QStringLiteral("not a file name: ") + fileName);
    const QByteArray target = QFile::encodeName(fileName);
    // The same shape as write()'s temporary names: ".<name>.tmp-<mark>-XXXXXX", made 0600 and only
    // if nothing is there yet, so nothing planted at the name is used.
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QByteArray prefix =
        '.' + target + ".tmp-" + (m_mark.isEmpty() ? QByteArray() : m_mark.toUtf8() + '-');
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = prefix;
        for (int i = 0; i < 6; ++i)
            temp += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        fd = ::openat(m_dirFd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(error, errnoText("create", errno) + " (" + m_folder + ")");
    int err = 0;
    const char *step = "write";
    bool ok = writeAll(fd, bytes.constData(), bytes.size(), &err);
    if (ok && ::fstat(fd, written) != 0) {
        err = errno;
        step = "status";
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        err = errno;
        step = "close";
        ok = false;
    }
    if (!ok) {
        ::unlinkat(m_dirFd, temp.constData(), 0);
        return fail(error, errnoText(step, err) + " (" + m_folder + u'/' + fileName + ")");
    }
    m_files.append({temp, target});
    return true;
}

QStringList AtomicFile::FolderBatch::commit() {
    const QList<File> files = std::exchange(m_files, {});
    QStringList errors(files.size());
    if (files.isEmpty())
        return errors;
    // Many files take one syncfs() of the folder's filesystem: a single journal commit and device flush
    // for the whole batch, where a pass of fsync or fdatasync over the files would still flush the
    // device once per file. It also writes out other programs' data waiting on that filesystem, which
    // can take a while on a busy disk, so a few files (one save's) take an fsync each instead. Where
    // syncfs() fails each file is synced alone.
    const auto syncAlone = [this](const File &f) {
        const int fd = ::openat(m_dirFd, f.temp.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return errnoText("flush", errno);
        const bool synced = countedFsync(fd) == 0;
        const int err = errno;
        ::close(fd);
        return synced ? QString() : errnoText("flush", err);
    };
    if (files.size() < kSyncfsFrom || countedSyncfs(m_dirFd) != 0) {
        for (qsizetype i = 0; i < files.size(); ++i)
            errors[i] = syncAlone(files.at(i));
    }
    bool renamed = false;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const File &f = files.at(i);
        // renameat() replaces a link at the target rather than writing through it.
        if (errors.at(i).isEmpty() &&
            ::renameat(m_dirFd, f.temp.constData(), m_dirFd, f.target.constData()) != 0)
            errors[i] = errnoText("rename", errno);
        if (!errors.at(i).isEmpty()) {
            ::unlinkat(m_dirFd, f.temp.constData(), 0);
            errors[i] += " (" + m_folder + u'/' + QFile::decodeName(f.target) + ")";
        } else {
            renamed = true;
        }
    }
    if (renamed)
        countedFsync(m_dirFd); // the renames themselves reach the disk; a failure here loses nothing old
    return errors;
}
