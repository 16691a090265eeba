import QtQuick
import Kelvandor.Platform

// A system symbol by name, drawn with the icon font at the size of a text of `pointSize`.
// `imageScale` is the image scale of the phone (small, medium, large); the item's own `scale` stays the
// ordinary transform.
Item {
    id: root

    enum ImageScale {
        Small,
        Medium,
        Large
    }

    property string name
    property real pointSize: 17
    property color color: "black"
    property int imageScale: Symbol.Medium
    // The icon inside an enclosed symbol (a "…circle.fill" drawn as an icon on a filled shape).
    property color enclosedColor: Symbols.enclosedColor(color)

    readonly property bool known: Symbols.known(name)
    readonly property bool enclosed: Symbols.enclosed(name)
    // The icons fill about five sixths of their box; this makes a medium symbol as tall as the
    // capitals of its text.
    readonly property real boxSize: Math.round(pointSize * scaleFactor * 1.2)
    readonly property real scaleFactor: imageScale === Symbol.Small ? 0.8 : imageScale === Symbol.Large ? 1.3 : 1.0

    implicitWidth: boxSize
    implicitHeight: boxSize

    Rectangle {
        visible: root.enclosed
        anchors.centerIn: parent
        width: Math.round(root.boxSize * 0.84)
        height: width
        radius: Symbols.enclosedSquare(root.name) ? width * 0.22 : width / 2
        color: root.color
    }

    Text {
        anchors.centerIn: parent
        width: root.boxSize
        height: root.boxSize
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: Symbols.text(root.name)
        font.family: Symbols.fontFamily()
        font.pixelSize: root.enclosed ? Math.round(root.boxSize * 0.5) : root.boxSize
        color: root.enclosed ? root.enclosedColor : root.color
        textFormat: Text.PlainText
    }
}
