import QtQuick
import Kelvandor.App
import Kelvandor.Platform

// A list row's content: a title with a symbol badge at the trailing edge.
Item {
    id: cell

    property string title
    property string image

    width: parent ? parent.width : implicitWidth
    implicitHeight: badge.height + 12

    Text {
        Accessible.ignored: true
        anchors.left: parent.left
        anchors.right: badge.left
        anchors.verticalCenter: parent.verticalCenter
        text: cell.title
        font: Fonts.weighted(Fonts.roundedBody, Font.Medium)
        color: Color.label
        elide: Text.ElideRight
        textFormat: Text.PlainText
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
