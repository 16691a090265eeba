import QtQuick
import Kelvandor.App
import Kelvandor.Platform
import Kelvandor.Settings

// "Edit Reminders": a time of day and the weekdays of the weekly reminder. Done replaces the whole
// schedule and stores the choice; Cancel closes without a change. While notifications are not
// allowed the days carry a footer that opens the app's notification page.
NavigationView {
    id: root

    // The sheet that shows this content, when presented through one.
    property QtObject presentation: null
    readonly property RemindersVM editor: reminders

    function close() {
        if (presentation)
            presentation.isPresented = false;
        else
            Presenter.dismissContaining(root);
    }

    tint: ThemeManager.primaryColor
    initialItem: page

    RemindersVM {
        id: reminders
        onIsPresentedChanged: {
            if (!isPresented)
                root.close();
        }
    }

    component SectionTitle: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        width: parent ? parent.width : 0
        font: Fonts.weighted(Fonts.roundedBody, Font.Bold)
        color: Color.label
        horizontalAlignment: Text.AlignLeft
        textFormat: Text.PlainText
    }

    NavigationPage {
        id: page

        title: qsTr("Edit Reminders")
        titleDisplayMode: NavigationPage.Inline
        backgroundColor: Color.systemGroupedBackground
        flickable: list

        // The bar's loaders build these in their own context (and Qt 6.4 refuses bound components
        // there), so they reach the view model through this file's ids.
        // qmllint disable unqualified
        cancellationAction: Component {
            ToolbarButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: reminders.cancel()
            }
        }
        confirmationAction: Component {
            ToolbarButton {
                objectName: "doneButton"
                text: qsTr("Done")
                bold: true
                onClicked: reminders.saveReminders()
            }
        }
        // qmllint enable unqualified

        InsetGroupedList {
            id: list
            anchors.fill: parent

            // The list's appearance: the stored choice, not the last unsaved edit.
            Component.onCompleted: reminders.onAppearAction()

            ListSection {
                objectName: "startTimeSection"
                headerComponent: SectionTitle {
                    text: qsTr("Start Time")
                }

                ListRow {
                    leadingPadding: 0
                    trailingPadding: 0
                    verticalPadding: 0

                    DateTimeWheel {
                        id: wheel
                        objectName: "timeWheel"
                        width: parent.width
                        showsDay: false
                        date: reminders.selectedDate
                        onDateChanged: reminders.selectedDate = date
                        Accessible.name: qsTr("Time")
                    }
                }
            }

            ListSection {
                id: daysSection
                objectName: "daysSection"
                headerComponent: SectionTitle {
                    text: qsTr("Days")
                }
                footerComponent: reminders.notificationsEnabled ? null : disabledFooter

                // The linter does not follow this file's ids into the delegate.
                // qmllint disable unqualified
                Repeater {
                    model: reminders.weekdays

                    delegate: ListRow {
                        id: dayRow
                        required property var modelData
                        readonly property bool chosen: reminders.selectedDays.indexOf(modelData.weekdayInt) >= 0

                        objectName: "day_" + modelData.weekdayInt
                        verticalPadding: 0

                        Item {
                            objectName: "dayButton"
                            width: parent.width
                            height: 44
                            activeFocusOnTab: true
                            Accessible.role: Accessible.CheckBox
                            Accessible.name: dayRow.modelData.name
                            Accessible.checkable: true
                            Accessible.checked: dayRow.chosen
                            Accessible.onPressAction: reminders.toggleDay(dayRow.modelData.weekdayInt)
                            Keys.onSpacePressed: reminders.toggleDay(dayRow.modelData.weekdayInt)
                            Keys.onReturnPressed: reminders.toggleDay(dayRow.modelData.weekdayInt)
                            Keys.onEnterPressed: reminders.toggleDay(dayRow.modelData.weekdayInt)

                            Rectangle {
                                anchors.fill: parent
                                anchors.leftMargin: -16
                                anchors.rightMargin: -16
                                color: dayArea.pressed ? Color.systemGray4 : "transparent"
                                radius: 4
                            }
                            // Around the whole row, as the highlight of a press.
                            FocusRing {
                                padding: 0
                                cornerRadius: 4
                                x: -16
                                width: parent.width + 32
                            }
                            Text {
                                Accessible.ignored: true
                                anchors.left: parent.left
                                anchors.right: check.left
                                anchors.verticalCenter: parent.verticalCenter
                                text: dayRow.modelData.name
                                font: Fonts.roundedBody
                                color: Color.label
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                            }
                            Symbol {
                                id: check
                                objectName: "dayCheckmark"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                name: "checkmark"
                                imageScale: Symbol.Medium
                                color: ThemeManager.primaryColor
                                visible: dayRow.chosen
                            }
                            MouseArea {
                                id: dayArea
                                anchors.fill: parent
                                anchors.leftMargin: -16
                                anchors.rightMargin: -16
                                onClicked: reminders.toggleDay(dayRow.modelData.weekdayInt)
                            }
                        }
                    }
                }
                // qmllint enable unqualified
            }

            // qmllint disable unqualified
            Component {
                id: disabledFooter

                Text {
                    objectName: "notificationsDisabledFooter"
                    width: parent ? parent.width : 0
                    text: qsTr("Notifications Disabled: Tap to re-enable.")
                    font: Fonts.weighted(Fonts.roundedFootnote, Font.Medium)
                    color: ThemeManager.primaryColor
                    opacity: footerArea.pressed ? 0.3 : 1
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Link
                    Accessible.name: text
                    Accessible.onPressAction: reminders.openNotificationSettings()
                    Keys.onSpacePressed: reminders.openNotificationSettings()
                    Keys.onReturnPressed: reminders.openNotificationSettings()
                    Keys.onEnterPressed: reminders.openNotificationSettings()

                    FocusRing {
                        cornerRadius: 1
                    }
                    MouseArea {
                        id: footerArea
                        anchors.fill: parent
                        onClicked: reminders.openNotificationSettings()
                    }
                }
            }
            // qmllint enable unqualified
        }
    }
}
