/*
 * Draws a QML item filled with a linear gradient of the set colours, either as a rounded rectangle
 * or through the glyphs of a text. Every setter, and each change of width or height, emits
 * changed, which repaints the item and renotifies every property. paint chooses the shape by
 * whether text is empty. The static gradient and fittedFont helpers serve both paint and
 * fittedPixelSize, so the reported size is the one drawn.
 */
#include "GradientFill.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

GradientFill::GradientFill(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // changed is the notify signal of every property, so this one connection repaints after any
    // setter; size changes join it because the fitted size depends on width.
    connect(this, &GradientFill::changed, this, [this] { update(); });
    connect(this, &QQuickItem::widthChanged, this, &GradientFill::changed);
    connect(this, &QQuickItem::heightChanged, this, &GradientFill::changed);
}

QVariantList GradientFill::colorsValue() const {
    QVariantList list;
    for (const QColor &c : m_colors)
        list.append(c);
    return list;
}

void GradientFill::setColorsValue(const QVariantList &colors) {
    QList<QColor> list;
    // Entries that do not convert to a valid colour are dropped, so a list of a colour and a
    // number keeps one colour.
    for (const QVariant &v : colors) {
        const QColor c = v.value<QColor>();
        if (c.isValid())
            list.append(c);
    }
    // Compared after filtering, so resending equal colours neither emits nor repaints.
    if (list == m_colors)
        return;
    m_colors = list;
    emit changed();
}

void GradientFill::setRadius(qreal radius) {
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    emit changed();
}

void GradientFill::setText(const QString &text) {
    if (m_text == text)
        return;
    m_text = text;
    emit changed();
}

void GradientFill::setFont(const QFont &font) {
    if (m_font == font)
        return;
    m_font = font;
    emit changed();
}

void GradientFill::setMinimumScaleFactor(qreal factor) {
    // A factor outside the range, such as 0 or 2, becomes 0.01 or 1.
    factor = std::clamp(factor, qreal(0.01), qreal(1));
    if (qFuzzyCompare(m_minimumScale, factor))
        return;
    m_minimumScale = factor;
    emit changed();
}

qreal GradientFill::fittedPixelSize() const {
    const QFont f = fittedFont(m_font, m_text, width(), m_minimumScale);
    // Reported in the unit the font was set in: pixels when a pixel size is set, points otherwise.
    return f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF();
}

QLinearGradient GradientFill::gradient(const QList<QColor> &colors, const QRectF &rect) {
    // Endpoints in the rect's own unit square, as a stretched square would draw it.
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    // ObjectMode maps 0..1 onto the bounding box of whatever is filled, so the diagonal follows
    // the shape.
    if (rect.width() > 0 && rect.height() > 0) {
        g = QLinearGradient(0, 0, 1, 1);
        g.setCoordinateMode(QGradient::ObjectMode);
    }
    if (colors.isEmpty()) {
        g.setColorAt(0, Qt::transparent);
        return g;
    }
    if (colors.size() == 1) {
        g.setColorAt(0, colors.first());
        g.setColorAt(1, colors.first());
        return g;
    }
    // Evenly spread: three colours land at 0, 0.5 and 1.
    for (int i = 0; i < colors.size(); ++i)
        g.setColorAt(qreal(i) / (colors.size() - 1), colors.at(i));
    return g;
}

QFont GradientFill::fittedFont(const QFont &font, const QString &text, qreal width, qreal minimumScale) {
    QFont f = font;
    if (text.isEmpty() || width <= 0)
        return f;
    const bool pixels = font.pixelSize() > 0;
    const qreal size = pixels ? font.pixelSize() : font.pointSizeF();
    const qreal natural = QFontMetricsF(font).horizontalAdvance(text);
    if (natural <= width || natural <= 0)
        return f;
    // Text 200 wide in a 150 width at 20px gives scale 0.75 and 15px; with minimumScale 0.9 it
    // stays at 18px and overflows.
    const qreal scale = std::max(minimumScale, width / natural);
    if (pixels)
        f.setPixelSize(std::max(1, int(size * scale)));
    else
        f.setPointSizeF(size * scale);
    return f;
}

void GradientFill::paint(QPainter *painter) {
    const QRectF rect(0, 0, width(), height());
    if (rect.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_text.isEmpty()) {
        QPainterPath path;
        // A radius larger than half the smaller side is capped there, so the corners never
        // overlap.
        const qreal r = std::min(m_radius, std::min(rect.width(), rect.height()) / 2);
        path.addRoundedRect(rect, r, r);
        painter->fillPath(path, QBrush(gradient(m_colors, rect)));
        return;
    }
    // The glyphs as a path, filled over the text's own frame.
    const QFont f = fittedFont(m_font, m_text, rect.width(), m_minimumScale);
    const QFontMetricsF metrics(f);
    const qreal textWidth = std::min(metrics.horizontalAdvance(m_text), rect.width());
    // Centred on the full advance, so overflowing text gets a negative x and spills equally on
    // both sides.
    const qreal x = (rect.width() - metrics.horizontalAdvance(m_text)) / 2;
    const qreal baseline = (rect.height() - metrics.height()) / 2 + metrics.ascent();
    QPainterPath glyphs;
    glyphs.addText(QPointF(x, baseline), f, m_text);
    const QRectF frame((rect.width() - textWidth) / 2, (rect.height() - metrics.height()) / 2, textWidth,
                       metrics.height());
    QLinearGradient g = gradient(m_colors, QRectF());
    if (frame.width() > 0 && frame.height() > 0) {
        // Logical coordinates over the text frame, not ObjectMode, whose box would follow each
        // glyph outline; the stops come from the ordinary gradient.
        g = QLinearGradient(frame.topLeft(), frame.bottomRight());
        g.setStops(gradient(m_colors, rect).stops());
    }
    painter->fillPath(glyphs, QBrush(g));
}
