/*
 * Checks the dial's static text, colour and size helpers, the outline and trimmed paths of the
 * progress stroke, its painting, and the header's day texts. Most slots are data-driven and call
 * Dial, DialPainter or HeaderDates functions directly, with no window. paintsStroke renders into
 * an image, and drawsInAWindow renders into a real window whose grabbed pixels are compared. init
 * gives each test a fresh profile, and cleanup returns to the system clock, which timeRowText and
 * the header tests fix and advance.
 */
#include "Clock.h"
#include "Dial.h"
#include "DialPainter.h"
#include "Formatters.h"
#include "HeaderDates.h"
#include "Palette.h"
#include "TestSupport.h"
#include "ThemeManager.h"
#include "UserDefaults.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>

namespace {
// The direction a path leaves its start, as a unit vector, after `t`.
QPointF heading(const QPainterPath &path, const QTransform &t) {
    // Samples the path at its start and at 1% of its length, both mapped through t, so the result
    // is the on-screen direction after any rotation.
    const QPointF a = t.map(path.pointAtPercent(0));
    const QPointF b = t.map(path.pointAtPercent(0.01));
    const QPointF d = b - a;
    const qreal len = std::hypot(d.x(), d.y());
    // Scaled to unit length so that directions compare whatever the path's size; a degenerate path
    // gives a zero vector rather than a division by zero.
    return len > 0 ? d / len : QPointF();
}

bool near(QPointF a, QPointF b, qreal tolerance = 0.5) {
    // Each axis is compared on its own, so the tolerance bounds a square around b, not a circle.
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}
} // namespace

// The dial's texts, colours, sizes and stroke paths, and the header's dates.
class TestDial : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::FreshProfile> m_profile;

