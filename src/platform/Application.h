#pragma once
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QUrl>
#include <QWindow>
#include <functional>

// The application object: icon badge, alternate icon, opening links and the scene phase.
class Application : public QObject {
    Q_OBJECT
    Q_PROPERTY(int applicationIconBadgeNumber READ applicationIconBadgeNumber WRITE
                   setApplicationIconBadgeNumber NOTIFY badgeChanged)
    Q_PROPERTY(QString alternateIconName READ alternateIconName NOTIFY alternateIconChanged)
    Q_PROPERTY(bool supportsAlternateIcons READ supportsAlternateIcons CONSTANT)
    Q_PROPERTY(ScenePhase scenePhase READ scenePhase NOTIFY scenePhaseChanged)
public:
    enum ScenePhase { Background, Inactive, Active };
    Q_ENUM(ScenePhase)

    // The local setting that keeps the alternate icon's name.
    static constexpr const char *alternateIconKey = "alternateIconName";

    static Application &shared();

    int applicationIconBadgeNumber() const { return m_badge; }
    void setApplicationIconBadgeNumber(int n); // a negative number stores 0

    // Kept in the local settings (UserDefaults::standard()); empty is the primary icon.
    QString alternateIconName() const;
    // Applies the icon through the icon applier, keeps the name when that succeeds, then calls the
    // completion on the next turn of the main queue with the error text (empty on success).
    Q_INVOKABLE void setAlternateIconName(const QString &name);
    void setAlternateIconName(const QString &name, std::function<void(const QString &error)> completion);
    bool supportsAlternateIcons() const { return true; }
    // The app's seam for showing an icon (the window icon): returns an error text, empty on success.
    // Setting it applies the kept icon at once.
    void setIconApplier(std::function<QString(const QString &name)> applier);

    // A valid URL with a scheme that something on this machine can open (http, https and file
    // always; other schemes when the desktop has a handler for them).
    Q_INVOKABLE bool canOpenURL(const QUrl &url) const;
    Q_INVOKABLE bool openURL(const QUrl &url);
    // The same, and `done` hears on a later turn of the main queue whether the desktop really took the
    // link (xdg-open starts even where nothing can open it). False, and no answer, for a URL that is
    // not openable at all.
    using OpenCompletion = std::function<void(bool opened, const QString &error)>;
    bool openURL(const QUrl &url, OpenCompletion done);
    // Hands `url` to xdg-open and answers once with its outcome: its exit code, or success when it
    // still runs after a few seconds (some handlers keep it waiting). `failure` is the error text.
    static void handOffToDesktop(const QUrl &url, const QString &failure, OpenCompletion done);
    // Tests replace the opener (and the check) so that nothing leaves the process; empty restores.
    void setUrlOpener(std::function<bool(const QUrl &)> opener);
    void setUrlChecker(std::function<bool(const QUrl &)> checker);

    ScenePhase scenePhase() const { return m_phase; }
    // Follows QGuiApplication's state and this window's visibility.
    void trackWindow(QWindow *window);
    // The application state as last reported (QGuiApplication reports it; tests may too).
    void applicationStateDidChange(Qt::ApplicationState state);
    void setScenePhase(ScenePhase phase); // emits only on a real change
    // Runs `work` now when the scene is active, otherwise once at its next activation (never when
    // `context` is gone by then).
    void whenActive(QObject *context, std::function<void()> work);

    // Active while the application is active and the window shown, Inactive while shown but the
    // application is not active, Background while the window is hidden or minimised or the
    // application is hidden or suspended.
    static ScenePhase phaseFor(Qt::ApplicationState state, bool windowShown);

signals:
    void badgeChanged();
    void alternateIconChanged();
    void scenePhaseChanged(Application::ScenePhase phase);

private:
    Application();
    void updatePhase();

    int m_badge = 0;
    ScenePhase m_phase = Inactive;
    Qt::ApplicationState m_appState = Qt::ApplicationInactive;
    QPointer<QWindow> m_window;
    QMetaObject::Connection m_visibilityConnection;
    std::function<bool(const QUrl &)> m_opener;
    std::function<bool(const QUrl &)> m_checker;
    std::function<QString(const QString &)> m_iconApplier;
};

// QML sees the one shared instance as `SharedApplication`: QtQuick has an `Application` type of
// its own, which would hide ours in every file that imports QtQuick first.
struct ApplicationForeign {
    Q_GADGET
    QML_FOREIGN(Application)
    QML_NAMED_ELEMENT(SharedApplication)
    QML_SINGLETON
public:
    static Application *create(QQmlEngine *, QJSEngine *engine);
};
