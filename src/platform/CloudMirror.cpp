#include "CloudMirror.h"
#include "AtomicFile.h"
#include "CloudFolder.h"
#include "Clock.h"
#include "Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <cerrno>
#include <ctime>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// How many records one turn of the event loop takes in or writes out, so the screen keeps drawing.
constexpr int kChunk = 100;
// An import's turn applies this many in one step and one save (the save's sync to disk is most of a
// turn's time); its ledger notes are written in transactions of kImportNotes.
constexpr int kImportBatch = 2000;
constexpr int kImportNotes = 5000;
constexpr int kDebounceMs = 500;
constexpr int kAvailabilityMs = 2000;
constexpr qint64 kStaleTempSeconds = 600;
// A scan reads a big folder's files with up to this many threads, each given at least this many.
constexpr unsigned kScanThreads = 4;
constexpr size_t kScanFilesPerThread = 1000;

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

CloudMirror::Signature signatureOf(const struct stat &st) {
    return {qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, qint64(st.st_size), quint64(st.st_ino)};
}

// Reads a regular file at most `limit` bytes long, never through a symbolic link.
bool readFileAt(int dirFd, const QByteArray &name, qint64 limit, QByteArray *out, QString *problem,
                struct stat *st) {
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *problem = errno == ELOOP ? QStringLiteral("a symbolic link, not followed") : errnoText();
        return false;
    }
    bool ok = ::fstat(fd, st) == 0;
    if (!ok) {
        *problem = errnoText();
    } else if (!S_ISREG(st->st_mode)) {
        *problem = QStringLiteral("not a regular file");
        ok = false;
    } else if (st->st_size > limit) {
        *problem = QStringLiteral("larger than 1 MB");
        ok = false;
    }
    if (ok) {
        out->resize(qsizetype(st->st_size));
        qsizetype got = 0;
        while (got < out->size()) {
            const ssize_t n = ::read(fd, out->data() + got, size_t(out->size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        out->resize(got);
        // Grown since fstat: still not read past the limit, and a truncated read is caught by the parser.
        char extra;
        if (::read(fd, &extra, 1) > 0) {
            *problem = QStringLiteral("larger than 1 MB");
            ok = false;
        }
    }
    ::close(fd);
    return ok;
}

// The folder is usable when it is a folder (perhaps through a link) we may write in.
bool folderUsable(const QString &folder, QString *why) {
    const QByteArray path = QFile::encodeName(folder);
    struct stat st;
    if (::stat(path.constData(), &st) != 0) {
        *why = QStringLiteral("The cloud folder %1 is missing.").arg(folder);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("The cloud folder %1 is not a folder.").arg(folder);
        return false;
    }
    if (::access(path.constData(), W_OK | X_OK) != 0) {
        *why = QStringLiteral("The cloud folder %1 is not writable.").arg(folder);
        return false;
    }
    return true;
}
} // namespace

struct CloudMirror::Written {
    enum Result { Done, NewerThere, Failed };
    QString key;
    CloudRecordFile::Stamp stamp;
    bool deleted = false;
    Result result = Failed;
    QString error;
    std::optional<Signature> signature;
    bool madeFolder = false;
    QList<int> batches; // one entry per hand-over this write answers
};

// Writes record files off the main thread in the order they were handed over, in batches: the files
// waiting when a batch begins (up to kBatchFiles) are written under temporary names and reach the
// disk together, one sync per folder (AtomicFile::FolderBatch). A version handed over while an
// earlier one of the same record still waits takes its place.
class CloudMirror::Writer {
public:
    Writer(CloudMirror *owner, QList<Entity> entities, QString folder, QString tempMark)
        : m_owner(owner), m_entities(std::move(entities)), m_folder(std::move(folder)),
          m_tempMark(std::move(tempMark)), m_thread([this] { run(); }) {}
    ~Writer() { finish(); }

    // `fromSave`: the version a save just made, rather than one that waited to be written.
    void enqueue(int batch, const QString &key, const Change &change, bool fromSave) {
        {
            std::lock_guard lock(m_mutex);
            auto it = m_jobs.find(key);
            if (it != m_jobs.end()) {
                it->change = change;
                it->batches.append(batch);
                it->fromSave = it->fromSave || fromSave;
                return;
            }
            m_jobs.insert(key, {change, {batch}, fromSave});
            m_order.append(key);
        }
        m_wake.notify_one();
    }
    QList<Written> take() {
        std::lock_guard lock(m_mutex);
        m_notified = false;
        return std::exchange(m_done, {});
    }
    // Stops at the next file boundary, so that quitting never waits for a long export: what saves
    // handed over is still written (a few files), versions that only waited are left. Those stay
    // pending in the ledger, and the next start writes them.
    void finish() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_stopping.store(true, std::memory_order_relaxed);
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    struct Job {
        Change change;
        QList<int> batches;
        bool fromSave = false;
    };
    static constexpr qsizetype kBatchFiles = 500;

    void run() {
        removeOwnLeftovers();
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_order.isEmpty(); });
            if (m_stop) {
                m_order.removeIf([this](const QString &key) {
                    if (m_jobs.value(key).fromSave)
                        return false;
                    m_jobs.remove(key);
                    return true;
                });
            }
            if (m_order.isEmpty())
                return; // stopped with nothing left
            QList<QPair<QString, Job>> jobs;
            while (!m_order.isEmpty() && jobs.size() < kBatchFiles) {
                const QString key = m_order.takeFirst();
                jobs.append({key, m_jobs.take(key)});
            }
            lock.unlock();
            QList<Written> written = writeBatch(jobs);
            lock.lock();
            m_done.append(std::move(written));
            if (!m_notified && !m_done.isEmpty()) {
                m_notified = true;
                QMetaObject::invokeMethod(m_owner, [owner = m_owner] { owner->takeWritten(); }, Qt::QueuedConnection);
            }
        }
    }

    // Temporary files with this device's mark were left by a write of ours that never finished (a
    // killed process): nothing else makes them, and none of this run's is begun yet.
    void removeOwnLeftovers() const {
        if (m_tempMark.isEmpty())
            return;
        const QByteArray mark = QByteArrayLiteral(".json.tmp-") + m_tempMark.toLatin1() + '-';
        for (const Entity &entity : m_entities) {
            const int dirFd = ::open(QFile::encodeName(m_folder + u'/' + entity.name).constData(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (dirFd < 0)
                continue;
            DIR *dir = ::fdopendir(dirFd);
            if (!dir) {
                ::close(dirFd);
                continue;
            }
            while (const dirent *ent = ::readdir(dir)) {
                const QByteArray name(ent->d_name);
                struct stat st;
                if (name.startsWith('.') && name.contains(mark) &&
                    ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                    ::unlinkat(dirFd, name.constData(), 0) == 0)
                    qCInfo(lcPlatform).noquote() << "Removed an unfinished write:" << name;
            }
            ::closedir(dir);
        }
    }

    // The entity's folder for this batch, made when it is missing; null (and w.error) when it cannot be.
    AtomicFile::FolderBatch *
    folderOf(int entity, std::vector<std::unique_ptr<AtomicFile::FolderBatch>> &folders, Written &w) const {
        if (folders[size_t(entity)])
            return folders[size_t(entity)].get();
        const QString dir = m_folder + u'/' + m_entities.at(entity).name;
        const QByteArray dirName = QFile::encodeName(dir);
        struct stat st;
        if (::lstat(dirName.constData(), &st) != 0) {
            if (::mkdir(dirName.constData(), 0700) != 0 && errno != EEXIST) {
                w.error = dir + QStringLiteral(": ") + errnoText();
                return nullptr;
            }
            w.madeFolder = true;
        } else if (!S_ISDIR(st.st_mode)) {
            w.error = dir + QStringLiteral(": not a folder (links are not followed)");
            return nullptr;
        }
        auto batch = std::make_unique<AtomicFile::FolderBatch>(dir, m_tempMark);
        if (!batch->error().isEmpty()) {
            w.error = batch->error();
            return nullptr;
        }
        folders[size_t(entity)] = std::move(batch);
        return folders[size_t(entity)].get();
    }

    QList<Written> writeBatch(const QList<QPair<QString, Job>> &jobs) const {
        QList<Written> results;
        std::vector<std::unique_ptr<AtomicFile::FolderBatch>> folders(size_t(m_entities.size()));
        std::vector<QList<qsizetype>> staged(size_t(m_entities.size())); // per folder, its results
        bool stagedFromSave = false;
        for (const auto &[key, job] : jobs) {
            // The next file boundary: a quit leaves the versions that only waited for the next start.
            if (!job.fromSave && m_stopping.load(std::memory_order_relaxed))
                continue;
            const Change &c = job.change;
            Written w;
            w.key = key;
            w.stamp = c.record.stamp;
            w.deleted = c.record.deleted;
            w.batches = job.batches;
            if (AtomicFile::FolderBatch *folder = folderOf(c.entity, folders, w)) {
                if (stage(*folder, c, w)) {
                    staged[size_t(c.entity)].append(results.size());
                    stagedFromSave = stagedFromSave || job.fromSave;
                }
            }
            results.append(std::move(w));
        }
        if (!stagedFromSave && m_stopping.load(std::memory_order_relaxed)) {
            // Quitting before the batch's sync: its temporary files go (the folders' destructors) and
            // the records stay pending, rather than the quit waiting for a sync.
            QList<Written> unstaged;
            for (qsizetype i = 0; i < results.size(); ++i)
                if (!results.at(i).signature)
                    unstaged.append(results.at(i));
            return unstaged;
        }
        for (size_t e = 0; e < folders.size(); ++e) {
            if (!folders[e])
                continue;
            const QStringList errors = folders[e]->commit();
            for (qsizetype i = 0; i < errors.size(); ++i) {
                Written &w = results[staged[e].at(i)];
                if (errors.at(i).isEmpty()) {
                    w.result = Written::Done;
                } else {
                    w.error = errors.at(i);
                    w.signature.reset();
                }
            }
        }
        return results;
    }

    // Writes the file's temporary copy unless the file there is newer. True when it was staged.
    bool stage(AtomicFile::FolderBatch &folder, const Change &c, Written &w) const {
        const QString name = CloudRecordFile::fileName(c.record.id);
        QByteArray there;
        QString problem;
        struct stat st;
        if (readFileAt(folder.folderFd(), QFile::encodeName(name), CloudRecordFile::kMaxFileBytes, &there,
                       &problem, &st)) {
            const auto stamp = CloudRecordFile::parseStamp(there);
            if (stamp && stamp->newerThan(c.record.stamp)) {
                w.result = Written::NewerThere;
                return false;
            }
        }
        const QByteArray bytes = CloudRecordFile::serialize(m_entities.at(c.entity), c.record);
        QString error;
        if (!folder.add(name, bytes, &error, &st)) {
            w.error =
                m_folder + u'/' + m_entities.at(c.entity).name + u'/' + name + QStringLiteral(": ") + error;
            return false;
        }
        w.signature = signatureOf(st);
        return true;
    }

    CloudMirror *const m_owner;
    const QList<Entity> m_entities;
    const QString m_folder;
    const QString m_tempMark;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    QStringList m_order;
    QHash<QString, Job> m_jobs;
    QList<Written> m_done;
    bool m_stop = false;
    std::atomic_bool m_stopping{false}; // m_stop, read between the files of a batch without the lock
    bool m_notified = false;
    std::thread m_thread; // last: starts once the rest is made
};

CloudMirror::CloudMirror(QList<Entity> entities, const QString &folder, const QString &ledgerPath, QObject *parent)
    : QObject(parent), m_entities(std::move(entities)), m_folder(QDir::cleanPath(folder)), m_ledgerPath(ledgerPath) {
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &CloudMirror::runScan);
    m_availabilityTimer.setInterval(kAvailabilityMs);
    connect(&m_availabilityTimer, &QTimer::timeout, this, &CloudMirror::checkAvailability);
    m_markTimer.setSingleShot(true);
    m_markTimer.setInterval(1000);
    connect(&m_markTimer, &QTimer::timeout, this, &CloudMirror::flushMarks);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString &path) {
        // Entity folders come and go only in the folder itself; a file written inside one changes
        // nothing about what to watch.
        if (path == m_folder)
            rewatch();
        scheduleImport();
    });
}

