/*
 * Keeps the settings in memory as a key-to-value map and saves them as INI text. On open, the file
 * is filtered line by line (soundPart, classify, soundValue) before QSettings parses it through a
 * scratch file. A file that loses lines or keys this way is handed to CorruptFile::setAside before
 * anything overwrites it. Reads lay the stored value over the registered default or the caller's
 * fallback and coerce it to that seed's type. Writes go out at once through writeIni and
 * AtomicFile::write, or in batched mode set m_pending and queue one flush for the next event-loop
 * turn.
 */
#include "UserDefaults.h"
#include "AtomicFile.h"
#include "CorruptFile.h"
#include "Logging.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace {
// open() refuses a file above 16 MiB before reading any of it.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
// Longer than any setting's line can be (the longest is a folder path, at most 4 KiB, even with every
// byte escaped): such a line is damaged, found by its length before anything reads into it.
constexpr qsizetype kMaxLineBytes = 64 * 1024;

// The QPointer reads null once the shared instance is destroyed, so standard() then builds a new
// one.
QPointer<UserDefaults> s_standard;

// The INI reader of QSettings accepts nearly anything: an odd line can swallow the lines after it
// (an open quote, a trailing backslash, a stray quote in a key), and its next write would drop them.
// So each line is checked here and QSettings only ever sees the lines that are sound.
bool soundValue(QStringView value) {
    // Each double quote toggles this flag, so an odd number of quotes leaves the value unsound.
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\') {
            // A backslash takes the next character with it; at the end of the value there is none.
            if (++i == value.size())
                return false; // a continuation: the next line would join this one
            // Only these characters may follow a backslash, so a backslash before a letter such as
            // q is refused.
            static const QString escapes = QStringLiteral("\\\"'?abfnrtvx01234567");
            if (!escapes.contains(value[i]))
                return false;
        }
    }
    return !quoted;
}

enum class Line { Blank, Section, Key, Damaged };

Line classify(const QString &raw) {
    for (QChar c : raw) {
        // Tab and carriage return are allowed because splitting CRLF text on '\n' leaves a '\r' at
        // each line's end.
        if (c.unicode() < 0x20 && c != '\t' && c != '\r')
            return Line::Damaged;
    }
    const QString line = raw.trimmed();
    // Comment lines count as blank and are kept, so they survive in the filtered text.
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
        return Line::Blank;
    // A header must be closed, non-empty and free of quotes: "[]" has size 2 and is refused.
    if (line.startsWith('['))
        return line.endsWith(']') && line.size() > 2 && !line.mid(1, line.size() - 2).contains('"')
                   ? Line::Section
                   : Line::Damaged;
    const qsizetype eq = line.indexOf('=');
    // -1 means no '=' and 0 means an empty key; both are damaged.
    if (eq <= 0)
        return Line::Damaged;
    const QString key = line.left(eq).trimmed();
    if (key.isEmpty() || key.contains('"') || key.endsWith('\\'))
        return Line::Damaged;
    return soundValue(QStringView(line).mid(eq + 1)) ? Line::Key : Line::Damaged;
}

struct SoundPart {
    QByteArray bytes;        // the sound lines only
    // Keys are counted as section plus name, so a key repeated in one section counts once.
    qsizetype keyLines = 0;  // distinct keys among them
    bool whole = true;       // false when a line was left out
};

