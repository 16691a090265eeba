#pragma once
#include <QColor>
#include <QFont>
#include <QGradient>
#include <QList>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// A linear gradient of `colors` from the top-leading to the bottom-trailing corner, stretched over
// the item as over a unit square. It fills a rounded rectangle (`radius`; half the smaller side
// gives a circle), or, when `text` is set, only the glyphs of the text: the text drawn in the
// gradient, shrunk down to `minimumScaleFactor` of its font when it does not fit the width.
class GradientFill : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList colors READ colorsValue WRITE setColorsValue NOTIFY changed)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY changed)
    Q_PROPERTY(qreal minimumScaleFactor READ minimumScaleFactor WRITE setMinimumScaleFactor NOTIFY changed)
    // The font size the text is drawn with after shrinking to fit.
    Q_PROPERTY(qreal fittedPixelSize READ fittedPixelSize NOTIFY changed)
public:
    explicit GradientFill(QQuickItem *parent = nullptr);

    QList<QColor> colors() const { return m_colors; }
    QVariantList colorsValue() const;
    void setColorsValue(const QVariantList &colors);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QString text() const { return m_text; }
    void setText(const QString &text);
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    qreal minimumScaleFactor() const { return m_minimumScale; }
    void setMinimumScaleFactor(qreal factor);
    qreal fittedPixelSize() const;

    // The gradient over `rect`: stops spread evenly, one colour filling the whole.
    static QLinearGradient gradient(const QList<QColor> &colors, const QRectF &rect);
    // The font shrunk, no further than `minimumScale`, until `text` fits `width`.
    static QFont fittedFont(const QFont &font, const QString &text, qreal width, qreal minimumScale);

    void paint(QPainter *painter) override;

signals:
    void changed();

private:
    QList<QColor> m_colors;
    qreal m_radius = 0;
    QString m_text;
    QFont m_font;
    qreal m_minimumScale = 1;
};