CloudMirror::~CloudMirror() {
    m_cancel->store(true);
    if (m_scanThread)
        m_scanThread->wait();
    // A quit does not wait for a long export: the writer ends at the next file boundary (see Writer),
    // and what it wrote is noted, so that the next start writes only the rest.
    if (m_writer) {
        m_writer->finish();
        handleWritten(m_writer->take(), true);
    }
    flushMarks();
}

bool CloudMirror::isBusy() const {
    return m_importing || m_flushing || m_scanThread || m_debounce.isActive() || m_outstanding > 0;
}

void CloudMirror::setAvailabilityInterval(int msecs) {
    m_availabilityTimer.setInterval(msecs);
}

QString CloudMirror::entityDir(int entity) const {
    return m_folder + u'/' + m_entities.at(entity).name;
}

QString CloudMirror::ownTempSuffix() const {
    return u'.' + deviceId().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");
}

QString CloudMirror::ownTempMark() const {
    return deviceId().toString(QUuid::WithoutBraces);
}

void CloudMirror::reportStart(Event::Type type, const QDateTime &start) {
    emit syncEvent({type, start, {}, false, {}});
}

void CloudMirror::report(Event::Type type, const QDateTime &start, const QString &error) {
    emit syncEvent({type, start, Clock::now(), error.isEmpty(), error});
}

