import QtQuick
import QtQuick.Controls as C
import Kelvandor.App

// The tooltip of an icon-only control while the pointer rests on it: its accessible name. Loaded by
// Pressable only on hover, so the controls library is not needed before then.
Item {
    id: anchorItem

    property string text

    C.ToolTip {
        objectName: "hoverToolTip"
        parent: anchorItem
        text: anchorItem.text
        visible: anchorItem.text.length > 0
        delay: 600
        font: Fonts.system
    }
}
