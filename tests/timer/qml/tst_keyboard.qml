pragma ComponentBehavior: Bound
import QtQuick
import QtTest
import Kelvandor.App
import Kelvandor.Timer

// The timer road with the keyboard alone: Tab order, Space and Return on controls, Escape on sheets.
Item {
    id: root
    width: 390
    height: 844

    TimerView {
        id: timer
        anchors.fill: parent
    }
    PresentationLayer {
        id: layer
        anchors.fill: parent
        base: timer
    }

    TestCase {
        name: "Keyboard"
        when: windowShown

        readonly property TimerVM vm: timer.viewModel

        function cleanup() {
            Presenter.dismissAll();
            tryCompare(Presenter, "count", 0);
            if (vm.isFasting)
                vm.endFast();
            wait(350); // closing animations
        }

        function focusedName() {
            const item = root.Window.window.activeFocusItem;
            return item ? item.objectName : "(none)";
        }

        // Tab from the start of the window through the idle timer screen.
        function test_tabOrderOfTimer() {
            root.forceActiveFocus();
            const seen = [];
            for (let i = 0; i < 6; ++i) {
                keyClick(Qt.Key_Tab);
                seen.push(focusedName() + ":" + (root.Window.window.activeFocusItem.Accessible.name || ""));
            }
            compare(seen, ["customizeControl:Customize", "fastNameCapsuleControl:16:8",
                           "fastButtonControl:Start 16h Fast", "rowControl:Change Fast",
                           "rowControl:Edit Reminders", "rowControl:Log Weight"]);
            keyClick(Qt.Key_Tab, Qt.ShiftModifier);
            compare(root.Window.window.activeFocusItem.Accessible.name, "Edit Reminders");
        }

        function test_spaceStartsFast() {
            root.forceActiveFocus();
            keyClick(Qt.Key_Tab);
            keyClick(Qt.Key_Tab);
            keyClick(Qt.Key_Tab);
            compare(root.Window.window.activeFocusItem.Accessible.name, "Start 16h Fast");
            verify(!vm.isFasting);
            keyClick(Qt.Key_Space);
            verify(vm.isFasting);
            // The same control now ends the fast, and keeps the focus.
            compare(root.Window.window.activeFocusItem.Accessible.name, "End Fast");
            keyClick(Qt.Key_Return);
            verify(!vm.isFasting);
        }

        function test_escapeClosesPlans() {
            root.forceActiveFocus();
            for (let i = 0; i < 4; ++i)
                keyClick(Qt.Key_Tab);
            compare(root.Window.window.activeFocusItem.Accessible.name, "Change Fast");
            const row = root.Window.window.activeFocusItem;
            keyClick(Qt.Key_Return);
            tryCompare(Presenter, "count", 1);
            verify(vm.editFastGoalViewPresented);
            // The sheet has the focus; nothing behind it can take it.
            tryVerify(() => layer.holds(root.Window.window.activeFocusItem));
            verify(!timer.enabled);
            keyClick(Qt.Key_Tab);
            verify(layer.holds(root.Window.window.activeFocusItem));
            keyClick(Qt.Key_Escape);
            tryCompare(Presenter, "count", 0);
            verify(!vm.editFastGoalViewPresented);
            // The focus comes back to the row that opened it.
            tryCompare(root.Window.window, "activeFocusItem", row);
            verify(timer.enabled);
        }

        function test_weightFormTabOrder() {
            vm.logWeightViewPresented = true;
            tryCompare(Presenter, "count", 1);
            // The first field takes the focus when the sheet opens.
            tryCompare(root.Window.window.activeFocusItem, "objectName", "weightField");
            // Return does nothing while Done is disabled, and Tab passes over it.
            keyClick(Qt.Key_Return);
            compare(Presenter.count, 1);
            const disabledOrder = [];
            for (let i = 0; i < 3; ++i) {
                keyClick(Qt.Key_Tab);
                disabledOrder.push(focusedName());
            }
            compare(disabledOrder, ["goalField", "cancelButton", "weightField"]);
            // Both numbers typed, Done is enabled and in the order.
            keyClick(Qt.Key_1);
            keyClick(Qt.Key_7);
            keyClick(Qt.Key_0);
            compare(root.Window.window.activeFocusItem.text, "170");
            keyClick(Qt.Key_Tab);
            keyClick(Qt.Key_1);
            keyClick(Qt.Key_6);
            keyClick(Qt.Key_0);
            compare(focusedName(), "goalField");
            const order = [];
            for (let i = 0; i < 4; ++i) {
                keyClick(Qt.Key_Tab);
                order.push(focusedName());
            }
            compare(order, ["cancelButton", "doneButton", "weightField", "goalField"]);
            // Return in a field confirms once Done is enabled.
            keyClick(Qt.Key_Return);
            tryCompare(Presenter, "count", 0);
            verify(!vm.logWeightViewPresented);
        }

        // A wheel turn over an open bottom sheet scrolls nothing behind it.
        function test_wheelDoesNotReachBehindSheet() {
            timer.list.contentY = -timer.list.topMargin;
            const before = timer.list.contentY;
            vm.logWeightViewPresented = true;
            tryCompare(Presenter, "count", 1);
            wait(350);
            mouseWheel(root, root.width / 2, 100, 0, -240); // the dimmed area
            mouseWheel(root, root.width / 2, root.height - 100, 0, -240); // the sheet
            wait(100);
            compare(timer.list.contentY, before);
        }
    }
}
