pragma ComponentBehavior: Bound
import QtQuick
import Kelvandor.Platform
import Kelvandor.App
import Kelvandor.Settings

// The share sheet's own save dialog, for a desktop without a file chooser of its own: a window of its
// own sized to what it holds, with the file's name (focused, the name without its suffix selected),
// the folder, and Cancel and Save. Return saves, Escape cancels.
Window {
    id: dialog

    property ActivityViewController controller: null
    readonly property url file: controller ? controller.fileFor(folderField.text, nameField.text) : ""
    readonly property bool canSave: String(file).length > 0
    property bool answered: false
    signal chosen(url file)

    objectName: "saveImageWindow"
    title: qsTr("Save Image")
    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    color: Color.systemGroupedBackground
    width: form.implicitWidth
    height: form.implicitHeight
    minimumWidth: form.implicitWidth
    minimumHeight: form.implicitHeight
    maximumHeight: form.implicitHeight

    function openFor(suggested) {
        if (!controller)
            return;
        answered = false;
        nameField.text = controller.fileNameOf(suggested);
        folderField.text = controller.folderOf(suggested);
        show();
        requestActivate();
        nameField.input.forceActiveFocus();
        nameField.input.select(0, controller.baseNameLength(nameField.text));
    }
    function save() {
        if (answered || !canSave)
            return;
        answered = true;
        const chosenFile = file;
        close();
        chosen(chosenFile);
    }
    function cancel() {
        answered = true;
        close();
    }

    // A closed window (its title bar's close button) is a cancel.
    onClosing: answered = true

    Item {
        id: form
        objectName: "saveImageForm"
        anchors.fill: parent
        implicitWidth: 440
        implicitHeight: column.implicitHeight + 40
        focus: true

        // The fields do not take these keys, so they arrive here from wherever the focus is.
        Keys.onReturnPressed: dialog.save()
        Keys.onEnterPressed: dialog.save()
        Keys.onEscapePressed: dialog.cancel()

        Column {
            id: column
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 6

            Text {
                text: qsTr("Save As")
                font: Fonts.weighted(Fonts.roundedFootnote, Font.Bold)
                color: Color.secondaryLabel
                textFormat: Text.PlainText
            }
            Field {
                id: nameField
                objectName: "saveNameField"
                width: parent.width
                label: qsTr("Save As")
            }
            Item {
                width: 1
                height: 6
            }
            Text {
                text: qsTr("Folder")
                font: Fonts.weighted(Fonts.roundedFootnote, Font.Bold)
                color: Color.secondaryLabel
                textFormat: Text.PlainText
            }
            Field {
                id: folderField
                objectName: "saveFolderField"
                width: parent.width
                label: qsTr("Folder")
            }
            Item {
                width: 1
                height: 14
            }
            Row {
                anchors.right: parent.right
                spacing: 10

                DialogButton {
                    objectName: "saveCancelButton"
                    title: qsTr("Cancel")
                    onActivated: dialog.cancel()
                }
                DialogButton {
                    objectName: "saveButton"
                    title: qsTr("Save")
                    prominent: true
                    enabled: dialog.canSave
                    onActivated: dialog.save()
                }
            }
        }
    }

    component Field: FocusScope {
        id: field

        property string label
        property alias text: input.text
        readonly property alias input: input

        implicitHeight: 36

        Rectangle {
            anchors.fill: parent
            radius: 8
            color: Color.secondarySystemGroupedBackground
            border.width: 1
            border.color: Color.separator
        }
        TextInput {
            id: input
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            verticalAlignment: TextInput.AlignVCenter
            focus: true
            activeFocusOnTab: true
            selectByMouse: true
            clip: true
            font: Fonts.roundedBody
            color: Color.label
            selectionColor: ThemeManager.primaryColor
            selectedTextColor: "white"
            Accessible.name: field.label
        }
        FocusRing {
            target: field
        }
    }

    component DialogButton: Rectangle {
        id: button

        property string title
        property bool prominent: false
        signal activated

        implicitWidth: Math.max(90, label.implicitWidth + 32)
        implicitHeight: 36
        radius: 8
        color: prominent ? ThemeManager.primaryColor : Color.tertiarySystemFill
        opacity: enabled ? (area.pressed ? 0.6 : 1) : 0.4

        Text {
            id: label
            anchors.centerIn: parent
            text: button.title
            font: button.prominent ? Fonts.weighted(Fonts.roundedBody, Font.Bold) : Fonts.roundedBody
            color: button.prominent ? "white" : Color.label
            textFormat: Text.PlainText
        }
        Pressable {
            id: area
            enabled: button.enabled
            accessibleName: button.title
            onActivated: button.activated()
        }
    }
}
