// Renders the app's SVG artwork to the square PNG sizes of the hicolor icon theme, at build time:
//     iconrender <artwork.svg> <output folder> <icon name> <size>...
// writes <output folder>/<size>x<size>/<icon name>.png for every size.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

// Draws one SVG file into square transparent PNGs, one per size argument, each in a subfolder
// named after its size. The renderer is loaded once and reused for every size. Sizes are handled
// in order, and the first bad size or failed write stops the run, keeping the files already
// written.
int main(int argc, char *argv[]) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: iconrender <artwork.svg> <output folder> <icon name> <size>...\n");
        return 2;
    }
    QSvgRenderer renderer{QString::fromLocal8Bit(argv[1])};
    if (!renderer.isValid()) {
        std::fprintf(stderr, "iconrender: %s is not an SVG image that can be drawn\n", argv[1]);
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        char *end = nullptr;
        const long parsed = std::strtol(argv[i], &end, 10);
        // The end pointer must reach the terminator, so "48px" fails; "", "0" and "5000" fail the
        // 1 to 4096 range.
        if (*end != '\0' || parsed < 1 || parsed > 4096) {
            std::fprintf(stderr, "iconrender: %s is not an icon size\n", argv[i]);
            return 2;
        }
        const int size = int(parsed);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so the fill keeps uncovered areas transparent.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        // The size fills both %2 places, so 48 gives folder/48x48.
        const QString dir = QStringLiteral("%1/%2x%2").arg(folder).arg(size);
        const QString path = QStringLiteral("%1/%2.png").arg(dir, name);
        if (!QDir().mkpath(dir) || !image.save(path, "PNG")) {
            std::fprintf(stderr, "iconrender: %s could not be written\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
