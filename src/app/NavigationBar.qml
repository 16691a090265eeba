import QtQuick
import Kelvandor.Platform
import Kelvandor.App

// The bar over a NavigationView's current page: an inline title (17 bold, centred) with the toolbar's
// cancellation place on the leading side and its confirmation place on the trailing side, or a back
// button; under it, for a large-title page, the large title (34 bold, leading), which scrolls away with
// the content and hands over to the inline title.
Item {
    id: bar

    property NavigationPage page: null
    property bool canGoBack: false
    property string backTitle
    property color tint: ThemeManager.primaryColor
    signal backRequested
    // The toolbar's buttons, when the page has them.
    // qmllint disable
    readonly property Item cancellationItem: parts.item ? parts.item.cancellationItem : null
    readonly property Item confirmationItem: parts.item ? parts.item.confirmationItem : null
    // qmllint enable

    // Presses a toolbar button the way a click would; false when there is none or it is disabled.
    function press(item) {
        if (!item || !item.enabled || !item.visible)
            return false;
        if (typeof item.press === "function")
            item.press();
        else if (typeof item.clicked === "function")
            item.clicked();
        else
            return false;
        return true;
    }

    readonly property bool largeTitle: page !== null && page.largeTitle
    readonly property real scrollOffset: page ? page.scrollOffset : 0
    readonly property real bandHeight: NavigationBarAppearance.largeTitleHeight
    // The content has gone under the bar: show its background and hairline.
    readonly property bool scrolledUnder: scrollOffset > (largeTitle ? bandHeight : 0) + 0.5
    readonly property bool inlineTitleShown: !largeTitle || scrollOffset > bandHeight - 10

    readonly property bool shown: page !== null && !page.navigationBarHidden
    visible: shown
    implicitHeight: NavigationBarAppearance.barHeight

    // What the bar shows is built only while it shows (the timer's page has no bar).
    // qmllint disable unqualified
    Loader {
        id: parts
        anchors.fill: parent
        active: bar.shown
        sourceComponent: Item {
            readonly property Item cancellationItem: cancellation.item as Item
            readonly property Item confirmationItem: confirmation.item as Item

            // The large title lives below the bar and is clipped at its bottom edge as it scrolls up.
            Item {
                y: bar.height
                width: bar.width
                height: bar.bandHeight + Math.max(0, -bar.scrollOffset) + 8
                clip: true
                visible: bar.largeTitle

                Text {
                    x: 16
                    width: parent.width - 32
                    y: bar.bandHeight - 8 - height - bar.scrollOffset
                    text: bar.page ? bar.page.title : ""
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font: NavigationBarAppearance.largeTitleFont
                    color: Color.label
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
            }

            Rectangle {
                anchors.fill: parent
                color: Color.systemBackground
                opacity: bar.scrolledUnder ? 1 : 0
                Behavior on opacity {
                    NumberAnimation {
                        duration: 150
                    }
                }
            }

            Rectangle {
                anchors.top: parent.bottom
                width: parent.width
                height: 1
                color: Color.separator
                opacity: bar.scrolledUnder ? 1 : 0
                Behavior on opacity {
                    NumberAnimation {
                        duration: 150
                    }
                }
            }

            Text {
                id: inlineTitle
                objectName: "inlineTitle"
                anchors.centerIn: parent
                // Between the bar's buttons; a title too long for it shrinks before it elides.
                width: Math.max(0, parent.width - 2 * Math.max(leading.width, trailing.width) - 32)
                text: bar.page ? bar.page.title : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font: NavigationBarAppearance.titleFont
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: NavigationBarAppearance.minimumTitleSize
                color: Color.label
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                opacity: bar.inlineTitleShown ? 1 : 0
                Behavior on opacity {
                    NumberAnimation {
                        duration: 150
                    }
                }
            }

            Item {
                id: leading
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: childrenRect.width
                height: parent.height

                Loader {
                    id: cancellation
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: bar.page ? bar.page.cancellationAction : null
                }

                Item {
                    id: backButton
                    visible: bar.canGoBack && !(bar.page && bar.page.cancellationAction)
                    anchors.verticalCenter: parent.verticalCenter
                    x: -8
                    width: visible ? backRow.width + 8 : 0
                    height: parent.height

                    Row {
                        id: backRow
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron.backward"
                            pointSize: 17
                            imageScale: Symbol.Large
                            color: bar.tint
                            opacity: backArea.pressed ? 0.3 : 1
                        }
                        Text {
                            Accessible.ignored: true
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, bar.width / 3)
                            text: bar.backTitle
                            elide: Text.ElideRight
                            font: Fonts.roundedBody
                            color: bar.tint
                            opacity: backArea.pressed ? 0.3 : 1
                            textFormat: Text.PlainText
                        }
                    }
                    Pressable {
                        id: backArea
                        objectName: "backButton"
                        enabled: backButton.visible
                        accessibleName: bar.backTitle.length > 0 ? bar.backTitle : qsTr("Back")
                        accessibleDescription: qsTr("Back")
                        onActivated: bar.backRequested()
                    }
                }
            }

            Item {
                id: trailing
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: confirmation.width
                height: parent.height

                Loader {
                    id: confirmation
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.right
                    sourceComponent: bar.page ? bar.page.confirmationAction : null
                }
            }
        }
    }
    // qmllint enable unqualified
}
