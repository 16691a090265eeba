#pragma once
#include <QElapsedTimer>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The part of a sheet that follows the finger vertically. It watches every press inside the sheet
// (without taking it) and takes the drag over once it is clearly vertical:
//  - outside the content's scroll view (grabber, bar, fixed rows): always;
//  - inside the scroll view while the sheet can still grow (`expandable`) and scrolling expands it:
//    always, so an upward scroll first makes the sheet taller;
//  - inside the scroll view otherwise: only downward while the scroll view rests at its top.
// Presses on pickers and other vertical scrollers inside the content stay theirs. Any other scrolling
// of the scroll view while the sheet can still grow (a mouse wheel, keys) is taken back and asks the
// sheet to grow instead (`expandRequested`).
// The sheet reads `translation` while `dragging` and decides where to settle on `released`.
class SheetDragArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *scrollView READ scrollView WRITE setScrollView NOTIFY scrollViewChanged)
    Q_PROPERTY(bool expandable READ expandable WRITE setExpandable NOTIFY expandableChanged)
    Q_PROPERTY(bool scrollingExpands READ scrollingExpands WRITE setScrollingExpands NOTIFY scrollingExpandsChanged)
    // False: touches are still kept from what lies under the sheet, but nothing is dragged.
    Q_PROPERTY(bool interactive READ interactive WRITE setInteractive NOTIFY interactiveChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)
    // Finger travel since the drag was taken over, down positive.
    Q_PROPERTY(qreal translation READ translation NOTIFY translationChanged)
public:
    explicit SheetDragArea(QQuickItem *parent = nullptr);

    QQuickItem *scrollView() const { return m_scrollView; }
    void setScrollView(QQuickItem *item);
    bool expandable() const { return m_expandable; }
    void setExpandable(bool on);
    bool scrollingExpands() const { return m_scrollingExpands; }
    void setScrollingExpands(bool on);
    bool interactive() const { return m_interactive; }
    void setInteractive(bool on);
    bool dragging() const { return m_dragging; }
    qreal translation() const { return m_translation; }

    // Whether a vertical drag that started on `receiver` and moves by `dy` is the sheet's.
    bool takesOver(QQuickItem *receiver, qreal dy) const;
    static qreal threshold();

signals:
    void scrollViewChanged();
    void expandableChanged();
    void scrollingExpandsChanged();
    void interactiveChanged();
    void draggingChanged();
    void translationChanged();
    void expandRequested();
    // Finger lifted: total travel and speed (points per second), down positive.
    void released(qreal translation, qreal velocity);

private slots:
    void onScrolled();

protected:
    bool childMouseEventFilter(QQuickItem *item, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;

private:
    void begin(const QPointF &scenePos, QQuickItem *receiver);
    void move(const QPointF &scenePos);
    void finish(bool report);
    bool insideNestedScroller(QQuickItem *receiver) const;
    bool scrollViewAtTop() const;

    QPointer<QQuickItem> m_scrollView;
    QMetaObject::Connection m_scrollConnection;
    bool m_restoringScroll = false;
    bool m_expandable = false;
    bool m_scrollingExpands = true;
    bool m_interactive = true;
    bool m_tracking = false;
    bool m_dragging = false;
    QPointer<QQuickItem> m_receiver;
    QPointF m_start;
    qreal m_takeOverY = 0;
    qreal m_translation = 0;
    qreal m_lastY = 0;
    qreal m_velocity = 0;
    QElapsedTimer m_lastMove;
};
