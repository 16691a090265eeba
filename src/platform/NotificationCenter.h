#pragma once
#include <QDBusConnection>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

struct NotificationError {
    QString localizedDescription;
};

// When a request fires: once at an instant (the same moment whatever the time zone does), or every
// week at a weekday, hour and minute of the local time in force at that moment.
class NotificationTrigger {
public:
    enum class Kind { Instant, Weekly };

    NotificationTrigger() = default; // no trigger at all (not valid)
    static NotificationTrigger at(const QDateTime &instant);
    // weekday 1 = Sunday ... 7 = Saturday.
    static NotificationTrigger weekly(int weekday, int hour, int minute);

    Kind kind() const { return m_kind; }
    bool repeats() const { return m_kind == Kind::Weekly; }
    QDateTime instant() const { return m_instant; } // UTC
    int weekday() const { return m_weekday; }
    int hour() const { return m_hour; }
    int minute() const { return m_minute; }
    bool isValid() const;

    // The first moment strictly after `after` at which it fires; none for an instant at or before
    // `after`. A weekly time that a daylight-saving change skips fires right after the gap (02:30 on
    // a spring-forward night becomes 03:30).
    std::optional<QDateTime> nextFireDate(const QDateTime &after) const;

    friend bool operator==(const NotificationTrigger &a, const NotificationTrigger &b) {
        return a.m_kind == b.m_kind && a.m_instant == b.m_instant && a.m_weekday == b.m_weekday &&
               a.m_hour == b.m_hour && a.m_minute == b.m_minute;
    }

private:
    Kind m_kind = Kind::Instant;
    QDateTime m_instant;
    int m_weekday = 0;
    int m_hour = -1;
    int m_minute = -1;
};

struct NotificationRequest {
    QString identifier;
    QString title;
    std::optional<QString> body;
    std::optional<int> badge;
    bool defaultSound = false;
    bool timeSensitive = false;
    NotificationTrigger trigger;

    friend bool operator==(const NotificationRequest &, const NotificationRequest &) = default;
};

struct DeliveredNotification {
    NotificationRequest request;
    QDateTime date;
};

// Shows a due notification to the user. The desktop one below is the default; tests put in a fake.
class NotificationDeliverer {
public:
    virtual ~NotificationDeliverer() = default;
    virtual void deliver(const NotificationRequest &request) = 0;
    // Takes shown notifications off the screen again (those it still knows of).
    virtual void withdraw(const QStringList &identifiers) { Q_UNUSED(identifiers) }
};

// org.freedesktop.Notifications over a D-Bus connection (the session bus by default); a log line on
// lcPlatform when the bus is not connected or the call fails. Calls are asynchronous, so a slow or
// missing notification server never holds up the interface.
class DesktopNotificationDeliverer : public QObject, public NotificationDeliverer {
    Q_OBJECT
public:
    explicit DesktopNotificationDeliverer(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                                          QObject *parent = nullptr);
    void deliver(const NotificationRequest &request) override;
    void withdraw(const QStringList &identifiers) override;

    // The server's id of what is shown for an identifier (0: nothing known).
    uint shownId(const QString &identifier) const { return m_shown.value(identifier, 0); }

    // The name the desktop knows the app by: its icon and its desktop entry.
    static QString appId();
signals:
    void presented(const QString &identifier, uint id); // the server took it
    void loggedInstead(const QString &identifier);      // no server: written to the log
    // The user clicked a notification that this deliverer showed.
    void activated(const QString &identifier);
private slots:
    void onActionInvoked(uint id, const QString &action);

private:
    void logInstead(const NotificationRequest &request, const QString &why);
    void close(uint id);

    QDBusConnection m_bus;
    QHash<QString, uint> m_shown;
    // The newest Notify call under way for an identifier.
    QHash<QString, quint64> m_inFlight;
    quint64 m_lastTicket = 0;
};

// The local-notification service: pending requests kept in a file
// ($XDG_DATA_HOME/Kelvandor/notifications.json) that survive a relaunch, delivery while the app
// runs, the delivered list, and the user's permission (kept in the local settings).
//
// Delivery: one timer armed for the next due moment, re-armed when a request is added or removed, at
// scene activation (rearm()), and when a check once a minute finds that the wall clock jumped or the
// time zone changed. A one-time request is delivered once and leaves the pending list. A due request
// found late (the app was not running, the machine slept, the clock jumped) is still delivered when
// it is at most missedDeliveryGrace late; older ones are dropped unseen, as a reminder hours after
// its moment helps nobody. A weekly request then waits for its next week.
class NotificationCenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(NotificationCenter::AuthorizationStatus authorizationStatus READ authorizationStatus NOTIFY
                   authorizationStatusChanged)
    // Authorized, provisional or ephemeral: notifications are shown.
    Q_PROPERTY(bool notificationsAllowed READ notificationsAllowed NOTIFY authorizationStatusChanged)
