import QtQuick
import Kelvandor.App

// The one window of the program: phone proportions fitted to the screen's free area, never so small
// that a screen clips; on a wide window the content keeps a readable width in the middle.
Window {
    id: window

    // The phone's proportions, at most its size, fitted to the free area with room for the frame.
    readonly property real fittedHeight: Math.min(844, Math.max(minimumHeight, Screen.desktopAvailableHeight - 48))
    readonly property real fittedWidth: Math.round(fittedHeight * 390 / 844)
    readonly property real contentMaxWidth: 640

    width: fittedWidth
    height: fittedHeight
    minimumWidth: 320
    minimumHeight: 560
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
