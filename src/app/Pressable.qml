import QtQuick
import Kelvandor.App

// What makes an area a control: a mouse click, or Space or Return while it has the keyboard focus
// (it takes focus with Tab), emit `activated`; a screen reader sees it with its role and name and can
// press it. It fills its parent unless placed otherwise and draws the focus ring around itself.
Item {
    id: control

    property string accessibleName
    property string accessibleDescription
    property int accessibleRole: Accessible.Button
    property bool checkable: false
    property bool checked: false
    property real cornerRadius: 8
    property real ringPadding: 3
    // An icon-only control: its accessible name shows as a tooltip while the pointer rests on it.
    property bool showsToolTip: false
    readonly property alias pressed: area.pressed
    readonly property alias containsMouse: area.containsMouse
    signal activated

    function activate() {
        if (enabled)
            activated();
    }

    anchors.fill: parent
    activeFocusOnTab: enabled && visible

    Accessible.role: accessibleRole
    Accessible.name: accessibleName
    Accessible.description: accessibleDescription
    // A disabled control stays in the tree but is not offered as a place to go.
    Accessible.focusable: enabled
    Accessible.checkable: checkable
    Accessible.checked: checked
    Accessible.onPressAction: activate()
    Accessible.onToggleAction: activate()

    Keys.onSpacePressed: event => {
        if (event.isAutoRepeat)
            return;
        control.activate();
    }
    Keys.onReturnPressed: control.activate()
    Keys.onEnterPressed: control.activate()

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: control.showsToolTip
        onClicked: control.activate()
    }

    Loader {
        anchors.fill: parent
        active: control.showsToolTip && area.containsMouse && !area.pressed
        source: "HoverToolTip.qml"
        onLoaded: item.text = Qt.binding(() => control.accessibleName)
    }

    // Built when the focus arrives: most controls never have it.
    // qmllint disable unqualified
    Loader {
        z: 100
        active: control.activeFocus
        sourceComponent: FocusRing {
            target: control
            padding: control.ringPadding
            cornerRadius: control.cornerRadius
        }
    }
    // qmllint enable unqualified
}
