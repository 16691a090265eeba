import QtQuick
import Kelvandor.App

// The inset grouped list: ListSections stacked on the grouped background, scrolling vertically.
Flickable {
    id: list

    default property alias sections: column.data
    property color backgroundColor: Color.systemGroupedBackground
    property real bottomPadding: 35

    contentWidth: width
    contentHeight: column.implicitHeight + bottomPadding
    boundsBehavior: Flickable.DragOverBounds
    flickableDirection: Flickable.VerticalFlick

    Rectangle {
        parent: list
        anchors.fill: parent
        z: -1
        color: list.backgroundColor
    }

    Column {
        id: column
        width: list.width
    }
}
