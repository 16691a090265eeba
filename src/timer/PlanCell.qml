import QtQuick
import Kelvandor.Platform
import Kelvandor.App

// One tile of the goal grid: the plan's two-line title, its hours and the word "hours" on the card
// colour, rounded. A stored preset in editing mode is veiled and carries a pencil badge.
Item {
    id: cell

    property string title
    property int hours
    property bool canEdit: false
    property bool isEditing: false
    readonly property bool badgeShown: canEdit && isEditing

    implicitHeight: stack.implicitHeight + 32

    Rectangle {
        id: card
        anchors.fill: parent
        radius: 20
        color: Color.secondarySystemGroupedBackground
        clip: true

        Column {
            id: stack
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 8 // the default spacing of a vertical stack

            Text {
                objectName: "planTitle"
                Accessible.ignored: true
                width: parent.width
                // 4 points more below the title
                bottomPadding: 4
                text: cell.title
                font: Fonts.weighted(Fonts.roundedFootnote, Font.Medium)
                color: Color.label
                maximumLineCount: 2
                // A name that fills both lines drops the line break after it.
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            Text {
                objectName: "planHours"
                Accessible.ignored: true
                width: parent.width
                text: String(cell.hours)
                font: Fonts.weighted(Fonts.roundedTitle, Font.Bold)
                color: ThemeManager.primaryColor
                textFormat: Text.PlainText
            }
            Text {
                objectName: "planHoursWord"
                Accessible.ignored: true
                width: parent.width
                text: qsTr("hours")
                font: Fonts.weighted(Fonts.roundedSubheadline, Font.Bold)
                color: Color.secondaryLabel
                textFormat: Text.PlainText
            }
        }

        Item {
            objectName: "editBadge"
            anchors.fill: parent
            visible: cell.badgeShown

            Rectangle {
                anchors.fill: parent
                radius: card.radius
                color: Color.secondarySystemGroupedBackground
                opacity: 0.9
            }
            Symbol {
                anchors.centerIn: parent
                name: "pencil.circle.fill"
                imageScale: Symbol.Large
                color: ThemeManager.primaryColor
            }
        }
    }
}
