import QtQuick
import Kelvandor.App

// A text button for a navigation bar's toolbar places: body text in the tint (bold for the confirming
// button); a disabled button shows the placeholder colour. Tab gives it the focus, Space or Return
// press it.
Item {
    id: button

    property string text
    property bool bold: false
    property color tint: ThemeManager.primaryColor
    signal clicked

    activeFocusOnTab: enabled
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: enabled
    Accessible.onPressAction: button.press()
    Keys.onSpacePressed: event => {
        if (!event.isAutoRepeat)
            button.press();
    }
    Keys.onReturnPressed: button.press()
    Keys.onEnterPressed: button.press()

    function press() {
        if (enabled)
            clicked();
    }

    implicitWidth: label.implicitWidth
    implicitHeight: NavigationBarAppearance.barHeight

    Text {
        id: label
        Accessible.ignored: true
        anchors.verticalCenter: parent.verticalCenter
        text: button.text
        font: button.bold ? Fonts.weighted(Fonts.roundedBody, Font.Bold) : Fonts.roundedBody
        color: button.enabled ? button.tint : Color.placeholderText
        opacity: area.pressed ? 0.3 : 1
        textFormat: Text.PlainText
    }

    MouseArea {
        id: area
        anchors.fill: parent
        anchors.margins: -8
        enabled: button.enabled
        onClicked: button.press()
    }

    // Around the label: the button is as tall as the bar, whose edges would cut a ring around it.
    FocusRing {
        target: button
        padding: 6
        cornerRadius: 6
        y: label.y - padding
        height: label.height + 2 * padding
    }
}
