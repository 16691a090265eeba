/*
 * Paints a file or resource image centred in the item at device-pixel resolution, clipped to a
 * rounded rectangle of the set radius. setSource checks once that the file exists, and paint
 * decodes the image again on every repaint.
 */
#include "RoundedImage.h"
#include "Logging.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

RoundedImage::RoundedImage(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // Redrawn at the new size, so a vector image stays sharp.
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

QString RoundedImage::localPath() const {
    // A qrc URL becomes the ":/path" form that QFile and QImageReader open, a local file URL
    // becomes its path, and anything else is passed on as the URL text.
    if (m_source.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + m_source.path();
    return m_source.isLocalFile() ? m_source.toLocalFile() : m_source.toString();
}

void RoundedImage::setSource(const QUrl &source) {
    if (m_source == source)
        return;
    m_source = source;
    m_ready = !source.isEmpty() && QFile::exists(localPath());
    if (!source.isEmpty() && !m_ready)
        qCWarning(lcSettings) << "image not found:" << source;
    update();
    emit sourceChanged();
}

void RoundedImage::setRadius(qreal radius) {
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    update();
    emit radiusChanged();
}

void RoundedImage::paint(QPainter *painter) {
    if (!m_ready || width() <= 0 || height() <= 0)
        return;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImageReader reader(localPath());
    QSize size = reader.size();
    if (!size.isValid())
        size = QSize(int(width()), int(height()));
    // Fits the item's pixel size keeping aspect ratio: a 100x50 image in an 80x80 item at ratio 2
    // targets 160x160, reads as 160x80 and draws as 80x40, with 20 points above and below.
    size.scale(QSize(qRound(width() * dpr), qRound(height() * dpr)), Qt::KeepAspectRatio);
    reader.setScaledSize(size);
    const QImage image = reader.read();
    if (image.isNull())
        return;
    const QSizeF drawn = QSizeF(size) / dpr;
    const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height());
    QPainterPath clip;
    clip.addRoundedRect(target, m_radius, m_radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(target, image);
}
