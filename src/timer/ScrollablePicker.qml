pragma ComponentBehavior: Bound
import QtQuick
import Kelvandor.App
import Kelvandor.Timer

// A row of options dragged sideways or tapped. The option nearest the middle becomes the selection
// while the finger moves; on release the row springs to centre it. Options shrink and turn away about
// the vertical axis towards the edges, like the faces of a drum. PickerTrack holds the arithmetic; this
// file draws it and feeds it the touches.
//
// The picker is as high as its delegate's implicit height (the tallest option view); its width is
// given by the caller. A caller that wants the row to follow a selection it set itself re-creates
// the picker: a new one starts at offset 0 and centres its selection when it appears.
Item {
    id: picker

    // Distinct values, left to right.
    property var options: []
    // Written by the picker too (which replaces a binding here, as with any control's value): keep
    // the caller's own state up to date in onChange. Undefined is the empty selection.
    property var selection
    // The width of one option; undefined for 0.15 × the picker's width.
    property var itemWidth
    // Builds one option's view, which declares `required property var option`.
    property Component delegate

    // Once per actual change of the selection, whatever changed it (drag, tap, appearance, the caller).
    signal change(var value)
    // What a screen reader calls it.
    property string accessibleName

    // The arrow keys and the mouse wheel step through the options as a tap on the neighbour would.
    function step(by) {
        const i = pickerTrack.indexOf(selection);
        const next = Math.max(0, Math.min(options.length - 1, (i < 0 ? 0 : i) + by));
        if (options.length > 0 && next !== i)
            pickerTrack.selectOption(options[next]);
    }
    activeFocusOnTab: true
    Accessible.role: Accessible.Slider
    Accessible.name: accessibleName
    Accessible.description: selection !== undefined ? String(selection) : ""
    Accessible.onIncreaseAction: step(1)
    Accessible.onDecreaseAction: step(-1)
    Keys.onLeftPressed: step(-1)
    Keys.onRightPressed: step(1)
    Keys.onUpPressed: step(1)
    Keys.onDownPressed: step(-1)

    readonly property alias track: pickerTrack
    // Where the row is drawn: persistentOffset + offset, on its way there while animated.
    readonly property real rowOffset: motion.rowOffset
    readonly property bool animating: easeOut.running || snap.running
    // A touch has to move this far before the row follows it.
    readonly property real minimumDragDistance: 10

    implicitHeight: motion.tallest

    function measure() {
        let h = 0;
        for (let i = 0; i < repeater.count; ++i) {
            const slot = repeater.itemAt(i);
            if (slot)
                h = Math.max(h, slot.implicitHeight);
        }
        motion.tallest = h;
    }

    PickerTrack {
        id: pickerTrack
        options: picker.options
        selection: picker.selection
        pickerWidth: picker.width
        requestedItemWidth: picker.itemWidth

        onSelectionChanged: {
            if (!pickerTrack.sameValue(picker.selection, pickerTrack.selection))
                picker.selection = pickerTrack.selection;
            // The caller's starting value is no change.
            if (motion.ready)
                picker.change(pickerTrack.selection);
        }
        onMoved: how => {
            const to = pickerTrack.persistentOffset + pickerTrack.offset;
            easeOut.stop();
            snap.stop();
            if (how === PickerTrack.EaseOut) {
                easeOut.to = to;
                easeOut.start();
            } else if (how === PickerTrack.Spring) {
                snap.to = to;
                snap.start();
            } else {
                motion.rowOffset = to;
            }
        }
    }

    QtObject {
        id: motion
        property real rowOffset: 0
        property real tallest: 0
        property bool ready: false
    }

    // While the finger moves: ease-out over 0.15 s.
    NumberAnimation {
        id: easeOut
        target: motion
        property: "rowOffset"
        duration: 150
        easing.type: Easing.Bezier
        easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
    }

    // The snap: a critically damped spring with a response of 0.5 s (ω = 2π / 0.5). The animation
    // steps every 16 ms with v += spring·Δx − damping·v, so spring = ω²·0.016 and damping = 2ω·0.016;
    // at this step the motion is slightly overdamped: no bounce.
    SpringAnimation {
        id: snap
        target: motion
        property: "rowOffset"
        spring: 2.527
        damping: 0.402
        epsilon: 0.25
    }

    // Measures once the option views have settled (many report at once while the row is built).
    Timer {
        id: measureLater
        interval: 0
        onTriggered: picker.measure()
    }

    // The row: the spacers and every item take touches.
    Item {
        id: row
        x: picker.rowOffset
        width: picker.width
        height: picker.height

        Repeater {
            id: repeater
            model: picker.options
            onItemRemoved: measureLater.restart()

            // One option's place in the row.
            delegate: Item {
                id: slot

                required property var modelData
                required property int index
                property Item view: null
                readonly property pickerOptionLook look: pickerTrack.look(index, picker.rowOffset,
                                                                          pickerTrack.itemWidth,
                                                                          pickerTrack.pickerWidth)

                x: pickerTrack.spacerWidth + index * pickerTrack.itemWidth
                width: pickerTrack.itemWidth
                height: picker.height
                implicitHeight: view ? view.implicitHeight : 0

                onImplicitHeightChanged: measureLater.restart()
                Component.onCompleted: {
                    if (picker.delegate)
                        view = picker.delegate.createObject(face, {
                                                                "option": modelData
                                                            }) as Item;
                }

                // The option's view in the middle of its slot, scaled about its centre and turned
                // about the vertical axis. Qt's Rotation about the y axis projects with perspective
                // (the eye 1024 px in front), so the outer edge of a turned option is the smaller.
                Item {
                    id: face
                    anchors.centerIn: parent
                    width: slot.view ? slot.view.width : 0
                    height: slot.view ? slot.view.height : 0
                    visible: !slot.look.hidden
                    scale: slot.look.scale
                    transform: Rotation {
                        origin.x: face.width * 0.5
                        origin.y: face.height * 0.5
                        axis {
                            x: 0
                            y: 1
                            z: 0
                        }
                        angle: slot.look.rotation
                    }
                }
            }
        }
    }

    WheelHandler {
        property real pending: 0
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: event => {
            // One option per notch; a touchpad's small deltas add up to one.
            const delta = Math.abs(event.angleDelta.x) > Math.abs(event.angleDelta.y) ? event.angleDelta.x : -event.angleDelta.y;
            pending += delta;
            while (Math.abs(pending) >= 120) {
                picker.step(pending > 0 ? 1 : -1);
                pending -= pending > 0 ? 120 : -120;
            }
        }
    }

    FocusRing {
        target: picker
        padding: 0
    }

    MouseArea {
        id: touch

        property real pressX: 0
        property real pressY: 0
        property real lastTx: 0
        property bool dragging: false

        anchors.fill: parent
        // Once the row follows the finger, a surrounding list or sheet does not take the touch.
        preventStealing: dragging

        onPressed: mouse => {
            pressX = mouse.x;
            pressY = mouse.y;
            lastTx = 0;
            dragging = false;
        }
        onPositionChanged: mouse => {
            const dx = mouse.x - pressX;
            const dy = mouse.y - pressY;
            if (!dragging && Math.hypot(dx, dy) >= picker.minimumDragDistance)
                dragging = true;
            if (dragging) {
                lastTx = dx;
                pickerTrack.handleDragChanged(dx);
            }
        }
        onReleased: mouse => {
            if (dragging) {
                dragging = false;
                pickerTrack.handleDragEnded(mouse.x - pressX);
                return;
            }
            const i = pickerTrack.indexAt(pressX, picker.rowOffset);
            if (i >= 0)
                pickerTrack.selectOption(picker.options[i]);
        }
        // Taken away mid-drag: settle on the option reached so far rather than stay in between.
        onCanceled: {
            if (dragging) {
                dragging = false;
                pickerTrack.handleDragEnded(lastTx);
            }
        }
    }

    Component.onCompleted: {
        motion.ready = true;
        pickerTrack.positionOnAppear();
    }
}
