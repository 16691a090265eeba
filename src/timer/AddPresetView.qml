import QtQuick
import Kelvandor.App
import Kelvandor.Timer

// "Add Preset" / "Edit Preset": a preset's name and its duration in whole hours on the snapping
// picker, and for a stored preset the red delete row. Writes go to the store at once; a failed save
// shows the "Error" alert and leaves the editor open with what was entered.
NavigationView {
    id: root

    // The sheet that shows this content, when presented through one.
    property QtObject presentation: null
    // The preset to edit; null for a new one.
    property KLFastPreset fastPreset: null
    // Where the preset is written; the shared view context when not given.
    property ManagedObjectContext context: null
    readonly property AddPresetVM editor: vm

    function close() {
        if (presentation)
            presentation.isPresented = false;
        else
            Presenter.dismissContaining(root);
    }

    tint: ThemeManager.primaryColor

    AddPresetVM {
        id: vm
        fastPreset: root.fastPreset
        context: root.context
        onIsPresentedChanged: {
            if (!isPresented)
                root.close();
        }
    }

    // This file cannot bind its components (Qt 6.4 refuses bound components in the bar's loader and
    // the picker's delegate factory), so the linter cannot follow the ids into them.
    // qmllint disable unqualified
    Component {
        id: pickerComponent
        ScrollablePicker {
            objectName: "hourPicker"
            accessibleName: qsTr("Duration")
            options: vm.hours
            selection: vm.selectedHour
            itemWidth: undefined
            onSelectionChanged: vm.selectedHour = selection
            onChange: value => vm.selectHour(value)
            delegate: Component {
                Text {
                    Accessible.ignored: true
                    required property var option
                    readonly property bool selected: {
                        vm.selectedHour;
                        return vm.isSelected(option);
                    }
                    text: String(option)
                    font: selected ? Fonts.weighted(Fonts.roundedTitle, Font.Bold) : Fonts.roundedTitle
                    color: selected ? ThemeManager.primaryColor : Color.secondaryLabel
                    textFormat: Text.PlainText
                }
            }
        }
    }

    // qmllint enable unqualified

    initialItem: page

    NavigationPage {
        id: page

        title: vm.title
        titleDisplayMode: NavigationPage.Inline
        backgroundColor: Color.systemGroupedBackground
        flickable: list

        // qmllint disable unqualified
        cancellationAction: Component {
            ToolbarButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: vm.cancel()
            }
        }
        confirmationAction: Component {
            ToolbarButton {
                objectName: "confirmButton"
                text: vm.confirmTitle
                bold: true
                enabled: vm.confirmEnabled
                onClicked: vm.confirm()
            }
        }
        // qmllint enable unqualified

        InsetGroupedList {
            id: list
            anchors.fill: parent

            // The list's appearance: the options, then the edited preset on the next turn.
            Component.onCompleted: vm.handleAppear()

            ListSection {
                objectName: "nameSection"
                headerComponent: Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: qsTr("Name")
                    font: Fonts.weighted(Fonts.roundedTitle3, Font.Bold)
                    color: Color.label
                    textFormat: Text.PlainText
                }

                ListRow {
                    focusField: nameField
                    TextInput {
                        id: nameField
                        objectName: "nameField"
                        activeFocusOnTab: true
                        Accessible.name: qsTr("Name")
                        Accessible.description: text.length === 0 ? vm.placeholder : ""
                        width: parent.width
                        text: vm.name
                        onTextEdited: vm.name = text
                        font: Fonts.roundedBody
                        color: Color.label
                        selectionColor: ThemeManager.primaryColor
                        clip: true

                        Text {
                            objectName: "namePlaceholder"
                            Accessible.ignored: true
                            anchors.fill: parent
                            visible: nameField.text.length === 0
                            text: vm.placeholder
                            font: Fonts.roundedBody
                            color: Color.placeholderText
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                        }
                    }
                }
            }

            ListSection {
                objectName: "durationSection"
                headerComponent: Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: qsTr("Duration")
                    font: Fonts.weighted(Fonts.roundedTitle3, Font.Bold)
                    color: Color.label
                    textFormat: Text.PlainText
                }
                footer: qsTr("You can create presets up to 168 hours.")

                ListRow {
                    leadingPadding: 0
                    trailingPadding: 0
                    verticalPadding: 0

                    Loader {
                        id: pickerLoader
                        width: parent.width
                        // The picker needs its options before it positions itself.
                        active: vm.hours.length > 0
                        sourceComponent: pickerComponent

                        // A new identity rebuilds the picker, which then centres the loaded hour.
                        Connections {
                            target: vm
                            function onScrollViewIDChanged() {
                                pickerLoader.sourceComponent = null;
                                pickerLoader.sourceComponent = pickerComponent;
                            }
                        }
                    }
                }
            }

            ListSection {
                objectName: "deleteSection"
                visible: vm.editsStoredPreset

                ListRow {
                    id: deleteRow
                    objectName: "deleteRow"
                    visible: vm.editsStoredPreset
                    leadingPadding: 0
                    trailingPadding: 0
                    verticalPadding: 0
                    backgroundColor: Color.red
                    // Captured when the row is built.
                    readonly property QtObject preset: vm.fastPreset

                    Item {
                        width: parent.width
                        height: 44
                        opacity: deleteArea.pressed ? 0.7 : 1

                        Text {
                            objectName: "deleteButtonLabel"
                            Accessible.ignored: true
                            anchors.centerIn: parent
                            text: qsTr("Delete Preset")
                            font: Fonts.weighted(Fonts.roundedBody, Font.Medium)
                            color: "white"
                            textFormat: Text.PlainText
                        }
                        Pressable {
                            accessibleName: qsTr("Delete Preset")
                            id: deleteArea
                            anchors.fill: parent
                            onActivated: vm.deletePreset(deleteRow.preset)
                        }
                    }
                }
            }
        }
    }

}
