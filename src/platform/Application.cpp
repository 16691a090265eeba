/*
 * Implements the one shared Application object: a badge count, an alternate icon name kept in
 * UserDefaults and shown through an injectable applier, URL checks and opening, and a scene phase.
 * Links open through an opener set by tests, or else through xdg-open or QDesktopServices, and
 * completions are handed to MainQueue::async or to process signals so they arrive after the call
 * returns. The phase follows a fixed path: a QGuiApplication state change or a tracked window's
 * visibility change calls updatePhase(), which asks phaseFor() and passes the result to
 * setScenePhase(). setScenePhase() emits only on a real change, and whenActive() waits on that
 * signal.
 */
#include "Application.h"

#include <memory>
#include "Logging.h"
#include "MainQueue.h"
#include "UserDefaults.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

namespace {
// Whether the desktop names a handler for the scheme; asked once per scheme.
bool desktopHandles(const QString &scheme) {
    // The answer for each scheme is cached for the life of the process, so a handler installed
    // later is not seen until restart.
    static QHash<QString, bool> known;
    const auto it = known.constFind(scheme);
    if (it != known.constEnd())
        return *it;
    bool handled = false;
    // Without xdg-mime the scheme counts as unhandled, and that answer is cached too.
    const QString tool = QStandardPaths::findExecutable("xdg-mime");
    if (!tool.isEmpty()) {
        QProcess query;
        query.start(tool, {"query", "default", "x-scheme-handler/" + scheme});
        // Blocks the caller for up to two seconds. A timeout, a crash or a nonzero exit all count
        // as no handler; kill() stops a query that is still running before it is destroyed.
        if (query.waitForFinished(2000) && query.exitStatus() == QProcess::NormalExit &&
            query.exitCode() == 0)
            handled = !query.readAllStandardOutput().trimmed().isEmpty();
        else
            query.kill();
    }
    known.insert(scheme, handled);
    return handled;
}
} // namespace

// Only a QGuiApplication reports state; under a plain QCoreApplication m_appState keeps its
// Inactive default until applicationStateDidChange() is called.
Application::Application() {
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_appState = gui->applicationState();
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                &Application::applicationStateDidChange);
    }
}

Application &Application::shared() {
    // Built on the first call and never deleted; C++ ownership keeps a QML engine from collecting
    // it.
    static Application *app = [] {
        auto *a = new Application;
        QQmlEngine::setObjectOwnership(a, QQmlEngine::CppOwnership);
        return a;
    }();
    return *app;
}

void Application::setApplicationIconBadgeNumber(int n) {
    // A negative count is stored as 0, so setting -3 when the badge is already 0 emits nothing.
    n = std::max(0, n);
    if (n == m_badge)
        return;
    m_badge = n;
    emit badgeChanged();
}

QString Application::alternateIconName() const {
    return UserDefaults::standard()->value(alternateIconKey).toString();
}

void Application::setAlternateIconName(const QString &name) {
    setAlternateIconName(name, {});
}

void Application::setAlternateIconName(const QString &name, std::function<void(const QString &)> completion) {
    // With no applier the error stays empty and the name is simply kept. On an error the previous
    // name stays stored.
    const QString error = m_iconApplier ? m_iconApplier(name) : QString();
    if (error.isEmpty()) {
        const QString before = alternateIconName();
        if (name.isEmpty())
            UserDefaults::standard()->removeObject(alternateIconKey);
        else
            UserDefaults::standard()->setValue(alternateIconKey, name);
        // Emits only when the stored value differs, so setting the same name twice emits once.
        if (alternateIconName() != before)
            emit alternateIconChanged();
    } else {
        qCWarning(lcPlatform).noquote() << "Alternate icon" << name << "not applied:" << error;
    }
    // Deferred even when the outcome is already known, so the completion never runs inside this
    // call.
    if (completion)
        MainQueue::async([completion = std::move(completion), error] { completion(error); });
}

void Application::setIconApplier(std::function<QString(const QString &)> applier) {
    m_iconApplier = std::move(applier);
    if (!m_iconApplier)
        return;
    // Shows at once the name kept from an earlier run; a failure is only logged, and the name
    // stays stored.
    const QString error = m_iconApplier(alternateIconName());
    if (!error.isEmpty())
        qCWarning(lcPlatform).noquote() << "Kept alternate icon not applied:" << error;
}

bool Application::canOpenURL(const QUrl &url) const {
    // A checker set by tests replaces every rule below, including the validity test.
    if (m_checker)
        return m_checker(url);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    // The scheme is lowercased first, so "HTTPS" also passes without asking the desktop.
    if (scheme == "http" || scheme == "https" || scheme == "file")
        return true;
    return desktopHandles(scheme);
}

bool Application::openURL(const QUrl &url) {
    if (!url.isValid() || url.scheme().isEmpty()) {
        qCWarning(lcPlatform) << "Not an openable URL:" << url;
        return false;
    }
    // QDesktopServices only reports whether the hand-off started, not whether any program took the
    // link.
    const bool opened = m_opener ? m_opener(url) : QDesktopServices::openUrl(url);
    if (opened)
        qCInfo(lcPlatform) << "Opened" << url;
    else
        qCWarning(lcPlatform) << "Could not open" << url;
    return opened;
}

