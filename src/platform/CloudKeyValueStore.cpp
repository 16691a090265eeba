/*
 * Keeps one JSON object in memory, mirrored to a file that other writers may share. The
 * constructor loads it, setting a damaged file aside, then watches it. Setters change m_values at
 * once and mark the key in m_dirty. synchronize re-reads the file, overlays the dirty keys, writes
 * it atomically, and adopts the other keys. onFileChanged only reads and adopts, skipping dirty
 * keys, and reports the keys that changed.
 */
#include "CloudKeyValueStore.h"
#include "AtomicFile.h"
#include "CloudFolder.h"
#include "CorruptFile.h"
#include "Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {
// Far above what a key-value store of a few settings holds; a larger file is not ours.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

// Set by setDefaultFilePath; while empty, defaultFilePath builds the path again on each call.
QString s_defaultPath;

// The number cut toward zero when it is a finite JSON number in the qint64 range: 2.7 gives 2,
// -2.7 gives -2, 1e19 gives nullopt, and a string gives nullopt.
std::optional<qint64> wholeNumber(const QJsonValue &v) {
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return std::nullopt;
    const double whole = std::trunc(d);
    // [-2^63, 2^63): the doubles that fit in a qint64.
    if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0)
        return std::nullopt;
    if (whole == d)
        return v.toInteger(qint64(whole)); // exact even beyond 2^53 when the file holds an integer
    return qint64(whole);
}
} // namespace

CloudKeyValueStore::CloudKeyValueStore(QObject *parent) : CloudKeyValueStore(defaultFilePath(), parent) {}

CloudKeyValueStore::CloudKeyValueStore(const QString &filePath, QObject *parent)
    : QObject(parent), m_path(QFileInfo(filePath).absoluteFilePath()) {
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &CloudKeyValueStore::onFileChanged);
    // Folder changes are routed here too, so a file that is made or replaced is noticed.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &CloudKeyValueStore::onFileChanged);
    // load runs first: it may rename a damaged file aside, and watch then adds the file only if
    // one is still there.
    load();
    watch();
}

QString CloudKeyValueStore::defaultFilePath() {
    if (!s_defaultPath.isEmpty())
        return s_defaultPath;
    return CloudFolder::path() + QStringLiteral("/kvstore.json");
}

void CloudKeyValueStore::setDefaultFilePath(const QString &path) {
    s_defaultPath = path;
}

CloudKeyValueStore::Read CloudKeyValueStore::readFile(QJsonObject *out, QString *problem) const {
    *out = {};
    const QFileInfo info(m_path);
    // A dangling link reads as Unreadable, not Missing, so onFileChanged keeps the current values
    // instead of adopting an empty object.
    if (!info.exists())
        return info.isSymLink() ? Read::Unreadable : Read::Missing;
    if (info.isDir()) {
        *problem = "a folder, not a file";
        return Read::Unreadable;
    }
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return Read::Unreadable;
    }
    if (file.size() > kMaxFileBytes) {
        *problem = "too large";
        return Read::Corrupt;
    }
    const QByteArray bytes = file.readAll();
    // An empty or whitespace-only file counts as an empty object, not as damage.
    if (bytes.trimmed().isEmpty())
        return Read::Ok;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        *problem = "not JSON: " + error.errorString();
        return Read::Corrupt;
    }
    if (!doc.isObject()) {
        *problem = "not a JSON object";
        return Read::Corrupt;
    }
    *out = doc.object();
    return Read::Ok;
}

void CloudKeyValueStore::load() {
    AtomicFile::tighten(m_path);
    AtomicFile::tighten(QFileInfo(m_path).absolutePath());
    QString problem;
    // readFile fills m_values directly; on any failure it is left empty, so the store starts
    // empty.
    switch (readFile(&m_values, &problem)) {
    case Read::Ok:
    case Read::Missing:
        break;
    case Read::Corrupt:
        // Only load and a synchronize with pending changes set a damaged file aside.
        CorruptFile::setAside(m_path, problem);
        break;
    case Read::Unreadable:
        qCWarning(lcPlatform).noquote()
            << "Cloud key-value file unreadable, read as empty:" << m_path << problem;
        break;
    }
}

void CloudKeyValueStore::watch() {
    // The file itself (replaced on every write, so added again each time) and its folder, or the
    // nearest folder above it that exists, so that a file or folder made later is noticed too.
    QStringList wantedDirs;
    QString dir = QFileInfo(m_path).absolutePath();
    // The climb is capped at 64 levels.
    for (int depth = 0; depth < 64; ++depth) {
        if (QFileInfo(dir).isDir()) {
            wantedDirs.append(dir);
            break;
        }
        const QString parent = QFileInfo(dir).absolutePath();
        if (parent == dir)
            break;
        dir = parent;
    }
    const QStringList staleDirs = m_watcher.directories();
    for (const QString &d : staleDirs) {
        if (!wantedDirs.contains(d))
            m_watcher.removePath(d);
    }
    for (const QString &d : wantedDirs) {
        if (!m_watcher.directories().contains(d))
            m_watcher.addPath(d);
    }
    // A file replaced on write is a new file, so its watch is added again when missing.
    if (QFileInfo(m_path).isFile() && !m_watcher.files().contains(m_path))
        m_watcher.addPath(m_path);
}

