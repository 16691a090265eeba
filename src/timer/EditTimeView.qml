import QtQuick
import Kelvandor.App
import Kelvandor.Timer

// "Edit Start": moves the start of the running fast on a date-and-time wheel that stops at the moment
// the sheet opened. Update writes the new start into the timer's view model, whose next screen update
// re-times the fast; Cancel leaves it as it was.
NavigationView {
    id: root

    // The sheet that shows this content, when presented through one.
    property QtObject presentation: null
    // The timer's view model: its fastStartTime is read on appearance and written on Update.
    property TimerVM viewModel: null
    readonly property EditTimeVM editor: editor

    function close() {
        if (presentation)
            presentation.isPresented = false;
        else
            Presenter.dismissContaining(root);
    }

    tint: ThemeManager.primaryColor
    initialItem: page

    EditTimeVM {
        id: editor
        target: root.viewModel
        targetProperty: "fastStartTime"
        onIsPresentedChanged: {
            if (!isPresented)
                root.close();
        }
    }

    NavigationPage {
        id: page

        title: qsTr("Edit Start")
        titleDisplayMode: NavigationPage.Inline
        backgroundColor: Color.systemGroupedBackground
        flickable: list

        // The bar's loaders build these in their own context (and Qt 6.4 refuses bound components
        // there), so they reach the editor through this file's ids.
        // qmllint disable unqualified
        cancellationAction: Component {
            ToolbarButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: editor.cancel()
            }
        }
        confirmationAction: Component {
            ToolbarButton {
                objectName: "updateButton"
                text: qsTr("Update")
                bold: true
                enabled: editor.updateEnabled
                onClicked: editor.update()
            }
        }
        // qmllint enable unqualified

        InsetGroupedList {
            id: list
            anchors.fill: parent

            // The list's appearance: the wheel takes the start time.
            Component.onCompleted: editor.loadStartTime()

            ListSection {
                ListRow {
                    objectName: "startTimeRow"
                    verticalPadding: 4

                    DateTimeWheel {
                        objectName: "startTimeWheel"
                        width: parent.width
                        Accessible.name: qsTr("Start Time")
                        maximumDate: editor.maximumDate
                        date: editor.updatedTime
                        onDateChanged: editor.updatedTime = date
                    }
                }
            }
        }
    }
}