bool CloudMirror::setUp() {
    const QDateTime start = Clock::now();
    reportStart(Event::Setup, start);
    QString error;
    AtomicFile::makePrivateFolder(QFileInfo(m_ledgerPath).absolutePath());
    if (!m_ledger.open(m_ledgerPath, &error)) {
        error = QStringLiteral("The mirror's ledger could not be opened: ") + error;
        qCWarning(lcPlatform).noquote() << error;
        report(Event::Setup, start, error);
        return false;
    }
    m_setUp = true;
    // The default folder is ours to make; a folder the user chose is left to them (a share not mounted).
    if (m_folder == QDir::cleanPath(CloudFolder::defaultPath()))
        AtomicFile::makePrivateFolder(m_folder);
    QString why;
    m_available = folderUsable(m_folder, &why);
    if (!m_available)
        qCInfo(lcPlatform).noquote() << why << "Mirroring waits for it.";
    report(Event::Setup, start, m_available ? QString() : why);
    return true;
}

void CloudMirror::start() {
    if (!m_setUp || m_started)
        return;
    m_started = true;
    m_ledger.loadEntries();
    // Records made before mirroring began have no modification time of their own: they take the
    // time of their first export, now, so that no file written before it (an old backup, a folder of
    // another install) wins over them. Versions noted without a time by an earlier release too.
    const MirrorLedger::Entry firstExport{{Clock::nowMSecsSinceEpoch(), deviceId()}, false, true};
    QList<QPair<QString, MirrorLedger::Entry>> seeds;
    for (auto it = m_ledger.entries().cbegin(); it != m_ledger.entries().cend(); ++it)
        if (it->stamp.msecs <= 0 && !it->deleted)
            seeds.append({it.key(), firstExport});
    if (!m_ledger.isSeeded() && m_localRecords) {
        for (const Change &c : m_localRecords()) {
            const QString key = MirrorLedger::key(m_entities.at(c.entity).name, c.record.id);
            if (!m_ledger.find(key))
                seeds.append({key, firstExport});
        }
    }
    QString error;
    if (!m_ledger.write(seeds, &error) || (!m_ledger.isSeeded() && !m_ledger.setSeeded(&error)))
        qCWarning(lcPlatform).noquote() << "Could not note the records to mirror:" << error;
    m_writer = std::make_unique<Writer>(this, m_entities, m_folder, ownTempMark());
    m_availabilityTimer.start();
    rewatch();
    runScan();
}