QStringList CloudKeyValueStore::adopt(const QJsonObject &fresh) {
    // All keys from both sides, once each. With m_values {a:1,b:2}, dirty {b}, and fresh
    // {a:3,c:4}: a becomes 3, b is kept, c is added, and the result is [a, c].
    QStringList keys = m_values.keys() + fresh.keys();
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    QStringList changed;
    for (const QString &key : keys) {
        if (m_dirty.contains(key))
            continue;
        const QJsonValue now = fresh.value(key);
        // A key missing from fresh reads as undefined, so it differs from a held value and is
        // removed below.
        if (now == m_values.value(key))
            continue;
        if (fresh.contains(key))
            m_values.insert(key, now);
        else
            m_values.remove(key);
        changed.append(key);
    }
    return changed;
}

void CloudKeyValueStore::onFileChanged() {
    watch();
    QJsonObject fresh;
    QString problem;
    const Read read = readFile(&fresh, &problem);
    // Missing is not caught here: a deleted file is adopted as empty and drops every key that is
    // not dirty.
    if (read == Read::Corrupt || read == Read::Unreadable) {
        // Perhaps mid-write by a tool that does not replace atomically: keep what we have; a later
        // synchronize() sets the file aside if it is still damaged then.
        qCWarning(lcPlatform).noquote() << "Ignored a damaged cloud key-value file:" << m_path << problem;
        return;
    }
    const QStringList changed = adopt(fresh);
    if (!changed.isEmpty())
        emit didChangeExternally(changed);
}

bool CloudKeyValueStore::synchronize() {
    QJsonObject fresh;
    QString problem;
    const Read read = readFile(&fresh, &problem);
    // The file is written only when something is dirty; if a damaged file cannot be set aside, the
    // changes stay pending.
    if (!m_dirty.isEmpty()) {
        if (read == Read::Corrupt || read == Read::Unreadable) {
            if (CorruptFile::setAside(m_path, problem).isEmpty())
                return false;
            fresh = {};
        }
        // Starting from the file keeps the keys other writers set; a dirty key absent from
        // m_values was removed here and is removed from the file.
        QJsonObject merged = fresh;
        for (const QString &key : std::as_const(m_dirty)) {
            if (m_values.contains(key))
                merged.insert(key, m_values.value(key));
            else
                merged.remove(key);
        }
        QString error;
        if (!AtomicFile::write(m_path, QJsonDocument(merged).toJson(QJsonDocument::Indented), &error)) {
            qCWarning(lcPlatform).noquote() << "Could not write the cloud key-value file" << m_path << error;
            return false;
        }
    } else if (read != Read::Ok && read != Read::Missing) {
        return true; // nothing to write; a damaged file is left for a writer to set aside
    }
    // m_dirty still holds this instance's keys here, so adopt skips them and reports only other
    // writers' changes; watch then re-adds the replaced file.
    const QStringList changed = adopt(fresh);
    m_dirty.clear();
    watch();
    if (!changed.isEmpty())
        emit didChangeExternally(changed);
    return true;
}

double CloudKeyValueStore::doubleForKey(const QString &key) const {
    const QJsonValue v = m_values.value(key);
    // A missing key, a non-number, or a non-finite number gives 0.
    return v.isDouble() && std::isfinite(v.toDouble()) ? v.toDouble() : 0.0;
}

qint64 CloudKeyValueStore::longLongForKey(const QString &key) const {
    return wholeNumber(m_values.value(key)).value_or(0);
}

QVariantList CloudKeyValueStore::arrayForKey(const QString &key) const {
    const QJsonValue v = m_values.value(key);
    return v.isArray() ? v.toArray().toVariantList() : QVariantList();
}

QList<int> CloudKeyValueStore::integerArrayForKey(const QString &key) const {
    const QJsonValue v = m_values.value(key);
    if (!v.isArray())
        return {};
    QList<int> out;
    for (const QJsonValue &item : v.toArray()) {
        const auto n = wholeNumber(item);
        // Unlike longLongForKey, a fraction is rejected, and one bad item empties the whole list:
        // [1, 2.5] gives {}.
        if (!n || item.toDouble() != std::trunc(item.toDouble()) || *n < std::numeric_limits<int>::min() ||
            *n > std::numeric_limits<int>::max())
            return {};
        out.append(int(*n));
    }
    return out;
}

bool CloudKeyValueStore::contains(const QString &key) const {
    return m_values.contains(key);
}

void CloudKeyValueStore::set(const QString &key, const QJsonValue &value) {
    if (key.isEmpty()) {
        qCWarning(lcPlatform) << "CloudKeyValueStore: a value needs a key";
        return;
    }
    // Readable at once; it reaches the file only at synchronize.
    m_values.insert(key, value);
    m_dirty.insert(key);
}

void CloudKeyValueStore::setDouble(const QString &key, double value) {
    if (!std::isfinite(value)) {
        // JSON has no such number; it would be written as null and read back as missing.
        qCWarning(lcPlatform) << "CloudKeyValueStore: ignored a non-finite value for" << key;
        return;
    }
    set(key, value);
}

void CloudKeyValueStore::setLongLong(const QString &key, qint64 value) {
    set(key, QJsonValue(value));
}

void CloudKeyValueStore::setArray(const QString &key, const QVariantList &value) {
    set(key, QJsonArray::fromVariantList(value));
}

void CloudKeyValueStore::setIntegerArray(const QString &key, const QList<int> &value) {
    QJsonArray array;
    for (int n : value)
        array.append(n);
    set(key, array);
}

void CloudKeyValueStore::removeObject(const QString &key) {
    if (key.isEmpty())
        return;
    m_values.remove(key);
    // Marking the key dirty makes synchronize remove it from the file, even if another writer set
    // it there.
    m_dirty.insert(key);
}
