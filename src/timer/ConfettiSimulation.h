#pragma once
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <vector>

// One kind of confetti piece and how it is emitted. A number with a range is drawn uniformly from
// number ± range at each birth.
struct ConfettiCell {
    QString symbol;
    QColor color;
    QImage contents;             // white silhouette, tinted with `color` when drawn; null: nothing drawn
    float birthRate = 4.5f;      // births per second
    double lifetime = 0;         // seconds; a birth whose drawn lifetime is not above zero never shows
    float lifetimeRange = 20.0f; // seconds
    double velocity = 120;       // points per second
    double scale = 0.2;          // of the contents' size; at or below zero the piece is not drawn
    double scaleRange = 0.3;
    double emissionLongitude = 3.141592653589793; // radians; 0 points up the screen, π down
    double emissionRange = 0.5;
    double spin = 3.5; // radians per second
    double spinRange = 1.0;
    double yAcceleration = 40; // points per second squared, down the screen
};

// The confetti's motion as a function of time, without a clock of its own: the caller moves it to a
// time. Every cell gives birth at regular intervals of 1 / birth rate from time 0 at a random point of
// a horizontal line at y 0; each piece then moves in a straight line plus the cell's y acceleration
// and spins about its centre. Each birth draws from a generator seeded with the seed, the cell and the
// birth's number, so one seed gives the same confetti whatever the steps taken to reach a time, and
// a long step skips the births that could no longer be alive without drawing them.
class ConfettiSimulation {
public:
    struct Piece {
        int cell = 0;
        double bornAt = 0;   // seconds
        double lifetime = 0; // seconds, above zero
        QPointF origin;
        QPointF velocity; // points per second
        double scale = 0;
        double spin = 0; // radians per second

        QPointF position(double time, double yAcceleration) const;
        double angle(double time) const { return spin * (time - bornAt); }
    };

    ConfettiSimulation(QList<ConfettiCell> cells, quint32 seed);

    // The emitter line: centred on x, `width` long, at y 0.
    void setLine(double centreX, double width);
    // Moves to `time` (seconds, never backwards): births up to it, pieces past their life gone.
    void advanceTo(double time);

    double time() const { return m_time; }
    const QList<ConfettiCell> &cells() const { return m_cells; }
    // The pieces alive at time(), oldest first.
    const std::vector<Piece> &pieces() const { return m_pieces; }
    // Births of a cell so far, shown or not.
    qint64 births(int cell) const { return m_next.at(cell); }
    QPointF position(const Piece &piece) const {
        return piece.position(m_time, m_cells.at(piece.cell).yAcceleration);
    }

private:
    void bear(int cell, qint64 index);

    QList<ConfettiCell> m_cells;
    quint32 m_seed;
    std::vector<qint64> m_next; // index of each cell's next birth
    std::vector<Piece> m_pieces;
    double m_time = -1;
    double m_lineLeft = 0;
    double m_lineWidth = 0;
};
