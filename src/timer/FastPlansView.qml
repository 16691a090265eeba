import QtQuick
// Qualified: the controls module would otherwise hide the palette singleton `Color`.
import QtQuick.Controls as C
import Kelvandor.Platform
import Kelvandor.App
import Kelvandor.Timer

// "Change Fast Goal": the six built-in plans and the user's presets in an adaptive grid. A tile
// chooses its hours as the goal and closes the sheet; in editing mode a preset tile opens the preset
// editor on it instead. The editor is a bottom sheet over this one.
NavigationView {
    id: root

    // The sheet that shows this content, when presented through one.
    property QtObject presentation: null
    // The timer's view model: the chosen goal goes into its fastingHours.
    property TimerVM viewModel: null
    // Where the presets are read and written; the shared view context when not given.
    property ManagedObjectContext context: null
    // The preset editor's flag (its SheetPresentation targets this item).
    property alias addPresetViewPresented: vm.addPresetViewPresented
    readonly property FastPlansVM plansModel: vm

    function close() {
        if (presentation)
            presentation.isPresented = false;
        else
            Presenter.dismissContaining(root);
    }

    tint: ThemeManager.primaryColor

    FastPlansVM {
        id: vm
        viewModel: root.viewModel
        context: root.context
        onIsPresentedChanged: {
            if (!isPresented)
                root.close();
        }
    }

    SheetPresentation {
        id: addPresetSheet
        target: root
        flag: "addPresetViewPresented"
        style: Presenter.BottomSheet
        source: Qt.resolvedUrl("AddPresetView.qml")
        properties: ({
                fastPreset: vm.fastPreset,
                context: root.context
            })
        onDismissed: vm.handleAddPresetDisappear()
    }

    initialItem: page

    NavigationPage {
        id: page

        title: qsTr("Change Fast Goal")
        titleDisplayMode: NavigationPage.Inline
        backgroundColor: Color.systemGroupedBackground
        flickable: scroll

        // This file cannot bind its components (Qt 6.4 refuses bound components in the bar's loader),
        // so the linter cannot follow the ids into the toolbar and the tile delegates below.
        // qmllint disable unqualified
        cancellationAction: Component {
            ToolbarButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: vm.cancel()
            }
        }
        // qmllint enable unqualified

        Flickable {
            id: scroll
            objectName: "plansScroll"
            anchors.fill: parent
            contentWidth: width
            contentHeight: grid.implicitHeight + 2 * grid.padding
            boundsBehavior: Flickable.DragOverBounds
            flickableDirection: Flickable.VerticalFlick
            C.ScrollBar.vertical: C.ScrollBar {}

            Column {
                id: grid

                readonly property real padding: 16
                readonly property real innerWidth: scroll.width - 2 * padding
                readonly property int columns: vm.columnCount(innerWidth)
                readonly property real tileWidth: vm.tileWidth(innerWidth)

                x: padding
                y: padding
                width: innerWidth
                spacing: 16

                Grid {
                    objectName: "planGrid"
                    columns: grid.columns
                    columnSpacing: 16
                    rowSpacing: 16

                    // qmllint disable unqualified
                    Repeater {
                        model: vm.plans
                        delegate: PlanTile {
                            required property var modelData
                            objectName: "planTile_" + modelData.hours
                            title: modelData.title
                            hours: modelData.hours
                            canEdit: false
                            width: grid.tileWidth
                            isEditing: vm.isEditing
                            onClicked: vm.selectHours(modelData.hours)
                        }
                    }
                    // qmllint enable unqualified
                }

                Item {
                    objectName: "presetsHeader"
                    width: grid.width
                    height: Math.max(presetsLabel.implicitHeight, addButton.height)

                    Text {
                        id: presetsLabel
                        objectName: "presetsLabel"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        anchors.left: parent.left
                        anchors.right: addButton.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Presets")
                        font: Fonts.weighted(Fonts.roundedBody, Font.Bold)
                        color: Color.label
                        textFormat: Text.PlainText
                    }
                    Symbol {
                        id: addButton
                        objectName: "addPresetButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        name: "plus.circle"
                        imageScale: Symbol.Large
                        color: ThemeManager.primaryColor
                        opacity: addArea.pressed ? 0.7 : 1
                        Pressable {
                            accessibleName: qsTr("Add Preset")
                            showsToolTip: true
                            cornerRadius: 12
                            id: addArea
                            anchors.fill: parent
                            anchors.margins: -8
                            onActivated: vm.addPreset()
                        }
                    }
                }

                Grid {
                    objectName: "presetGrid"
                    visible: vm.hasPresets
                    columns: grid.columns
                    columnSpacing: 16
                    rowSpacing: 16

                    // qmllint disable unqualified
                    Repeater {
                        model: vm.presets
                        delegate: PlanTile {
                            required property KLFastPreset record
                            objectName: "presetTile"
                            // Read through the record's own properties, so that a change shows.
                            title: {
                                record.name;
                                return vm.presetTitle(record);
                            }
                            hours: {
                                record.hours;
                                return vm.presetHours(record);
                            }
                            canEdit: true
                            width: grid.tileWidth
                            isEditing: vm.isEditing
                            onClicked: vm.selectPreset(record)
                        }
                    }
                    // qmllint enable unqualified
                }

                Item {
                    visible: vm.hasPresets
                    width: grid.width
                    height: editButton.height

                    Rectangle {
                        id: editButton
                        objectName: "editButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: editLabel.implicitWidth + 24
                        height: editLabel.implicitHeight + 8
                        radius: height / 2
                        color: Color.secondarySystemGroupedBackground
                        opacity: editArea.pressed ? 0.7 : 1

                        Text {
                            id: editLabel
                            objectName: "editButtonLabel"
                            Accessible.ignored: true
                            anchors.centerIn: parent
                            text: vm.editButtonTitle
                            font: Fonts.weighted(Fonts.roundedSubheadline, Font.Bold)
                            color: Color.secondaryLabel
                            textFormat: Text.PlainText
                        }
                        Pressable {
                            accessibleName: editLabel.text
                            cornerRadius: editButton.radius
                            id: editArea
                            anchors.fill: parent
                            onActivated: vm.toggleEditing()
                        }
                    }
                }
            }
        }
    }

    // A tile as a plain button.
    component PlanTile: PlanCell {
        id: tile
        signal clicked
        opacity: tileArea.pressed ? 0.7 : 1
        Pressable {
            accessibleName: tile.title
            accessibleDescription: Dial.hoursText(tile.hours)
            cornerRadius: 12
            id: tileArea
            anchors.fill: parent
            onActivated: tile.clicked()
        }
    }
}
