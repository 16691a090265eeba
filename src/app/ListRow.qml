import QtQuick
import Kelvandor.App

// A row of a ListSection: its content between the row insets, at least 44 high, on the section's card
// colour, with a hairline separator under every row but the last. An interactive row highlights
// while pressed and emits clicked; it takes the keyboard focus with Tab, activates with Space or Return
// and carries `accessibleName` (say, the row's title) for screen readers.
Item {
    id: row

    default property alias content: contentArea.data
    property bool interactive: false
    property color backgroundColor: Color.secondarySystemGroupedBackground
    property real leadingPadding: 16
    property real trailingPadding: 16
    property real verticalPadding: 11
    property real minimumHeight: 44
    // Where the separator starts, from the row's leading edge (past a leading symbol, for example).
    property real separatorInset: leadingPadding
    // Set by the section.
    property bool isFirst: true
    property bool isLast: true
    property string accessibleName
    property string accessibleDescription
    // What takes the focus for the row (a text input in it, or the row itself): the row shows the
    // focus ring, scrolled into sight, while that has the focus.
    property Item focusField: null
    readonly property bool pressed: area.pressed
    signal clicked

    readonly property real cornerRadius: 10

    // An interactive row takes the keyboard focus (coming back to it from what it opened).
    function takeFocus() {
        if (interactive)
            area.forceActiveFocus(Qt.OtherFocusReason);
    }

    width: parent ? parent.width : 0
    implicitHeight: Math.max(minimumHeight, contentArea.childrenRect.height + 2 * verticalPadding)

    // The card colour, rounded only at the outer corners of the section.
    Item {
        anchors.fill: parent
        clip: !(row.isFirst && row.isLast)

        Rectangle {
            y: row.isFirst ? 0 : -row.cornerRadius
            width: parent.width
            height: row.height + (row.isFirst ? 0 : row.cornerRadius) + (row.isLast ? 0 : row.cornerRadius)
            radius: row.cornerRadius
            color: row.backgroundColor
        }

        Rectangle {
            visible: row.interactive && row.pressed
            y: row.isFirst ? 0 : -row.cornerRadius
            width: parent.width
            height: row.height + (row.isFirst ? 0 : row.cornerRadius) + (row.isLast ? 0 : row.cornerRadius)
            radius: row.cornerRadius
            color: Color.systemGray4
        }
    }

    // Under the content, so that controls in the row take their own touches.
    Pressable {
        id: area
        objectName: "rowControl"
        enabled: row.interactive
        visible: row.interactive
        accessibleName: row.accessibleName
        accessibleDescription: row.accessibleDescription
        cornerRadius: row.cornerRadius
        ringPadding: 0
        onActivated: row.clicked()
    }

    // Built when the field takes the focus: most rows have none.
    // qmllint disable unqualified
    Loader {
        z: 100
        active: row.focusField !== null && row.focusField.activeFocus
        sourceComponent: FocusRing {
            target: row
            visible: true
            padding: 0
            cornerRadius: row.cornerRadius
        }
    }
    // qmllint enable unqualified

    // A row that is no control reads its name and description as one text, when it has them.
    Item {
        id: contentArea
        Accessible.role: Accessible.StaticText
        Accessible.name: row.accessibleName
        Accessible.description: row.accessibleDescription
        Accessible.ignored: row.interactive || row.accessibleName.length === 0
        x: row.leadingPadding
        width: row.width - row.leadingPadding - row.trailingPadding
        height: childrenRect.height
        anchors.verticalCenter: parent.verticalCenter
    }

    Rectangle {
        visible: !row.isLast
        x: row.separatorInset
        width: row.width - x
        anchors.bottom: parent.bottom
        height: 1
        color: Color.separator
    }
}
