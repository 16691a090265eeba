/*
 * Tests a horizontal option picker's arithmetic without QML. Each test builds a PickerTrack with
 * options, a picker width and sometimes an item width. It feeds the track drag updates, releases,
 * taps, appearances and selection writes. It then checks the resting offset persistentOffset, the
 * live drag offset offset, the selection and the signals. The moved signal carries a Motion:
 * EaseOut during drags, Spring after release or tap, and Immediate on appearance. The static look,
 * indexAt and sameValue are checked on their own against worked geometry.
 */
#include "PickerTrack.h"

#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <memory>

namespace {
// The options 1 ... n, as the preset editor gives them.
QVariantList hours(int n) {
    QVariantList list;
    // Yields an empty list for n = 0, which noOptions relies on.
    for (int h = 1; h <= n; ++h)
        list.append(h);
    return list;
}

// A track `pickerWidth` wide with options 1 ... n; itemWidth < 0 leaves the default (0.15 × width).
// With startHour > 0 the track has appeared with that hour selected, so it rests on it.
std::unique_ptr<PickerTrack> makeTrack(int n, qreal itemWidth, qreal pickerWidth, int startHour) {
    auto track = std::make_unique<PickerTrack>();
    track->setOptions(hours(n));
    track->setPickerWidth(pickerWidth);
    if (itemWidth >= 0)
        track->setRequestedItemWidth(itemWidth);
    // Options and width are set first, so the appearance has something to rest on. With a
    // startHour of 0 the track never appears and persistentOffset stays 0.
    if (startHour > 0) {
        track->setSelection(startHour);
        track->positionOnAppear();
    }
    return track;
}

// The selected hour, 0 for the empty selection.
int selectedHour(const PickerTrack &track) {
    // Mapping an empty selection to 0 cannot clash with a real hour, because the hours start at 1.
    return track.selection().isValid() ? track.selection().toInt() : 0;
}

// Absolute tolerance for offsets computed through divisions such as / 2.5, where exact equality
// could fail.
bool near(qreal a, qreal b) {
    return std::abs(a - b) < 1e-9;
}
} // namespace

// The picker's arithmetic: offsets, index, rubber band, snap, tap, appearance and the change signal.
class TestPickerTrack : public QObject {
    Q_OBJECT

private slots:
    void handleDragChanged_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<qreal>("itemWidth");
        QTest::addColumn<qreal>("pickerWidth");
        QTest::addColumn<int>("startHour");
        QTest::addColumn<qreal>("tx");
        QTest::addColumn<qreal>("shown");   // persistentOffset + offset
        QTest::addColumn<int>("selection"); // hour, 0 for empty

