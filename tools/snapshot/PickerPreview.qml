pragma ComponentBehavior: Bound
import QtQuick
import Kelvandor.App
import Kelvandor.Timer

// The horizontal picker alone, with the hours 1 to 168 and 14 selected, drawn as the preset editor
// draws its options.
Rectangle {
    id: preview

    property var selectedHour: 14
    readonly property string title: "Picker"

    color: Color.systemGroupedBackground

    Rectangle {
        x: 16
        y: 60
        width: parent.width - 32
        height: picker.height
        radius: 10
        color: Color.secondarySystemGroupedBackground

        ScrollablePicker {
            id: picker
            objectName: "picker"
            width: parent.width
            options: Array.from({
                                    "length": 168
                                }, (_, i) => i + 1)
            selection: preview.selectedHour
            accessibleName: "Hours"
            onChange: value => preview.selectedHour = value
            delegate: Component {
                Text {
                    required property var option
                    Accessible.ignored: true
                    text: option
                    font: option === preview.selectedHour ? Fonts.weighted(Fonts.roundedTitle, Font.Bold)
                                                          : Fonts.roundedTitle
                    color: option === preview.selectedHour ? ThemeManager.primaryColor : Color.secondaryLabel
                }
            }
        }
    }
}