void CloudMirror::rewatch() {
    if (!m_available)
        return;
    QStringList wanted{m_folder};
    for (int e = 0; e < m_entities.size(); ++e) {
        const QFileInfo info(entityDir(e));
        if (info.isDir() && !info.isSymLink())
            wanted.append(info.absoluteFilePath());
    }
    const QStringList watched = m_watcher.directories();
    for (const QString &d : wanted)
        if (!watched.contains(d))
            m_watcher.addPath(d);
}

void CloudMirror::checkAvailability() {
    QString why;
    setAvailable(folderUsable(m_folder, &why), why);
}

void CloudMirror::setAvailable(bool available, const QString &why) {
    if (available == m_available)
        return;
    m_available = available;
    if (!available) {
        qCWarning(lcPlatform).noquote() << why << "Mirroring paused; the store keeps every change.";
        const QStringList watched = m_watcher.directories();
        if (!watched.isEmpty())
            m_watcher.removePaths(watched);
    } else {
        qCInfo(lcPlatform).noquote() << "The cloud folder" << m_folder << "is back; mirroring resumes.";
        const QDateTime now = Clock::now();
        reportStart(Event::Setup, now);
        report(Event::Setup, now, {});
        if (m_started) {
            rewatch();
            scheduleImport();
        }
    }
    emit availabilityChanged(available);
}

void CloudMirror::scheduleImport() {
    if (m_started)
        m_debounce.start();
}

void CloudMirror::runScan() {
    if (!m_started)
        return;
    if (m_scanThread || m_importing) {
        m_scanWanted = true;
        return;
    }
    QString why;
    if (!folderUsable(m_folder, &why)) {
        setAvailable(false, why);
        return;
    }
    setAvailable(true, {});
    m_scanWanted = false;
    m_importing = true;
    m_importStart = Clock::now();
    m_importProblems.clear();
    reportStart(Event::Import, m_importStart);
    const bool removeTemps = !std::exchange(m_tempsCleaned, true);
    m_scanThread.reset(QThread::create([this, folder = m_folder, entities = m_entities, known = m_signatures,
                                        suffix = ownTempSuffix(), removeTemps, cancel = m_cancel] {
        ScanResult result = scan(folder, entities, known, suffix, removeTemps, cancel.get());
        // Queued to the main thread; dropped there if the mirror is gone (it waits for us first).
        QMetaObject::invokeMethod(this, [this, result = std::move(result)] { scanFinished(result); },
                                  Qt::QueuedConnection);
    }));
    m_scanThread->start();
}