// Leaves out damaged lines, and the lines under a damaged section header (their keys would land
// in the wrong section).
SoundPart soundPart(const QByteArray &bytes) {
    // The state carried from line to line is the current section name and whether lines are being
    // skipped under a damaged header.
    SoundPart part;
    QSet<QString> keys;
    QString section = QStringLiteral("General");
    bool skipping = false;
    for (const QByteArray &rawBytes : bytes.split('\n')) {
        // An overlong line is judged before it is decoded; if it looks like a header, the keys
        // after it are skipped until the next sound header.
        if (rawBytes.size() > kMaxLineBytes) {
            part.whole = false;
            if (rawBytes.trimmed().startsWith('['))
                skipping = true;
            continue;
        }
        // A fresh decoder per line keeps one line's bad UTF-8 from affecting the next, and
        // hasError() then speaks for this line only.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString raw = decoder(rawBytes);
        const Line kind = decoder.hasError() ? Line::Damaged : classify(raw);
        if (kind == Line::Damaged) {
            part.whole = false;
            if (raw.trimmed().startsWith('['))
                skipping = true;
            continue;
        }
        if (kind == Line::Section) {
            skipping = false;
            // The bracketed text is only a prefix that keeps same-named keys in different sections
            // distinct.
            section = raw.trimmed();
        } else if (skipping) {
            continue;
        } else if (kind == Line::Key) {
            // For example, "x=1" under [a] and "x=2" under [b] are two keys.
            keys.insert(section + '\n' + raw.left(raw.indexOf('=')).trimmed());
        }
        // Blank lines and headers are kept as well, so the comments and section layout reach
        // QSettings.
        part.bytes += rawBytes + '\n';
    }
    if (skipping)
        part.whole = false;
    part.keyLines = keys.size();
    return part;
}

// QSettings reads and writes INI text only through a file, so it gets one in a private folder. The
// folder is in memory where the system has a memory file system: on a disk, every write of the
// settings would create and flush throw-away files (QSettings' own lock and save file).
std::unique_ptr<QTemporaryDir> scratchFolder() {
    // The static lambda checks the memory file system only once per process.
    static const bool inMemory = [] {
        const QFileInfo shm(QStringLiteral("/dev/shm"));
        return shm.isDir() && shm.isWritable();
    }();
    if (inMemory) {
        // QTemporaryDir replaces the XXXXXX with random characters.
        auto folder = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/Kelvandor-XXXXXX"));
        if (folder->isValid())
            return folder;
    }
    // The system temp folder is used when there is no memory file system or the folder there could
    // not be made.
    return std::make_unique<QTemporaryDir>();
}

