import QtQuick
import Kelvandor.App

// The one window of the program: phone proportions fitted to the screen's free area, never so small
// that a screen clips; on a wide window the content keeps a readable width in the middle.
Window {
    id: window

    // The phone's proportions fitted to the free area; never a minimum beyond it (the content scrolls).
    readonly property size freeArea: Qt.size(Screen.desktopAvailableWidth, Screen.desktopAvailableHeight)
    readonly property size fittedSize: WindowSizing.fittedSize(freeArea)
    readonly property size smallestSize: WindowSizing.minimumSize(freeArea)
    readonly property real contentMaxWidth: 640

    width: fittedSize.width
    height: fittedSize.height
    minimumWidth: smallestSize.width
    minimumHeight: smallestSize.height
    visible: true
    title: qsTr("Kelvandor")
    color: Color.systemGroupedBackground

    property alias tabView: tabView

    // Ctrl+Q ends the app even while notifications are due.
    Shortcut {
        sequences: ["Ctrl+Q"]
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }

    property alias viewport: viewport

    // A window smaller than the layout's minimum (a small screen, a large scale factor) shows the
    // content at that minimum and scrolls it.
    Flickable {
        id: viewport
        anchors.fill: parent
        contentWidth: Math.max(width, WindowSizing.layoutMinimum.width)
        contentHeight: Math.max(height, WindowSizing.layoutMinimum.height)
        interactive: contentWidth > width || contentHeight > height
        boundsBehavior: Flickable.StopAtBounds

        AppTabView {
            id: tabView
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, window.contentMaxWidth)
        }

        // Sheets and alerts, above the tabs.
        PresentationLayer {
            anchors.fill: parent
            base: tabView
            sheetMaxWidth: window.contentMaxWidth
        }
    }

    // Where the window is in the taller content.
    Rectangle {
        visible: viewport.contentHeight > viewport.height
        anchors.right: parent.right
        anchors.rightMargin: 2
        y: viewport.visibleArea.yPosition * viewport.height
        width: 4
        height: viewport.visibleArea.heightRatio * viewport.height
        radius: 2
        color: Color.tertiaryLabel
    }
}
