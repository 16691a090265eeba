/*
 * Turns presses inside a sheet into a vertical drag of the sheet. childMouseEventFilter watches
 * presses on child items without taking them. Once a move is clearly vertical and takesOver
 * agrees, it grabs the mouse and keeps the rest of the gesture. Presses that no child took arrive
 * directly in the mouse handlers. Every gesture runs begin, then move, then finish, and these
 * share the press point, the take-over point and the velocity timer. Apart from drags, onScrolled
 * undoes scrolling of the scroll view while the sheet can grow, and asks the sheet to expand
 * instead.
 */
#include "SheetDragArea.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <cmath>

SheetDragArea::SheetDragArea(QQuickItem *parent) : QQuickItem(parent) {
    // Filtering lets the sheet see presses and moves aimed at its content before the content
    // handles them.
    setFiltersChildMouseEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
}

qreal SheetDragArea::threshold() {
    // The threshold is at least 10 points, so a platform with a start drag distance of 8 still
    // needs a 10-point vertical move.
    return qMax(10, QGuiApplication::styleHints()->startDragDistance());
}

void SheetDragArea::setScrollView(QQuickItem *item) {
    if (m_scrollView == item)
        return;
    if (m_scrollConnection)
        disconnect(m_scrollConnection);
    m_scrollView = item;
    // The signal is looked up first, so an item without contentYChanged is still used for hit
    // tests but never triggers onScrolled.
    if (item && item->metaObject()->indexOfSignal("contentYChanged()") >= 0)
        m_scrollConnection = connect(item, SIGNAL(contentYChanged()), this, SLOT(onScrolled()));
    emit scrollViewChanged();
}

void SheetDragArea::setExpandable(bool on) {
    if (m_expandable == on)
        return;
    m_expandable = on;
    emit expandableChanged();
}

void SheetDragArea::setScrollingExpands(bool on) {
    if (m_scrollingExpands == on)
        return;
    m_scrollingExpands = on;
    emit scrollingExpandsChanged();
}

void SheetDragArea::setInteractive(bool on) {
    if (m_interactive == on)
        return;
    m_interactive = on;
    // Switching off in the middle of a gesture ends it without emitting released, so the sheet
    // does not settle from half a drag. Only a drag holds the mouse grab, so only a drag releases
    // it.
    if (!on && (m_tracking || m_dragging)) {
        if (m_dragging)
            ungrabMouse();
        finish(false);
    }
    emit interactiveChanged();
}

bool SheetDragArea::insideNestedScroller(QQuickItem *receiver) const {
    // The walk goes from the pressed item up to the sheet. Meeting the sheet's own scroll view
    // first means the press is not in a nested scroller. With AutoFlick, a flickable counts as
    // vertical only when its content is taller than the view, for example contentHeight 400 in a
    // view 300 high.
    for (QQuickItem *item = receiver; item && item != this; item = item->parentItem()) {
        if (item == m_scrollView)
            return false;
        if (item->inherits("QQuickPathView"))
            return true;
        if (item->inherits("QQuickFlickable")) {
            const int direction = item->property("flickableDirection").toInt();
            const bool vertical = direction == 2 /* VerticalFlick */ || direction == 3 /* HorizontalAndVertical */ ||
                                  (direction == 0 /* AutoFlick */ &&
                                   item->property("contentHeight").toReal() > item->height());
            if (vertical)
                return true;
        }
    }
    return false;
}

bool SheetDragArea::scrollViewAtTop() const {
    if (!m_scrollView)
        return true;
    const qreal y = m_scrollView->property("contentY").toReal();
    // The topmost contentY is originY minus topMargin; for example originY 0 and topMargin 20 give
    // -20. The 0.5 allowance also accepts a fractional -19.7.
    const qreal top = m_scrollView->property("originY").toReal() - m_scrollView->property("topMargin").toReal();
    return y <= top + 0.5;
}

void SheetDragArea::onScrolled() {
    if (m_restoringScroll || m_dragging || !m_interactive || !m_expandable || !m_scrollingExpands || !m_scrollView)
        return;
    // Only scrolling away from the top (content moving up); a bounce back is left alone.
    const qreal top = m_scrollView->property("originY").toReal() - m_scrollView->property("topMargin").toReal();
    if (m_scrollView->property("contentY").toReal() <= top + 0.5)
        return;
    // The guard makes this slot ignore the contentYChanged that the write below may emit.
    m_restoringScroll = true;
    // Stops any momentum first, so the view does not keep scrolling after contentY is reset to the
    // top.
    QMetaObject::invokeMethod(m_scrollView, "cancelFlick");
    m_scrollView->setProperty("contentY", top);
    m_restoringScroll = false;
    emit expandRequested();
}

