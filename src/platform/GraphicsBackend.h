#pragma once
#include <QString>

class QQuickWindow;

// Which scene-graph backend draws the windows. Where the GL is a software rasteriser (Mesa's llvmpipe,
// softpipe, swrast), Qt Quick's own software renderer is cheaper: it repaints only what changed, where
// the GL repaints and composites the whole window each frame. Finding the rasteriser means loading the
// GL, which is most of what the software renderer saves at launch, so the renderer is read after the
// first GL frame and kept; the next launch on the same display and GL setup uses what was kept. A
// backend the user chose (QT_QUICK_BACKEND, QSG_RHI_BACKEND) always wins.
namespace GraphicsBackend {
// The file that keeps the renderer: <data folder>/Kelvandor/renderer.
QString defaultRecordPath();
// What decides which GL driver a launch gets: the platform, the display, the GL and Mesa variables
// and the GPU device nodes. A renderer kept under another fingerprint is not trusted.
QString fingerprint();
bool isSoftwareRasterizer(const QString &renderer);
// Call after the application object exists and before any window: chooses the software renderer
// when the kept renderer is a software rasteriser under today's fingerprint. True when chosen.
bool chooseBeforeWindows(const QString &recordPath = defaultRecordPath());
// Keeps the GL renderer of the window's first frame (nothing when it draws without GL).
void recordAfterFirstFrame(QQuickWindow *window, const QString &recordPath = defaultRecordPath());
// The renderer kept under today's fingerprint; empty when there is none.
QString keptRenderer(const QString &recordPath = defaultRecordPath());
} // namespace GraphicsBackend
