#include "KelvandorApp.h"

#include "Analytics.h"
#include "Bundle.h"
#include "Console.h"
#include "Fonts.h"
#include "KeyboardManager.h"
#include "Logging.h"
#include "NotificationCenter.h"
#include "NotificationManager.h"
#include "Palette.h"
#include "Persistence.h"
#include "Presenter.h"
#include "SingleInstance.h"
#include "StoreMirror.h"
#include "SyncMonitor.h"
#include "ThemeManager.h"
#include "UserDefaults.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

namespace {
KelvandorApp *s_instance = nullptr;
}

KelvandorApp::KelvandorApp(QObject *parent) : QObject(parent) {
    s_instance = this;
    Fonts::registerApplicationFonts();

    // 1. The first use of the store opens it; a failure ends the program here.
    m_persistenceController = &PersistenceController::shared();
    // 2. The one theme of the process.
    m_themeManager = new ThemeManager(this);
    ThemeManager::setShared(m_themeManager);
    // 3. Navigation-bar titles in the rounded design.
    setNavigationBarFonts(Fonts::Design::Rounded);
    // 4. Usage analytics.
    Analytics::configure(Bundle::analyticsAppID());
    Analytics::send(QStringLiteral("appLaunched"));
    // 5.
    registerDefaults();
    // 6.
    configureKeyboardManager();
    // 7. The timer tab's first appearance sets it to true once per launch.
    UserDefaults::standard()->setValue(QStringLiteral("firstAppOpen"), false);

    connect(&Application::shared(), &Application::scenePhaseChanged, this, &KelvandorApp::handleScenePhase);
    connectNotificationPages();
}

// The desktop has no system prompt or settings page for notifications: both are screens of ours.
void KelvandorApp::connectNotificationPages() {
    NotificationCenter::shared().setPermissionPrompter([](std::function<void(bool)> answer) {
        Presenter::shared()->presentAlert(
            QStringLiteral("\u201CKelvandor\u201D Would Like to Send You Notifications"),
            QStringLiteral("Notifications may include alerts, sounds, and icon badges. These can be "
                           "configured in Settings."),
            {{QStringLiteral("Don\u2019t Allow"), Presenter::CancelAction, false, [answer] { answer(false); }},
             {QStringLiteral("Allow"), Presenter::DefaultAction, true, [answer] { answer(true); }}});
    });
    NotificationManager::shared().setAppSettingsOpener([] {
        Presenter::shared()->present(QUrl(QStringLiteral("qrc:/Kelvandor/App/AppNotificationSettingsView.qml")));
    });
}

KelvandorApp::~KelvandorApp() {
    if (s_instance == this)
        s_instance = nullptr;
}

KelvandorApp *KelvandorApp::instance() {
    return s_instance;
}

void KelvandorApp::registerDefaults() {
    UserDefaults::standard()->registerDefaults({
        {QStringLiteral("hapticFeedback"), true},
        {QStringLiteral("appOpenCount"), 0},
        {QStringLiteral("onboardingPresented"), false},
        {QStringLiteral("firstAppOpen"), false},
        {QStringLiteral("appPrimaryColorIndex"), 0},
        {QStringLiteral("selectedTimerShape"), 0},
        {QStringLiteral("weightUnitType"), 0},
    });
}

void KelvandorApp::configureKeyboardManager() {
    KeyboardManager &keyboard = KeyboardManager::shared();
    keyboard.setEnabled(true);
    keyboard.setEnableAutoToolbar(false);
    keyboard.setToolbarBarTintColor(Palette::systemBackground());
    keyboard.setToolbarTintColor(Palette::label());
    keyboard.setPlaceholderHidden(true);
    keyboard.setResignOnTouchOutside(true);
}

void KelvandorApp::handleScenePhase(Application::ScenePhase phase) {
    switch (phase) {
    case Application::Inactive:
        break;
    case Application::Active:
        Console::print(QStringLiteral("App moved to active"));
        Application::shared().setApplicationIconBadgeNumber(0);
        NotificationCenter::shared().getNotificationSettings([](NotificationCenter::AuthorizationStatus status) {
            NotificationManager::shared().notificationSettingsHandler(status);
        });
        // Time may have passed unseen while in the background (a sleeping machine).
        NotificationCenter::shared().rearm();
        break;
    case Application::Background:
        Console::print(QStringLiteral("App moved to the background"));
        break;
    }
}

void KelvandorApp::finishForExit(SingleInstance *instance) {
    // The mirror stops as the store closes: it finishes the file it is writing and what the last
    // saves handed it, and leaves the rest of a long export pending for the next start. The lock is
    // given up only after that, so that a later launch never reads a half-written profile.
    if (PersistentContainer *container = PersistenceController::shared().container())
        container->closeAtExit();
    UserDefaults::standard()->flush();
    if (instance)
        instance->release();
}

void KelvandorApp::prepareEngine(QQmlEngine &engine) {
    engine.addImportPath(QStringLiteral("qrc:/"));
}

void KelvandorApp::installIconApplier(QQuickWindow *window) {
    // The desktop's app icon is the window icon; the kept choice is applied at once.
    Application::shared().setIconApplier([window = QPointer<QQuickWindow>(window)](const QString &name) {
        const QString path = Bundle::iconResource(name);
        if (path.isEmpty())
            return QStringLiteral("\u201C%1\u201D is not one of the app\u2019s icons.").arg(name);
        QImageReader reader(path);
        reader.setScaledSize(QSize(256, 256));
        const QImage image = reader.read();
        if (image.isNull())
            return QStringLiteral("The icon could not be drawn: %1").arg(reader.errorString());
        const QIcon icon(QPixmap::fromImage(image));
        QGuiApplication::setWindowIcon(icon);
        if (window)
            window->setIcon(icon);
        return QString();
    });
}

void KelvandorApp::attachWindow(QQuickWindow *window) {
    Application::shared().trackWindow(window);
    KeyboardManager::shared().attach(window);
    // The first import waits for the first frame, so a large cloud folder never delays the window.
    // Several frames may be queued before the first one is handled: only the first starts it.
    m_firstFrame = connect(
        window, &QQuickWindow::frameSwapped, this,
        [this, window = QPointer<QQuickWindow>(window)] {
            if (m_mirrorStarted)
                return;
            m_mirrorStarted = true;
            disconnect(m_firstFrame);
            // What follows is not for the first frame, so it runs on the turn after it: the icon is
            // drawn from an SVG (the image plugins, the SVG renderer), and the sync status loads the
            // network backend. The mirror's events of the store's load wait in the container for it.
            QTimer::singleShot(0, this, [window] {
                if (window)
                    installIconApplier(window);
                SyncMonitor::shared();
                if (StoreMirror *mirror = PersistenceController::shared().container()->cloudMirror())
                    mirror->mirror()->start();
            });
        },
        Qt::QueuedConnection);
}
