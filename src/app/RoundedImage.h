#pragma once
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// An image filling a rounded rectangle (aspect kept, cropped to fill), with an optional soft shadow
// around it. The shadow is drawn inside the item's margin: the image takes the item's size less
// `shadowRadius` on every side.
class RoundedImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius MEMBER m_radius WRITE setRadius NOTIFY appearanceChanged)
    Q_PROPERTY(qreal shadowRadius MEMBER m_shadowRadius WRITE setShadowRadius NOTIFY appearanceChanged)
    Q_PROPERTY(QColor shadowColor MEMBER m_shadowColor WRITE setShadowColor NOTIFY appearanceChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY sourceChanged)
public:
    explicit RoundedImage(QQuickItem *parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    void setRadius(qreal r);
    void setShadowRadius(qreal r);
    void setShadowColor(const QColor &c);
    bool ready() const { return !m_image.isNull(); }

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void appearanceChanged();

private:
    QImage scaledImage(const QSize &pixels);

    QUrl m_source;
    QImage m_image;  // as read, at a size large enough for any preview
    QImage m_scaled; // last drawn size
    qreal m_radius = 0;
    qreal m_shadowRadius = 0;
    QColor m_shadowColor = Qt::transparent;
};
