#pragma once
#include <QFileSystemWatcher>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariantList>

// The cloud key-value store: one JSON object in kvstore.json inside the cloud folder. Every
// instance reads the same file; writes are kept in memory until synchronize(), which merges them
// into the file as it is then (keys this instance did not change are taken from the file) and
// writes it atomically. A change written by another process or instance is noticed by a file
// watcher and reported with didChangeExternally. A value of the wrong type reads as missing; a file
// that is not a JSON object is set aside (renamed, never deleted) and read as empty.
class CloudKeyValueStore : public QObject {
    Q_OBJECT
public:
    // Default file: kvstore.json in the cloud folder (CloudFolder)
    explicit CloudKeyValueStore(QObject *parent = nullptr);
    explicit CloudKeyValueStore(const QString &filePath, QObject *parent = nullptr);

    static QString defaultFilePath();
    static void setDefaultFilePath(const QString &path); // tests and tools; empty: back to the default

    Q_INVOKABLE double doubleForKey(const QString &key) const; // missing or not a number: 0
    // Missing, not a number or beyond the 64-bit range: 0; a fraction is cut toward zero.
    Q_INVOKABLE qint64 longLongForKey(const QString &key) const;
    Q_INVOKABLE QVariantList arrayForKey(const QString &key) const; // missing or not a list: empty
    // A list whose items are all whole numbers in the int range; anything else reads as missing.
    Q_INVOKABLE QList<int> integerArrayForKey(const QString &key) const;
    Q_INVOKABLE bool contains(const QString &key) const;
    Q_INVOKABLE void setDouble(const QString &key, double value); // not finite: ignored
    Q_INVOKABLE void setLongLong(const QString &key, qint64 value);
    Q_INVOKABLE void setArray(const QString &key, const QVariantList &value);
    Q_INVOKABLE void setIntegerArray(const QString &key, const QList<int> &value);
    Q_INVOKABLE void removeObject(const QString &key);
    // Writes this instance's changes; false when the file could not be written (they stay pending).
    Q_INVOKABLE bool synchronize();

    QString filePath() const { return m_path; }

signals:
    // Keys whose values another writer changed; the new values are readable when this is emitted.
    void didChangeExternally(const QStringList &keys);

private:
    enum class Read { Ok, Missing, Corrupt, Unreadable };
    Read readFile(QJsonObject *out, QString *problem) const;
    void load();
    void watch();
    void onFileChanged();
    // Takes the other writers' values from `fresh` and returns the keys that changed.
    QStringList adopt(const QJsonObject &fresh);
    void set(const QString &key, const QJsonValue &value);

    QString m_path;
    QJsonObject m_values;
    QSet<QString> m_dirty; // changed here since the last synchronize()
    QFileSystemWatcher m_watcher;
};
