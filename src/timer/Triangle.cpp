/*
 * Traces a triangle filling `rect`: base along the bottom edge, apex at the top-centre.
 */
#include "Triangle.h"

namespace Triangle {
QPainterPath path(const QRectF &rect) {
    QPainterPath p;
    p.moveTo(rect.left(), rect.bottom());
    p.lineTo(rect.center().x(), rect.top());
    p.lineTo(rect.right(), rect.bottom());
    p.lineTo(rect.left(), rect.bottom());
    return p;
}
} // namespace Triangle