namespace {
// What one thread of a scan found in its run of names.
struct ScanPart {
    QList<CloudMirror::Change> changed;
    QList<QPair<QString, CloudMirror::Signature>> signatures; // every record file there
    QStringList skipped;
};

void scanFile(int dirFd, const QByteArray &name, const QString &dirPath,
              const CloudRecordFile::Entity &entity, int e,
              const QHash<QString, CloudMirror::Signature> &known, ScanPart *part) {
    const QString fileName = QFile::decodeName(name);
    const auto id = CloudRecordFile::idFromFileName(fileName);
    if (!id)
        return; // not a record file (temporary files, a sync tool's own files)
    const QString key = entity.name + u'/' + fileName.first(36);
    const QString path = dirPath + u'/' + fileName;
    struct stat st;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) {
        part->skipped.append(path + QStringLiteral(": not a regular file (links are not followed)"));
        return;
    }
    const CloudMirror::Signature sig = signatureOf(st);
    part->signatures.append({key, sig});
    if (known.value(key) == sig)
        return;
    QByteArray bytes;
    QString problem;
    struct stat rst;
    if (!readFileAt(dirFd, name, CloudRecordFile::kMaxFileBytes, &bytes, &problem, &rst)) {
        part->skipped.append(path + QStringLiteral(": ") + problem);
        return;
    }
    auto record = CloudRecordFile::parse(entity, fileName, bytes, &problem);
    if (!record) {
        part->skipped.append(path + QStringLiteral(": ") + problem);
        return;
    }
    part->changed.append({e, std::move(*record)});
}
} // namespace

