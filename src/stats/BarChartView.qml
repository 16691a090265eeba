import QtQuick
import Kelvandor.App
import Kelvandor.Stats

// The hours chart: one bar per value, scaled to the largest, on a common baseline, with the date of
// each bar under it in the format of the range.
Item {
    id: chart

    // The bar values (`data` is taken by Item itself).
    property list<real> values: []
    property var dates: []
    property list<color> colors: []
    property int range: 0
    property real labelPadding: 28
    property real spacing: 6

    BarChartLayout {
        id: layout
    }

    Row {
        id: bars
        objectName: "barRow"
        anchors.bottom: parent.bottom
        spacing: chart.spacing

        // qmllint disable unqualified
        Repeater {
            model: chart.values.length
            delegate: Item {
                id: item
                required property int index
                readonly property real value: chart.values[index]
                objectName: "barItem"
                // Bottom-aligned, so that every label sits on one line under the baseline; a bar of 0
                // keeps its slot.
                anchors.bottom: parent ? parent.bottom : undefined
                width: layout.barWidth(chart.width, chart.values.length, chart.spacing)
                height: barSlot.height + (barLabel.visible ? 8 + barLabel.implicitHeight : 0)

                Item {
                    id: barSlot
                    width: parent.width
                    height: layout.barHeight(item.value, chart.values, chart.height, chart.labelPadding)

                    BarView {
                        objectName: "bar"
                        anchors.fill: parent
                        datum: item.value
                        colors: chart.colors
                    }
                }
                Text {
                    id: barLabel
                    objectName: "barLabel"
                    Accessible.ignored: true
                    visible: chart.dates.length > 0
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    text: layout.labelAt(chart.dates, item.index, chart.range)
                    font: Fonts.rounded(13, Font.Medium)
                    color: Color.secondaryLabel
                    textFormat: Text.PlainText
                }
            }
        }
        // qmllint enable unqualified
    }
}
