#include "ConfettiEmitter.h"
#include "Symbols.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRandomGenerator>

ParticleEmitterView::ParticleEmitterView(QObject *parent) : QObject(parent), m_cells(makeEmitterCells()) {}

QString ParticleEmitterView::symbolName(int i) {
    if (i < 4)
        return QStringLiteral("fork.knife");
    if (i >= 6 && i <= 8)
        return QStringLiteral("alarm.fill");
    return QStringLiteral("sparkle");
}

// The system colours in their light appearance.
QList<QColor> ParticleEmitterView::colors() {
    return {QColor(255, 45, 85), QColor(52, 199, 89), QColor(0, 122, 255), QColor(255, 59, 48),
            QColor(255, 149, 0)};
}

QColor ParticleEmitterView::randomColor() {
    const QList<QColor> list = colors();
    return list.at(int(QRandomGenerator::system()->bounded(quint32(list.size()))));
}

QImage ParticleEmitterView::tinted(const QString &symbol, const QColor &color, bool opaque) {
    const Symbols::Glyph glyph = Symbols::glyph(symbol);
    if (glyph.text.isEmpty())
        return {};
    QImage image(contentsSize, contentsSize,
                 opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? Qt::black : Qt::transparent);
    QFont font(Symbols::iconFontFamily());
    font.setPixelSize(contentsSize);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(0, 0, contentsSize, contentsSize), Qt::AlignCenter, glyph.text);
    return image;
}

QString ParticleEmitterView::imageUrl(const QImage &image) {
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

QList<ParticleEmitterView::Cell> ParticleEmitterView::makeEmitterCells() {
    QList<Cell> cells;
    cells.reserve(12);
    for (int i = 1; i <= 12; ++i) {
        Cell cell;
        cell.symbol = symbolName(i);
        // White silhouettes: the particle's colour tints them.
        cell.contents = imageUrl(tinted(cell.symbol, Qt::white));
        cell.color = randomColor();
        cells.append(cell);
    }
    return cells;
}

int ParticleEmitterView::lifeSpanMs(const Cell &cell) {
    if (cell.lifetime >= cell.lifetimeRange)
        return int(cell.lifetime * 1000);
    const double top = cell.lifetime + cell.lifetimeRange;
    return int(top * 1000 / 2);
}

int ParticleEmitterView::lifeSpanVariationMs(const Cell &cell) {
    if (cell.lifetime >= cell.lifetimeRange)
        return int(cell.lifetimeRange * 1000);
    return lifeSpanMs(cell);
}

double ParticleEmitterView::degrees(double radians) {
    return radians * 180.0 / 3.141592653589793;
}

QVariantList ParticleEmitterView::cellMaps() const {
    QVariantList list;
    for (const Cell &c : m_cells) {
        list.append(QVariantMap{
            {QStringLiteral("symbol"), c.symbol},
            {QStringLiteral("color"), c.color},
            {QStringLiteral("contents"), c.contents},
            {QStringLiteral("birthRate"), double(c.birthRate)},
            {QStringLiteral("lifetime"), c.lifetime},
            {QStringLiteral("lifetimeRange"), double(c.lifetimeRange)},
            {QStringLiteral("velocity"), c.velocity},
            {QStringLiteral("scale"), c.scale},
            {QStringLiteral("scaleRange"), c.scaleRange},
            {QStringLiteral("emissionLongitude"), c.emissionLongitude},
            {QStringLiteral("emissionRange"), c.emissionRange},
            {QStringLiteral("spin"), c.spin},
            {QStringLiteral("spinRange"), c.spinRange},
            {QStringLiteral("yAcceleration"), c.yAcceleration},
            {QStringLiteral("emitRate"), emitRate(c)},
            {QStringLiteral("lifeSpan"), lifeSpanMs(c)},
            {QStringLiteral("lifeSpanVariation"), lifeSpanVariationMs(c)},
            {QStringLiteral("size"), contentsSize * c.scale},
            {QStringLiteral("sizeVariation"), contentsSize * c.scaleRange},
            // The particle system measures angles clockwise from the x axis; longitude π is down.
            {QStringLiteral("angle"), degrees(c.emissionLongitude) - 90.0},
            {QStringLiteral("angleVariation"), degrees(c.emissionRange)},
            {QStringLiteral("rotationVelocity"), degrees(c.spin)},
            {QStringLiteral("rotationVelocityVariation"), degrees(c.spinRange)},
        });
    }
    return list;
}
