#pragma once
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QUrl>
#include <QDateTime>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

namespace TestSupport {
// A session bus of our own: a dbus-daemon on a socket in a temporary folder, stopped with the object.
// Connections made through `connect` are closed before the bus stops.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // False where dbus-daemon is not installed (a test skips then); a daemon that is installed but
    // does not start is a failure (`isValid()` false, `problem()` says why).
    static bool daemonInstalled();
    bool isValid() const { return !m_address.isEmpty(); }
    QString problem() const { return m_problem; }
    QString address() const { return m_address; }
    QDBusConnection connect(const QString &name);

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_problem;
    QStringList m_connections;
};

// The desktop's notification server, faked: it records every call and answers with fresh ids. While
// `holdReplies` is set it answers no Notify call until releaseReplies(), as a busy server would.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        QDateTime at;
    };
    QList<Call> calls;
    QList<uint> closed;
    uint nextId = 41;
    bool holdReplies = false;
    QList<QDBusMessage> heldReplies;

    // Serves org.freedesktop.Notifications on `connection`.
    bool registerOn(QDBusConnection connection);
    QStringList summaries() const;
    void releaseReplies(QDBusConnection connection);

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
};
// The desktop portal's file chooser, faked: it records each SaveFile call and answers it as the user
// would, with `answerCode` (0 chosen, 1 cancelled, 2 failed) and `answerFile`, or with a D-Bus error
// while `failCalls` is set.
class FakeFileChooserPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    struct Call {
        QString parentWindow;
        QString title;
        QVariantMap options;
    };
    QList<Call> calls;
    uint answerCode = 0;
    QUrl answerFile;
    bool failCalls = false;

    bool registerOn(QDBusConnection connection);

public slots:
    QDBusObjectPath SaveFile(const QString &parentWindow, const QString &title, const QVariantMap &options);

private:
    QDBusConnection m_connection{QString()};
};
} // namespace TestSupport
