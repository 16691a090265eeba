#pragma once
#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The confetti of the completion screen: twelve kinds of particle, each a white symbol silhouette
// tinted with one randomly drawn colour, emitted downwards from a line along the top edge. This
// object holds what the emitter is made of; ConfettiView.qml turns it into particle groups. Colours
// are drawn when the cells are made, so each showing looks different.
class ParticleEmitterView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The cells, made once when this object is made: a list of maps (see Cell).
    Q_PROPERTY(QVariantList cells READ cellMaps CONSTANT)

public:
    struct Cell {
        QString symbol;
        QColor color;
        QString contents;            // the tinted silhouette as an image URL; empty: nothing drawn
        float birthRate = 4.5f;      // per second
        double lifetime = 0;         // seconds; only the range is set, as the confetti always had
        float lifetimeRange = 20.0f; // seconds either side of the lifetime
        double velocity = 120;       // points per second
        double scale = 0.2;          // of the contents' size
        double scaleRange = 0.3;
        double emissionLongitude = 3.141592653589793; // radians; π points down the screen
        double emissionRange = 0.5;                   // radians either side
        double spin = 3.5;                            // radians per second
        double spinRange = 1.0;
        double yAcceleration = 40; // points per second squared
    };

    // Side of the square bitmap a symbol is drawn into; the cell's scale applies to it.
    static constexpr int contentsSize = 60;

    explicit ParticleEmitterView(QObject *parent = nullptr);

    const QList<Cell> &emitterCells() const { return m_cells; }
    QVariantList cellMaps() const;
    // A cell in the particle system's terms: every key of cellMaps() beyond the cell's own numbers.
    // A lifetime drawn below zero makes no particle, so of the births over 0 ± range only the half
    // that lands above zero is emitted, each living uniformly up to the range.
    static double emitRate(const Cell &cell) {
        return cell.lifetime > 0 ? cell.birthRate : cell.birthRate / 2.0;
    }
    static int lifeSpanMs(const Cell &cell);
    static int lifeSpanVariationMs(const Cell &cell);
    static double degrees(double radians);

    static QList<Cell> makeEmitterCells();
    // The symbol of cell i, counted from 1.
    static QString symbolName(int i);
    // One of system pink, green, blue, red and orange, drawn uniformly.
    static QColor randomColor();
    static QList<QColor> colors();
    // The symbol's silhouette in `color` on a clear background (not opaque); null when the symbol
    // cannot be drawn.
    static QImage tinted(const QString &symbol, const QColor &color, bool opaque = false);
    // The image as a data URL; empty for a null image.
    static QString imageUrl(const QImage &image);

private:
    QList<Cell> m_cells;
};
