#include "UserDefaults.h"
#include "CorruptFile.h"
#include "Logging.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <cmath>
#include <limits>
#include <optional>

namespace {
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

QPointer<UserDefaults> s_standard;

// The INI reader of QSettings accepts nearly anything and would rewrite a damaged file with what it
// guessed, so the file is checked here before QSettings sees it.
bool looksLikeSettings(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return false;
    bool continued = false;
    for (const QString &raw : text.split('\n')) {
        for (QChar c : raw) {
            if (c.unicode() < 0x20 && c != '\t' && c != '\r')
                return false;
        }
        const QString line = raw.trimmed();
        const bool wasContinued = continued;
        continued = line.endsWith('\\');
        if (wasContinued || line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']'))
                return false;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0 || line.left(eq).trimmed().isEmpty())
            return false;
    }
    return true;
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
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    if (isNumberType(v)) {
        const double d = v.toDouble();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (v.metaType().id() == QMetaType::QString || v.metaType().id() == QMetaType::QByteArray) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    return std::nullopt;
}

// The stored value read in the given type; invalid when it cannot be.
QVariant coerced(const QVariant &v, QMetaType type) {
    if (!v.isValid() || v.isNull())
        return {};
    if (v.metaType() == type)
        return v;
    switch (type.id()) {
    case QMetaType::Bool: {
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
        return v.canConvert<QString>() ? QVariant(v.toString()) : QVariant();
    default: {
        QVariant copy = v;
        return copy.convert(type) ? copy : QVariant();
    }
    }
}
} // namespace

UserDefaults::UserDefaults(const QString &path, QObject *parent)
    : QObject(parent), m_path(path.isEmpty() ? defaultFilePath() : path) {
    open();
}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/Kelvandor/Kelvandor.conf";
}

void UserDefaults::open() {
    const QFileInfo info(m_path);
    QString problem;
    if (info.exists() || info.isSymLink()) {
        QFile file(m_path);
        if (info.isDir())
            problem = "a folder, not a settings file";
        else if (!file.open(QIODevice::ReadOnly))
            problem = "unreadable: " + file.errorString();
        else if (file.size() > kMaxFileBytes)
            problem = "too large";
        else if (!looksLikeSettings(file.readAll()))
            problem = "not a settings file";
    }
    if (problem.isEmpty()) {
        m_settings = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
        if (m_settings->status() == QSettings::NoError)
            return;
        problem = m_settings->status() == QSettings::FormatError ? "not a settings file" : "unreadable";
        m_settings.reset();
    }
    if (CorruptFile::setAside(m_path, problem).isEmpty()) {
        qCWarning(lcPlatform).noquote() << "Local settings are kept in memory only for this run:" << m_path;
        return;
    }
    m_settings = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
}

UserDefaults *UserDefaults::standard() {
    if (!s_standard) {
        s_standard = new UserDefaults(QString(), QCoreApplication::instance());
        QQmlEngine::setObjectOwnership(s_standard, QQmlEngine::CppOwnership);
    }
    return s_standard;
}

void UserDefaults::setStandard(UserDefaults *defaults) {
    s_standard = defaults;
    if (defaults)
        QQmlEngine::setObjectOwnership(defaults, QQmlEngine::CppOwnership);
}

void UserDefaults::registerDefaults(const QVariantMap &defaults) {
    QStringList changed;
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        const QVariant before = value(it.key());
        m_registered.insert(it.key(), it.value());
        if (value(it.key()) != before)
            changed.append(it.key());
    }
    for (const QString &key : changed)
        emit valueChanged(key);
}

QVariant UserDefaults::stored(const QString &key) const {
    if (key.isEmpty())
        return {};
    return m_settings ? m_settings->value(key) : m_memory.value(key);
}

QVariant UserDefaults::value(const QString &key) const {
    return valueOr(key, QVariant());
}

QVariant UserDefaults::valueOr(const QString &key, const QVariant &fallback) const {
    const QVariant registered = m_registered.value(key);
    const QVariant seed = registered.isValid() ? registered : fallback;
    const QVariant raw = stored(key);
    if (raw.isValid()) {
        if (!seed.isValid())
            return raw;
        const QVariant typed = coerced(raw, seed.metaType());
        if (typed.isValid())
            return typed;
    }
    return seed;
}

bool UserDefaults::contains(const QString &key) const {
    if (key.isEmpty())
        return false;
    return m_settings ? m_settings->contains(key) : m_memory.contains(key);
}

bool UserDefaults::boolForKey(const QString &key) const {
    const QVariant v = coerced(value(key), QMetaType::fromType<bool>());
    return v.isValid() && v.toBool();
}

int UserDefaults::integerForKey(const QString &key) const {
    const QVariant v = coerced(value(key), QMetaType::fromType<int>());
    return v.isValid() ? v.toInt() : 0;
}

double UserDefaults::doubleForKey(const QString &key) const {
    const QVariant v = coerced(value(key), QMetaType::fromType<double>());
    return v.isValid() ? v.toDouble() : 0.0;
}

bool UserDefaults::commit() {
    if (!m_settings)
        return false;
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError)
        return true;
    qCWarning(lcPlatform).noquote() << "Could not write the local settings file" << m_path;
    // The status of a QSettings never goes back to NoError; a fresh one reports the next write
    // truthfully (the unwritten values stay in the shared cache and are retried).
    m_settings = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    return false;
}

bool UserDefaults::setValue(const QString &key, const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return removeObject(key);
    if (key.isEmpty()) {
        qCWarning(lcPlatform) << "UserDefaults: a setting needs a key";
        return false;
    }
    const QVariant before = this->value(key);
    const bool wasStored = contains(key);
    bool ok;
    if (m_settings) {
        m_settings->setValue(key, value);
        ok = commit();
    } else {
        m_memory.insert(key, value);
        ok = false;
    }
    if (!wasStored || this->value(key) != before)
        emit valueChanged(key);
    return ok;
}

bool UserDefaults::removeObject(const QString &key) {
    if (!contains(key))
        return m_settings != nullptr;
    bool ok;
    if (m_settings) {
        m_settings->remove(key);
        ok = commit();
    } else {
        m_memory.remove(key);
        ok = false;
    }
    emit valueChanged(key);
    return ok;
}

UserDefaults *UserDefaultsForeign::create(QQmlEngine *, QJSEngine *engine) {
    UserDefaults *defaults = UserDefaults::standard();
    if (engine)
        engine->setObjectOwnership(defaults, QJSEngine::CppOwnership);
    return defaults;
}

StoredSetting::StoredSetting(QObject *parent) : QObject(parent), m_defaults(UserDefaults::standard()) {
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
    emit valueChanged();
}

void StoredSetting::setFallback(const QVariant &fallback) {
    if (fallback == m_fallback && fallback.metaType() == m_fallback.metaType())
        return;
    m_fallback = fallback;
    emit fallbackChanged();
    emit valueChanged();
}

QVariant StoredSetting::value() const {
    if (m_key.isEmpty() || !m_defaults)
        return m_fallback;
    return m_defaults->valueOr(m_key, m_fallback);
}

void StoredSetting::setValue(const QVariant &value) {
    if (m_key.isEmpty() || !m_defaults) {
        qCWarning(lcPlatform) << "StoredSetting: no key to store under";
        return;
    }
    m_defaults->setValue(m_key, value);
}
