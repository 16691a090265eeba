import QtQuick
import Kelvandor.Platform
import Kelvandor.App

// One tile: a tinted symbol and the value on the first line, the title under it.
Item {
    id: cell

    property string title
    property string value
    property string image
    property color tint: ThemeManager.primaryColor

    implicitHeight: content.implicitHeight + 24
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ": " + value

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Color.secondarySystemGroupedBackground
    }

    Column {
        id: content
        x: 12
        y: 12
        width: cell.width - 24
        spacing: 12

        Row {
            width: parent.width
            spacing: 12

            Rectangle {
                id: badge
                width: 35
                height: 35
                radius: 17.5
                color: Qt.alpha(cell.tint, 0.15)

                Symbol {
                    anchors.centerIn: parent
                    name: cell.image
                    color: cell.tint
                    imageScale: Symbol.Medium
                }
            }
            Text {
                objectName: "tileValue"
                Accessible.ignored: true
                width: parent.width - badge.width - parent.spacing
                height: badge.height
                text: cell.value
                font: Fonts.weighted(Fonts.roundedTitle, Font.Bold)
                color: Color.label
                horizontalAlignment: Text.AlignRight
                verticalAlignment: Text.AlignVCenter
                fontSizeMode: Text.HorizontalFit
                minimumPointSize: Fonts.roundedTitle.pointSize / 2
                elide: Text.ElideNone
                maximumLineCount: 1
                textFormat: Text.PlainText
            }
        }
        Text {
            objectName: "tileTitle"
            Accessible.ignored: true
            width: parent.width
            text: cell.title
            font: Fonts.weighted(Fonts.roundedCallout, Font.DemiBold)
            color: Color.secondaryLabel
            fontSizeMode: Text.HorizontalFit
            minimumPointSize: Fonts.roundedCallout.pointSize * 0.7
            maximumLineCount: 1
            textFormat: Text.PlainText
        }
    }
}