CloudMirror::ScanResult CloudMirror::scan(const QString &folder, const QList<Entity> &entities,
                                          const QHash<QString, Signature> &known, const QString &ownTempSuffix,
                                          bool removeOwnTemps, const std::atomic_bool *cancel) {
    ScanResult result;
    if (!folderUsable(folder, &result.problem))
        return result;
    result.usable = true;
    Q_UNUSED(ownTempSuffix);
    for (int e = 0; e < entities.size(); ++e) {
        const Entity &entity = entities.at(e);
        const QString dirPath = folder + u'/' + entity.name;
        struct stat dst;
        if (::lstat(QFile::encodeName(dirPath).constData(), &dst) != 0)
            continue; // nothing of this entity yet
        if (!S_ISDIR(dst.st_mode)) {
            result.skipped.append(dirPath + QStringLiteral(": not a folder (links are not followed)"));
            continue;
        }
        const int dirFd = ::open(QFile::encodeName(dirPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dirFd < 0) {
            result.skipped.append(dirPath + QStringLiteral(": ") + errnoText());
            continue;
        }
        DIR *dir = ::fdopendir(dirFd);
        if (!dir) {
            ::close(dirFd);
            continue;
        }
        // The names first (quick); the files are then read and checked by a few threads at once,
        // each taking one run of names, and their findings joined in the folder's order.
        std::vector<QByteArray> names;
        while (const dirent *ent = ::readdir(dir)) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                break;
            QByteArray name(ent->d_name);
            if (removeOwnTemps && name.startsWith('.') && name.contains(".json.tmp-")) {
                // Left by a write that never finished (a killed process). One that is still being
                // written on another machine is young: a write takes milliseconds.
                struct stat tst;
                if (::fstatat(dirFd, name.constData(), &tst, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(tst.st_mode) && ::time(nullptr) - tst.st_mtim.tv_sec > kStaleTempSeconds)
                    ::unlinkat(dirFd, name.constData(), 0);
                continue;
            }
            names.push_back(std::move(name));
        }
        const size_t maxThreads = std::max(1u, std::min(kScanThreads, std::thread::hardware_concurrency()));
        const size_t threads = std::clamp<size_t>(names.size() / kScanFilesPerThread, 1, maxThreads);
        std::vector<ScanPart> parts(threads);
        const auto readRun = [&](size_t t) {
            const size_t from = names.size() * t / threads, to = names.size() * (t + 1) / threads;
            for (size_t i = from; i < to; ++i) {
                if (cancel && cancel->load(std::memory_order_relaxed))
                    break;
                scanFile(dirFd, names[i], dirPath, entity, e, known, &parts[t]);
            }
        };
        std::vector<std::thread> helpers;
        std::vector<size_t> here{0}; // runs this thread reads: its own, and any no thread could be made for
        for (size_t t = 1; t < threads; ++t) {
            try {
                helpers.emplace_back(readRun, t);
            } catch (const std::system_error &) {
                here.push_back(t);
            }
        }
        for (size_t t : here)
            readRun(t);
        for (std::thread &h : helpers)
            h.join();
        qsizetype found = 0, changed = 0;
        for (const ScanPart &part : parts) {
            found += part.signatures.size();
            changed += part.changed.size();
        }
        result.present.reserve(result.present.size() + found);
        result.signatures.reserve(result.signatures.size() + found);
        result.changed.reserve(result.changed.size() + changed);
        for (ScanPart &part : parts) {
            for (const auto &[key, sig] : std::as_const(part.signatures)) {
                result.present.insert(key);
                result.signatures.insert(key, sig);
            }
            for (Change &c : part.changed)
                result.changed.append(std::move(c));
            result.skipped.append(part.skipped);
        }
        ::closedir(dir);
    }
    return result;
}

void CloudMirror::scanFinished(const ScanResult &result) {
    flushMarks(); // the pending flags below must be current
    if (m_scanThread) {
        m_scanThread->wait();
        m_scanThread.reset();
    }
    if (!result.usable) {
        m_importProblems.append(result.problem);
        setAvailable(false, result.problem);
        finishImport();
        return;
    }
    m_signatures = result.signatures;
    for (const QString &s : result.skipped) {
        qCWarning(lcPlatform).noquote() << "Skipped a cloud file:" << s;
        m_importProblems.append(s);
    }
    QList<Change> winners;
    QList<QPair<QString, MirrorLedger::Entry>> settled;
    for (const Change &c : result.changed) {
        const QString key = MirrorLedger::key(m_entities.at(c.entity).name, c.record.id);
        const MirrorLedger::Entry *entry = m_ledger.find(key);
        if (!entry || c.record.stamp.newerThan(entry->stamp)) {
            winners.append(c);
        } else if (entry->stamp.newerThan(c.record.stamp)) {
            // The file is older than what we hold (a folder restored from a backup): write ours again.
            queueFlush(key);
        } else if (entry->pending) {
            settled.append({key, {entry->stamp, entry->deleted, false}}); // written before we were stopped
        }
    }
    markWritten(settled);
    // Versions this device holds whose files are not there (not written yet, or the folder was emptied).
    for (auto it = m_ledger.entries().cbegin(); it != m_ledger.entries().cend(); ++it) {
        if (it->pending || !result.present.contains(it.key()))
            queueFlush(it.key());
    }
    if (m_incomingOrder) {
        std::vector<std::pair<qint64, qsizetype>> order;
        order.reserve(size_t(winners.size()));
        for (qsizetype i = 0; i < winners.size(); ++i)
            order.emplace_back(m_incomingOrder(winners.at(i)), i);
        // Per entity, then on the key; equal keys keep the folder's order.
        std::stable_sort(order.begin(), order.end(), [&](const auto &a, const auto &b) {
            const int ea = winners.at(a.second).entity, eb = winners.at(b.second).entity;
            return ea != eb ? ea < eb : a.first < b.first;
        });
        QList<Change> sorted;
        sorted.reserve(winners.size());
        for (const auto &o : order)
            sorted.append(std::move(winners[o.second]));
        winners = std::move(sorted);
    }
    m_incomingQueue = std::move(winners);
    deliverNextChunk();
}

void CloudMirror::deliverNextChunk() {
    if (m_incomingQueue.isEmpty()) {
        finishImport();
        return;
    }
    QList<Change> chunk;
    qsizetype taken = 0;
    while (taken < m_incomingQueue.size() && chunk.size() < kImportBatch) {
        Change &c = m_incomingQueue[taken++];
        // A save since the folder was read (the import's own saves take the user's changes with them)
        // gave this device a later version: the file no longer wins.
        const MirrorLedger::Entry *entry =
            m_ledger.find(MirrorLedger::key(m_entities.at(c.entity).name, c.record.id));
        if (entry && !c.record.stamp.newerThan(entry->stamp))
            continue;
        chunk.append(std::move(c));
    }
    m_incomingQueue.remove(0, taken);
    if (chunk.isEmpty()) {
        finishImport();
        return;
    }
    m_awaitingAnswer = true;
    emit incoming(chunk);
    if (m_awaitingAnswer) {
        // Nobody took them: read them again next time.
        m_awaitingAnswer = false;
        for (const Change &c : chunk)
            m_signatures.remove(MirrorLedger::key(m_entities.at(c.entity).name, c.record.id));
        m_importProblems.append(QStringLiteral("No store took the imported records."));
        m_incomingQueue.clear();
        finishImport();
        return;
    }
    QTimer::singleShot(0, this, &CloudMirror::deliverNextChunk);
}

void CloudMirror::finishIncoming(const QList<Change> &applied, const QList<Change> &deferred, const QString &error) {
    m_awaitingAnswer = false;
    QList<QPair<QString, MirrorLedger::Entry>> entries;
    for (const Change &c : applied)
        entries.append({MirrorLedger::key(m_entities.at(c.entity).name, c.record.id),
                        {c.record.stamp, c.record.deleted, false}});
    // Known at once; written with the next write of the ledger, or once enough have gathered. A
    // process killed before that imports them again, to the same result. Its keys are random, so each
    // transaction rewrites most of the table's pages: waiting until as many have gathered as it holds
    // keeps the pages a big import writes in proportion to its records.
    m_ledger.stage(entries);
    const qsizetype held = m_ledger.entries().size() - m_ledger.stagedCount();
    QString ledgerError;
    if (m_ledger.stagedCount() >= std::max<qsizetype>(kImportNotes, held) &&
        !m_ledger.writeStaged(&ledgerError))
        qCWarning(lcPlatform).noquote() << "Could not note imported records:" << ledgerError;
    for (const Change &c : deferred)
        m_signatures.remove(MirrorLedger::key(m_entities.at(c.entity).name, c.record.id));
    if (!error.isEmpty()) {
        for (const Change &c : applied)
            m_signatures.remove(MirrorLedger::key(m_entities.at(c.entity).name, c.record.id));
        m_importProblems.append(error);
    }
}

void CloudMirror::finishImport() {
    if (!m_importing)
        return;
    m_importing = false;
    QString ledgerError;
    if (!m_ledger.writeStaged(&ledgerError))
        qCWarning(lcPlatform).noquote() << "Could not note imported records:" << ledgerError;
    QString error;
    if (!m_importProblems.isEmpty()) {
        error = m_importProblems.size() == 1
                    ? m_importProblems.first()
                    : QStringLiteral("%1 problems; the first: %2").arg(m_importProblems.size()).arg(m_importProblems.first());
    }
    report(Event::Import, m_importStart, error);
    if (m_scanWanted)
        scheduleImport();
    flushPending();
}

void CloudMirror::noteLocalChanges(QList<Change> changes) {
    if (!m_setUp) {
        m_noted.clear();
        return;
    }
    m_ledger.loadEntries();
    const qint64 now = Clock::nowMSecsSinceEpoch();
    QList<QPair<QString, MirrorLedger::Entry>> entries = takeMarks(); // one ledger write per save
    for (Change &c : changes) {
        const QString key = MirrorLedger::key(m_entities.at(c.entity).name, c.record.id);
        const MirrorLedger::Entry *entry = m_ledger.find(key);
        // Later than the version it replaces even when that one came from a clock ahead of ours.
        c.record.stamp = {entry ? std::max(now, entry->stamp.msecs + 1) : now, deviceId()};
        entries.append({key, {c.record.stamp, c.record.deleted, true}});
    }
    QString error;
    if (!m_ledger.write(entries, &error))
        qCWarning(lcPlatform).noquote() << "Could not note the changes to mirror:" << error;
    m_noted = std::move(changes);
}

void CloudMirror::queueFlush(const QString &key) {
    if (!m_flushSet.contains(key)) {
        m_flushSet.insert(key);
        m_flushQueue.append(key);
    }
}

void CloudMirror::markWritten(const QList<QPair<QString, MirrorLedger::Entry>> &entries) {
    QString error;
    if (!m_ledger.write(entries, &error))
        qCWarning(lcPlatform).noquote() << "Could not note the written records:" << error;
}

void CloudMirror::submit(int batch, const Change &change) {
    const QString key = MirrorLedger::key(m_entities.at(change.entity).name, change.record.id);
    Batch &b = m_batches[batch];
    m_writer->enqueue(batch, key, change, !b.flush);
    ++b.remaining;
    ++m_outstanding;
    ++m_inFlight[key];
}

void CloudMirror::takeWritten() {
    if (m_writer)
        handleWritten(m_writer->take(), false);
}

void CloudMirror::handleWritten(const QList<Written> &results, bool closing) {
    if (results.isEmpty())
        return;
    QList<QPair<QString, MirrorLedger::Entry>> written;
    QSet<int> touched;
    bool madeFolder = false;
    for (const Written &r : results) {
        madeFolder = madeFolder || r.madeFolder;
        if (r.signature)
            m_signatures.insert(r.key, *r.signature);
        else if (r.result == Written::NewerThere)
            m_signatures.remove(r.key); // read it again, even if a scan saw it before
        if (r.result != Written::Failed) {
            // Only when no later version of the record has been noted since.
            const MirrorLedger::Entry *entry = m_ledger.find(r.key);
            if (!entry || (entry->stamp == r.stamp && entry->deleted == r.deleted))
                written.append({r.key, {r.stamp, r.deleted, false}});
        }
        m_outstanding -= int(r.batches.size());
        const auto it = m_inFlight.find(r.key);
        if (it != m_inFlight.end() && (*it -= int(r.batches.size())) <= 0)
            m_inFlight.erase(it);
        for (int b : r.batches) {
            const auto bt = m_batches.find(b);
            if (bt == m_batches.end())
                continue;
            --bt->remaining;
            if (r.result == Written::Failed)
                bt->errors.append(r.error);
            bt->newerThere = bt->newerThere || r.result == Written::NewerThere;
            touched.insert(b);
        }
    }
    for (const auto &[key, entry] : written)
        m_marks.insert(key, entry);
    if (closing)
        return;
    if (!m_marks.isEmpty() && !m_markTimer.isActive())
        m_markTimer.start();
    if (madeFolder)
        rewatch();
    for (int b : touched)
        endBatchIfDone(b);
    emitIdleIfDone();
}

QList<QPair<QString, MirrorLedger::Entry>> CloudMirror::takeMarks() {
    QList<QPair<QString, MirrorLedger::Entry>> marks;
    for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it) {
        // Only while no later version of the record has been noted since.
        const MirrorLedger::Entry *entry = m_ledger.find(it.key());
        if (!entry || (entry->stamp == it->stamp && entry->deleted == it->deleted))
            marks.append({it.key(), *it});
    }
    m_marks.clear();
    m_markTimer.stop();
    return marks;
}

