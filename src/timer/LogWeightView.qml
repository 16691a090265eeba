import QtQuick
import QtQuick.Layouts
import Kelvandor.App
import Kelvandor.Timer

// "Log Weight": a body weight and a goal weight in the unit of the settings. Done stores the goal in
// the cloud store and one new weight entry; Cancel or a swipe down writes nothing.
NavigationView {
    id: root

    // The sheet that shows this content, when presented through one.
    property QtObject presentation: null
    // Where the entry is written; the shared view context when not given.
    property ManagedObjectContext context: null
    readonly property LogWeightVM form: vm

    function close() {
        if (presentation)
            presentation.isPresented = false;
        else
            Presenter.dismissContaining(root);
    }

    // A row of the form: its label, the number field (right-aligned) and the unit.
    component NumberRow: ListRow {
        id: row

        property string label
        property string placeholder
        property string fieldText
        property string unit
        readonly property alias field: input
        signal edited(string text)

        focusField: input

        RowLayout {
            width: parent.width
            spacing: 4

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: row.label
                font: Fonts.weighted(Fonts.roundedBody, Font.Medium)
                color: Color.label
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignVCenter
            }
            TextInput {
                id: input
                objectName: row.objectName + "Field"
                text: row.fieldText
                onTextEdited: row.edited(text)
                font: Fonts.roundedBody
                color: Color.label
                selectionColor: ThemeManager.primaryColor
                horizontalAlignment: TextInput.AlignRight
                activeFocusOnTab: true
                Accessible.name: row.label
                Accessible.description: text.length === 0 ? row.placeholder : ""
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                clip: true
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter

                Text {
                    objectName: row.objectName + "Placeholder"
                    Accessible.ignored: true
                    anchors.fill: parent
                    visible: input.text.length === 0
                    text: row.placeholder
                    font: Fonts.roundedBody
                    color: Color.placeholderText
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideLeft
                    textFormat: Text.PlainText
                }
            }
            Text {
                objectName: row.objectName + "Unit"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: row.unit
                font: Fonts.roundedBody
                color: Color.label
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignVCenter
            }
        }
    }

    tint: ThemeManager.primaryColor
    initialItem: page

    LogWeightVM {
        id: vm
        context: root.context
        onIsPresentedChanged: {
            if (!isPresented)
                root.close();
        }
    }

    NavigationPage {
        id: page

        title: qsTr("Log Weight")
        titleDisplayMode: NavigationPage.Inline
        backgroundColor: Color.systemGroupedBackground
        flickable: list

        // The bar's loaders build these in their own context (and Qt 6.4 refuses bound components
        // there), so they reach the form through this file's ids.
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
                objectName: "doneButton"
                text: qsTr("Done")
                bold: true
                enabled: vm.confirmEnabled
                onClicked: vm.confirm()
            }
        }
        // qmllint enable unqualified

        InsetGroupedList {
            id: list
            anchors.fill: parent

            // The list's appearance: the stored goal and the newest entry in the shown unit.
            Component.onCompleted: vm.handleAppear()

            ListSection {
                NumberRow {
                    objectName: "weight"
                    label: qsTr("Weight")
                    placeholder: vm.weightPlaceholder
                    fieldText: vm.weightText
                    unit: vm.unitText
                    onEdited: text => vm.weightText = text
                }
                NumberRow {
                    objectName: "goal"
                    label: qsTr("Goal")
                    placeholder: vm.goalPlaceholder
                    fieldText: vm.goalText
                    unit: vm.unitText
                    onEdited: text => vm.goalText = text
                }
            }
        }
    }
}
