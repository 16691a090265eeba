import QtQuick
import Kelvandor.App
import Kelvandor.Platform
import Kelvandor.Timer

// The dial over its Start/End button. The preview (disabled) has no button.
Column {
    id: cell

    property TimerVM viewModel
    property int shape: 0
    property bool disabled: false

    readonly property bool isFasting: viewModel ? viewModel.isFasting : false
    readonly property bool exceededTime: viewModel ? viewModel.exceededTime : false
    readonly property string fastButtonLabel: Dial.fastButtonLabel(isFasting, viewModel ? viewModel.fastingHours : 16)

    function toggleFast() {
        if (!viewModel)
            return;
        if (viewModel.isFasting)
            viewModel.endFast();
        else
            viewModel.startFast();
        Haptics.softImpact();
    }

    spacing: 35
    width: parent ? parent.width : implicitWidth

    Item {
        width: cell.width
        implicitHeight: dial.implicitHeight + 16

        ProgressBar {
            id: dial
            y: 8
            anchors.horizontalCenter: parent.horizontalCenter
            viewModel: cell.viewModel
            selectedTimerShape: cell.shape
            strokeWidth: 30
            disabled: cell.disabled
        }
    }

    Rectangle {
        id: fastButton
        objectName: "fastButton"
        visible: !cell.disabled
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.max(125, buttonText.implicitWidth) + 40
        height: Math.max(55, buttonText.implicitHeight)
        radius: height / 2
        color: Dial.fastButtonBackground(cell.isFasting, cell.exceededTime, ThemeManager.primaryColor,
                                         Color.secondarySystemGroupedBackground)

        Text {
            id: buttonText
            objectName: "fastButtonLabel"
            Accessible.ignored: true
            anchors.centerIn: parent
            text: cell.fastButtonLabel
            font: Fonts.rounded(17, Font.DemiBold)
            color: Dial.fastButtonTextColor(cell.isFasting, cell.exceededTime, ThemeManager.labelColor, Color.label)
            textFormat: Text.PlainText
        }

        Pressable {
            objectName: "fastButtonControl"
            accessibleName: cell.fastButtonLabel
            cornerRadius: fastButton.radius
            onActivated: cell.toggleFast()
        }
    }
}
