/*
 * Paints one dial stroke into an image and shows it as a scene-graph image node. Each setter
 * stores its value, emits its signal and calls repaint, which marks the image dirty and schedules
 * a frame. updatePaintNode then paints a new image only when dirty and otherwise reuses the node.
 * setFraction skips repaints too small to see by comparing with m_paintedFraction, which only
 * paint and the empty case update, so small steps add up until they show. outline, trimmed and
 * rotation are static, so they work without an item.
 */
#include "DialPainter.h"

#include "Dial.h"
#include "Triangle.h"

#include <QPainter>
#include <QPen>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <algorithm>
#include <cmath>

DialPainter::DialPainter(QQuickItem *parent) : QQuickItem(parent) {
    // Without this flag Qt Quick never calls updatePaintNode.
    setFlag(ItemHasContents, true);
}

void DialPainter::repaint() {
    m_dirty = true;
    // The flag comes first: updatePaintNode reuses its node unless it finds m_dirty set.
    update();
}

void DialPainter::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move alone keeps the image, since the node's rect is in item coordinates.
    if (newGeometry.size() != oldGeometry.size())
        repaint();
}

void DialPainter::itemChange(ItemChange change, const ItemChangeData &value) {
    QQuickItem::itemChange(change, value);
    // Another screen may have another pixel ratio.
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange)
        repaint();
}

QSGNode *DialPainter::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) {
    auto *node = static_cast<QSGImageNode *>(oldNode);
    QQuickWindow *win = window();
    const qreal ratio = win ? win->effectiveDevicePixelRatio() : 1.0;
    // A 310×310 item at ratio 2 gives a 620×620 image.
    const QSize pixels = (size() * ratio).toSize();
    // Nothing to draw: no image, so an idle dial's progress costs no memory.
    if (!win || pixels.isEmpty() || !(m_fraction > 0) || !(m_lineWidth > 0)) {
        // Recorded even though nothing is drawn, so a later step away from 0 is measured from
        // here; visibleChange always repaints from 0.
        m_paintedFraction = m_fraction;
        m_dirty = false;
        // Returning null removes the node from the scene graph.
        delete node;
        return nullptr;
    }
    // A new size, pixel ratio or property has asked for a new image already.
    if (node && !m_dirty)
        return node;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, paint() can draw in item points while the pixels stay sharp.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // Scoped so the painter ends, and the image is complete, before it becomes a texture.
        QPainter painter(&image);
        paint(&painter);
    }
    QSGTexture *texture = win->createTextureFromImage(image, QQuickWindow::TextureHasAlphaChannel);
    // A fresh node for each image: the old one takes its texture with it.
    delete node;
    if (!texture)
        return nullptr;
    node = win->createImageNode();
    node->setOwnsTexture(true);
    node->setTexture(texture);
    // The image is drawn at its own size: the software renderer needs no filtering (its smooth path
    // blends on worker threads), the others filter as the painted items did.
    const bool software = win->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    node->setFiltering(software ? QSGTexture::Nearest : QSGTexture::Linear);
    // The image spans the whole item, stroke margins included.
    node->setRect(boundingRect());
    node->setSourceRect(QRectF(QPointF(0, 0), QSizeF(texture->textureSize())));
    m_dirty = false;
    return node;
}

// Every case starts a path at the start point described in the header and ends it with
// closeSubpath, so the full stroke joins at its start.
QPainterPath DialPainter::outline(int shape, const QRectF &rect) {
    QPainterPath p;
    switch (shape) {
    case Dial::Metrics::Square:
        p.moveTo(rect.topLeft());
        p.lineTo(rect.topRight());
        p.lineTo(rect.bottomRight());
        p.lineTo(rect.bottomLeft());
        p.closeSubpath();
        break;
    case Dial::Metrics::Triangle:
        p = Triangle::path(rect);
        break;
    default: {
        // The largest circle centred in the frame; Qt's angles run counter-clockwise, so clockwise on
        // screen is a negative sweep.
        const qreal d = std::min(rect.width(), rect.height());
        const QRectF box(rect.center().x() - d / 2, rect.center().y() - d / 2, d, d);
        p.arcMoveTo(box, 0);
        p.arcTo(box, 0, -360);
        p.closeSubpath();
        break;
    }
    }
    return p;
}

