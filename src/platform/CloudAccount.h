#pragma once
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <functional>

// The cloud account: the desktop's "account" is the cloud folder. It is available while that folder
// exists as a readable and writable directory and cloud use is switched on; there is no account while
// the folder is missing or unusable, or cloud use is switched off. accountChanged() is the change
// notice: it fires when the folder appears, goes away or is switched, and when the folder or the
// switch is changed here.
class CloudAccount : public QObject {
    Q_OBJECT
public:
    enum Status { CouldNotDetermine, Available, NoAccount };
    Q_ENUM(Status)

    static CloudAccount &shared();
    explicit CloudAccount(QObject *parent = nullptr);

    // Default: the cloud folder as chosen (CloudFolder::path(): the environment, the setting, else
    // $XDG_DATA_HOME/Kelvandor/Cloud/iCloud.com.Brannotick.Kelvandor).
    static QString defaultFolder();
    QString folder() const { return m_folder; }
    void setFolder(const QString &path); // empty: back to the chosen cloud folder
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // The status as of now.
    Status status() const;
    // The container's asynchronous query (tests override it): answers on the next turn of the main queue with the status
    // and an error text (empty: no error; an answer with an error carries CouldNotDetermine).
    virtual void accountStatus(std::function<void(Status status, const QString &error)> completion);

    static const char *name(Status status);

signals:
    void accountChanged();

private:
    void watch();
    void onWatchedChange();

    QString m_folder;
    bool m_enabled = true;
    Status m_lastStatus = CouldNotDetermine;
    QFileSystemWatcher m_watcher;
};
