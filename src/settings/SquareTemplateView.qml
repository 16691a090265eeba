import QtQuick
import QtQuick.Layouts
import Kelvandor.App
import Kelvandor.Settings

// The share card: the logo, "Just Fasted with Kelvandor!" and the fast's length in a white pill, on a
// gradient with a white frame. Square, never larger than 300 points.
Item {
    id: card

    // The fast (a KLFastSession, or none) and the gradient's colours.
    property KLFastSession session: null
    property var colors: []
    readonly property string durationText: {
        // Also when the record's dates change.
        void [session ? session.startedAt : undefined, session ? session.endedAt : undefined];
        return ShareCard.durationText(card.session);
    }

    implicitWidth: 300
    implicitHeight: 300
    clip: true

    GradientFill {
        objectName: "cardBackground"
        anchors.fill: parent
        colors: card.colors
    }

    // The frame, inset by the default padding.
    Rectangle {
        anchors.fill: parent
        anchors.margins: 16
        color: "transparent"
        border.color: "white"
        border.width: 3
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 6

        Item {
            Layout.fillHeight: true
        }
        Image {
            objectName: "cardLogo"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 50
            Layout.preferredHeight: 50
            source: "qrc:/assets/logo.svg"
            sourceSize.width: 100
            sourceSize.height: 100
            fillMode: Image.PreserveAspectFit
        }
        Item {
            Layout.fillHeight: true
        }
        Column {
            Layout.fillWidth: true
            spacing: 2

            Text {
                objectName: "cardTitle"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                width: parent.width
                text: qsTr("Just Fasted")
                font: Fonts.rounded(31, Font.Bold)
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                fontSizeMode: Text.HorizontalFit
                minimumPointSize: 31 * 0.85
                textFormat: Text.PlainText
            }
            Text {
                objectName: "cardSubtitle"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                width: parent.width
                text: qsTr("with Kelvandor!")
                font: Fonts.rounded(14, Font.Bold)
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                fontSizeMode: Text.HorizontalFit
                minimumPointSize: 14 * 0.85
                textFormat: Text.PlainText
            }
        }
        Item {
            Layout.fillHeight: true
        }
        // The length in the card's own gradient on white.
        Rectangle {
            objectName: "durationPill"
            Layout.fillWidth: true
            Layout.preferredHeight: duration.height + 16
            radius: 4
            color: "white"

            GradientFill {
                id: duration
                objectName: "durationText"
                x: 8
                width: parent.width - 16
                height: Math.ceil(fontMetrics.height)
                anchors.verticalCenter: parent.verticalCenter
                text: card.durationText
                font: Fonts.rounded(34, Font.Bold)
                minimumScaleFactor: 0.75
                colors: card.colors
            }
            FontMetrics {
                id: fontMetrics
                font: duration.font
            }
        }
    }
}
