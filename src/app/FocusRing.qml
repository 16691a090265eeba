import QtQuick
import Kelvandor.App

// The keyboard focus ring: an outline in the tint around its parent while the parent has the active
// focus. Mouse clicks do not give focus, so the ring shows only for keyboard use.
Rectangle {
    id: ring

    property Item target: parent
    property real padding: 3
    property real cornerRadius: 8

    visible: target !== null && target.activeFocus
    x: -padding
    y: -padding
    width: target ? target.width + 2 * padding : 0
    height: target ? target.height + 2 * padding : 0
    radius: cornerRadius + padding
    color: "transparent"
    border.width: 2
    border.color: ThemeManager.primaryColor
    z: 100
}
