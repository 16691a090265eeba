import QtQuick
import QtQuick.Shapes

// One top corner of a full sheet, painted dark outside its rounding; mirrored for the right corner.
Shape {
    id: corner

    property real radius: 0
    property bool mirrored: false

    width: radius
    height: radius
    transform: Scale {
        origin.x: corner.radius / 2
        xScale: corner.mirrored ? -1 : 1
    }

    ShapePath {
        fillColor: "black"
        strokeColor: "transparent"
        startX: 0
        startY: 0
        PathLine {
            x: corner.radius
            y: 0
        }
        PathArc {
            x: 0
            y: corner.radius
            radiusX: corner.radius
            radiusY: corner.radius
            direction: PathArc.Counterclockwise
        }
        PathLine {
            x: 0
            y: 0
        }
    }
}
