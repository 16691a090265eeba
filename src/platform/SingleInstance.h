#pragma once
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

// One running instance per profile. The first launch holds a lock file in the profile's data folder
// (a lock left by a process that has died is taken over) and listens on a local socket named after
// the folder; a later launch on the same profile hands its request to the first one and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // What a later launch asks of the running one.
    enum Request { Activate, Quit };
    Q_ENUM(Request)

    explicit SingleInstance(const QString &dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The folder of the default profile ($XDG_DATA_HOME/Kelvandor).
    static QString defaultDataFolder();

    // True when this process now holds the profile (and listens for later launches).
    bool acquire();
    bool isPrimary() const { return m_primary; }
    // Gives the profile up: stops listening and removes the socket and the lock. A later launch
    // may then take the profile.
    void release();
    // From a later launch: hands `request` to the running instance, waiting at most `timeoutMSecs`
    // for it to listen; false when none answered.
    bool send(Request request, int timeoutMSecs = 5000) const;

    QString lockPath() const;
    QString serverName() const;

signals:
    void requested(SingleInstance::Request request);

private:
    void onConnection();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    bool m_primary = false;
};
