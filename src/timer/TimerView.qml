import QtQuick
import Kelvandor.App

// The timer tab.
NavigationPage {
    title: qsTr("Timer")
    titleDisplayMode: NavigationPage.Inline
    navigationBarHidden: true
    backgroundColor: Color.systemGroupedBackground
}
