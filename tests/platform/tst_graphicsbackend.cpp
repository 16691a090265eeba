/*
 * Tests the choice of Qt Quick's software renderer. The choice is based on a record file whose
 * first line is a fingerprint of the display setup and whose second line is the renderer name kept
 * from an earlier run. `chooseBeforeWindows` switches to the software scene graph only when the
 * record's fingerprint matches the current `fingerprint()`, the kept renderer is a software
 * rasteriser, and neither Qt backend variable is set. `recordAfterFirstFrame` writes the record
 * after a window's first frame. The tests share process state: the software backend chosen in the
 * first test is still in force for `keepsNothingWithoutGL`.
 */
#include "GraphicsBackend.h"

#include <QFile>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// QVERIFY only returns from this helper, so a failed open does not stop the calling test; the
// record is then missing and the later checks fail.
void writeRecord(const QString &path, const QByteArray &contents) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

// Unsets a variable for the scope of the object, putting back what was there.
class Unset {
public:
    // Stores both the value and whether the variable was set, so a variable set to an empty value
    // is restored as set rather than removed.
    explicit Unset(const char *name) : m_name(name), m_was(qgetenv(name)), m_set(qEnvironmentVariableIsSet(name)) {
        qunsetenv(name);
    }
    ~Unset() {
        if (m_set)
            qputenv(m_name, m_was);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_was;
    bool m_set;
};
} // namespace

class TestGraphicsBackend : public QObject {
    Q_OBJECT

private slots:
    // The software renderer is chosen on a kept software rasteriser only, unless the user chose a
    // backend. First, before any window exists: the choice holds for the rest of the process.
    void choosesTheSoftwareRenderer() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("renderer"));
        // Both variables count as a user's choice of backend, so they are cleared here and
        // restored when the test ends.
        const Unset quick("QT_QUICK_BACKEND"), rhi("QSG_RHI_BACKEND");
        // No record file yet: nothing is chosen.
        QVERIFY(!GraphicsBackend::chooseBeforeWindows(path));
        const QByteArray here = GraphicsBackend::fingerprint().toUtf8();
        writeRecord(path, here + "\nMesa Intel(R) UHD Graphics 620 (KBL GT2)\n");
        // The fingerprint matches but the renderer is hardware.
        QVERIFY(!GraphicsBackend::chooseBeforeWindows(path));
        writeRecord(path, "wayland|||\nllvmpipe (LLVM 15.0.6, 256 bits)\n");
        // The renderer is a software one, but it was kept under another fingerprint.
        QVERIFY(!GraphicsBackend::chooseBeforeWindows(path));
        writeRecord(path, here + "\nllvmpipe (LLVM 15.0.6, 256 bits)\n");
        qputenv("QT_QUICK_BACKEND", "rhi");
        QVERIFY(!GraphicsBackend::chooseBeforeWindows(path));
        qunsetenv("QT_QUICK_BACKEND");
        qputenv("QSG_RHI_BACKEND", "opengl");
        QVERIFY(!GraphicsBackend::chooseBeforeWindows(path));
        qunsetenv("QSG_RHI_BACKEND");
        // Only with a matching fingerprint, a software renderer and both variables unset is the
        // software backend chosen.
        QVERIFY(GraphicsBackend::chooseBeforeWindows(path));
        QCOMPARE(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
    }
    void softwareRasterizers_data() {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
        QTest::newRow("softpipe") << "softpipe" << true;
        QTest::newRow("swrast") << "Mesa swrast" << true;
        QTest::newRow("classic") << "Software Rasterizer" << true;
        QTest::newRow("intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
        // "LLVM" inside a hardware driver's name does not count; the name has to identify the
        // software rasteriser itself.
        QTest::newRow("radeon, LLVM-compiled") << "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)" << false;
        QTest::newRow("nvidia") << "NVIDIA GeForce GTX 1080/PCIe/SSE2" << false;
        // A virtualised GPU reports through virgl and is not counted as software.
        QTest::newRow("virgl") << "virgl (Intel(R) Iris(R) Xe Graphics)" << false;
        QTest::newRow("none") << "" << false;
    }
    void softwareRasterizers() {
        QFETCH(QString, renderer);
        QFETCH(bool, software);
        QCOMPARE(GraphicsBackend::isSoftwareRasterizer(renderer), software);
    }

    // A renderer is trusted only under the fingerprint it was kept with; a damaged record is none.
    void keptRenderer() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("renderer"));
        QCOMPARE(GraphicsBackend::keptRenderer(path), QString());
        const QByteArray here = GraphicsBackend::fingerprint().toUtf8();
        writeRecord(path, here + "\nllvmpipe (LLVM 15.0.6, 256 bits)\n");
        QCOMPARE(GraphicsBackend::keptRenderer(path), QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)"));
        writeRecord(path, "xcb|:7|||||||\nllvmpipe\n");
        QCOMPARE(GraphicsBackend::keptRenderer(path), QString());
        // A record with only the fingerprint line has no renderer and counts as none.
        writeRecord(path, here);
        QCOMPARE(GraphicsBackend::keptRenderer(path), QString());
        // A file of nothing but newlines, with no fingerprint, gives nothing.
        writeRecord(path, QByteArray(100000, '\n'));
        QCOMPARE(GraphicsBackend::keptRenderer(path), QString());
    }

    // What steers the GL driver changes the fingerprint.
    void fingerprintFollowsTheDisplay() {
        const QString before = GraphicsBackend::fingerprint();
        const QByteArray was = qgetenv("LIBGL_ALWAYS_SOFTWARE");
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
        const QString forced = GraphicsBackend::fingerprint();
        qputenv("LIBGL_ALWAYS_SOFTWARE", was);
        QVERIFY(forced != before);
        // The fingerprint has to stay on one line, because the record keeps it as its first line.
        QVERIFY(!forced.contains(QLatin1Char('\n')));
        QVERIFY(forced.startsWith(QGuiApplication::platformName()));
    }

    // Nothing is kept from a frame drawn without GL (here by the software renderer chosen above).
    void keepsNothingWithoutGL() {
        QTemporaryDir dir;
        // The "sub" directory does not exist, so a write would first have to create it; the test
        // checks that nothing appears.
        const QString path = dir.filePath(QStringLiteral("sub/renderer"));
        QQuickWindow window;
        window.resize(50, 50);
        // Hooked before `show()`, so the first frame is not missed.
        GraphicsBackend::recordAfterFirstFrame(&window, path);
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        window.show();
        QTRY_VERIFY(frames.count() > 0);
        // Lets any handling queued after the frame swap run before the checks.
        QCoreApplication::processEvents();
        QCOMPARE(window.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
        // Leaves time for a late write to show up before checking that no file exists.
        QTest::qWait(50);
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(TestGraphicsBackend)
#include "tst_graphicsbackend.moc"
