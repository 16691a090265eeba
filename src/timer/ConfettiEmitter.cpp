/*
 * Draws the completion screen's confetti as a Qt Quick item over a ConfettiSimulation. The cells
 * are made once at construction, with a random seed. The emitter line is recomputed from the
 * item's place in its window on geometry, window and width changes, and on each frame. While the
 * item is shown, the window's afterAnimating signal calls frame(), which advances the simulation
 * to the current time and asks for a repaint. That repaint brings the next afterAnimating, so
 * frames keep coming until the item is hidden, and wake() restarts them.
 */
#include "ConfettiEmitter.h"
#include "Symbols.h"

#include <QFont>
#include <QPainter>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSGImageNode>
#include <QSGTransformNode>
#include <cmath>
#include <vector>

namespace {
// The pieces' nodes, kept from frame to frame, and a texture per cell (null: the cell draws nothing).
class ConfettiNode : public QSGNode {
public:
    // The textures are owned here, not by the image nodes, which are told not to own them, so each
    // is freed once with this node; null entries are fine to delete.
    ~ConfettiNode() override { qDeleteAll(textures); }
    QList<QSGTexture *> textures;
    std::vector<QSGTransformNode *> pieces;
};
} // namespace

ParticleEmitterView::ParticleEmitterView(QQuickItem *parent)
    : QQuickItem(parent), m_simulation(makeEmitterCells(), QRandomGenerator::system()->generate()) {
    setFlag(ItemHasContents);
}

void ParticleEmitterView::reseed(quint32 seed) {
    // A new simulation starts over without pieces and does not know the line, so the current line
    // is applied before it replaces the old one.
    ConfettiSimulation next(m_simulation.cells(), seed);
    next.setLine(m_line.center().x(), m_line.width());
    m_simulation = std::move(next);
}

QString ParticleEmitterView::symbolName(int i) {
    // Cells 1 to 3 are forks, cells 6 to 8 are alarms, and the other six (4, 5 and 9 to 12) are
    // sparkles.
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
    // Picks an index in [0, 5) from the system generator, so each of the five colours is equally
    // likely.
    return list.at(int(QRandomGenerator::system()->bounded(quint32(list.size()))));
}

QImage ParticleEmitterView::tinted(const QString &symbol, const QColor &color, bool opaque) {
    const Symbols::Glyph glyph = Symbols::glyph(symbol);
    // A symbol without a glyph yields a null image, which later leaves its cell without a texture.
    if (glyph.text.isEmpty())
        return {};
    // Opaque images get a black fill with no alpha. Otherwise a transparent premultiplied
    // background keeps the glyph's shape in the alpha channel alone.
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

QImage ParticleEmitterView::colored(const QImage &silhouette, const QColor &color) {
    if (silhouette.isNull())
        return {};
    QImage image = silhouette.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn keeps each pixel's alpha from the silhouette and takes its colour from the fill, so
    // anti-aliased edges stay soft in the new colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

QList<ParticleEmitterView::Cell> ParticleEmitterView::makeEmitterCells() {
    QList<Cell> cells;
    cells.reserve(12);
    for (int i = 1; i <= 12; ++i) {
        Cell cell;
        cell.symbol = symbolName(i);
        // White silhouettes: the cell's colour tints them.
        cell.contents = tinted(cell.symbol, Qt::white);
        cell.color = randomColor();
        cells.append(cell);
    }
    return cells;
}

bool ParticleEmitterView::isShown() const {
    // The walk starts at the item itself; any item on the way that is invisible or fully
    // transparent hides it.
    for (const QQuickItem *item = this; item; item = item->parentItem()) {
        if (!item->isVisible() || item->opacity() <= 0)
            return false;
    }
    // Without a window there is nothing to draw into, even if every item is visible.
    return m_window != nullptr;
}

void ParticleEmitterView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    updateLine();
}

// The line runs along this item's top edge from the window's left edge to its right edge, wherever
// the item sits in it; outside a window it is the item's own width.
void ParticleEmitterView::updateLine() {
    QRectF line(0, 0, width(), 1);
    if (QQuickWindow *w = window()) {
        // The window's left and right edges, at scene y = 0, are mapped into this item. Example:
        // an item at x = 100, 200 wide, in a 400-wide window gets left -100 and right 300, so the
        // line is 400 wide with its centre at x = 100.
        const qreal left = mapFromScene(QPointF(0, 0)).x();
        const qreal right = mapFromScene(QPointF(w->width(), 0)).x();
        line = QRectF(left, 0, right - left, 1);
    }
    // An unchanged line stops here, so the call made on every frame neither touches the simulation
    // nor emits.
    if (line == m_line)
        return;
    m_line = line;
    m_simulation.setLine(line.center().x(), line.width());
    emit emitterLineChanged();
}

void ParticleEmitterView::itemChange(ItemChange change, const ItemChangeData &value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        // This also runs on the first scene change, when the connections are still empty;
        // disconnecting an empty connection does nothing.
        disconnect(m_frames);
        disconnect(m_windowWidth);
        m_window = value.window;
        if (m_window) {
            // afterAnimating drives the frames, and a change in the window's width moves the
            // line's right edge.
            m_frames = connect(m_window, &QQuickWindow::afterAnimating, this, &ParticleEmitterView::frame);
            m_windowWidth = connect(m_window, &QWindow::widthChanged, this, &ParticleEmitterView::updateLine);
        }
        updateLine();
    }
    if (change == ItemSceneChange || change == ItemParentHasChanged)
        watchAncestors();
    if (change == ItemVisibleHasChanged || change == ItemOpacityHasChanged || change == ItemSceneChange)
        wake();
}