std::optional<QVariantMap> readIni(const QByteArray &bytes) {
    // The unique_ptr removes the scratch folder, and the file in it, when this function returns.
    const auto scratch = scratchFolder();
    const QString path = scratch->path() + "/read.conf";
    QFile file(path);
    if (!scratch->isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        !file.flush())
        return std::nullopt;
    // The file is closed before QSettings opens the same path.
    file.close();
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    QVariantMap values;
    // QSettings returns keys from named sections as "section/key" and keys from General bare, so
    // values is a flat map.
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

std::optional<QByteArray> writeIni(const QVariantMap &values) {
    const auto scratch = scratchFolder();
    if (!scratch->isValid())
        return std::nullopt;
    const QString path = scratch->path() + "/write.conf";
    {
        // The inner scope makes the QSettings destructor finish with the file before it is read
        // back.
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return std::nullopt;
    }
    QFile file(path);
    // With no values QSettings may create no file, so empty text is a success rather than an
    // error.
    if (values.isEmpty() && !file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // The text must read back as every key written, whatever QSettings reported.
    const auto back = readIni(bytes);
    // The soundPart count also checks that every line QSettings wrote passes this file's own
    // filter, so the next open() will not find the file damaged.
    if (!back || back->size() != values.size() || soundPart(bytes).keyLines != values.size())
        return std::nullopt;
    return bytes;
}

bool isNumberType(const QVariant &v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A finite number from a stored value, or nothing.
std::optional<double> numberOf(const QVariant &v) {
    // A boolean counts as 1 or 0.
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    if (isNumberType(v)) {
        const double d = v.toDouble();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    // Text is trimmed before parsing, so " 2.5 " gives 2.5.
    if (v.metaType().id() == QMetaType::QString || v.metaType().id() == QMetaType::QByteArray) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    return std::nullopt;
}

// The stored value read in the given type; invalid when it cannot be.
QVariant coerced(const QVariant &v, QMetaType type) {
    // An invalid result makes valueOr fall back to the seed.
    if (!v.isValid() || v.isNull())
        return {};
    if (v.metaType() == type)
        return v;
    switch (type.id()) {
    case QMetaType::Bool: {
        // Words are matched in any case, and any other text is read as a number: "0" gives false,
        // "2" gives true, and "maybe" gives invalid.
        if (v.metaType().id() == QMetaType::QString || v.metaType().id() == QMetaType::QByteArray) {
            const QString s = v.toString().trimmed().toLower();
            if (s == "true" || s == "yes")
                return true;
            if (s == "false" || s == "no")
                return false;
        }
        const auto n = numberOf(v);
        return n ? QVariant(*n != 0) : QVariant();
    }
    case QMetaType::Int:
    case QMetaType::LongLong: {
        // Text is first parsed as a whole number so large integers keep digits a double would
        // lose. "3.7" fails here, becomes 3.7 through numberOf and is truncated to 3. Text outside
        // int range falls through to the range check below and ends invalid.
        if (v.metaType().id() == QMetaType::QString) {
            bool ok = false;
            const qlonglong exact = v.toString().trimmed().toLongLong(&ok);
            if (ok && (type.id() == QMetaType::LongLong || (exact >= std::numeric_limits<int>::min() &&
                                                            exact <= std::numeric_limits<int>::max())))
                return type.id() == QMetaType::Int ? QVariant(int(exact)) : QVariant(exact);
        }
        const auto n = numberOf(v);
        if (!n)
            return {};
        const double whole = std::trunc(*n);
        if (type.id() == QMetaType::Int) {
            if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
                return {};
            return int(whole);
        }
        // This bound keeps the cast inside qlonglong's range, which is about 9.22e18.
        if (whole < -9.2e18 || whole > 9.2e18)
            return {};
        return qlonglong(whole);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const auto n = numberOf(v);
        return n ? QVariant(*n) : QVariant();
    }
    case QMetaType::QString:
        // Any value convertible to text is returned in its string form.
        return v.canConvert<QString>() ? QVariant(v.toString()) : QVariant();
    default: {
        QVariant copy = v;
        // The conversion works on a copy, so the stored value is never changed.
        return copy.convert(type) ? copy : QVariant();
    }
    }
}
} // namespace

UserDefaults::UserDefaults(const QString &path, QObject *parent)
    : QObject(parent), m_path(path.isEmpty() ? defaultFilePath() : path) {
    // Loading in the constructor means every read sees the file's values.
    open();
}

UserDefaults::~UserDefaults() {
    // Only batched writes still pending are written here; with none, nothing happens.
    flush();
}

void UserDefaults::setBatched(bool batched) {
    if (batched == m_batched)
        return;
    m_batched = batched;
    // Leaving batched mode writes whatever is pending at once.
    if (!batched)
        flush();
}

bool UserDefaults::flush() {
    // Nothing pending counts as success.
    if (!m_pending)
        return true;
    const bool ok = commit();
    // A failed write is tried again with the next one.
    m_pending = !ok;
    return ok;
}

// Batched: one write on the next turn of the main queue for everything this turn changes.
bool UserDefaults::requestCommit() {
    // Outside batched mode every change writes the whole file at once.
    if (!m_batched)
        return commit();
    // A volatile store never writes, so it answers false instead of queuing a write.
    if (m_volatile)
        return false;
    m_pending = true;
    // However many writes happen this turn, only one call is queued. With this as the context
    // object, the call is dropped if the store is destroyed first.
    if (!m_scheduled) {
        m_scheduled = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The flag is cleared before the flush, so a write made afterwards queues a new
                // call.
                m_scheduled = false;
                flush();
            },
            Qt::QueuedConnection);
    }
    return true;
}

QString UserDefaults::defaultFilePath() {
    // On Linux GenericConfigLocation is usually ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/Kelvandor/Kelvandor.conf";
}

void UserDefaults::open() {
    const QFileInfo info(m_path);
    QString problem;
    QVariantMap values;
    // QFileInfo::exists() is false for a dangling symlink, so isSymLink() makes such a path count
    // as present.
    if (info.exists() || info.isSymLink()) {
        QFile file(m_path);
        if (info.isDir()) {
            problem = "a folder, not a settings file";
        } else if (!file.open(QIODevice::ReadOnly)) {
            problem = "unreadable: " + file.errorString();
        } else if (file.size() > kMaxFileBytes) {
            problem = "too large";
        } else {
            // Only the sound lines reach QSettings.
            const SoundPart part = soundPart(file.readAll());
            if (const auto read = readIni(part.bytes))
                values = *read;
            // The file counts as a problem when a line was dropped or QSettings gave fewer keys
            // than the filter counted, for example 5 distinct keys read back as 4.
            if (!part.whole || values.size() < part.keyLines)
                problem = "not a settings file that can be read whole";
        }
    }
    // The keys read so far are kept even when the file counts as a problem.
    m_values = values;
    if (problem.isEmpty()) {
        // Only a file that was read whole, or a missing one, reaches AtomicFile::tighten, which is
        // applied to the file and its folder.
        AtomicFile::tighten(m_path);
        AtomicFile::tighten(info.absolutePath());
        return;
    }
    // Nothing is written over a file that could not be read whole; the keys it gave are kept.
    if (CorruptFile::setAside(m_path, problem).isEmpty()) {
        // An empty answer from setAside puts the store in volatile mode, and commit() then refuses
        // every write.
        m_volatile = true;
        qCWarning(lcPlatform).noquote() << "Local settings are kept in memory only for this run:" << m_path;
        return;
    }
    // With the old file moved aside, the kept keys go into a fresh file; with none, no file is
    // made until the first write.
    if (!m_values.isEmpty())
        commit();
}

UserDefaults *UserDefaults::standard() {
    if (!s_standard) {
        // The store is made on first use and parented to the application object. CppOwnership
        // keeps QML from deleting it.
        s_standard = new UserDefaults(QString(), QCoreApplication::instance());
        QQmlEngine::setObjectOwnership(s_standard, QQmlEngine::CppOwnership);
    }
    return s_standard;
}

void UserDefaults::setStandard(UserDefaults *defaults) {
    // Passing null makes the next standard() call build a default store.
    s_standard = defaults;
    if (defaults)
        QQmlEngine::setObjectOwnership(defaults, QQmlEngine::CppOwnership);
}

void UserDefaults::registerDefaults(const QVariantMap &defaults) {
    QStringList changed;
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        // A change is measured on the effective value, before and after the default is inserted.
        const QVariant before = value(it.key());
        m_registered.insert(it.key(), it.value());
        if (value(it.key()) != before)
            changed.append(it.key());
    }
    // Signals wait until every default is in, so listeners see the whole set registered.
    for (const QString &key : changed)
        emit valueChanged(key);
}

