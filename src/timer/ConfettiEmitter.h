#pragma once
#include "ConfettiSimulation.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The confetti of the completion screen: twelve kinds of piece, each a white symbol silhouette tinted
// with one randomly drawn colour, emitted downwards from a line along this item's top edge that spans
// the whole width of its window, however narrow the item is laid out. It draws with plain image
// nodes, so every scene-graph backend shows it. It keeps emitting while it exists; hiding it is the
// caller's business, and while it is hidden (its own or an ancestor's opacity 0, or not visible) it
// asks for no frames. Colours are drawn when the cells are made, so each showing looks different.
class ParticleEmitterView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The emitter line in this item's coordinates: along its top edge from the window's left edge to
    // its right edge, 1 point high; outside a window, the item's own width.
    Q_PROPERTY(QRectF emitterLine READ emitterLine NOTIFY emitterLineChanged)

public:
    using Cell = ConfettiCell;

    // Side of the square bitmap a symbol is drawn into; the cell's scale applies to it.
    static constexpr int contentsSize = 60;

    explicit ParticleEmitterView(QQuickItem *parent = nullptr);

    const QList<Cell> &emitterCells() const { return m_simulation.cells(); }
    const ConfettiSimulation &simulation() const { return m_simulation; }
    QRectF emitterLine() const { return m_line; }
    // Seconds since the first frame by default; tests set a clock of their own (and a seed).
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }
    void reseed(quint32 seed);
    // Whether a frame of this item would be seen: visible, and no ancestor fully transparent.
    bool isShown() const;

    static QList<Cell> makeEmitterCells();
    // The symbol of cell i, counted from 1.
    static QString symbolName(int i);
    // One of system pink, green, blue, red and orange, drawn uniformly.
    static QColor randomColor();
    static QList<QColor> colors();
    // The symbol's silhouette in `color` on a clear background (not opaque); null when the symbol
    // cannot be drawn.
    static QImage tinted(const QString &symbol, const QColor &color, bool opaque = false);
    // A white silhouette in the colour: what a piece of the cell looks like.
    static QImage colored(const QImage &silhouette, const QColor &color);

signals:
    void emitterLineChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void frame();
    void updateLine();
    void watchAncestors();
    void wake();

    ConfettiSimulation m_simulation;
    std::function<double()> m_clock;
    QElapsedTimer m_elapsed;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_frames;
    QMetaObject::Connection m_windowWidth;
    QRectF m_line;
    QList<QMetaObject::Connection> m_ancestorWatch;
};