bool Application::openURL(const QUrl &url, OpenCompletion done) {
    if (!url.isValid() || url.scheme().isEmpty()) {
        qCWarning(lcPlatform) << "Not an openable URL:" << url;
        return false;
    }
    // Copies url and done so that the report outlives this call.
    auto report = [url, done](bool opened, const QString &error) {
        if (opened)
            qCInfo(lcPlatform) << "Opened" << url;
        else
            qCWarning(lcPlatform).noquote() << "Could not open" << url.toString() << ":" << error;
        if (done)
            done(opened, error);
    };
    const QString failure = QStringLiteral("No program on this computer could open the link.");
    if (m_opener) {
        const bool opened = m_opener(url);
        // The test opener answers at once, but the answer is still deferred so callers see the
        // same timing as the desktop path.
        MainQueue::async([report, opened, failure] { report(opened, opened ? QString() : failure); });
    } else {
        handOffToDesktop(url, failure, report);
    }
    // True means done will be called exactly once; the early false returns never call it.
    return true;
}

void Application::handOffToDesktop(const QUrl &url, const QString &failure, OpenCompletion done) {
    // How long xdg-open may run before the link counts as taken.
    constexpr int graceMs = 4000;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (tool.isEmpty()) {
        const bool ok = QDesktopServices::openUrl(url);
        MainQueue::async([done, ok, failure] { done(ok, ok ? QString() : failure); });
        return;
    }
    auto *process = new QProcess;
    // Shared because each signal handler holds its own copy of answer; only the first of failed
    // start, finish or grace timeout reaches done.
    auto answered = std::make_shared<bool>(false);
    auto answer = [done, answered](bool ok, const QString &error) {
        if (*answered)
            return;
        *answered = true;
        done(ok, error);
    };
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, answer, failure](QProcess::ProcessError e) {
                         // Only a failure to start is answered here; a crash also ends in
                         // finished, which gives the answer.
                         if (e == QProcess::FailedToStart) {
                             answer(false, failure);
                             process->deleteLater();
                         }
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, answer, failure](int code, QProcess::ExitStatus status) {
                         if (status == QProcess::NormalExit && code == 0)
                             answer(true, QString());
                         else
                             answer(false, QStringLiteral("%1 (code %2).")
                                               .arg(failure.endsWith(u'.') ? failure.chopped(1) : failure)
                                               .arg(code));
                         process->deleteLater();
                     });
    // If xdg-open is still running after 4 s, the link counts as taken and a later finish is
    // ignored. The timer belongs to the process, so it is dropped once the process is deleted
    // after finishing.
    QTimer::singleShot(graceMs, process, [answer] { answer(true, QString()); });
    // FullyEncoded sends spaces and non-ASCII characters as percent escapes.
    process->start(tool, {url.toString(QUrl::FullyEncoded)});
}

void Application::setUrlOpener(std::function<bool(const QUrl &)> opener) {
    m_opener = std::move(opener);
}

void Application::setUrlChecker(std::function<bool(const QUrl &)> checker) {
    m_checker = std::move(checker);
}

void Application::trackWindow(QWindow *window) {
    // Only one window drives the phase; on the first call the connection is empty and nothing is
    // disconnected.
    disconnect(m_visibilityConnection);
    m_window = window;
    if (window)
        m_visibilityConnection =
            connect(window, &QWindow::visibilityChanged, this, &Application::updatePhase);
    // Recomputed now, so the phase reflects the new window (or none) without waiting for a signal.
    updatePhase();
}

void Application::applicationStateDidChange(Qt::ApplicationState state) {
    m_appState = state;
    updatePhase();
}

void Application::setScenePhase(ScenePhase phase) {
    if (phase == m_phase)
        return;
    m_phase = phase;
    emit scenePhaseChanged(phase);
}

void Application::whenActive(QObject *context, std::function<void()> work) {
    if (m_phase == Active) {
        work();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &Application::scenePhaseChanged, context,
                          [connection, work = std::move(work)](ScenePhase phase) {
                              if (phase != Active)
                                  return;
                              QObject::disconnect(*connection);
                              work();
                          });
}

Application::ScenePhase Application::phaseFor(Qt::ApplicationState state, bool windowShown) {
    // A hidden window wins over any state: ApplicationActive with a minimised window gives
    // Background.
    if (!windowShown)
        return Background;
    switch (state) {
    case Qt::ApplicationActive:
        return Active;
    case Qt::ApplicationInactive:
        return Inactive;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        break;
    }
    return Background;
}

void Application::updatePhase() {
    // Without a window (none tracked yet, or it is gone) the application state alone decides.
    bool shown = true;
    // QPointer becomes null when the window is destroyed, so the state alone decides afterwards.
    if (m_window) {
        const QWindow::Visibility v = m_window->visibility();
        shown = m_window->isVisible() && v != QWindow::Hidden && v != QWindow::Minimized;
    }
    setScenePhase(phaseFor(m_appState, shown));
}

Application *ApplicationForeign::create(QQmlEngine *, QJSEngine *engine) {
    Application *app = &Application::shared();
    // Marks ownership again on this engine so JavaScript never deletes the object shared()
    // returns.
    if (engine)
        engine->setObjectOwnership(app, QJSEngine::CppOwnership);
    return app;
}
