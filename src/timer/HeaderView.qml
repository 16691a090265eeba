import QtQuick
import Kelvandor.App
import Kelvandor.Platform
import Kelvandor.Timer

// Today's weekday and date with the Customize button.
Item {
    id: header

    property TimerVM viewModel

    function openCustomization() {
        if (viewModel)
            viewModel.timerCustomizationViewPresented = true;
        Haptics.lightImpact();
    }

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(dates.implicitHeight, customize.implicitHeight)

    HeaderDates {
        id: clockDates
    }

    Column {
        id: dates
        anchors.left: parent.left
        anchors.right: customize.left
        anchors.top: parent.top

        Text {
            objectName: "headerWeekday"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: clockDates.weekdayText
            font: Fonts.weighted(Fonts.roundedTitle, Font.Bold)
            color: Color.label
            textFormat: Text.PlainText
        }
        Text {
            objectName: "headerDate"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: clockDates.dateText
            font: Fonts.roundedBody
            color: Color.secondaryLabel
            textFormat: Text.PlainText
        }
    }

    Symbol {
        id: customize
        objectName: "customizeButton"
        anchors.right: parent.right
        anchors.top: parent.top
        name: "slider.horizontal.3"
        pointSize: Fonts.roundedBody.pointSize
        imageScale: Symbol.Large
        color: Color.label

        Pressable {
            objectName: "customizeControl"
            accessibleName: qsTr("Customize")
            showsToolTip: true
            cornerRadius: 4
            onActivated: header.openCustomization()
        }
    }
}
