#pragma once
#include "ThemeManager.h"

#include <QColor>
#include <QPainterPath>
#include <QQuickItem>
#include <QTransform>

class QPainter;

// One stroke of the dial, the track or the progress: the shape of the shape setting in its frame,
// drawn from its start point in its direction up to `fraction` of its length, round caps and joins.
// Qt Quick Shapes can neither cut a path short nor stroke it with a gradient, so this paints it. The
// item is the shape's frame grown by half the stroke width on every side, so the stroke is not cut.
// Painted into one image of its own, shown as an image node, and only when a property changes; an
// empty stroke has no node at all.
class DialPainter : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int shape READ shape WRITE setShape NOTIFY shapeChanged)
    Q_PROPERTY(qreal fraction READ fraction WRITE setFraction NOTIFY fractionChanged)
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)
    // Degrees clockwise about the centre, applied to the stroke and its paint together.
    Q_PROPERTY(qreal strokeRotation READ strokeRotation WRITE setStrokeRotation NOTIFY strokeRotationChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // A ThemeGradient: with useGradient the stroke is painted with it across the frame instead of
    // `color`. Held as a variant so QML tools need not know the app module's value types here.
    Q_PROPERTY(QVariant gradient READ gradientValue WRITE setGradientValue NOTIFY gradientChanged)
    Q_PROPERTY(bool useGradient READ useGradient WRITE setUseGradient NOTIFY useGradientChanged)
public:
    explicit DialPainter(QQuickItem *parent = nullptr);

    // The whole outline of a shape (Dial::Metrics::Shape) in `rect`, from its start point in its
    // direction: the circle from the rightmost point clockwise, the rectangle from the top-left corner
    // clockwise, the triangle from the bottom-left corner up to the apex.
    static QPainterPath outline(int shape, const QRectF &rect);
    // The outline cut to `fraction` (0...1) of its length from its start.
    static QPainterPath trimmed(int shape, const QRectF &rect, qreal fraction);
    // The rotation about the centre of `rect`.
    static QTransform rotation(const QRectF &rect, qreal degrees);

    int shape() const { return m_shape; }
    void setShape(int shape);
    qreal fraction() const { return m_fraction; }
    void setFraction(qreal fraction);
    qreal lineWidth() const { return m_lineWidth; }
    void setLineWidth(qreal width);
    qreal strokeRotation() const { return m_rotation; }
    void setStrokeRotation(qreal degrees);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    ThemeGradient gradient() const { return m_gradient; }
    void setGradient(const ThemeGradient &gradient);
    QVariant gradientValue() const { return QVariant::fromValue(m_gradient); }
    void setGradientValue(const QVariant &value) { setGradient(value.value<ThemeGradient>()); }
    bool useGradient() const { return m_useGradient; }
    void setUseGradient(bool use);

    // Whether moving the stroke's end from `from` to `to` along an outline `length` long shows: a
    // quarter point or more, or reaching an empty or a full stroke. A long fast moves its ring by a
    // hundredth of a point a second, which is not worth repainting.
    static bool visibleChange(qreal length, qreal from, qreal to);

    // The shape's frame inside the item.
    QRectF frame() const;

    // Draws the stroke; the item's origin is the painter's.
    void paint(QPainter *painter);

signals:
    void shapeChanged();
    void fractionChanged();
    void lineWidthChanged();
    void strokeRotationChanged();
    void colorChanged();
    void gradientChanged();
    void useGradientChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    // Asks for a new image at the next frame.
    void repaint();

    bool m_dirty = true;
    int m_shape = 0;
    qreal m_fraction = 1;
    // What the last paint drew.
    qreal m_paintedFraction = -1;
    qreal m_lineWidth = 30;
    qreal m_rotation = 0;
    QColor m_color;
    ThemeGradient m_gradient;
    bool m_useGradient = false;
};
