/*
 * Fixtures that redirect the process environment, search Qt Quick item trees, and set up a whole
 * app window, a throwaway settings store or a tiny tmpfs. FreshProfile and AppWindow both use
 * UserDefaults::standard(), a process-wide store. AppWindow writes the onboarding flag into
 * whichever store is standard when it is built, so building it inside a FreshProfile keeps that
 * write in the temporary folder.
 */
#include "TestSupport.h"
#include "KelvandorApp.h"
#include "UserDefaults.h"
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace TestSupport {
AppWindow::AppWindow(const std::function<void(QQuickWindow *)> &beforeShown) {
    // Must be set before any window exists; the software renderer needs no GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    m_app = std::make_unique<KelvandorApp>();
    // Set before the root view loads, so the view reads it when it first opens.
    UserDefaults::standard()->setValue(QStringLiteral("onboardingPresented"), true);
    m_engine = std::make_unique<QQmlApplicationEngine>();
    KelvandorApp::prepareEngine(*m_engine);
    m_engine->load(KelvandorApp::rootViewUrl());
    // A failed load, or a root object that is not a QQuickWindow, leaves `m_window` null, so
    // isValid() is false.
    if (m_engine->rootObjects().isEmpty())
        return;
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    if (!m_window)
        return;
    m_app->attachWindow(m_window);
    if (beforeShown)
        beforeShown(m_window);
    m_exposed = QTest::qWaitForWindowExposed(m_window);
}

// The window goes before the app that its views read.
AppWindow::~AppWindow() {
    m_engine.reset();
    m_app.reset();
}

QObject *AppWindow::tabView() const {
    return m_window ? m_window->property("tabView").value<QObject *>() : nullptr;
}

void useFreshHome(const QTemporaryDir &dir) {
    const QString data = dir.path() + "/data", config = dir.path() + "/config";
    QDir().mkpath(data);
    QDir().mkpath(config);
    qputenv("XDG_DATA_HOME", data.toUtf8());
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
}

void setTimeZone(const QByteArray &zone) {
    qputenv("TZ", zone);
    tzset();
}

QQuickItem *findItem(QQuickItem *root, const QString &name) {
    // Depth-first in child order; a null root yields null.
    if (!root || root->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *c : children)
        if (QQuickItem *found = findItem(c, name))
            return found;
    return nullptr;
}

FreshProfile::FreshProfile() {
    if (!m_dir.isValid())
        return;
    useFreshHome(m_dir);
    m_defaults = std::make_unique<UserDefaults>(m_dir.path() + "/config/Kelvandor/Kelvandor.conf");
    UserDefaults::setStandard(m_defaults.get());
}

FreshProfile::~FreshProfile() {
    // Only a profile that installed a store clears it, and it leaves no standard store rather than
    // restoring an earlier one.
    if (m_defaults)
        UserDefaults::setStandard(nullptr);
}

SmallDisk::SmallDisk(int kibibytes) {
    if (!m_dir.isValid() || !QDir().mkpath(path())) {
        m_problem = "no temporary folder";
        return;
    }
    const QByteArray target = QFile::encodeName(path());
    const QByteArray options = "size=" + QByteArray::number(kibibytes) + "k,mode=0700";
    // With the default 64 the options read "size=64k,mode=0700"; mounting needs privileges, and on
    // failure the errno text goes into problem().
    if (::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        m_problem = QString("cannot mount a small tmpfs here (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk() {
    // A lazy detach succeeds even while files are still open; it runs before `m_dir` is destroyed,
    // so the folder is no longer a mount point when it is removed.
    if (m_mounted)
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

bool SmallDisk::fill() {
    const QByteArray filler = QFile::encodeName(path() + "/filler");
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'x');
    bool full = false;
    // Whole pages go first, then 512-byte and single-byte writes take what remains. Each size
    // keeps writing until ENOSPC, and `full` stays true once any write has hit it; another error
    // or a zero-byte write moves on without setting it.
    for (int size : {4096, 512, 1}) {
        for (;;) {
            const ssize_t n = ::write(fd, block.constData(), size_t(qMin<qsizetype>(size, block.size())));
            if (n < 0 && errno == ENOSPC) {
                full = true;
                break;
            }
            if (n <= 0)
                break;
        }
    }
    ::close(fd);
    return full;
}
} // namespace TestSupport