void CloudMirror::flushMarks() {
    markWritten(takeMarks());
}

void CloudMirror::endBatchIfDone(int id) {
    const auto it = m_batches.find(id);
    if (it == m_batches.end() || it->open || it->remaining > 0)
        return;
    const Batch batch = *it;
    m_batches.erase(it);
    QString error;
    if (!batch.errors.isEmpty()) {
        error = batch.errors.first();
        qCWarning(lcPlatform).noquote() << "Could not write to the cloud folder:" << error;
        checkAvailability();
    } else if (batch.flush && !m_available) {
        error = QStringLiteral("The cloud folder is not available; the changes wait.");
    }
    report(Event::Export, batch.start, error);
    if (batch.newerThere)
        scheduleImport(); // another device wrote a later version: take it in
}

void CloudMirror::emitIdleIfDone() {
    if (!m_importing && !m_flushing && !m_scanThread && !m_debounce.isActive() && m_outstanding == 0)
        emit idle();
}

void CloudMirror::exportNoted() {
    const QList<Change> noted = std::exchange(m_noted, {});
    if (!m_started || noted.isEmpty())
        return; // still pending in the ledger: start() writes it
    const QDateTime start = Clock::now();
    reportStart(Event::Export, start);
    if (!m_available) {
        report(Event::Export, start, QStringLiteral("The cloud folder is not available; the change waits."));
        return;
    }
    // Written off the main thread; the ledger keeps them pending until the writer answers.
    const int batch = m_nextBatch++;
    Batch b;
    b.start = start;
    m_batches.insert(batch, b);
    for (const Change &c : noted)
        submit(batch, c);
}