QPainterPath DialPainter::trimmed(int shape, const QRectF &rect, qreal fraction) {
    // Also true for NaN, which compares false.
    if (!(fraction > 0))
        return {};
    if (fraction >= 1)
        return outline(shape, rect);
    if (shape != Dial::Metrics::Square && shape != Dial::Metrics::Triangle) {
        const qreal d = std::min(rect.width(), rect.height());
        const QRectF box(rect.center().x() - d / 2, rect.center().y() - d / 2, d, d);
        QPainterPath p;
        p.arcMoveTo(box, 0);
        // Fraction 0.25 sweeps -90 degrees, a quarter turn clockwise from the rightmost point
        // before rotation.
        p.arcTo(box, 0, -360 * fraction);
        return p;
    }
    // A polygon: walk its sides until the length is used up.
    const QPainterPath whole = outline(shape, rect);
    QPolygonF points;
    // Uses the path's elements as corners, so the closing line that closeSubpath adds back to the
    // start is included and the last side is counted.
    for (int i = 0; i < whole.elementCount(); ++i)
        points << QPointF(whole.elementAt(i));
    qreal total = 0;
    for (int i = 1; i < points.size(); ++i)
        total += QLineF(points[i - 1], points[i]).length();
    // A 100×100 square with fraction 0.6: total 400, left 240, so the top and right sides are used
    // whole and the path ends 40 points along the bottom from the bottom-right corner.
    qreal left = total * fraction;
    QPainterPath p;
    p.moveTo(points.value(0));
    for (int i = 1; i < points.size() && left > 0; ++i) {
        const QLineF side(points[i - 1], points[i]);
        const qreal len = side.length();
        if (len <= left) {
            p.lineTo(points[i]);
            left -= len;
        } else {
            p.lineTo(side.pointAt(left / len));
            left = 0;
        }
    }
    return p;
}

QTransform DialPainter::rotation(const QRectF &rect, qreal degrees) {
    // An identity transform, so a zero rotation changes nothing.
    QTransform t;
    if (degrees == 0)
        return t;
    const QPointF c = rect.center();
    // Moves the centre to the origin, rotates there and moves it back. In Qt's y-down coordinates
    // positive degrees turn clockwise.
    t.translate(c.x(), c.y());
    t.rotate(degrees);
    t.translate(-c.x(), -c.y());
    return t;
}

QRectF DialPainter::frame() const {
    // A 280-point item with a 30-point line gives the frame (15, 15, 250, 250); each size is
    // floored at zero.
    const qreal m = m_lineWidth / 2;
    return QRectF(m, m, std::max<qreal>(0, width() - 2 * m), std::max<qreal>(0, height() - 2 * m));
}

void DialPainter::paint(QPainter *painter) {
    const QRectF rect = frame();
    // Recorded before the empty check, so an empty stroke also counts as painted.
    m_paintedFraction = m_fraction;
    const QPainterPath path = trimmed(m_shape, rect, m_fraction);
    if (path.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Combined with the painter's existing transform. The brush is set afterwards, so the gradient
    // turns with the stroke.
    painter->setTransform(rotation(rect, m_rotation), true);
    QPen pen;
    pen.setWidthF(m_lineWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setMiterLimit(10);
    if (m_useGradient)
        pen.setBrush(QBrush(m_gradient.linearGradient(rect)));
    else
        pen.setColor(m_color);
    painter->strokePath(path, pen);
}

void DialPainter::setShape(int shape) {
    if (shape == m_shape)
        return;
    m_shape = shape;
    emit shapeChanged();
    repaint();
}

bool DialPainter::visibleChange(qreal length, qreal from, qreal to) {
    if (from == to)
        return false;
    // Fractions beyond 0...1 draw the same as the ends, so a change only between them shows
    // nothing.
    const auto clampUnit = [](qreal f) { return std::clamp<qreal>(f, 0, 1); };
    const qreal a = clampUnit(from);
    const qreal b = clampUnit(to);
    if (a == b)
        return false;
    // Reaching or leaving empty or full always repaints, so those states are never drawn off by a
    // sliver.
    if (b == 0 || b == 1 || a == 0 || a == 1)
        return true;
    // A circle in a 250 frame is about 785 points long. A 16-hour fast moves it about 0.0136
    // points a second, so it repaints in the 19th second after the last paint.
    return std::abs(b - a) * length >= 0.25;
}

void DialPainter::setFraction(qreal fraction) {
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    emit fractionChanged();
    // Before the first paint m_paintedFraction is -1, so the first fraction always repaints.
    if (m_paintedFraction < 0 ||
        visibleChange(outline(m_shape, frame()).length(), m_paintedFraction, fraction))
        repaint();
}

void DialPainter::setLineWidth(qreal width) {
    if (width == m_lineWidth)
        return;
    m_lineWidth = width;
    emit lineWidthChanged();
    repaint();
}

void DialPainter::setStrokeRotation(qreal degrees) {
    if (degrees == m_rotation)
        return;
    m_rotation = degrees;
    emit strokeRotationChanged();
    repaint();
}

void DialPainter::setColor(const QColor &color) {
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    repaint();
}

void DialPainter::setGradient(const ThemeGradient &gradient) {
    // Equal colours and points count as the same gradient: no signal, no repaint.
    if (gradient.startColor() == m_gradient.startColor() && gradient.endColor() == m_gradient.endColor() &&
        gradient.startPoint() == m_gradient.startPoint() && gradient.endPoint() == m_gradient.endPoint())
        return;
    m_gradient = gradient;
    emit gradientChanged();
    repaint();
}

void DialPainter::setUseGradient(bool use) {
    if (use == m_useGradient)
        return;
    m_useGradient = use;
    emit useGradientChanged();
    repaint();
}
