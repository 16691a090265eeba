#pragma once
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariant>
#include <memory>

// The local settings store: registered defaults (not written to disk, re-registered at each start),
// typed reads, writes that persist at once, and a change signal per key.
//
// The file keeps no types, so a stored value is read back in the type of its registered default
// (or of the fallback given to valueOr); a stored value that cannot be read in that type counts as
// missing. A settings file that cannot be read back whole is set aside (renamed, never deleted)
// before anything is written; the keys that could be read are kept. Every write goes through
// AtomicFile, so a failed write leaves the old file as it was and reports false.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The file is $XDG_CONFIG_HOME/Kelvandor/Kelvandor.conf unless a path is given.
    explicit UserDefaults(const QString &path = QString(), QObject *parent = nullptr);
    ~UserDefaults() override;

    static QString defaultFilePath();
    static UserDefaults *standard();
    // Tests and tools point it at their own instance; the caller keeps ownership.
    static void setStandard(UserDefaults *defaults);

    void registerDefaults(const QVariantMap &defaults);
    Q_INVOKABLE QVariant value(const QString &key) const;      // stored, else registered, else invalid
    Q_INVOKABLE bool contains(const QString &key) const;       // stored (not registered)
    Q_INVOKABLE bool boolForKey(const QString &key) const;     // missing or not a boolean: false
    Q_INVOKABLE int integerForKey(const QString &key) const;   // missing or not a number: 0
    Q_INVOKABLE double doubleForKey(const QString &key) const; // missing or not a number: 0
    // Reads with the wrapper's own default when the key is neither stored nor registered.
    Q_INVOKABLE QVariant valueOr(const QString &key, const QVariant &fallback) const;
    // Both write the file at once; false when it could not be written (the value is still kept for
    // this run). An invalid or null value removes the key. In batched mode they only keep the value
    // and answer true (false while the store is volatile); the file is written once on the next turn
    // of the main queue for every write of this turn, and at once by flush() and on destruction.
    Q_INVOKABLE bool setValue(const QString &key, const QVariant &value);
    Q_INVOKABLE bool removeObject(const QString &key);
    void setBatched(bool batched);
    bool isBatched() const { return m_batched; }
    // Writes what batched writes left pending; true when nothing is left unwritten.
    bool flush();
    QString fileName() const { return m_path; }
    // True when the file could be neither used nor set aside: values then live only in memory.
    bool isVolatile() const { return m_volatile; }

signals:
    void valueChanged(const QString &key);

private:
    void open();
    QVariant stored(const QString &key) const;
    bool commit();
    bool requestCommit();

    QString m_path;
    QVariantMap m_values; // what is stored; the file is rewritten whole from it
    bool m_volatile = false;
    QVariantMap m_registered;
    bool m_batched = false;
    bool m_pending = false;   // batched writes not yet on disk
    bool m_scheduled = false; // a write is queued for the next turn
};

// QML sees the one shared instance (a default-constructed QML singleton would be a second store).
struct UserDefaultsForeign {
    Q_GADGET
    QML_FOREIGN(UserDefaults)
    QML_NAMED_ELEMENT(UserDefaults)
    QML_SINGLETON
public:
    static UserDefaults *create(QQmlEngine *, QJSEngine *engine);
};

// A local setting as a bindable value, like the stored-setting wrapper of declarative screens:
//     StoredSetting { id: haptics; key: "hapticFeedback"; fallback: true }
// `value` reads the stored or registered value (else `fallback`) and follows every change; writing
// it stores the new value.
class StoredSetting : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QVariant fallback READ fallback WRITE setFallback NOTIFY fallbackChanged)
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
public:
    explicit StoredSetting(QObject *parent = nullptr);

    QString key() const { return m_key; }
    void setKey(const QString &key);
    QVariant fallback() const { return m_fallback; }
    void setFallback(const QVariant &fallback);
    QVariant value() const;
    void setValue(const QVariant &value);

signals:
    void keyChanged();
    void fallbackChanged();
    void valueChanged();

private:
    QPointer<UserDefaults> m_defaults; // the shared store when this was made
    QString m_key;
    QVariant m_fallback;
};
