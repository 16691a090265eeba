pragma ComponentBehavior: Bound
import QtQuick
import Kelvandor.App

// The mood row of the mood sheet and of the completion screen: one button per mood, the chosen one
// at full strength, scrolled sideways when they do not fit. The focus ring sits inside a chip, so
// that the row's clip never cuts it.
Flickable {
    id: row

    property var moods: []
    property string selectedMood
    // The opacity of each mood's emoji, in the order of `moods` (the editor's rule).
    property var opacities: []
    signal chosen(string mood)

    objectName: "moodChips"
    height: Math.max(50, chips.implicitHeight)
    contentWidth: chips.implicitWidth
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Row {
        id: chips
        spacing: 8

        Repeater {
            model: row.moods

            delegate: Item {
                id: chip
                required property string modelData
                required property int index
                objectName: "mood_" + modelData
                implicitWidth: emoji.implicitWidth + 32
                implicitHeight: emoji.implicitHeight + 12
                width: implicitWidth
                height: implicitHeight

                Text {
                    id: emoji
                    Accessible.ignored: true
                    anchors.centerIn: parent
                    text: chip.modelData
                    font: Fonts.rounded(48, Font.DemiBold)
                    opacity: chip.index < row.opacities.length ? row.opacities[chip.index] : 1
                    textFormat: Text.PlainText
                }
                Pressable {
                    accessibleName: chip.modelData
                    accessibleRole: Accessible.RadioButton
                    checkable: true
                    checked: row.selectedMood === chip.modelData
                    anchors.fill: parent
                    ringPadding: -2
                    onActivated: row.chosen(chip.modelData)
                }
            }
        }
    }
}
