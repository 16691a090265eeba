pragma ComponentBehavior: Bound
import QtQuick
import QtTest
import Kelvandor.Timer

// The picker driven through real mouse events on its QML item.
Item {
    id: root
    width: 400
    height: 200

    Component {
        id: pickerComponent
        ScrollablePicker {
            width: 400
            options: Array.from({
                                    "length": 168
                                }, (_, i) => i + 1)
            selection: 14
            // Counted from creation on, before a test could connect.
            property int changeCount: 0
            property var lastChange
            onChange: value => {
                changeCount++;
                lastChange = value;
            }
            delegate: Component {
                Text {
                    required property var option
                    text: option
                    font.pixelSize: 28
                }
            }
        }
    }

    Component {
        id: spyComponent
        SignalSpy {
            signalName: "change"
        }
    }

    TestCase {
        id: testCase
        name: "ScrollablePicker"
        when: windowShown

        property var changes: []

        function makePicker() {
            const picker = createTemporaryObject(pickerComponent, root);
            verify(picker);
            // Positioned on 14 on appearance: option 14 (index 13) in the middle.
            tryCompare(picker, "rowOffset", -(13 * 60));
            tryVerify(() => picker.height > 0);
            changes = [];
            picker.change.connect(value => testCase.changes.push(value));
            return picker;
        }

        function test_dragFrom14To20() {
            const picker = makePicker();
            const y = picker.height / 2;
            mousePress(picker, 200, y);
            for (let x = 196; x >= 200 - 360; x -= 4)
                mouseMove(picker, x, y, 5);
            mouseRelease(picker, 200 - 360, y, Qt.LeftButton, Qt.NoModifier, 5);
            compare(changes, [15, 16, 17, 18, 19, 20]);
            compare(picker.selection, 20);
            tryCompare(picker, "animating", false, 3000);
            compare(picker.rowOffset, -(19 * 60));
            compare(changes.length, 6);
        }

        function test_moveUnderThreshold() {
            const picker = makePicker();
            const y = picker.height / 2;
            mousePress(picker, 200, y);
            mouseMove(picker, 196, y, 20);
            mouseMove(picker, 191, y + 3, 20);
            // Still held, 9.5 points from the press: the row has not moved.
            compare(picker.track.offset, 0);
            verify(!picker.animating);
            mouseRelease(picker, 191, y + 3, Qt.LeftButton, Qt.NoModifier, 20);
            wait(50);
            compare(changes, []);
            compare(picker.selection, 14);
            compare(picker.track.offset, 0);
            compare(picker.rowOffset, -(13 * 60));
        }

        // The caller's starting value is no change; one not among the options is replaced by the first.
        function test_appearance() {
            const picker = makePicker();
            compare(picker.changeCount, 0);
            const stranger = createTemporaryObject(pickerComponent, root, {
                                                        "selection": 500
                                                    });
            compare(stranger.changeCount, 1);
            compare(stranger.lastChange, 1);
            compare(stranger.selection, 1);
            compare(stranger.rowOffset, 0);
        }

        // A write by the caller is reported but does not move the row.
        function test_callerWrite() {
            const picker = makePicker();
            picker.selection = 30;
            compare(changes, [30]);
            compare(picker.track.selection, 30);
            verify(!picker.animating);
            compare(picker.rowOffset, -(13 * 60));
            picker.selection = 30;
            compare(changes, [30]);
        }

        function test_tap() {
            const picker = makePicker();
            const y = picker.height / 2;
            // Two items right of the middle is option 16.
            mouseClick(picker, 200 + 2 * 60, y, Qt.LeftButton, Qt.NoModifier, 20);
            compare(changes, [16]);
            compare(picker.selection, 16);
            tryCompare(picker, "animating", false, 3000);
            compare(picker.rowOffset, -(15 * 60));
        }
    }
}