private slots:
    void init() {
        m_profile = std::make_unique<TestSupport::FreshProfile>();
        QVERIFY(m_profile->isValid());
    }
    void cleanup() {
        // Restores the system clock that timeRowText and the header tests fix.
        Clock::useSystem();
        m_profile.reset();
    }

    void remainingPercentText_data() {
        QTest::addColumn<float>("progress");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0.0f << "100%";
        // 1/57600 is one second of a 16-hour fast (16 × 3600 s); the remaining share still reads
        // 100%.
        QTest::newRow("first second of 16h") << float(1.0 / 57600) << "100%";
        // 0.29f * 100 is 28.999998 in 32-bit floats: truncated to 28, so 72% would be wrong.
        QTest::newRow("0.29") << 0.29f << "71%";
        QTest::newRow("half") << 0.5f << "50%";
        QTest::newRow("0.999") << 0.999f << "1%";
        // The rows show readings just short of the goal as 1%, and 0% only from the goal on,
        // however far past it.
        QTest::newRow("0.995") << 0.995f << "1%";
        QTest::newRow("goal") << 1.0f << "0%";
        QTest::newRow("past goal") << 1.7f << "0%";
        QTest::newRow("far past goal") << 40.0f << "0%";
        // Nothing is clamped below zero: -0.25 gives 125%.
        QTest::newRow("negative") << -0.25f << "125%";
        // NaN and infinity both read 0%.
        QTest::newRow("nan") << std::nanf("") << "0%";
        QTest::newRow("inf") << std::numeric_limits<float>::infinity() << "0%";
    }
    void remainingPercentText() {
        QFETCH(float, progress);
        QFETCH(QString, text);
        QCOMPARE(Dial::remainingPercentText(progress), text);
    }

    void captionAndTime_data() {
        QTest::addColumn<bool>("fasting");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<float>("progress");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("time");
        QTest::newRow("idle") << false << false << 0.0f << "01:02:03"
                              << "Time Since Last Fast"
                              << "01:02:03";
        QTest::newRow("fasting") << true << false << 0.5f << "08:00:00"
                                 << "Remaining (50%)"
                                 << "08:00:00";
        QTest::newRow("goal reached") << true << false << 1.2f << "00:00:00"
                                      << "Remaining (0%)"
                                      << "00:00:00";
        // In the preview the caption stays on the idle text and the time shows zeros, whatever the
        // fasting state and the remaining text.
        QTest::newRow("preview idle") << false << true << 0.0f << "05:00:00"
                                      << "Time Since Last Fast"
                                      << "00:00:00";
        QTest::newRow("preview fasting") << true << true << 0.3f << "05:00:00"
                                         << "Time Since Last Fast"
                                         << "00:00:00";
    }
    void captionAndTime() {
        QFETCH(bool, fasting);
        QFETCH(bool, disabled);
        QFETCH(float, progress);
        QFETCH(QString, remaining);
        QFETCH(QString, caption);
        QFETCH(QString, time);
        QCOMPARE(Dial::captionText(fasting, disabled, progress), caption);
        QCOMPARE(Dial::timeText(disabled, remaining), time);
    }

    // What a screen reader says for the stroke, and a goal's length.
    void spokenTexts() {
        // 0.316 reads 31%, so the fraction is cut rather than rounded; 1.7 is capped at 100%, and
        // NaN reads 0%.
        QCOMPARE(Dial::progressSummaryText(true, false, 0.316f), QStringLiteral("Fast progress: 31% of the goal"));
        QCOMPARE(Dial::progressSummaryText(true, false, 1.7f), QStringLiteral("Fast progress: 100% of the goal"));
        QCOMPARE(Dial::progressSummaryText(true, false, std::nanf("")), QStringLiteral("Fast progress: 0% of the goal"));
        // The preview text wins over the fasting state, which otherwise picks between the progress
        // text and the no-fast text.
        QCOMPARE(Dial::progressSummaryText(false, false, 0.5f), QStringLiteral("No fast running"));
        QCOMPARE(Dial::progressSummaryText(true, true, 0.5f), QStringLiteral("Preview"));
        QCOMPARE(Dial::hoursText(1), QStringLiteral("1 hour"));
        // A fractional goal loses its fraction, so 16.5 reads 16 hours; 1 takes the singular.
        QCOMPARE(Dial::hoursText(16.5), QStringLiteral("16 hours"));
        QCOMPARE(Dial::hoursText(168), QStringLiteral("168 hours"));
    }

    void fillFraction_data() {
        QTest::addColumn<float>("progress");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<qreal>("fill");
        QTest::newRow("empty") << 0.0f << false << 0.0;
        QTest::newRow("quarter") << 0.25f << false << 0.25;
        QTest::newRow("full") << 1.0f << false << 1.0;
        // Progress is capped at 1 above, but below 0 it passes through unchanged, as the -0.1 row
        // shows.
        QTest::newRow("past") << 2.5f << false << 1.0;
        QTest::newRow("below 0 is not clamped") << -0.1f << false << qreal(-0.1f);
        // The preview shows half a stroke whatever the progress.
        QTest::newRow("preview") << 0.9f << true << 0.5;
    }
    void fillFraction() {
        QFETCH(float, progress);
        QFETCH(bool, disabled);
        QFETCH(qreal, fill);
        QCOMPARE(Dial::fillFraction(progress, disabled), fill);
    }

    void fastButtonLabel_data() {
        QTest::addColumn<bool>("fasting");
        QTest::addColumn<double>("hours");
        QTest::addColumn<QString>("label");
        QTest::newRow("16") << false << 16.0 << "Start 16h Fast";
        QTest::newRow("16.5 truncated") << false << 16.5 << "Start 16h Fast";
        QTest::newRow("23.99 truncated") << false << 23.99 << "Start 23h Fast";
        QTest::newRow("36") << false << 36.0 << "Start 36h Fast";
        QTest::newRow("168") << false << 168.0 << "Start 168h Fast";
        QTest::newRow("fasting") << true << 16.0 << "End Fast";
        // Hours are cut towards zero (23.99 gives 23h), and NaN shows 0h; while fasting the label
        // is End Fast instead.
        QTest::newRow("nan") << false << std::nan("") << "Start 0h Fast";
    }
    void fastButtonLabel() {
        QFETCH(bool, fasting);
        QFETCH(double, hours);
        QFETCH(QString, label);
        QCOMPARE(Dial::fastButtonLabel(fasting, hours), label);
    }

    // Colours per state, with the theme's own colours in both appearances.
    void colours_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("fasting");
        QTest::addColumn<bool>("exceeded");
        QTest::addColumn<bool>("prominent");
        // A state is prominent when no fast runs or the goal has passed; only a running fast short
        // of the goal uses the card colours.
        QTest::newRow("light idle") << false << false << false << true;
        QTest::newRow("light fasting") << false << true << false << false;
        QTest::newRow("light goal passed") << false << true << true << true;
        QTest::newRow("dark idle") << true << false << false << true;
        QTest::newRow("dark fasting") << true << true << false << false;
        QTest::newRow("dark goal passed") << true << true << true << true;
    }
    void colours() {
        QFETCH(bool, dark);
        QFETCH(bool, fasting);
        QFETCH(bool, exceeded);
        QFETCH(bool, prominent);
        Palette::setDark(dark);
        ThemeManager theme;
        const QColor primary = theme.primaryColor();
        const QColor themeLabel = theme.labelColor();
        const QColor label = Palette::label();
        const QColor card = Palette::secondarySystemGroupedBackground();
        // The two colours must differ, or the prominent and plain cases could not be told apart.
        QVERIFY(primary != card);
        QCOMPARE(Dial::fastButtonBackground(fasting, exceeded, primary, card), prominent ? primary : card);
        QCOMPARE(Dial::fastButtonTextColor(fasting, exceeded, themeLabel, label),
                 prominent ? themeLabel : label);
        QCOMPARE(Dial::timeColor(exceeded, primary, label), exceeded ? primary : label);
        // Palette's dark flag is shared, so it is reset for the tests that follow.
        Palette::setDark(false);
    }

    void metrics_data() {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("shape");
        QTest::addColumn<qreal>("rotation");
        QTest::addColumn<qreal>("w");
        QTest::addColumn<qreal>("h");
        QTest::addColumn<bool>("bottom");
        QTest::addColumn<qreal>("caption");
        QTest::addColumn<qreal>("time");
        QTest::addColumn<qreal>("capsule");
        QTest::addColumn<qreal>("padding");
        QTest::newRow("circle") << 0 << 0 << 270.0 << 250.0 << 250.0 << false << 13.0 << 38.0 << 13.0 << 0.0;
        QTest::newRow("square") << 1 << 1 << 0.0 << 250.0 << 250.0 << false << 13.0 << 38.0 << 13.0 << 0.0;
        // The triangle's frame is 300 wide and bottom-aligned, and its texts shrink by one ratio:
        // the caption goes from 13 to 10 and the time to 38 × 10 / 13 = 29.2307…; the capsule text
        // follows the caption and gets 25 of bottom padding.
        QTest::newRow("triangle") << 2 << 2 << 0.0 << 300.0 << 250.0 << true << 10.0 << 29.230769230769230
                                  << 10.0 << 25.0;
        // Settings outside 0 to 2 draw the circle, but with rotation 0 rather than setting 0's
        // 270.
        QTest::newRow("3") << 3 << 0 << 0.0 << 250.0 << 250.0 << false << 13.0 << 38.0 << 13.0 << 0.0;
        QTest::newRow("-1") << -1 << 0 << 0.0 << 250.0 << 250.0 << false << 13.0 << 38.0 << 13.0 << 0.0;
    }
    void metrics() {
        QFETCH(int, setting);
        const Dial::Metrics m = Dial::metrics(setting);
        QTEST(m.shape, "shape");
        QTEST(m.rotation, "rotation");
        QTEST(m.frameWidth, "w");
        QTEST(m.frameHeight, "h");
        QTEST(m.alignBottom, "bottom");
        QTEST(m.captionSize, "caption");
        QTEST(m.timeSize, "time");
        QTEST(m.capsuleTextSize, "capsule");
        QTEST(m.capsuleBottomPadding, "padding");
    }

    // Where the progress stroke starts on screen and which way it runs, per setting.
    void strokeStart_data() {
        QTest::addColumn<int>("setting");
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("direction");
        // Frames at (0,0): circle and square 250 x 250, triangle 300 x 250. y grows downwards.
        QTest::newRow("circle from twelve o'clock, clockwise") << 0 << QPointF(125, 0) << QPointF(1, 0);
        QTest::newRow("square from top-left, rightwards") << 1 << QPointF(0, 0) << QPointF(1, 0);
        // From the bottom-left corner (0, 250) to the apex (150, 0), normalised by that side's
        // length of about 291.55.
        QTest::newRow("triangle from bottom-left, up to the apex")
            << 2 << QPointF(0, 250) << QPointF(150, -250) / std::hypot(150.0, 250.0);
        QTest::newRow("other value: rightmost point, clockwise") << 7 << QPointF(250, 125) << QPointF(0, 1);
    }
    void strokeStart() {
        QFETCH(int, setting);
        QFETCH(QPointF, start);
        QFETCH(QPointF, direction);
        const Dial::Metrics m = Dial::metrics(setting);
        const QRectF rect(0, 0, m.frameWidth, m.frameHeight);
        // Any fraction above zero gives a path with a start and a direction; 0.3 keeps the samples
        // clear of both ends.
        const QPainterPath path = DialPainter::trimmed(m.shape, rect, 0.3);
        // The rotation turns the unrotated circle's start, its rightmost point, to twelve o'clock
        // for setting 0 only; setting 7 keeps rotation 0, hence the rightmost start in its row.
        const QTransform t = DialPainter::rotation(rect, m.rotation);
        QVERIFY2(near(t.map(path.pointAtPercent(0)), start),
                 qPrintable(QString("start %1,%2")
                                .arg(t.map(path.pointAtPercent(0)).x())
                                .arg(t.map(path.pointAtPercent(0)).y())));
        // Unit vectors get a tighter bound than the 0.5 pixels used for positions.
        QVERIFY(near(heading(path, t), direction, 0.05));
    }

    // The cut stroke ends where that share of the outline's length lies.
    void trimmedLength_data() {
        QTest::addColumn<int>("shape");
        QTest::addColumn<qreal>("fraction");
        QTest::addColumn<QPointF>("end");
        // Square 250: perimeter 1000; a quarter ends at the top-right corner, 0.6 on the bottom side.
        QTest::newRow("square quarter") << 1 << 0.25 << QPointF(250, 0);
        QTest::newRow("square 0.6") << 1 << 0.6 << QPointF(150, 250);
        // Triangle 300 x 250: two slanted sides of 291.55 and the base of 300; half ends past the apex.
        QTest::newRow("triangle apex") << 2 << 291.5476 / 883.0952 << QPointF(150, 0);
        // The path runs up the left side, down the right side and back along the base, so 100 past
        // the two slanted sides (583.0952) lies 100 left of the bottom-right corner, at x = 200.
        QTest::newRow("triangle on base") << 2 << (583.0952 + 100) / 883.0952 << QPointF(200, 250);
        // Circle (unrotated): a quarter clockwise from the rightmost point is the bottom.
        QTest::newRow("circle quarter") << 0 << 0.25 << QPointF(125, 250);
        QTest::newRow("circle half") << 0 << 0.5 << QPointF(0, 125);
    }
    void trimmedLength() {
        QFETCH(int, shape);
        QFETCH(qreal, fraction);
        QFETCH(QPointF, end);
        // The widths match the frames metrics gives: 300 for the triangle, 250 otherwise.
        const qreal w = shape == 2 ? 300 : 250;
        const QPainterPath path = DialPainter::trimmed(shape, QRectF(0, 0, w, 250), fraction);
        QVERIFY2(
            near(path.currentPosition(), end, 0.6),
            qPrintable(QString("%1,%2").arg(path.currentPosition().x()).arg(path.currentPosition().y())));
    }

    void emptyAndFull() {
        const QRectF rect(0, 0, 250, 250);
        for (int shape : {0, 1, 2}) {
            // A fraction of zero or below gives an empty path for every shape.
            QVERIFY(DialPainter::trimmed(shape, rect, 0).isEmpty());
            QVERIFY(DialPainter::trimmed(shape, rect, -0.2).isEmpty());
            // A full fraction yields exactly the untrimmed outline, element for element.
            QCOMPARE(DialPainter::trimmed(shape, rect, 1.0), DialPainter::outline(shape, rect));
        }
        // The triangle is four points, three lines and no closing element.
        const QPainterPath tri = DialPainter::outline(2, QRectF(0, 0, 300, 250));
        QCOMPARE(tri.elementCount(), 4);
        // The last point repeats the first, so the outline closes with a line back to its start.
        QCOMPARE(QPointF(tri.elementAt(3)), QPointF(tri.elementAt(0)));
    }

    // The painted progress: round caps and the gradient, nothing outside the stroke.
    void paintsStroke() {
        ThemeManager theme;
        DialPainter painter;
        painter.setSize(QSizeF(280, 280));
        painter.setShape(1);
        painter.setFraction(0.25);
        painter.setGradient(theme.primaryGradient());
        painter.setUseGradient(true);
        QImage image(280, 280, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        painter.paint(&p);
        p.end();
        // On the top side (y = 15 in the item), under the stroke: painted with the gradient, which runs
        // from the primary colour to the same at 0.8 opacity.
        const QColor top = image.pixelColor(140, 15);
        // 200 leaves room for the gradient's far end at 0.8 opacity: 0.8 × 255 = 204.
        QVERIFY(top.alpha() >= 200);
        // Red is compared only loosely, since the sampled pixel blends the gradient.
        QVERIFY(std::abs(top.red() - theme.primaryColor().red()) < 40);
        // The round cap reaches back past the start corner by half the width, not the far sides.
        QVERIFY(image.pixelColor(5, 15).alpha() > 0);
        QCOMPARE(image.pixelColor(265, 140).alpha(), 0); // the right side is not reached at 0.25
        QCOMPARE(image.pixelColor(140, 140).alpha(), 0); // the middle stays empty
    }

    // In a window: the stroke shows as it is set, an empty one leaves only the background, and the
    // image follows a new size and colour.
    void drawsInAWindow() {
        QQuickWindow window;
        window.setColor(Qt::white);
        window.resize(300, 300);
        DialPainter stroke(window.contentItem());
        stroke.setSize(QSizeF(280, 280));
        stroke.setShape(0);
        stroke.setLineWidth(30);
        stroke.setColor(Qt::blue);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The ring's top lies at y = 15 on the vertical middle; its centre stays empty.
        const auto at = [&window](int x, int y) { return window.grabWindow().pixelColor(x, y); };
        // Each call grabs the whole window anew, and QTRY retries until the scene graph has
        // rendered the change, which happens after the setter returns.
        QTRY_COMPARE(at(140, 15), QColor(Qt::blue));
        QCOMPARE(at(140, 140), QColor(Qt::white));

        stroke.setFraction(0);
        QTRY_COMPARE(at(140, 15), QColor(Qt::white));

        stroke.setFraction(1);
        stroke.setColor(Qt::red);
        QTRY_COMPARE(at(140, 15), QColor(Qt::red));
        // Narrower: the circle shrinks to the frame's width, so its top moves down, and nothing is
        // drawn past the item's right edge.
        stroke.setSize(QSizeF(200, 280));
        // The stroke's centre line sits half the line width inside the frame. At 280, (280 − 30) /
        // 2 = 125 puts the top at y = 140 − 125 = 15. At 200 wide, (200 − 30) / 2 = 85 puts it at
        // y = 140 − 85 = 55, centred at x = 100.
        QTRY_COMPARE(at(100, 55), QColor(Qt::red));
        // x = 250 lies past the 200-wide item and must stay unpainted.
        QCOMPARE(at(250, 140), QColor(Qt::white));
    }

    void animatesOnlyVisibleJumps_data() {
        QTest::addColumn<qreal>("from");
        QTest::addColumn<qreal>("to");
        QTest::addColumn<bool>("animates");
        // One second of a 16-hour or a 1-hour fast (1/57600, 1/3600) changes the fill without
        // animation, while jumps from or to empty do animate.
        QTest::newRow("one second of 16h") << 0.3 << 0.3 + 1.0 / 57600 << false;
        QTest::newRow("one second of 1h") << 0.3 << 0.3 + 1.0 / 3600 << false;
        QTest::newRow("start") << 0.0 << 0.3 << true;
        QTest::newRow("end") << 0.8 << 0.0 << true;
        QTest::newRow("same") << 0.5 << 0.5 << false;
    }
    void animatesOnlyVisibleJumps() {
        QFETCH(qreal, from);
        QFETCH(qreal, to);
        QTEST(Dial::animatesFill(from, to), "animates");
    }

    // Sub-point moves of the stroke's end are not repainted; reaching empty or full always is.
    void visibleChange_data() {
        QTest::addColumn<qreal>("from");
        QTest::addColumn<qreal>("to");
        QTest::addColumn<bool>("visible");
        const qreal ring = M_PI * 250; // the circle's outline
        QTest::newRow("one second of 16h") << 0.3 << 0.3 + 1.0 / 57600 << false;
        // These rows set the repaint threshold in pixels along the ring. One second of 16 hours
        // moves the end by 785.4 / 57600 ≈ 0.014 and is skipped. A quarter point (0.25) and a
        // minute (about 0.82) are repainted.
        QTest::newRow("a quarter point") << 0.3 << 0.3 + 0.25 / ring << true;
        QTest::newRow("a minute of 16h") << 0.3 << 0.3 + 60.0 / 57600 << true;
        QTest::newRow("to full") << 0.99999 << 1.0 << true;
        // Past 1 the stroke stays full, so moving further is no visible change.
        QTest::newRow("past full stays full") << 1.0 << 1.2 << false;
        // Reaching exactly zero is repainted, although the end moves by only about 0.008.
        QTest::newRow("to empty") << 0.00001 << 0.0 << true;
        QTest::newRow("same") << 0.5 << 0.5 << false;
    }
    void visibleChange() {
        QFETCH(qreal, from);
        QFETCH(qreal, to);
        const qreal ring = DialPainter::outline(0, QRectF(0, 0, 250, 250)).length();
        // The measured outline must match π × 250 within one unit for the rows' sizes to hold.
        QVERIFY(std::abs(ring - M_PI * 250) < 1);
        QTEST(DialPainter::visibleChange(ring, from, to), "visible");
    }

    void timeRowText() {
        Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(13, 0)));
        // Both an empty variant and an invalid date give an empty text.
        QCOMPARE(Dial::timeRowText(QVariant()), QString());
        QCOMPARE(Dial::timeRowText(QVariant(QDateTime())), QString());
        const QDateTime tomorrow(QDate(2026, 12, 16), QTime(5, 0));
        QCOMPARE(Dial::timeRowText(tomorrow), Formatters::shortRelativeDateTime(tomorrow));
        // The fixed clock stands at 13:00 on the day before, so the relative form starts with
        // Tomorrow.
        QVERIFY(Dial::timeRowText(tomorrow).startsWith("Tomorrow"));
    }

    // The header's texts change at midnight by themselves.
    void headerFollowsMidnight() {
        Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59, 700)));
        HeaderDates header;
        QCOMPARE(header.weekdayText(), QStringLiteral("Tuesday"));
        QCOMPARE(header.dateText(), QStringLiteral("December 15, 2026"));
        // headerWaits gives the wait as the time to midnight plus 50 ms. At 23:59:59.700 that is
        // 300 + 50 = 350 ms, within the bound of 400.
        QVERIFY(header.pendingWaitMsecs() > 0 && header.pendingWaitMsecs() <= 400);
        QSignalSpy changed(&header, &HeaderDates::textsChanged);
        // Advancing the fixed clock by a second crosses midnight; the header's own timer then
        // publishes the new texts, and the check waits up to 2 s for them.
        Clock::advance(1000);
        QTRY_COMPARE_WITH_TIMEOUT(header.weekdayText(), QStringLiteral("Wednesday"), 2000);
        QCOMPARE(header.dateText(), QStringLiteral("December 16, 2026"));
        QCOMPARE(changed.count(), 1);
        // Nothing changes within the day: the next wake-ups do not publish.
        header.refresh();
        QCOMPARE(changed.count(), 1);
    }

    void headerWaits_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("wait");
        QTest::newRow("noon: a minute") << QDateTime(QDate(2026, 12, 15), QTime(12, 0)) << 60000;
        // A full minute when midnight is further off, otherwise the time to midnight plus 50 ms:
        // 10 000 + 50 = 10 050.
        QTest::newRow("10 s before midnight") << QDateTime(QDate(2026, 12, 15), QTime(23, 59, 50)) << 10050;
        // At midnight itself the next check is again a full minute away.
        QTest::newRow("at midnight: next minute") << QDateTime(QDate(2026, 12, 16), QTime(0, 0)) << 60000;
    }
    void headerWaits() {
        QFETCH(QDateTime, now);
        QTEST(HeaderDates::msecsUntilNextCheck(now), "wait");
    }
};

QTEST_MAIN(TestDial)
#include "tst_dial.moc"
