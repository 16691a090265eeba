#pragma once
#include <QObject>
#include <QString>

class QLocalServer;

// One running instance per profile. The first launch holds an advisory lock (flock) on
// "instance.lock" in the profile's data folder and listens on a local socket named after the folder;
// a later launch on the same profile hands its request to the first one and exits. The system drops
// the lock when its process ends however it ends, so a lock nobody holds is always free: what the
// file says (the owner's process id) is only a hint for people, never read back.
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
    // After a failed acquire(): true when another process holds the lock, false when the lock could
    // not be made at all (the data folder is unusable), which says nothing about another instance.
    bool heldElsewhere() const { return m_heldElsewhere; }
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

    enum class Lock { Taken, Held, Unavailable };
    Lock lock();

    QString m_folder;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
    bool m_primary = false;
    bool m_heldElsewhere = false;
};
