import QtQuick
import Kelvandor.App

// The one window of the program.
Window {
    id: window
    width: 390
    height: 844
    visible: true
    title: qsTr("Kelvandor")
    color: Color.systemBackground

    property alias tabView: tabView

    AppTabView {
        id: tabView
        anchors.fill: parent
    }

    // Sheets and alerts, above the tabs.
    PresentationLayer {
        anchors.fill: parent
        base: tabView
    }
}
