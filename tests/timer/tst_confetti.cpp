#include "ConfettiEmitter.h"
#include "ConfettiSimulation.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <map>
#include <memory>

namespace {
constexpr double kPi = 3.141592653589793;

QList<ConfettiCell> cells(int count) {
    QList<ConfettiCell> list;
    for (int i = 0; i < count; ++i) {
        ConfettiCell cell;
        cell.symbol = QStringLiteral("sparkle");
        list.append(cell);
    }
    return list;
}

// Every piece alive at some step of 0.05 s up to `end`, once each, by cell and birth time.
std::map<std::pair<int, double>, ConfettiSimulation::Piece> everyPiece(ConfettiSimulation &sim, double end) {
    std::map<std::pair<int, double>, ConfettiSimulation::Piece> seen;
    for (double t = 0; t <= end; t += 0.05) {
        sim.advanceTo(t);
        for (const auto &p : sim.pieces())
            seen.emplace(std::make_pair(p.cell, p.bornAt), p);
    }
    return seen;
}

bool samePieces(const std::vector<ConfettiSimulation::Piece> &a, const std::vector<ConfettiSimulation::Piece> &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].cell != b[i].cell || a[i].bornAt != b[i].bornAt || a[i].lifetime != b[i].lifetime ||
            a[i].origin != b[i].origin || a[i].velocity != b[i].velocity || a[i].scale != b[i].scale ||
            a[i].spin != b[i].spin)
            return false;
    }
    return true;
}

bool near(const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 &&
           std::abs(a.blue() - b.blue()) <= 6;
}
// A window made from `body` (inside "Window { }", with the timer room imported); null when it fails.
std::unique_ptr<QObject> makeWindow(QQmlEngine &engine, const QByteArray &body, const char *name) {
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Kelvandor.Timer\nWindow {\n" + body + "}\n",
                      QUrl(QStringLiteral("qrc:/tst_confetti/") + QLatin1String(name)));
    std::unique_ptr<QObject> object(component.create());
    if (!object)
        qWarning("%s", qPrintable(component.errorString()));
    return object;
}

ParticleEmitterView *emitterOf(QObject *window) {
    auto *view = window->property("confetti").value<QQuickItem *>();
    return view ? view->property("emitter").value<ParticleEmitterView *>() : nullptr;
}
} // namespace

class TestConfetti : public QObject {
    Q_OBJECT

private slots:
    // Each cell is born every 1 / 4.5 s from time 0, whatever the steps taken.
    void birthRate_data() {
        QTest::addColumn<double>("time");
        QTest::addColumn<qint64>("births");
        QTest::newRow("start") << 0.0 << qint64(1);
        QTest::newRow("just before the second") << 0.2222 << qint64(1);
        QTest::newRow("the second") << 1 / 4.5 << qint64(2);
        QTest::newRow("one second") << 1.0 << qint64(5);
        QTest::newRow("ten seconds") << 10.0 << qint64(46);
        QTest::newRow("an hour") << 3600.0 << qint64(16201);
    }
    void birthRate() {
        QFETCH(double, time);
        QFETCH(qint64, births);
        ConfettiSimulation stepped(cells(3), 11), leaped(cells(3), 11);
        for (double t = 0; t < time; t += 0.37)
            stepped.advanceTo(t);
        stepped.advanceTo(time);
        leaped.advanceTo(time);
        for (int cell = 0; cell < 3; ++cell) {
            QCOMPARE(stepped.births(cell), births);
            QCOMPARE(leaped.births(cell), births);
        }
        // One seed, one confetti, even across an hour's leap over births long gone.
        QVERIFY(samePieces(stepped.pieces(), leaped.pieces()));
        ConfettiSimulation other(cells(3), 12);
        other.advanceTo(time);
        if (!leaped.pieces().empty())
            QVERIFY(!samePieces(leaped.pieces(), other.pieces()));
    }

    // Lifetimes are drawn over 0 ± 20 s: the half above zero shows, each living up to 20 s, and is
    // gone once its life is over.
    void lifetimes() {
        ConfettiSimulation sim(cells(4), 5);
        const auto seen = everyPiece(sim, 120);
        qint64 births = 0;
        for (int cell = 0; cell < 4; ++cell)
            births += sim.births(cell);
        double shortest = 20, longest = 0;
        for (const auto &[key, p] : seen) {
            QVERIFY(p.lifetime > 0);
            QVERIFY(p.lifetime <= 20);
            shortest = std::min(shortest, p.lifetime);
            longest = std::max(longest, p.lifetime);
        }
        QVERIFY2(shortest < 1 && longest > 19, qPrintable(QStringLiteral("%1..%2").arg(shortest).arg(longest)));
        // About half of the births show (a few are too short-lived to be caught by a step of 0.05 s).
        const double shown = double(seen.size()) / double(births);
        QVERIFY2(shown > 0.4 && shown < 0.6, qPrintable(QString::number(shown)));
        // Nothing alive outlives its life.
        for (const auto &p : sim.pieces()) {
            QVERIFY(p.bornAt <= sim.time());
            QVERIFY(p.bornAt + p.lifetime > sim.time());
        }
        sim.advanceTo(sim.time() + 20.0001);
        for (const auto &p : sim.pieces())
            QVERIFY(p.bornAt > 120);
    }

