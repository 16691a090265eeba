import QtQuick
import Kelvandor.App

// The app's notification page as a sheet of its own: its title in a bar and Done to close it (Escape
// closes it too).
NavigationView {
    id: root

    function close() {
        Presenter.dismissContaining(root);
    }

    tint: ThemeManager.primaryColor
    initialItem: page

    AppNotificationSettingsPage {
        id: page
        objectName: "notificationSettingsPage"

        // Built by the bar in its own context, so it reaches the view through this file's id.
        // qmllint disable unqualified
        confirmationAction: Component {
            ToolbarButton {
                objectName: "doneButton"
                text: qsTr("Done")
                bold: true
                onClicked: root.close()
            }
        }
        // qmllint enable unqualified
    }
}
