import QtQuick
// Qualified: the controls module would otherwise hide the palette singleton `Color`.
import QtQuick.Controls as C
import Kelvandor.Platform
import Kelvandor.App

// A menu-style picker: the chosen option in the tint with a chevron; a tap opens the options.
Item {
    id: picker

    property string label
    property var options: []
    property int currentIndex: 0
    property color tint: ThemeManager.primaryColor
    signal activated(int index)

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(row.implicitHeight, 28)

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Text {
            objectName: "rangeText"
            Accessible.ignored: true
            anchors.verticalCenter: parent.verticalCenter
            text: picker.currentIndex >= 0 && picker.currentIndex < picker.options.length ? picker.options[picker.currentIndex] : ""
            font: Fonts.roundedBody
            color: picker.tint
            textFormat: Text.PlainText
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.down"
            pointSize: 12
            color: picker.tint
        }
    }

    Pressable {
        id: control
        objectName: "rangeControl"
        accessibleRole: Accessible.ComboBox
        accessibleName: picker.label
        accessibleDescription: picker.currentIndex >= 0 && picker.currentIndex < picker.options.length ? picker.options[picker.currentIndex] : ""
        cornerRadius: 6
        onActivated: {
            menu.focusBack = control.activeFocus;
            menu.popup(picker, 0, picker.height);
        }
    }

    C.Menu {
        id: menu
        objectName: "rangeMenu"
        // The platform's menu text, not the app's rounded default.
        font: Fonts.system
        // Opened from the keyboard: choosing or Escape gives the focus back to the picker.
        property bool focusBack: false
        onClosed: {
            if (focusBack)
                control.forceActiveFocus(Qt.PopupFocusReason);
            focusBack = false;
        }

        // qmllint disable unqualified
        Repeater {
            model: picker.options
            delegate: C.MenuItem {
                required property int index
                required property string modelData
                text: modelData
                checkable: true
                checked: index === picker.currentIndex
                onTriggered: picker.activated(index)
            }
        }
        // qmllint enable unqualified
    }
}
