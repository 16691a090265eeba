/*
 * Remembers which GL renderer drew the first frame, keyed by a fingerprint of the display setup,
 * and uses it on the next launch. recordAfterFirstFrame reads the renderer on the render thread
 * and writes "fingerprint\nrenderer\n" on the window's thread. chooseBeforeWindows reads it back
 * and, when the same setup last ran on a software rasterizer, switches Qt Quick to its software
 * backend before any window exists. A backend set through the environment always takes precedence.
 */
#include "GraphicsBackend.h"
#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStandardPaths>
#include <atomic>
#include <memory>

namespace GraphicsBackend {
namespace {
constexpr int kMaxRecordBytes = 4096;

bool userChoseBackend() {
    // Either variable set to any non-empty value means the user picked the backend.
    return !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND");
}

void write(const QString &path, const QString &renderer) {
    // A record that cannot be kept (a full disk) only means the GL is used again next time.
    AtomicFile::write(path, (fingerprint() + QLatin1Char('\n') + renderer + QLatin1Char('\n')).toUtf8());
}
} // namespace

QString defaultRecordPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Kelvandor/renderer");
}

QString fingerprint() {
    QStringList parts{QGuiApplication::platformName()};
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "LIBGL_ALWAYS_SOFTWARE", "LIBGL_ALWAYS_INDIRECT",
                             "GALLIUM_DRIVER", "MESA_LOADER_DRIVER_OVERRIDE", "__GLX_VENDOR_LIBRARY_NAME",
                             "QT_XCB_GL_INTEGRATION", "QT_OPENGL"})
        parts << QString::fromLocal8Bit(qgetenv(name));
    // The device nodes under /dev/dri are listed by name, so adding or removing a GPU changes the
    // fingerprint.
    parts << QDir(QStringLiteral("/dev/dri")).entryList(QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // One line: no part may break it.
    return parts.join(QLatin1Char('|')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
}

bool isSoftwareRasterizer(const QString &renderer) {
    const QString r = renderer.toLower();
    return r.contains(QLatin1String("llvmpipe")) || r.contains(QLatin1String("softpipe")) ||
           r.contains(QLatin1String("swrast")) || r.contains(QLatin1String("software rasterizer"));
}

QString keptRenderer(const QString &recordPath) {
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.read(kMaxRecordBytes)).split(QLatin1Char('\n'));
    // A record from another setup is ignored, so a changed display or GPU tries GL again.
    if (lines.size() < 2 || lines.at(0) != fingerprint())
        return {};
    return lines.at(1);
}

bool chooseBeforeWindows(const QString &recordPath) {
    // A missing or unreadable record gives an empty renderer, which is no software rasterizer, so
    // GL is kept.
    if (userChoseBackend() || !isSoftwareRasterizer(keptRenderer(recordPath)))
        return false;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
}

void recordAfterFirstFrame(QQuickWindow *window, const QString &recordPath) {
    if (!window)
        return;
    // These are shared by every copy of the lambda: done lets only the first frame act, and
    // connection lets the queued part disconnect.
    auto done = std::make_shared<std::atomic_bool>(false);
    auto connection = std::make_shared<QMetaObject::Connection>();
    QPointer<QQuickWindow> guard(window);
    // On the render thread, while the frame's GL context is current.
    *connection = QObject::connect(
        window, &QQuickWindow::afterRendering, window,
        [guard, done, connection, recordPath] {
            if (done->exchange(true) || !guard)
                return;
            QString renderer;
            // With the software backend there is no GL renderer to read, so the text stays empty
            // and the record is left as it is.
            if (guard->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL) {
                if (QOpenGLContext *context = QOpenGLContext::currentContext()) {
                    const auto *text = context->functions()->glGetString(GL_RENDERER);
                    renderer = QString::fromLatin1(reinterpret_cast<const char *>(text)).simplified();
                }
            }
            // Disconnecting and file work happen on the window's own thread rather than on the
            // render thread.
            QMetaObject::invokeMethod(
                guard.data(),
                [connection, recordPath, renderer] {
                    QObject::disconnect(*connection);
                    if (renderer.isEmpty())
                        return;
                    // Written only when it changed, so a launch usually writes nothing.
                    if (keptRenderer(recordPath) != renderer)
                        write(recordPath, renderer);
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}
} // namespace GraphicsBackend
