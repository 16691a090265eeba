import QtQuick
import Kelvandor.App

// One section of an inset grouped list: an optional header, a card of rows (ListRow) with rounded
// corners and separators between the rows, and an optional footer. Texts are shown as given.
Item {
    id: section

    default property alias rows: card.data
    property string header
    property string footer
    // Replace the header or footer text with an item of their own.
    property Component headerComponent: null
    property Component footerComponent: null
    property real inset: 16

    readonly property bool hasHeader: header.length > 0 || headerComponent !== null
    readonly property bool hasFooter: footer.length > 0 || footerComponent !== null

    width: parent ? parent.width : 0
    implicitHeight: content.implicitHeight

    // Tells each row where it sits, so that only inner rows draw a separator and the outer rows round
    // their corners.
    function layoutRows() {
        const visibleRows = [];
        for (let i = 0; i < card.children.length; ++i) {
            const row = card.children[i] as ListRow;
            if (row && row.visible)
                visibleRows.push(row);
        }
        for (let j = 0; j < visibleRows.length; ++j) {
            visibleRows[j].isFirst = j === 0;
            visibleRows[j].isLast = j === visibleRows.length - 1;
        }
    }

    Column {
        id: content
        width: parent.width
        topPadding: section.hasHeader ? 17 : 35

        // Header and footer are built only when the section has them.
        // qmllint disable unqualified
        Loader {
            active: section.hasHeader
            visible: active
            width: parent.width
            sourceComponent: Item {
                height: (section.headerComponent !== null ? headerLoader.height : headerText.height) + 7

                Text {
                    id: headerText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    visible: section.headerComponent === null
                    x: section.inset + 16
                    width: parent.width - 2 * x
                    text: section.header
                    font: Fonts.roundedFootnote
                    color: Color.secondaryLabel
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
                Loader {
                    id: headerLoader
                    x: section.inset + 16
                    width: parent.width - 2 * x
                    sourceComponent: section.headerComponent
                }
            }
        }

        Column {
            id: card
            x: section.inset
            width: parent.width - 2 * section.inset
            onChildrenChanged: section.layoutRows()
            // Also after a row is shown or hidden.
            onPositioningComplete: section.layoutRows()
        }

        Loader {
            active: section.hasFooter
            visible: active
            width: parent.width
            sourceComponent: Item {
                height: (section.footerComponent !== null ? footerLoader.height : footerText.height) + 7

                Text {
                    id: footerText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    visible: section.footerComponent === null
                    x: section.inset + 16
                    y: 7
                    width: parent.width - 2 * x
                    text: section.footer
                    font: Fonts.roundedFootnote
                    color: Color.secondaryLabel
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
                Loader {
                    id: footerLoader
                    x: section.inset + 16
                    y: 7
                    width: parent.width - 2 * x
                    sourceComponent: section.footerComponent
                }
            }
        }
        // qmllint enable unqualified
    }
}
