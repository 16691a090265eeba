#pragma once
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class KelvandorApp;
class QObject;
class QQmlApplicationEngine;
class QQuickItem;
class QQuickWindow;
class UserDefaults;

// Small shared pieces of the tests.
namespace TestSupport {
// Points XDG_DATA_HOME and XDG_CONFIG_HOME at fresh folders inside `dir`.
void useFreshHome(const QTemporaryDir &dir);
// Sets TZ for this process (and re-reads it).
void setTimeZone(const QByteArray &zone);

// The first item named `name` in the item tree below `root` (or `root` itself). A Loader's item is no
// QObject child of what holds it, so QObject::findChild misses it; this walks the items.
QQuickItem *findItem(QQuickItem *root, const QString &name);

// A new user's profile: a fresh home (see useFreshHome) whose settings file is the standard settings
// store while the object lives.
class FreshProfile {
public:
    FreshProfile();
    ~FreshProfile();
    FreshProfile(const FreshProfile &) = delete;
    FreshProfile &operator=(const FreshProfile &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    UserDefaults *defaults() const { return m_defaults.get(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
};

// The app's own window as the program opens it (Main.qml, software renderer), for a user who has seen
// the first-run pages. `isValid()` once it loaded and was exposed. `beforeShown` runs once the app
// holds the window and before it is first exposed (to watch its first frame).
class AppWindow {
public:
    explicit AppWindow(const std::function<void(QQuickWindow *)> &beforeShown = {});
    ~AppWindow();
    AppWindow(const AppWindow &) = delete;
    AppWindow &operator=(const AppWindow &) = delete;

    bool isValid() const { return m_window != nullptr && m_exposed; }
    KelvandorApp &app() const { return *m_app; }
    QQuickWindow *window() const { return m_window; }
    // The root tab view (its `selection` picks the tab).
    QObject *tabView() const;

private:
    std::unique_ptr<KelvandorApp> m_app;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    bool m_exposed = false;
};

// A tmpfs of a few pages mounted on a fresh folder, to see what writes do on a full disk. Mounting
// needs root; `isValid()` is false (and `problem()` says why) where it is not possible.
class SmallDisk {
public:
    explicit SmallDisk(int kibibytes = 64);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isValid() const { return m_mounted; }
    QString problem() const { return m_problem; }
    QString path() const { return m_dir.path() + "/disk"; }
    // Takes every free byte left, so that the next write fails for want of space.
    bool fill();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_problem;
};
} // namespace TestSupport
