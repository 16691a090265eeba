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

        // The focus ring of `item` (or, for a text field, its cursor) and where it shows.
        function ringOf(item) {
            if (item.cursorVisible === true)
                return item;
            const todo = [item];
            while (todo.length > 0) {
                const next = todo.shift();
                for (let i = 0; i < next.children.length; ++i) {
                    const child = next.children[i];
                    if (child.target === item && child.cornerRadius !== undefined)
                        return child.visible ? child : null;
                    todo.push(child);
                }
            }
            return null;
        }
        // What of the ring is cut off: by the window or by any clipping item around it.
        function clippedBy(ring) {
            const r = ring.mapToItem(null, 0, 0, ring.width, ring.height);
            const cuts = [];
            const window = root.Window.window;
            if (r.x < -0.5 || r.y < -0.5 || r.x + r.width > window.width + 0.5 || r.y + r.height > window.height + 0.5)
                cuts.push("window");
            for (let p = ring.parent; p; p = p.parent) {
                if (!p.clip)
                    continue;
                const c = p.mapToItem(null, 0, 0, p.width, p.height);
                if (r.x < c.x - 0.5 || r.y < c.y - 0.5 || r.x + r.width > c.x + c.width + 0.5
                        || r.y + r.height > c.y + c.height + 0.5)
                    cuts.push(p.objectName || String(p).split("(")[0]);
            }
            return cuts;
        }
        function nameOf(item) {
            return (item.Accessible.name || item.objectName).replace(/\n/g, " ");
        }
        // Tab from the start of the top sheet once round: the names in order, and every stop whose
        // ring is missing or cut off.
        function walkTopSheet() {
            const entry = Presenter.itemFor(Presenter.topId);
            entry.forceActiveFocus(Qt.TabFocusReason);
            const names = [];
            const unseen = [];
            const stops = [];
            for (let i = 0; i < 60; ++i) {
                keyClick(Qt.Key_Tab);
                const item = root.Window.window.activeFocusItem;
                if (stops.indexOf(item) >= 0)
                    break;
                stops.push(item);
                names.push(nameOf(item));
                const ring = ringOf(item);
                const cuts = ring ? clippedBy(ring) : ["no ring"];
                if (cuts.length > 0)
                    unseen.push(nameOf(item) + " (" + cuts.join(", ") + ")");
            }
            return { names: names, unseen: unseen };
        }
        // Tab from the start of the top sheet to the stop named `name`, and a key there.
        function pressInTopSheet(name, key) {
            Presenter.itemFor(Presenter.topId).forceActiveFocus(Qt.TabFocusReason);
            for (let i = 0; i < 60 && nameOf(root.Window.window.activeFocusItem) !== name; ++i)
                keyClick(Qt.Key_Tab);
            compare(nameOf(root.Window.window.activeFocusItem), name);
            keyClick(key);
        }

        // In every sheet Tab meets the toolbar first, as one reads: Cancel, then the confirming
        // button once it is enabled, then the content from the top; every stop shows its ring whole.
        function test_sheetTabOrder_data() {
            const chips = ["😀", "🙂", "😐", "😔", "😫"];
            return [
                { tag: "plans", flag: "editFastGoalViewPresented",
                  order: ["Cancel", "Circadian Rhythm TRF", "16:8 TRF", "18:6 TRF", "20:4 TRF", "24-Hour Fast",
                          "36-Hour Fast", "Add Preset"] },
                { tag: "preset editor", flag: "editFastGoalViewPresented",
                  over: content => content.addPresetViewPresented = true,
                  order: ["Cancel", "Name", "Duration"],
                  edit: "Name", key: Qt.Key_A, edited: ["Cancel", "Done", "Name", "Duration"] },
                { tag: "start time", flag: "editStartTimeViewPresented", fasting: true,
                  order: ["Cancel", "Day", "Hour", "Minute", "AM/PM"],
                  edit: "Day", key: Qt.Key_Up, edited: ["Cancel", "Update", "Day", "Hour", "Minute", "AM/PM"] },
                { tag: "weight", flag: "logWeightViewPresented",
                  order: ["Cancel", "Weight", "Goal"] },
                { tag: "mood", flag: "editMoodViewPresented", fasting: true,
                  order: ["Cancel"].concat(chips, ["Notes"]),
                  edit: "Notes", key: Qt.Key_A, edited: ["Cancel", "Done"].concat(chips, ["Notes"]) },
                { tag: "completion", flag: "fastCompletedViewPresented",
                  order: ["Done", "Share Fast"].concat(chips, ["Notes", "Delete Fast"]) },
                { tag: "share", flag: "fastCompletedViewPresented", share: true,
                  order: ["Done", "Gradient 1", "Gradient 2", "Gradient 3", "Gradient 4", "Gradient 5", "Gradient 6",
                          "Gradient 7", "Gradient 8", "Gradient 9", "Gradient 10", "Gradient 11", "Gradient 12",
                          "Share"] },
                { tag: "dial customisation", flag: "timerCustomizationViewPresented",
                  order: ["Done", "circle", "square", "triangle", "Color 1", "Color 2", "Color 3", "Color 4",
                          "Color 5", "Color 6", "Color 7", "Color 8", "Color 9", "Color 10", "Color 11",
                          "Color 12", "Color 13", "Color 14"] },
                { tag: "reminders", flag: "editReminderViewPresented",
                  order: ["Cancel", "Done", "Hour", "Minute", "AM/PM", "Sunday", "Monday", "Tuesday", "Wednesday",
                          "Thursday", "Friday", "Saturday", "Notifications Disabled: Tap to re-enable."] }
            ];
        }
        function test_sheetTabOrder(data) {
            if (data.fasting)
                vm.startFast();
            vm[data.flag] = true;
            tryCompare(Presenter, "count", 1);
            wait(400); // the sheet's slide up
            if (data.over)
                data.over(Presenter.itemFor(Presenter.topId));
            if (data.share)
                pressInTopSheet("Share Fast", Qt.Key_Return);
            tryCompare(Presenter, "count", data.over || data.share ? 2 : 1);
            wait(400);
            let walk = walkTopSheet();
            compare(walk.names, data.order);
            compare(walk.unseen, []);
            if (!data.edit)
                return;
            pressInTopSheet(data.edit, data.key);
            walk = walkTopSheet();
            compare(walk.names, data.edited);
            compare(walk.unseen, []);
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
