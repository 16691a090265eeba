import QtQuick
import Kelvandor.App

// The statistics tab.
NavigationPage {
    title: qsTr("Progress")
    backgroundColor: Color.systemGroupedBackground
}
