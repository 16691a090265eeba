pragma ComponentBehavior: Bound
import QtQuick
import Kelvandor.App

// One line of text whose digits each sit in a cell as wide as the font's widest digit, so that a
// number that changes every second keeps every character in place (the rounded font has no tabular
// figures). The other characters keep their own widths.
Item {
    id: root

    property string text
    property font font
    property color color
    // Marks the line for tools that read a screen's texts: read `text`, not the cells.
    readonly property bool textCells: true
    // The pieces: a single digit each, or a run of other characters.
    readonly property var runs: text.length > 0 ? text.match(/[0-9]|[^0-9]+/g) : []
    // Measured again whenever the font changes (a new dial shape gives the time a new size).
    readonly property real digitWidth: Fonts.digitCellWidth(root.font)

    implicitWidth: cells.implicitWidth
    implicitHeight: metrics.height

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: metrics
        font: root.font
    }

    Row {
        id: cells
        anchors.horizontalCenter: parent.horizontalCenter

        Repeater {
            // By count, so that a tick changes the cells' texts instead of rebuilding them.
            model: root.runs.length

            Text {
                required property int index
                readonly property string run: root.runs[index] ?? ""
                readonly property bool digit: run.length === 1 && run >= "0" && run <= "9"
                width: digit ? root.digitWidth : implicitWidth
                horizontalAlignment: Text.AlignHCenter
                text: run
                font: root.font
                color: root.color
                textFormat: Text.PlainText
                Accessible.ignored: true
            }
        }
    }
}
