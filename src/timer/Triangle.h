#pragma once
#include <QPainterPath>
#include <QRectF>

// The dial's triangle: bottom-left corner, apex, bottom-right corner and back along the base, as three
// lines without a closing element, so a stroke drawn along it starts at the bottom-left corner.
namespace Triangle {
QPainterPath path(const QRectF &rect);
}
