/*
 * Computes the confetti from a seed. Every piece's random values come from a generator keyed by
 * the seed, its cell and its birth index, so the same births give the same pieces however the
 * frames fall. advanceTo first drops expired pieces, then creates the births due since the last
 * call, oldest first.
 */
#include "ConfettiSimulation.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

QPointF ConfettiSimulation::Piece::position(double time, double yAcceleration) const {
    const double age = time - bornAt;
    // Constant velocity plus acceleration along y. Example: origin (50, 0), velocity (0, 100) and
    // acceleration 200 at age 0.5 give (50, 75).
    return origin + velocity * age + QPointF(0, 0.5 * yAcceleration * age * age);
}

ConfettiSimulation::ConfettiSimulation(QList<ConfettiCell> cells, quint32 seed)
    : m_cells(std::move(cells)), m_seed(seed), m_next(size_t(m_cells.size()), 0) {}

void ConfettiSimulation::setLine(double centreX, double width) {
    m_lineLeft = centreX - width / 2;
    m_lineWidth = width;
}

void ConfettiSimulation::bear(int cell, qint64 index) {
    const ConfettiCell &c = m_cells.at(cell);
    // The 64-bit index is split into its low and high words, so every index gets a key of its own.
    const quint32 key[] = {m_seed, quint32(cell), quint32(index), quint32(quint64(index) >> 32)};
    QRandomGenerator random(key, 4);
    // number ± range, uniformly
    auto spread = [&random](double number, double range) { return number + range * (2 * random.generateDouble() - 1); };
    Piece piece;
    piece.cell = cell;
    piece.bornAt = index / double(c.birthRate);
    piece.lifetime = spread(c.lifetime, c.lifetimeRange);
    piece.origin = QPointF(m_lineLeft + m_lineWidth * random.generateDouble(), 0);
    const double direction = spread(c.emissionLongitude, c.emissionRange);
    // Direction 0 points towards negative y, and positive angles turn it towards positive x.
    piece.velocity = QPointF(std::sin(direction), -std::cos(direction)) * c.velocity;
    piece.scale = spread(c.scale, c.scaleRange);
    piece.spin = spread(c.spin, c.spinRange);
    // A piece that is already dead at the current time is never kept.
    if (piece.lifetime > 0 && piece.bornAt + piece.lifetime > m_time)
        m_pieces.push_back(piece);
}

void ConfettiSimulation::advanceTo(double time) {
    if (time <= m_time)
        return;
    m_time = time;
    // Gone first, so a long step does not hold every piece it passed over.
    m_pieces.erase(std::remove_if(m_pieces.begin(), m_pieces.end(),
                                  [time](const Piece &p) { return p.bornAt + p.lifetime <= time; }),
                   m_pieces.end());
    struct Birth {
        double at;
        int cell;
        qint64 index;
    };
    std::vector<Birth> due;
    for (int cell = 0; cell < m_cells.size(); ++cell) {
        const ConfettiCell &c = m_cells.at(cell);
        if (!(c.birthRate > 0))
            continue;
        // A piece born longer ago than the longest life is gone: those births are not drawn.
        const double longest = c.lifetime + c.lifetimeRange;
        // Example: at 5 births a second, a longest life of 3 and time 10, first is 35 and last is
        // 50, so births 35 to 50 (at 7 to 10 seconds) are due. Because next persists between
        // calls, no index is born twice.
        const qint64 first = qint64(std::ceil((time - longest) * c.birthRate));
        const qint64 last = qint64(std::floor(time * c.birthRate));
        qint64 &next = m_next[size_t(cell)];
        next = std::max(next, first);
        for (; next <= last; ++next)
            due.push_back({next / double(c.birthRate), cell, next});
    }
    // Oldest first across the cells, as they were born.
    std::stable_sort(due.begin(), due.end(), [](const Birth &a, const Birth &b) { return a.at < b.at; });
    for (const Birth &b : due)
        bear(b.cell, b.index);
}