    // From a random point of the line, 120 points per second within 0.5 rad of straight down, then
    // falling faster by 40 points per second each second; spin 3.5 ± 1 rad/s, scale 0.2 ± 0.3.
    void motion() {
        ConfettiSimulation sim(cells(12), 99);
        sim.setLine(100, 50);
        const auto seen = everyPiece(sim, 30);
        QVERIFY(seen.size() > 100);
        bool left = false, right = false;
        double lowestScale = 1, highestScale = -1, slowestSpin = 10, fastestSpin = 0, widest = 0;
        for (const auto &[key, p] : seen) {
            QCOMPARE(p.origin.y(), 0.0);
            QVERIFY(p.origin.x() >= 75 && p.origin.x() <= 125);
            QVERIFY(qAbs(std::hypot(p.velocity.x(), p.velocity.y()) - 120) < 1e-9);
            const double fromDown = std::atan2(p.velocity.x(), p.velocity.y());
            QVERIFY(qAbs(fromDown) <= 0.5 + 1e-12);
            widest = std::max(widest, qAbs(fromDown));
            left = left || p.velocity.x() < 0;
            right = right || p.velocity.x() > 0;
            QVERIFY(p.scale >= -0.1 && p.scale <= 0.5);
            lowestScale = std::min(lowestScale, p.scale);
            highestScale = std::max(highestScale, p.scale);
            QVERIFY(p.spin >= 2.5 && p.spin <= 4.5);
            slowestSpin = std::min(slowestSpin, p.spin);
            fastestSpin = std::max(fastestSpin, p.spin);
        }
        QVERIFY(left && right);
        QVERIFY(widest > 0.45);
        QVERIFY(lowestScale < 0 && highestScale > 0.45);
        QVERIFY(slowestSpin < 2.6 && fastestSpin > 4.4);

        // Where a piece is at a time, and its turn.
        const ConfettiSimulation::Piece &p = sim.pieces().front();
        const double age = sim.time() - p.bornAt;
        const QPointF expected(p.origin.x() + p.velocity.x() * age,
                               p.velocity.y() * age + 20 * age * age);
        QVERIFY(qAbs(sim.position(p).x() - expected.x()) < 1e-9);
        QVERIFY(qAbs(sim.position(p).y() - expected.y()) < 1e-9);
        QCOMPARE(p.angle(p.bornAt + 2), 2 * p.spin);
        QCOMPARE(p.position(p.bornAt, 40), p.origin);
    }

    // The view draws each piece where the simulation has it, in its cell's colour at full strength,
    // and nothing where no piece can be yet.
    void drawsWhereThePiecesAre() {
        QQmlEngine engine;
        std::unique_ptr<QObject> object = makeWindow(engine,
                                                     "  width: 400; height: 300; color: \"white\"\n"
                                                     "  property alias confetti: confetti\n"
                                                     "  ConfettiView { id: confetti; anchors.fill: parent }\n",
                                                     "Draw.qml");
        QVERIFY(object);
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        ParticleEmitterView *emitter = emitterOf(object.get());
        QVERIFY(emitter);
        emitter->setClock([] { return 1.0; });
        emitter->reseed(2024);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(emitter->simulation().time(), 1.0);
        const QImage image = window->grabWindow();
        QVERIFY(!image.isNull());
        const QList<ConfettiCell> &cellList = emitter->emitterCells();
        int checked = 0;
        for (const ConfettiSimulation::Piece &p : emitter->simulation().pieces()) {
            const double side = ParticleEmitterView::contentsSize * p.scale;
            if (side < 8)
                continue;
            const QPointF at = emitter->simulation().position(p);
            if (!image.rect().contains(at.toPoint()))
                continue;
            bool found = false;
            for (int y = int(at.y() - side / 2); y <= int(at.y() + side / 2) && !found; ++y)
                for (int x = int(at.x() - side / 2); x <= int(at.x() + side / 2) && !found; ++x)
                    found = image.valid(x, y) && near(image.pixelColor(x, y), cellList.at(p.cell).color);
            QVERIFY2(found, qPrintable(QStringLiteral("cell %1 at %2,%3").arg(p.cell).arg(at.x()).arg(at.y())));
            ++checked;
        }
        QVERIFY(checked >= 5);
        // A second in, nothing is lower than 120 + 20 points plus half the largest piece.
        for (int y = 170; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(image.pixel(x, y), QColor(Qt::white).rgb());
    }

    // Hidden by an ancestor, the view stops moving (it asks for no frames); shown again, it catches up.
    void restsWhileHidden() {
        QQmlEngine engine;
        std::unique_ptr<QObject> object = makeWindow(
            engine,
            "  width: 200; height: 200\n"
            "  property alias holder: holder\n"
            "  property alias confetti: confetti\n"
            "  property alias other: other\n"
            "  Item { id: holder; anchors.fill: parent\n"
            "    Item { anchors.fill: parent; ConfettiView { id: confetti; anchors.fill: parent } } }\n"
            "  Rectangle { id: other; width: 10; height: 10 }\n",
            "Hidden.qml");
        QVERIFY(object);
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        auto *holder = object->property("holder").value<QQuickItem *>();
        ParticleEmitterView *emitter = emitterOf(object.get());
        QVERIFY(holder && emitter);
        double now = 1;
        emitter->setClock([&now] { return now; });
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(emitter->simulation().time(), 1.0);
        QVERIFY(emitter->isShown());

        holder->setOpacity(0);
        QVERIFY(!emitter->isShown());
        now = 2;
        // Frames made for something else leave it where it was.
        QSignalSpy frames(window, &QQuickWindow::frameSwapped);
        auto *other = object->property("other").value<QQuickItem *>();
        QVERIFY(other);
        for (int i = 1; i <= 3; ++i) {
            other->setX(i);
            QTRY_VERIFY(frames.count() >= i);
        }
        QCOMPARE(emitter->simulation().time(), 1.0);

        holder->setOpacity(1);
        QTRY_COMPARE(emitter->simulation().time(), 2.0);
        holder->setVisible(false);
        QVERIFY(!emitter->isShown());
        holder->setVisible(true);
        QVERIFY(emitter->isShown());
    }
};

QTEST_MAIN(TestConfetti)
#include "tst_confetti.moc"
