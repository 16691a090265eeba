#pragma once
#include "Application.h"
#include <QObject>
#include <QUrl>

class PersistenceController;
class SingleInstance;
class ThemeManager;
class QQmlEngine;
class QQuickWindow;

// The application object: its constructor is the whole start-up, in order; the scene-phase handler
// reacts to the window becoming active or going to the background.
class KelvandorApp : public QObject {
    Q_OBJECT
public:
    explicit KelvandorApp(QObject *parent = nullptr);
    ~KelvandorApp() override;

    static KelvandorApp *instance();

    PersistenceController &persistenceController() const { return *m_persistenceController; }
    ThemeManager *themeManager() const { return m_themeManager; }

    static void registerDefaults();
    static void configureKeyboardManager();
    void handleScenePhase(Application::ScenePhase phase);

    // The one window: the tab root inside a phone-sized window.
    static QUrl rootViewUrl() { return QUrl(QStringLiteral("qrc:/Kelvandor/App/Main.qml")); }
    // Prepares an engine to load the program's QML (import path of the embedded modules).
    static void prepareEngine(QQmlEngine &engine);
    // Binds the scene phase and the keyboard manager to the loaded window.
    void attachWindow(QQuickWindow *window);
    // The end of the process: the store (with the mirror's last writes) is closed and the settings
    // are written, and only then is the profile given up for the next launch. Nothing may be changed
    // afterwards; the process can end without taking its objects apart.
    static void finishForExit(SingleInstance *instance);

private:
    // The window icon follows the kept alternate icon from then on.
    static void installIconApplier(QQuickWindow *window);
    void connectNotificationPages();

    PersistenceController *m_persistenceController = nullptr;
    QMetaObject::Connection m_firstFrame;
    bool m_mirrorStarted = false;
    ThemeManager *m_themeManager = nullptr;
};