QVariant UserDefaults::stored(const QString &key) const {
    return key.isEmpty() ? QVariant() : m_values.value(key);
}

QVariant UserDefaults::value(const QString &key) const {
    return valueOr(key, QVariant());
}

QVariant UserDefaults::valueOr(const QString &key, const QVariant &fallback) const {
    const QVariant registered = m_registered.value(key);
    // A registered default wins over the caller's fallback as the type seed.
    const QVariant seed = registered.isValid() ? registered : fallback;
    const QVariant raw = stored(key);
    if (raw.isValid()) {
        // With no seed the stored value is returned as QSettings gave it.
        if (!seed.isValid())
            return raw;
        // For example, stored "42" with a registered int 7 gives int 42, and stored "abc" gives 7.
        const QVariant typed = coerced(raw, seed.metaType());
        if (typed.isValid())
            return typed;
    }
    return seed;
}

bool UserDefaults::contains(const QString &key) const {
    return !key.isEmpty() && m_values.contains(key);
}

bool UserDefaults::boolForKey(const QString &key) const {
    // The value is coerced again because, with no registered default, value() returns the raw
    // stored text; "yes" then gives true.
    const QVariant v = coerced(value(key), QMetaType::fromType<bool>());
    return v.isValid() && v.toBool();
}

int UserDefaults::integerForKey(const QString &key) const {
    // For example, stored "3.9" gives 3 through truncation.
    const QVariant v = coerced(value(key), QMetaType::fromType<int>());
    return v.isValid() ? v.toInt() : 0;
}