public:
    enum AuthorizationStatus { NotDetermined, Denied, Authorized, Provisional, Ephemeral };
    Q_ENUM(AuthorizationStatus)
    enum AuthorizationOption { Alert = 0x1, Sound = 0x2, Badge = 0x4 };
    Q_DECLARE_FLAGS(AuthorizationOptions, AuthorizationOption)

    using AuthorizationCompletion = std::function<void(bool granted, std::optional<NotificationError> error)>;
    using SettingsCompletion = std::function<void(AuthorizationStatus status)>;
    using AddCompletion = std::function<void(std::optional<NotificationError> error)>;
    // Shows the permission prompt and calls the answer with the user's choice (once).
    using PermissionPrompter = std::function<void(std::function<void(bool allowed)> answer)>;

    static constexpr const char *authorizationStatusKey = "notificationAuthorizationStatus";
    static constexpr qint64 missedDeliveryGraceSecs = 12 * 3600;
    static constexpr int deliveredLimit = 64;
    static constexpr int environmentCheckMSecs = 60 * 1000;

    // Reads the file (a damaged one is set aside, never deleted) and arms the timer; due requests
    // are delivered on the next turn of the event loop (or by deliverDueNotifications()).
    explicit NotificationCenter(const QString &filePath = QString(), QObject *parent = nullptr);
    ~NotificationCenter() override;

    static QString defaultFilePath();
    // The app's one center, made on first use with the default file.
    static NotificationCenter &shared();
    // Tests put in their own (the caller keeps ownership); nullptr goes back to the app's one.
    static void setShared(NotificationCenter *center);

    // Adds the request, replacing a pending one with the same identifier. Without permission, or
    // for a request that makes no sense, nothing is added and the completion (if any) gets an
    // error. A one-time request for a moment already past is accepted but never fires.
    void add(const NotificationRequest &request, AddCompletion completion = {});
    void removePendingNotificationRequests(const QStringList &identifiers);
    void removeDeliveredNotifications(const QStringList &identifiers);
    QList<NotificationRequest> pendingRequests() const;                     // in the order added
    QList<DeliveredNotification> deliveredNotifications() const;            // oldest first
    std::optional<QDateTime> nextFireDate(const QString &identifier) const; // none when not pending

    AuthorizationStatus authorizationStatus() const;
    bool notificationsAllowed() const;
    // While the status is not determined, asks the user through the prompter (once, however many
    // requests wait for that answer) and keeps the answer; afterwards answers with the kept status
    // without asking. The completion runs on a later turn of the main queue.
    void requestAuthorization(AuthorizationOptions options, AuthorizationCompletion completion);
    void getNotificationSettings(SettingsCompletion completion);
    void setAuthorizationStatus(AuthorizationStatus status);
    void setPermissionPrompter(PermissionPrompter prompter);
    // The in-app settings page's switch: authorized or denied, chosen by the user.
    Q_INVOKABLE void setNotificationsAllowed(bool allowed);

    // nullptr goes back to the desktop deliverer on the session bus.
    void setDeliverer(std::unique_ptr<NotificationDeliverer> deliverer);
    // Delivers what is due at Clock::now() and re-arms; returns how many were shown.
    int deliverDueNotifications();
    void rearm();
    // The once-a-minute check: a wall-clock jump or a new time zone re-arms the timer.
    void checkClockAndZone();
    // The moment the timer is armed for (none when nothing is pending).
    std::optional<QDateTime> armedFor() const { return m_armedFor; }

signals:
    void authorizationStatusChanged();
    // The user switched the permission on the in-app settings page.
    void authorizationChangedInSettings();
    void pendingRequestsChanged();
    void notificationDelivered(const QString &identifier);
    // The user clicked a delivered notification (its default action).
    void notificationActivated(const QString &identifier);

private:
    struct Pending {
        NotificationRequest request;
        qint64 afterMSecs = 0; // weekly: the next firing is sought after this moment
    };

    void load();
    bool save() const;
    std::optional<QDateTime> nextFire(const Pending &pending) const;
    void present(const NotificationRequest &request, const QDateTime &now);
    void answerPrompt(bool allowed);
    void resetEnvironmentReference();
    NotificationDeliverer &deliverer();

    QString m_path;
    QList<Pending> m_pending;
    QList<DeliveredNotification> m_delivered;
    std::unique_ptr<NotificationDeliverer> m_deliverer;
    PermissionPrompter m_prompter;
    bool m_promptOpen = false;
    std::shared_ptr<bool> m_promptAnswered; // the open prompt's once-only guard
    QList<AuthorizationCompletion> m_waiting;
    QTimer m_timer;
    QTimer m_environmentTimer;
    std::optional<QDateTime> m_armedFor;
    QElapsedTimer m_monotonic;
    qint64 m_referenceWall = 0;
    qint64 m_referenceMonotonic = 0;
    QByteArray m_zoneId;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(NotificationCenter::AuthorizationOptions)

// `NotificationCenter` in QML: the app's one center.
struct NotificationCenterForeign {
    Q_GADGET
    QML_FOREIGN(NotificationCenter)
    QML_NAMED_ELEMENT(NotificationCenter)
    QML_SINGLETON
public:
    static NotificationCenter *create(QQmlEngine *, QJSEngine *engine);
};
