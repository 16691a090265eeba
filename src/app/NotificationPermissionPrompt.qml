import QtQuick
import Kelvandor.App

// The one-time question whether the app may send notifications, as an alert over a dimmed screen.
// Answers once; the presenter closes it.
Item {
    id: prompt

    property color tint: ThemeManager.primaryColor
    property bool isAnswered: false
    signal answered(bool allowed)

    function answer(allowed) {
        if (isAnswered)
            return;
        isAnswered = true;
        answered(allowed);
    }

    anchors.fill: parent

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.4)
    }

    // The alert is modal: nothing behind it takes a touch.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        id: card
        objectName: "promptCard"
        anchors.centerIn: parent
        width: 270
        height: content.height
        radius: 14
        color: Color.secondarySystemBackground
        clip: true

        Column {
            id: content
            width: parent.width

            Item {
                width: parent.width
                height: texts.height + 38

                Column {
                    id: texts
                    x: 16
                    y: 19
                    width: parent.width - 32
                    spacing: 4

                    Text {
                        objectName: "promptTitle"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        width: parent.width
                        text: qsTr("“Kelvandor” Would Like to Send You Notifications")
                        font: Fonts.rounded(17, Font.Bold)
                        color: Color.label
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        textFormat: Text.PlainText
                    }
                    Text {
                        objectName: "promptMessage"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        width: parent.width
                        text: qsTr("Get told when you reach your fasting goal and reminded on the days you choose.")
                        font: Fonts.roundedFootnote
                        color: Color.label
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        textFormat: Text.PlainText
                    }
                }
            }

            Rectangle {
                width: parent.width
                height: 1
                color: Color.separator
            }

            Row {
                width: parent.width
                height: 44

                PromptButton {
                    objectName: "dontAllowButton"
                    width: (parent.width - 1) / 2
                    text: qsTr("Don’t Allow")
                    tint: prompt.tint
                    enabled: !prompt.isAnswered
                    onClicked: prompt.answer(false)
                }
                Rectangle {
                    width: 1
                    height: parent.height
                    color: Color.separator
                }
                PromptButton {
                    objectName: "allowButton"
                    width: (parent.width - 1) / 2
                    text: qsTr("Allow")
                    bold: true
                    tint: prompt.tint
                    enabled: !prompt.isAnswered
                    onClicked: prompt.answer(true)
                }
            }
        }
    }

    component PromptButton: Item {
        id: button

        property string text
        property bool bold: false
        property color tint
        signal clicked

        height: parent ? parent.height : 44
        Accessible.role: Accessible.Button
        Accessible.name: text

        Rectangle {
            anchors.fill: parent
            color: Color.systemGray4
            visible: area.pressed
        }
        Text {
            Accessible.ignored: true
            anchors.centerIn: parent
            width: parent.width - 16
            text: button.text
            font: button.bold ? Fonts.rounded(17, Font.Bold) : Fonts.rounded(17)
            color: button.tint
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
        }
        MouseArea {
            id: area
            anchors.fill: parent
            enabled: button.enabled
            onClicked: button.clicked()
        }
    }
}