void CloudMirror::flushPending() {
    if (m_flushQueue.isEmpty() || !m_available || m_flushing) {
        if (!m_flushing)
            emitIdleIfDone();
        return;
    }
    m_flushing = true;
    m_flushBatch = m_nextBatch++;
    const QDateTime start = Clock::now();
    Batch b;
    b.start = start;
    b.open = b.flush = true;
    m_batches.insert(m_flushBatch, b);
    reportStart(Event::Export, start);
    flushNextChunk();
}

void CloudMirror::flushNextChunk() {
    QList<QPair<QString, MirrorLedger::Entry>> written;
    int taken = 0;
    while (!m_flushQueue.isEmpty() && taken < kChunk && m_available) {
        const QString key = m_flushQueue.takeFirst();
        m_flushSet.remove(key);
        ++taken;
        const MirrorLedger::Entry *entry = m_ledger.find(key);
        if (!entry || m_inFlight.contains(key))
            continue; // nothing to write, or its latest version is on its way
        const qsizetype slash = key.indexOf(u'/');
        const QString entityName = key.left(slash);
        int e = 0;
        while (e < m_entities.size() && m_entities.at(e).name != entityName)
            ++e;
        if (e == m_entities.size())
            continue;
        Change c{e, {QUuid::fromString(QStringView(key).mid(slash + 1)), entry->stamp, entry->deleted, {}}};
        if (!entry->deleted) {
            bool unsaved = false;
            const auto values = m_lookup ? m_lookup(e, c.record.id, &unsaved) : std::nullopt;
            if (unsaved)
                continue; // its own save writes it
            if (!values) {
                // Gone from the store without a delete we saw: nothing of it to write.
                written.append({key, {entry->stamp, entry->deleted, false}});
                continue;
            }
            c.record.values = *values;
        }
        submit(m_flushBatch, c);
    }
    markWritten(written);
    if (!m_flushQueue.isEmpty() && m_available) {
        QTimer::singleShot(0, this, &CloudMirror::flushNextChunk);
        return;
    }
    m_flushing = false;
    m_batches[m_flushBatch].open = false;
    endBatchIfDone(m_flushBatch);
    if (m_scanWanted)
        scheduleImport();
    emitIdleIfDone();
}