bool SheetDragArea::takesOver(QQuickItem *receiver, qreal dy) const {
    if (insideNestedScroller(receiver))
        return false;
    bool inScrollView = false;
    for (QQuickItem *item = receiver; item && item != this; item = item->parentItem())
        if (item == m_scrollView)
            inScrollView = true;
    // A press outside the scroll view, such as on the grabber, always gives the drag to the sheet.
    if (!inScrollView)
        return true;
    if (m_expandable && m_scrollingExpands)
        return true;
    return dy > 0 && scrollViewAtTop();
}

void SheetDragArea::begin(const QPointF &scenePos, QQuickItem *receiver) {
    m_tracking = true;
    m_receiver = receiver;
    m_start = scenePos;
    m_lastY = scenePos.y();
    m_velocity = 0;
    m_lastMove.start();
}

void SheetDragArea::move(const QPointF &scenePos) {
    // dt is at least 1 ms, so two moves in the same millisecond do not divide by zero. For
    // example, 12 points in 20 ms is 600 points per second; with an earlier 200 this smooths to
    // 440.
    const qreal dt = qMax<qint64>(1, m_lastMove.restart()) / 1000.0;
    const qreal v = (scenePos.y() - m_lastY) / dt;
    m_velocity = 0.6 * v + 0.4 * m_velocity; // smoothed over the last few moves
    m_lastY = scenePos.y();
    // Travel is measured from m_takeOverY, not from the press point.
    m_translation = scenePos.y() - m_takeOverY;
    emit translationChanged();
}

void SheetDragArea::finish(bool report) {
    const bool wasDragging = m_dragging;
    m_tracking = false;
    m_dragging = false;
    if (m_lastMove.isValid() && m_lastMove.elapsed() > 100)
        m_velocity = 0; // the finger rested before lifting
    if (wasDragging) {
        emit draggingChanged();
        if (report)
            emit released(m_translation, m_velocity);
    }
    // released has already carried the final translation, so the reset to 0 only affects readers
    // of the property.
    m_translation = 0;
    emit translationChanged();
}

bool SheetDragArea::childMouseEventFilter(QQuickItem *item, QEvent *event) {
    if (!m_interactive || !isVisible())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton)
            begin(e->scenePosition(), item);
        return false;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (!m_tracking || m_dragging)
            return m_dragging;
        const QPointF d = e->scenePosition() - m_start;
        // A move of 12 down and 15 across stays with the child, because it is not more vertical
        // than horizontal.
        if (std::abs(d.y()) < threshold() || std::abs(d.y()) <= std::abs(d.x()))
            return false;
        if (!takesOver(m_receiver ? m_receiver.data() : item, d.y())) {
            // A refused gesture stops tracking, so later moves of the same press are not judged
            // again.
            m_tracking = false;
            return false;
        }
        m_dragging = true;
        // The take-over point lies one threshold back toward the press, so translation continues
        // without a jump. A press at y 100, taken over at 112 with threshold 10, gives 102, and
        // move then reports 10.
        m_takeOverY = e->scenePosition().y() - (d.y() > 0 ? threshold() : -threshold());
        // From here on, moves and the release come to this item's own handlers, and the child
        // loses the grab.
        grabMouse();
        emit draggingChanged();
        move(e->scenePosition());
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (m_dragging) {
            finish(true);
            return true;
        }
        m_tracking = false;
        return false;
    default:
        return false;
    }
}

void SheetDragArea::mousePressEvent(QMouseEvent *event) {
    // Nothing inside took the press (the grabber, the margins): the sheet's own.
    if (m_interactive && !m_tracking)
        begin(event->scenePosition(), this);
    // Accepting makes the sheet the grabber of this press, so nothing under the sheet receives it.
    event->accept();
}

void SheetDragArea::mouseMoveEvent(QMouseEvent *event) {
    if (!m_interactive || !m_tracking)
        return;
    // A press on the sheet's own area needs only the vertical threshold; there is no direction
    // ratio and no takesOver check.
    if (!m_dragging) {
        const QPointF d = event->scenePosition() - m_start;
        if (std::abs(d.y()) < threshold())
            return;
        m_dragging = true;
        m_takeOverY = event->scenePosition().y() - (d.y() > 0 ? threshold() : -threshold());
        emit draggingChanged();
    }
    move(event->scenePosition());
}

void SheetDragArea::mouseReleaseEvent(QMouseEvent *) {
    finish(true);
}

void SheetDragArea::mouseUngrabEvent() {
    // Losing the grab still reports the drag, so the sheet settles. finish clears m_dragging, so
    // an ungrab that follows a release reports nothing twice.
    if (m_dragging)
        finish(true);
    m_tracking = false;
}
