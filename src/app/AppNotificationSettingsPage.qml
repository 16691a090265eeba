import QtQuick
// Qualified: the controls module would otherwise hide the palette singleton `Color`.
import QtQuick.Controls as C
import Kelvandor.Platform
import Kelvandor.App

// The app's own notification settings, where the permission can be switched; the desktop has no
// system page for it. Shown in AppNotificationSettingsView, whose bar carries its title and Done.
NavigationPage {
    id: page

    property color tint: ThemeManager.primaryColor

    title: qsTr("Notifications")
    titleDisplayMode: NavigationPage.Inline
    backgroundColor: Color.systemGroupedBackground
    flickable: list

    InsetGroupedList {
        id: list
        anchors.fill: parent

        ListSection {
            footer: qsTr("Kelvandor tells you when a fast reaches its goal and reminds you to fast on the days you choose. Notifications show on your desktop while Kelvandor is running.")

            ListRow {
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.left: parent.left
                    anchors.right: allowSwitch.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: allowSwitch.verticalCenter
                    text: qsTr("Allow Notifications")
                    font: Fonts.roundedBody
                    color: Color.label
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }

                C.Switch {
                    id: allowSwitch
                    objectName: "allowSwitch"
                    anchors.right: parent.right
                    padding: 0
                    implicitWidth: 51
                    implicitHeight: 31
                    Accessible.name: qsTr("Allow Notifications")
                    checked: NotificationCenter.notificationsAllowed
                    onToggled: {
                        NotificationCenter.setNotificationsAllowed(checked);
                        // The switch shows what the center keeps, also after a later change.
                        checked = Qt.binding(() => NotificationCenter.notificationsAllowed);
                    }

                    indicator: Rectangle {
                        implicitWidth: 51
                        implicitHeight: 31
                        radius: height / 2
                        color: allowSwitch.checked ? page.tint : Color.systemGray5
                        Behavior on color {
                            ColorAnimation {
                                duration: 150
                            }
                        }

                        Rectangle {
                            x: allowSwitch.checked ? parent.width - width - 2 : 2
                            anchors.verticalCenter: parent.verticalCenter
                            width: 27
                            height: 27
                            radius: height / 2
                            color: "white"
                            border.width: 0.5
                            border.color: Qt.rgba(0, 0, 0, 0.04)
                            Behavior on x {
                                NumberAnimation {
                                    duration: 150
                                }
                            }
                        }
                    }
                    contentItem: Item {}
                }
            }
        }
    }
}
