/*
 * Loads an image once per source, downscaled when wider than 512 pixels. It paints stacked
 * translucent rounded rectangles as a shadow, then draws the image cropped to fill a rounded
 * rectangle inset by the shadow radius. The scaled copy is cached in m_scaled for the last
 * device-pixel size and dropped when the source changes. The appearance setters only repaint, and
 * a new box size makes scaledImage build a new copy.
 */
#include "RoundedImage.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

RoundedImage::RoundedImage(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void RoundedImage::setSource(const QUrl &source) {
    if (source == m_source)
        return;
    m_source = source;
    // A qrc URL becomes a resource path starting with ':'. Any other URL goes through toLocalFile,
    // which gives an empty path for non-file URLs, so the read yields a null image and ready turns
    // false.
    const QString path = source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + source.path()
                                                                 : source.toLocalFile();
    QImageReader reader(path);
    const QSize natural = reader.size();
    // Scales while decoding: a 2048x1536 image is read as 512x384. Only the width is tested, so a
    // 400x4000 image keeps its full size.
    if (natural.isValid() && natural.width() > 512)
        reader.setScaledSize(natural.scaled(512, 512, Qt::KeepAspectRatio));
    m_image = reader.read();
    m_scaled = QImage();
    emit sourceChanged();
    update();
}

void RoundedImage::setRadius(qreal r) {
    if (qFuzzyCompare(r, m_radius))
        return;
    m_radius = r;
    emit appearanceChanged();
    update();
}

void RoundedImage::setShadowRadius(qreal r) {
    if (qFuzzyCompare(r, m_shadowRadius))
        return;
    m_shadowRadius = r;
    emit appearanceChanged();
    update();
}

void RoundedImage::setShadowColor(const QColor &c) {
    if (c == m_shadowColor)
        return;
    m_shadowColor = c;
    emit appearanceChanged();
    update();
}

// Filled (aspect kept, cropped) to `pixels`, made once per size.
QImage RoundedImage::scaledImage(const QSize &pixels) {
    if (m_image.isNull() || pixels.isEmpty())
        return QImage();
    if (m_scaled.size() == pixels)
        return m_scaled;
    // Scales to cover the target, then keeps the centre. A 400x300 image for 200x200 pixels
    // becomes 266x200 and is copied from x = 33.
    const QImage filled = m_image.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    m_scaled = filled.copy((filled.width() - pixels.width()) / 2, (filled.height() - pixels.height()) / 2,
                           pixels.width(), pixels.height());
    return m_scaled;
}

void RoundedImage::paint(QPainter *painter) {
    const qreal m = m_shadowRadius;
    const QRectF box(m, m, width() - 2 * m, height() - 2 * m);
    if (box.width() <= 0 || box.height() <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // A soft edge: rings of falling opacity out to the shadow's radius.
    if (m > 0 && m_shadowColor.alpha() > 0) {
        // Two rings per unit of radius: a radius of 8 draws 16 rectangles, from the outermost
        // inward.
        const int steps = qMax(1, qRound(m * 2));
        painter->setPen(Qt::NoPen);
        for (int i = steps; i >= 1; --i) {
            const qreal grow = m * i / steps;
            QColor c = m_shadowColor;
            // The inner ring gets alpha times 1.6 divided by steps, and each ring further out gets
            // less, down to a factor of 1/steps. With 16 steps and full alpha, that runs from 0.1
            // down to 0.00625. The rings overlap, so opacity adds up toward the image.
            c.setAlphaF(m_shadowColor.alphaF() / steps * 1.6 * (1.0 - qreal(i - 1) / steps));
            painter->setBrush(c);
            painter->drawRoundedRect(box.adjusted(-grow, -grow, grow, grow), m_radius + grow, m_radius + grow);
        }
    }
    // Sizes the cached image in device pixels so it stays sharp on high-density screens. Without a
    // window, a ratio of 1 is used.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QImage image = scaledImage((box.size() * dpr).toSize());
    if (image.isNull())
        return;
    QPainterPath clip;
    clip.addRoundedRect(box, m_radius, m_radius);
    // The clip is set after the shadow, so the rings are not cut off and only the image is
    // rounded.
    painter->setClipPath(clip);
    painter->drawImage(box, image);
}
