import QtQuick
import Kelvandor.App

// The settings tab.
NavigationPage {
    title: qsTr("Settings")
    backgroundColor: Color.systemGroupedBackground
}