        // Past the first option the row moves at 1 / 2.5 of the finger.
        QTest::newRow("50 past the first shows 20") << 168 << 50.0 << 400.0 << 1 << 50.0 << 20.0 << 1;
        // Start 3 rests at -100; a pull of +150 ends 50 past the first option, which again shows
        // 20 and selects hour 1.
        QTest::newRow("past the first from the middle") << 5 << 50.0 << 400.0 << 3 << 150.0 << 20.0 << 1;
        // With one option, the first is also the last, so the rubber band applies in both
        // directions.
        QTest::newRow("one option, pulled right") << 1 << 50.0 << 400.0 << 1 << 50.0 << 20.0 << 1;
        QTest::newRow("one option, pulled left") << 1 << 50.0 << 400.0 << 1 << -50.0 << -20.0 << 1;
        // Past the last option (max = 200): the row shows -max + e / 2.5.
        QTest::newRow("50 past the last") << 5 << 50.0 << 400.0 << 5 << -50.0 << -220.0 << 5;
        // From 0, -450 is 250 past the last option: -200 - 100 = -300, and the selection clamps to
        // hour 5.
        QTest::newRow("far past the last") << 5 << 50.0 << 400.0 << 1 << -450.0 << -300.0 << 5;
        // Inside the bounds the row follows the finger one to one.
        QTest::newRow("just under half an item") << 5 << 50.0 << 400.0 << 1 << -24.99 << -24.99 << 1;
        QTest::newRow("exactly half selects the next") << 5 << 50.0 << 400.0 << 1 << -25.0 << -25.0 << 2;
        QTest::newRow("exactly half back keeps the farther") << 5 << 50.0 << 400.0 << 3 << 25.0 << -75.0 << 3;
        QTest::newRow("just over half back") << 5 << 50.0 << 400.0 << 3 << 25.01 << -74.99 << 2;
        // Default width 0.15 × 400 = 60: from 14 six items on is 20.
        QTest::newRow("default width, 14 to 20") << 168 << -1.0 << 400.0 << 14 << -360.0 << -1140.0 << 20;
        // With the default width, 25 past the first option still shows 25 / 2.5 = 10.
        QTest::newRow("default width, rubber band") << 168 << -1.0 << 400.0 << 1 << 25.0 << 10.0 << 1;
    }
    void handleDragChanged() {
        QFETCH(int, n);
        QFETCH(qreal, itemWidth);
        QFETCH(qreal, pickerWidth);
        QFETCH(int, startHour);
        QFETCH(qreal, tx);
        QFETCH(qreal, shown);
        QFETCH(int, selection);

        auto track = makeTrack(n, itemWidth, pickerWidth, startHour);
        const qreal resting = track->persistentOffset();
        QSignalSpy moved(track.get(), &PickerTrack::moved);
        track->handleDragChanged(tx);

        QVERIFY2(near(track->persistentOffset() + track->offset(), shown),
                 qPrintable(QString::number(track->persistentOffset() + track->offset())));
        QCOMPARE(track->persistentOffset(), resting); // only the live part moves during a drag
        QCOMPARE(selectedHour(*track), selection);
        // Each drag update emits exactly one moved, with EaseOut.
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.at(0).at(0).value<PickerTrack::Motion>(), PickerTrack::EaseOut);
    }

    void handleDragEnded_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<qreal>("itemWidth");
        QTest::addColumn<int>("startHour");
        QTest::addColumn<qreal>("tx");
        QTest::addColumn<int>("selection");

        // A single option always springs back to itself, whichever way it is released.
        QTest::newRow("one option, released right") << 1 << 50.0 << 1 << 50.0 << 1;
        QTest::newRow("one option, released left") << 1 << 50.0 << 1 << -50.0 << 1;
        QTest::newRow("50 past the first") << 168 << 50.0 << 1 << 50.0 << 1;
        // Start 2 rests at -50. A further -25 makes -75 = 1.5 items, which rounds to hour 3; -24.9
        // makes 1.498 items and stays on hour 2.
        QTest::newRow("half between 2 and 3 selects 3") << 5 << 50.0 << 2 << -25.0 << 3;
        QTest::newRow("just short of half") << 5 << 50.0 << 2 << -24.9 << 2;
        // Start 4 rests at -150; a further -200 is past the last option, so the release clamps to
        // hour 5.
        QTest::newRow("past the last") << 5 << 50.0 << 4 << -200.0 << 5;
        // -780 - 362 = -1142, which is 19.03 items; that rounds to 19, hour 20.
        QTest::newRow("default width, 14 to 20") << 168 << -1.0 << 14 << -362.0 << 20;
        // +800 from -780 passes the first option, so the release clamps to hour 1.
        QTest::newRow("default width, back to the first") << 168 << -1.0 << 14 << 800.0 << 1;
    }
    void handleDragEnded() {
        QFETCH(int, n);
        QFETCH(qreal, itemWidth);
        QFETCH(int, startHour);
        QFETCH(qreal, tx);
        QFETCH(int, selection);

        auto track = makeTrack(n, itemWidth, 400, startHour);
        // The drag update runs before the spy exists, so the spy records only the release.
        track->handleDragChanged(tx);
        QSignalSpy moved(track.get(), &PickerTrack::moved);
        track->handleDragEnded(tx);

        // The row springs so that the selected option sits exactly in the middle.
        QCOMPARE(selectedHour(*track), selection);
        QVERIFY(near(track->persistentOffset(), -(track->itemWidth() * (selection - 1))));
        // The live offset is folded into the resting offset and reset to 0.
        QCOMPARE(track->offset(), 0.0);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.at(0).at(0).value<PickerTrack::Motion>(), PickerTrack::Spring);
    }

    // Options 1 ... 168 at 0.15 × 400: the selection follows the finger, one change per hour passed.
    void dragFrom14To20ChangesOncePerHour() {
        auto track = makeTrack(168, -1, 400, 14);
        QSignalSpy changes(track.get(), &PickerTrack::selectionChanged);
        QList<int> seen;
        connect(track.get(), &PickerTrack::selectionChanged, this,
                [&] { seen.append(selectedHour(*track)); });
        // Steps of 4 from 0 to -360. The hour changes each time the row passes half an item past
        // the next one (first between -28 and -32), six times in all.
        for (qreal tx = 0; tx >= -360; tx -= 4)
            track->handleDragChanged(tx);
        // Releasing where the drag stopped adds no seventh change and rests the row on 19 items.
        track->handleDragEnded(-360);
        QCOMPARE(seen, QList<int>({15, 16, 17, 18, 19, 20}));
        QCOMPARE(changes.count(), 6);
        QCOMPARE(track->persistentOffset(), -(60.0 * 19));
    }

    void noOptions() {
        auto track = makeTrack(0, 50, 400, 0);
        track->setSelection(3); // a stale value the caller left
        QSignalSpy changes(track.get(), &PickerTrack::selectionChanged);
        QSignalSpy moved(track.get(), &PickerTrack::moved);
        // With no options, every drag leaves offset at 0 and emits no moved. The first update
        // clears the stale 3, and that is the only change reported.
        for (qreal tx : {30.0, -30.0, 0.0}) {
            track->handleDragChanged(tx);
            QVERIFY(!track->selection().isValid());
            QCOMPARE(track->offset(), 0.0);
        }
        track->handleDragEnded(-30);
        QVERIFY(!track->selection().isValid());
        QCOMPARE(track->persistentOffset(), 0.0);
        QCOMPARE(track->offset(), 0.0);
        QCOMPARE(changes.count(), 1); // 3 -> empty, and then no more
        QCOMPARE(moved.count(), 0);
        // With no options to hit, indexAt returns -1.
        QCOMPARE(track->indexAt(200, 0), -1);
    }

    void tap() {
        auto track = makeTrack(168, -1, 400, 14);
        track->handleDragChanged(-40); // a tap after a drag still lands exactly
        QSignalSpy changes(track.get(), &PickerTrack::selectionChanged);
        QSignalSpy moved(track.get(), &PickerTrack::moved);
        // The tap selects 20 and springs the row to rest on it, dropping the live -40: 19 items ×
        // 60 = -1140.
        track->selectOption(20);
        QCOMPARE(selectedHour(*track), 20);
        QCOMPARE(track->persistentOffset(), -(60.0 * 19));
        QCOMPARE(track->offset(), 0.0);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.at(0).at(0).value<PickerTrack::Motion>(), PickerTrack::Spring);

        // The same option again: it stays centred and nothing changes.
        track->selectOption(20.0);
        // The repeated tap still emits a moved; that is the second one counted below. Only the
        // selection signal stays quiet.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(track->persistentOffset(), -(60.0 * 19));

        // An option that is not there: nothing happens at all.
        track->selectOption(500);
        // The text "20" differs from the number 20 under sameValue, so it is not an option either.
        track->selectOption(QStringLiteral("20"));
        QCOMPARE(selectedHour(*track), 20);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(moved.count(), 2);
    }

    void positionOnAppear_data() {
        QTest::addColumn<QVariantList>("options");
        QTest::addColumn<QVariant>("selection");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<qreal>("persistentOffset");
        QTest::addColumn<int>("changes");

        const QVariantList h = hours(168);
        // The resting offset is minus the index times the item width: hour 14 is index 13, and 13
        // × 60 = 780.
        QTest::newRow("14 among 1...168") << h << QVariant(14) << QVariant(14) << -(13 * 60.0) << 0;
        QTest::newRow("14 as a decimal") << h << QVariant(14.0) << QVariant(14) << -(13 * 60.0) << 0;
        QTest::newRow("the first") << h << QVariant(1) << QVariant(1) << 0.0 << 0;
        // A selection not among the options, or an empty one, falls back to the first option and
        // reports that change once.
        QTest::newRow("not among the options") << h << QVariant(500) << QVariant(1) << 0.0 << 1;
        QTest::newRow("empty") << h << QVariant() << QVariant(1) << 0.0 << 1;
        // Text options work the same way: "c" is index 2, giving -2 × 60 = -120.
        QTest::newRow("text options")
            << QVariantList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}
            << QVariant(QStringLiteral("c")) << QVariant(QStringLiteral("c")) << -120.0 << 0;
    }
    void positionOnAppear() {
        QFETCH(QVariantList, options);
        QFETCH(QVariant, selection);
        QFETCH(QVariant, expected);
        QFETCH(qreal, persistentOffset);
        QFETCH(int, changes);

        PickerTrack track;
        track.setOptions(options);
        track.setPickerWidth(400);
        track.setSelection(selection);
        QSignalSpy changed(&track, &PickerTrack::selectionChanged);
        QSignalSpy moved(&track, &PickerTrack::moved);
        track.positionOnAppear();
        QVERIFY(PickerTrack::sameValue(track.selection(), expected));
        QCOMPARE(track.persistentOffset(), persistentOffset);
        QCOMPARE(track.offset(), 0.0);
        QCOMPARE(changed.count(), changes);
        for (const QList<QVariant> &m : moved)
            QCOMPARE(m.at(0).value<PickerTrack::Motion>(), PickerTrack::Immediate);

        // A second appearance gives the same result and no further change.
        track.positionOnAppear();
        QVERIFY(PickerTrack::sameValue(track.selection(), expected));
        QCOMPARE(track.persistentOffset(), persistentOffset);
        QCOMPARE(changed.count(), changes);
    }

    // The options arrive after the picker appeared: it positions itself then, not on the empty list.
    void appearanceWaitsForOptions() {
        PickerTrack track;
        track.setPickerWidth(400);
        track.setSelection(36);
        QSignalSpy changed(&track, &PickerTrack::selectionChanged);
        // With no options yet, the appearance keeps 36 and emits nothing.
        track.positionOnAppear();
        QCOMPARE(selectedHour(track), 36);
        QCOMPARE(changed.count(), 0);
        // Setting the options runs the waiting appearance: 36 is index 35, giving 35 × 60 = 2100,
        // again with no change signal.
        track.setOptions(hours(168));
        QCOMPARE(selectedHour(track), 36);
        QCOMPARE(track.persistentOffset(), -(35 * 60.0));
        QCOMPARE(changed.count(), 0);
    }

    // The caller writes the selection: the change is reported, the row stays where it was.
    void callerWriteDoesNotMove() {
        auto track = makeTrack(168, -1, 400, 14);
        QSignalSpy changed(track.get(), &PickerTrack::selectionChanged);
        QSignalSpy moved(track.get(), &PickerTrack::moved);
        QSignalSpy offsets(track.get(), &PickerTrack::offsetsChanged);
        track->setSelection(36);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(selectedHour(*track), 36);
        // The row stays on hour 14's -780, and neither moved nor offsetsChanged fires.
        QCOMPARE(track->persistentOffset(), -(13 * 60.0));
        QCOMPARE(track->offset(), 0.0);
        QCOMPARE(moved.count(), 0);
        QCOMPARE(offsets.count(), 0);

        // Writing the same value (in any numeric type) is no change; null is the empty selection.
        track->setSelection(36.0);
        QCOMPARE(changed.count(), 1);
        // Null counts as empty and clears the selection, which is one change. An invalid QVariant
        // after it is the same empty value, so it is no change.
        track->setSelection(QVariant::fromValue(nullptr));
        QCOMPARE(changed.count(), 2);
        QVERIFY(!track->selection().isValid());
        track->setSelection(QVariant());
        QCOMPARE(changed.count(), 2);
    }

    // Before layout the width is 0 and the index would divide by it: touches are ignored and the
    // appearance waits for a width.
    void zeroWidthIgnored_data() {
        QTest::addColumn<qreal>("pickerWidth");
        QTest::addColumn<QVariant>("itemWidth"); // undefined: the default
        QTest::newRow("no width yet") << 0.0 << QVariant();
        // An item width of 0, slightly negative or NaN is unusable, just like having no picker
        // width.
        QTest::newRow("item width 0") << 400.0 << QVariant(0.0);
        QTest::newRow("negative item width") << 400.0 << QVariant(-0.0001);
        QTest::newRow("item width not a number") << 400.0 << QVariant(qQNaN());
    }
    void zeroWidthIgnored() {
        QFETCH(qreal, pickerWidth);
        QFETCH(QVariant, itemWidth);
        PickerTrack track;
        track.setOptions(hours(168));
        track.setPickerWidth(pickerWidth);
        track.setRequestedItemWidth(itemWidth);
        track.setSelection(14);
        QSignalSpy changed(&track, &PickerTrack::selectionChanged);
        QSignalSpy moved(&track, &PickerTrack::moved);

        // Every entry point is tried (appearance, drags both ways, release and tap), and none may
        // move or change anything.
        track.positionOnAppear();
        track.handleDragChanged(-100);
        track.handleDragChanged(100);
        track.handleDragEnded(-100);
        track.selectOption(20);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(moved.count(), 0);
        QCOMPARE(selectedHour(track), 14);
        QCOMPARE(track.persistentOffset(), 0.0);
        QCOMPARE(track.offset(), 0.0);
        QCOMPARE(track.indexAt(200, 0), -1);

        // Once laid out, the pending appearance runs.
        track.setPickerWidth(400);
        track.setRequestedItemWidth(QVariant());
        QCOMPARE(track.itemWidth(), 60.0);
        QCOMPARE(track.persistentOffset(), -(13 * 60.0));
        QCOMPARE(moved.count(), 1);
        track.selectOption(20);
        QCOMPARE(selectedHour(track), 20);
    }

    void look_data() {
        QTest::addColumn<qreal>("rowOffset");
        QTest::addColumn<int>("index");
        QTest::addColumn<qreal>("r");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<qreal>("rotation");

        // Picker 400 wide, items 60 wide, resting on option 10 (offset -600): k places to the right
        // has r = -0.3 k, scale 1 - 0.3 |k| and a turn of 27 k degrees.
        QTest::newRow("middle") << -600.0 << 10 << 0.0 << 1.0 << false << 0.0;
        QTest::newRow("one right") << -600.0 << 11 << -0.3 << 0.7 << false << 27.0;
        QTest::newRow("two right") << -600.0 << 12 << -0.6 << 0.4 << false << 54.0;
        QTest::newRow("three right") << -600.0 << 13 << -0.9 << 0.1 << false << 81.0;
        // At |r| ≥ 1 the option is hidden and its scale stays at 0.001, while r and the rotation
        // keep growing.
        QTest::newRow("four right: hidden") << -600.0 << 14 << -1.2 << 0.001 << true << 108.0;
        QTest::newRow("one left") << -600.0 << 9 << 0.3 << 0.7 << false << -27.0;
        QTest::newRow("three left") << -600.0 << 7 << 0.9 << 0.1 << false << -81.0;
        QTest::newRow("four left: hidden") << -600.0 << 6 << 1.2 << 0.001 << true << -108.0;
        // Mid-drag, half an item on: the look follows the row, not the selection.
        QTest::newRow("half an item on") << -630.0 << 10 << 0.15 << 0.85 << false << -13.5;
        QTest::newRow("at the edge exactly") << 0.0 << 0 << 0.0 << 1.0 << false << 0.0;
        // Here r equals the distance from the centre over half the picker width, positive to the
        // left. Option 0 with the row at -200 sits 200 left, so r = 200 / 200 = 1, which already
        // counts as hidden.
        QTest::newRow("r = 1 exactly: hidden") << -200.0 << 0 << 1.0 << 0.001 << true << -90.0;
    }
    void look() {
        QFETCH(qreal, rowOffset);
        QFETCH(int, index);
        QFETCH(qreal, r);
        QFETCH(qreal, scale);
        QFETCH(bool, hidden);
        QFETCH(qreal, rotation);
        const PickerOptionLook look = PickerTrack::look(index, rowOffset, 60, 400);
        QVERIFY2(near(look.r, r), qPrintable(QString::number(look.r)));
        QVERIFY2(near(look.scale, scale), qPrintable(QString::number(look.scale)));
        QCOMPARE(look.hidden, hidden);
        QVERIFY2(near(look.rotation, rotation), qPrintable(QString::number(look.rotation)));
    }

    void lookWithoutWidth() {
        // A zero, negative or NaN picker width hides the option, yet r and the rotation stay
        // finite.
        for (qreal width : {0.0, -10.0, qQNaN()}) {
            const PickerOptionLook look = PickerTrack::look(3, 0, 60, width);
            QVERIFY(look.hidden);
            QVERIFY(std::isfinite(look.r) && std::isfinite(look.rotation));
        }
    }

    void indexAt_data() {
        QTest::addColumn<qreal>("x");
        QTest::addColumn<qreal>("rowOffset");
        QTest::addColumn<int>("index");
        // 400 wide, items 60: the leading spacer is 170, option 0 covers 170 ..< 230.
        QTest::newRow("middle at rest") << 200.0 << 0.0 << 0;
        QTest::newRow("leading spacer") << 169.9 << 0.0 << -1;
        QTest::newRow("start of the second") << 230.0 << 0.0 << 1;
        // Moving the row left by one item brings option 1 under x = 200.
        QTest::newRow("row moved on one") << 200.0 << -60.0 << 1;
        QTest::newRow("last option") << 200.0 << -(4 * 60.0) << 4;
        // With the row at -240, option 4 covers 170 to 230, so x = 260 falls in the trailing
        // spacer.
        QTest::newRow("trailing spacer") << 260.0 << -(4 * 60.0) << -1;
    }
    void indexAt() {
        QFETCH(qreal, x);
        QFETCH(qreal, rowOffset);
        QFETCH(int, index);
        // Five options with the default item width of 60, never appeared.
        auto track = makeTrack(5, -1, 400, 0);
        QCOMPARE(track->indexAt(x, rowOffset), index);
    }

    void sameValue_data() {
        QTest::addColumn<QVariant>("a");
        QTest::addColumn<QVariant>("b");
        QTest::addColumn<bool>("same");
        // Numbers compare by value across int and double but never equal text. Undefined and null
        // are the same empty value, and neither equals 0.
        QTest::newRow("int and double") << QVariant(14) << QVariant(14.0) << true;
        QTest::newRow("different numbers") << QVariant(14) << QVariant(14.5) << false;
        QTest::newRow("number and its text") << QVariant(14) << QVariant(QStringLiteral("14")) << false;
        QTest::newRow("undefined and null") << QVariant() << QVariant::fromValue(nullptr) << true;
        QTest::newRow("undefined and 0") << QVariant() << QVariant(0) << false;
        QTest::newRow("texts") << QVariant(QStringLiteral("a")) << QVariant(QStringLiteral("a")) << true;
    }
    void sameValue() {
        QFETCH(QVariant, a);
        QFETCH(QVariant, b);
        QFETCH(bool, same);
        QCOMPARE(PickerTrack::sameValue(a, b), same);
        // Checked in both argument orders, so the relation must be symmetric.
        QCOMPARE(PickerTrack::sameValue(b, a), same);
    }
};

// A GUI-less main is enough, because the track is tested without any window.
QTEST_GUILESS_MAIN(TestPickerTrack)
#include "tst_pickertrack.moc"
