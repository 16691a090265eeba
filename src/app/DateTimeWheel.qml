pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls as Controls
import Kelvandor.App

// The compact date-and-time wheel: the day (unless showsDay is false), the hour, the minute and,
// where the locale's clock has one, the day period, on one selected-row band. Every text, limit and result comes from the model;
// the wheels only report where they came to rest and are put back where the model says.
Item {
    id: wheel

    property alias date: model.date
    property alias maximumDate: model.maximumDate
    readonly property DateTimeWheelModel model: model
    // False: a time of day only; turning the wheels keeps the day.
    property bool showsDay: true

    readonly property real rowHeight: 32
    readonly property int visibleRows: 7

    implicitWidth: 320
    implicitHeight: rowHeight * visibleRows
    Accessible.role: Accessible.Grouping

    DateTimeWheelModel {
        id: model
    }

    // The selected row.
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: wheel.rowHeight
        radius: 8
        color: Color.tertiarySystemFill
    }

    component WheelColumn: Controls.Tumbler {
        id: column

        required property int kind
        required property string title
        property int alignment: Text.AlignHCenter
        property bool syncing: false
        readonly property DateTimeWheelModel wheelModel: wheel.model

        // Where the wheel rests after a turn, or after the model moved it (springing back).
        function commit() {
            if (!moving && !syncing)
                wheel.model.select(kind, currentIndex);
        }
        // At once, not by a turn across every entry in between.
        function sync() {
            syncing = true;
            const index = wheel.model.currentIndex(kind);
            if (index >= 0 && index < count) {
                currentIndex = index;
                positionViewAtIndex(index, Controls.Tumbler.Center);
            }
            syncing = false;
        }

        height: wheel.height
        // The arrow keys turn it too.
        activeFocusOnTab: visible
        Accessible.name: title
        Accessible.description: currentIndex >= 0 ? wheel.model.text(kind, currentIndex) : ""
        FocusRing {
            target: column
            padding: 0
        }
        visibleItemCount: wheel.visibleRows
        wrap: kind === DateTimeWheelModel.Hour || kind === DateTimeWheelModel.Minute
        model: {
            switch (kind) {
            case DateTimeWheelModel.Day:
                return wheel.model.dayCount;
            case DateTimeWheelModel.Hour:
                return wheel.model.hourCount;
            case DateTimeWheelModel.Minute:
                return wheel.model.minuteCount;
            default:
                return wheel.model.twelveHour ? wheel.model.amPmCount : 0;
            }
        }
        background: null

        delegate: Component {
            Text {
            id: entry
                Accessible.ignored: true
            required property int index
            readonly property real distance: Math.abs(entry.Controls.Tumbler.displacement)

            text: {
                wheel.model.revision;
                return wheel.model.text(column.kind, index);
            }
            font: Fonts.roundedBody
            color: {
                wheel.model.revision;
                return wheel.model.isAfterMaximum(column.kind, index) ? Color.placeholderText : Color.label;
            }
            horizontalAlignment: column.alignment
            verticalAlignment: Text.AlignVCenter
            leftPadding: 6
            rightPadding: 6
            textFormat: Text.PlainText
            elide: Text.ElideRight
            // Rows turn away towards the wheel's edges.
            opacity: Math.max(0.12, 1 - distance / (column.visibleItemCount / 2 + 0.3))
            transform: Scale {
                origin.y: entry.height / 2
                yScale: Math.cos(Math.min(1.3, entry.distance * 0.4))
            }
            }
        }

        // One notch of the mouse wheel turns one entry (the wheel's own list would scroll by pixels);
        // presses and drags still reach the wheel.
        MouseArea {
            anchors.fill: parent
            z: 10
            acceptedButtons: Qt.NoButton
            onWheel: event => {
                // `wheel` here would be the area's own signal.
                const index = column.wheelModel.indexAfterWheel(column.kind, event.angleDelta.y);
                if (index >= 0 && index !== column.currentIndex)
                    column.currentIndex = index;
                event.accepted = true;
            }
        }

        onMovingChanged: commitTimer.restart()
        onCurrentIndexChanged: {
            if (syncing)
                return;
            // The day wheel offers another year of past days once its first day is reached.
            if (kind === DateTimeWheelModel.Day && currentIndex === 0 && moving && count > 1)
                extendTimer.restart();
            commitTimer.restart();
        }
        Component.onCompleted: {
            sync();
            // After the control has set its own role.
            Accessible.role = Accessible.SpinBox;
        }

        // Deferred to the next turn of the event loop: by then a move of the model has put the
        // wheel back (sync), so only a real turn is committed.
        Timer {
            id: commitTimer
            interval: 0
            onTriggered: column.commit()
        }
        Timer {
            id: extendTimer
            interval: 0
            onTriggered: wheel.model.extendPast()
        }

        Connections {
            target: wheel.model
            function onIndicesChanged() {
                column.sync();
            }
        }
    }

    Row {
        id: columns
        anchors.horizontalCenter: parent.horizontalCenter
        height: parent.height

        readonly property real unit: wheel.width / ((wheel.model.twelveHour ? 4.2 : 3.2) + (wheel.showsDay ? 3 : 0))
        // The number column beside the day period is only as wide as its two digits: the period
        // stands next to them, not across the rest of a column.
        readonly property real numberWidth: Math.min(unit, Math.ceil(digits.advanceWidth) + 12 + 10)

        TextMetrics {
            id: digits
            font: Fonts.roundedBody
            text: "00"
        }

        WheelColumn {
            objectName: "dayWheel"
            title: qsTr("Day")
            kind: DateTimeWheelModel.Day
            visible: wheel.showsDay
            width: visible ? columns.unit * 3 : 0
            alignment: Text.AlignRight
        }
        WheelColumn {
            objectName: "amPmWheelLeading"
            title: qsTr("AM/PM")
            kind: DateTimeWheelModel.AmPm
            visible: wheel.model.twelveHour && wheel.model.amPmLeading
            width: visible ? columns.unit * 1.2 : 0
            alignment: Text.AlignRight
        }
        WheelColumn {
            objectName: "hourWheel"
            title: qsTr("Hour")
            kind: DateTimeWheelModel.Hour
            width: wheel.model.twelveHour && wheel.model.amPmLeading ? columns.numberWidth : columns.unit
            alignment: Text.AlignRight
        }
        WheelColumn {
            objectName: "minuteWheel"
            title: qsTr("Minute")
            kind: DateTimeWheelModel.Minute
            width: wheel.model.twelveHour && !wheel.model.amPmLeading ? columns.numberWidth : columns.unit
            alignment: Text.AlignLeft
        }
        WheelColumn {
            objectName: "amPmWheel"
            title: qsTr("AM/PM")
            kind: DateTimeWheelModel.AmPm
            visible: wheel.model.twelveHour && !wheel.model.amPmLeading
            width: visible ? columns.unit * 1.2 : 0
            alignment: Text.AlignLeft
        }
    }
}