double UserDefaults::doubleForKey(const QString &key) const {
    const QVariant v = coerced(value(key), QMetaType::fromType<double>());
    return v.isValid() ? v.toDouble() : 0.0;
}

bool UserDefaults::commit() {
    if (m_volatile)
        return false;
    // This message applies when writeIni fails; otherwise AtomicFile::write fills in its own.
    QString error = QStringLiteral("the settings could not be put into text");
    const auto bytes = writeIni(m_values);
    if (bytes && AtomicFile::write(m_path, *bytes, &error))
        return true;
    // The values stay in memory and go with the next write.
    qCWarning(lcPlatform).noquote() << "Could not write the local settings file" << m_path << error;
    return false;
}

bool UserDefaults::setValue(const QString &key, const QVariant &value) {
    // An invalid or null value means removal.
    if (!value.isValid() || value.isNull())
        return removeObject(key);
    if (key.isEmpty()) {
        qCWarning(lcPlatform) << "UserDefaults: a setting needs a key";
        return false;
    }
    // The effective value is read before the insert so the change can be compared.
    const QVariant before = this->value(key);
    const bool wasStored = contains(key);
    m_values.insert(key, value);
    const bool ok = requestCommit();
    // A key stored for the first time signals even when its effective value equals the default.
    if (!wasStored || this->value(key) != before)
        emit valueChanged(key);
    return ok;
}

bool UserDefaults::removeObject(const QString &key) {
    // Removing a key that is not stored succeeds unless the store is volatile.
    if (!contains(key))
        return !m_volatile;
    m_values.remove(key);
    const bool ok = requestCommit();
    // The signal goes out even if the registered default makes the effective value look unchanged.
    emit valueChanged(key);
    return ok;
}

UserDefaults *UserDefaultsForeign::create(QQmlEngine *, QJSEngine *engine) {
    // QML gets the same shared store as C++, and CppOwnership is set on this JS engine too.
    UserDefaults *defaults = UserDefaults::standard();
    if (engine)
        engine->setObjectOwnership(defaults, QJSEngine::CppOwnership);
    return defaults;
}

// The store is taken once, here, so a later setStandard() does not redirect this object.
StoredSetting::StoredSetting(QObject *parent) : QObject(parent), m_defaults(UserDefaults::standard()) {
    // With this as the context object, the connection ends when the wrapper is destroyed.
    connect(m_defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == m_key)
            emit valueChanged();
    });
}

void StoredSetting::setKey(const QString &key) {
    if (key == m_key)
        return;
    m_key = key;
    emit keyChanged();
    // A new key reads a different stored value, so value is also reported as changed.
    emit valueChanged();
}

void StoredSetting::setFallback(const QVariant &fallback) {
    // The types are compared too: int 1 and double 1.0 may compare equal, but they seed a
    // different coercion.
    if (fallback == m_fallback && fallback.metaType() == m_fallback.metaType())
        return;
    m_fallback = fallback;
    emit fallbackChanged();
    emit valueChanged();
}

QVariant StoredSetting::value() const {
    // When there is no key or the store is gone, the fallback is the answer.
    if (m_key.isEmpty() || !m_defaults)
        return m_fallback;
    return m_defaults->valueOr(m_key, m_fallback);
}

void StoredSetting::setValue(const QVariant &value) {
    if (m_key.isEmpty() || !m_defaults) {
        qCWarning(lcPlatform) << "StoredSetting: no key to store under";
        return;
    }
    // The store's valueChanged(key) reaches this object through the constructor's connection.
    m_defaults->setValue(m_key, value);
}