// Hidden, the confetti asks for no frames; an ancestor becoming visible again wakes it.
void ParticleEmitterView::watchAncestors() {
    for (const QMetaObject::Connection &c : std::as_const(m_ancestorWatch))
        disconnect(c);
    m_ancestorWatch.clear();
    for (QQuickItem *item = parentItem(); item; item = item->parentItem()) {
        m_ancestorWatch.append(connect(item, &QQuickItem::opacityChanged, this, &ParticleEmitterView::wake));
        m_ancestorWatch.append(connect(item, &QQuickItem::visibleChanged, this, &ParticleEmitterView::wake));
        // A parent change anywhere up the chain rebuilds the whole watch, since every item above
        // that point may differ.
        m_ancestorWatch.append(connect(item, &QQuickItem::parentChanged, this, &ParticleEmitterView::watchAncestors));
    }
}

void ParticleEmitterView::wake() {
    // update() schedules a repaint, whose afterAnimating restarts the frame loop.
    if (isShown())
        update();
}

// Each frame while shown: the pieces move to the frame's time and the next frame is asked for.
void ParticleEmitterView::frame() {
    if (!isShown())
        return;
    // The item may have moved in the window without changing its own geometry (a sheet re-centred).
    updateLine();
    double now = 0;
    // The default clock starts at the first shown frame, so that frame reads about 0 seconds;
    // times that do not increase are ignored by advanceTo.
    if (m_clock) {
        now = m_clock();
    } else {
        if (!m_elapsed.isValid())
            m_elapsed.start();
        now = m_elapsed.nsecsElapsed() / 1e9;
    }
    m_simulation.advanceTo(now);
    update();
}

QSGNode *ParticleEmitterView::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
    auto *node = static_cast<ConfettiNode *>(old);
    if (!node) {
        node = new ConfettiNode;
        for (const Cell &cell : m_simulation.cells()) {
            const QImage image = colored(cell.contents, cell.color);
            // Textures are made once, in cell order, so piece.cell indexes them directly. A cell
            // whose image is null keeps a null entry, and its pieces are skipped.
            QSGTexture *texture = image.isNull() ? nullptr : window()->createTextureFromImage(image);
            if (texture)
                texture->setFiltering(QSGTexture::Linear);
            node->textures.append(texture);
        }
    }
    size_t used = 0;
    for (const ConfettiSimulation::Piece &piece : m_simulation.pieces()) {
        QSGTexture *texture = node->textures.at(piece.cell);
        const double side = contentsSize * piece.scale;
        // A spread can make the scale zero or negative, and such pieces get no node, just like
        // pieces of a cell without a texture.
        if (!texture || side <= 0)
            continue;
        const QPointF at = m_simulation.position(piece);
        QMatrix4x4 matrix;
        matrix.translate(float(at.x()), float(at.y()));
        matrix.rotate(float(qRadiansToDegrees(piece.angle(m_simulation.time()))), 0, 0, 1);
        // The rect is centred on the transform's origin, so each piece turns about its own centre
        // at its position.
        const QRectF rect(-side / 2, -side / 2, side, side);
        // Nodes are reused in order: the n-th drawn piece takes the n-th node, and only the
        // properties that differ are set.
        if (used < node->pieces.size()) {
            QSGTransformNode *transform = node->pieces[used];
            auto *image = static_cast<QSGImageNode *>(transform->firstChild());
            transform->setMatrix(matrix);
            if (image->texture() != texture)
                image->setTexture(texture);
            if (image->rect() != rect)
                image->setRect(rect);
        } else {
            // Complete before it joins the tree: a renderer may look at it at once.
            auto *transform = new QSGTransformNode;
            QSGImageNode *image = window()->createImageNode();
            image->setOwnsTexture(false);
            image->setFiltering(QSGTexture::Linear);
            image->setTexture(texture);
            image->setRect(rect);
            transform->setMatrix(matrix);
            transform->appendChildNode(image);
            node->appendChildNode(transform);
            node->pieces.push_back(transform);
        }
        ++used;
    }
    // Nodes left over from a frame with more pieces are removed from the end. Each image node is
    // deleted with its transform, while its texture stays with the cells.
    while (node->pieces.size() > used) {
        QSGTransformNode *extra = node->pieces.back();
        node->pieces.pop_back();
        node->removeChildNode(extra);
        delete extra->firstChild();
        delete extra;
    }
    return node;
}
