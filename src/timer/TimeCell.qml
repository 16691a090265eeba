import QtQuick
import Kelvandor.App
import Kelvandor.Platform

// A list row's content: a title over a time, with a symbol badge at the trailing edge.
Item {
    id: cell

    property string title
    property string time
    property string image

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(texts.implicitHeight, badge.height) + 12

    Column {
        id: texts
        spacing: 4
        anchors.left: parent.left
        anchors.right: badge.left
        anchors.verticalCenter: parent.verticalCenter

        Text {
            Accessible.ignored: true
            text: cell.title
            font: Fonts.weighted(Fonts.roundedSubheadline, Font.Medium)
            color: Color.secondaryLabel
            textFormat: Text.PlainText
        }
        Text {
            Accessible.ignored: true
            text: cell.time
            font: Fonts.weighted(Fonts.roundedBody, Font.Medium)
            color: Color.label
            textFormat: Text.PlainText
        }
    }

    Rectangle {
        id: badge
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 35
        height: 35
        radius: 17.5
        color: Qt.rgba(ThemeManager.primaryColor.r, ThemeManager.primaryColor.g, ThemeManager.primaryColor.b, 0.15)

        Symbol {
            anchors.centerIn: parent
            name: cell.image
            imageScale: Symbol.Medium
            color: ThemeManager.primaryColor
        }
    }
}
