import QtQuick
import Kelvandor.App
import Kelvandor.Settings

// "Share Fast": a live preview of the card, a row of twelve gradient swatches and Share, which renders
// the card at 300 × 300 and hands it to the share sheet. Opened from the completion screen.
NavigationView {
    id: root

    // The sheet that shows this content.
    property QtObject presentation: null
    // The fast to draw (a KLFastSession, or none).
    property KLFastSession session: null
    property int selectedGradientIndex: 0
    property var gradients: ShareCard.defaultGradients
    readonly property var selectedColors: {
        const g = gradients[selectedGradientIndex];
        return g ? g.colors : [];
    }

    function close() {
        if (presentation)
            presentation.isPresented = false;
        else
            Presenter.dismissContaining(root);
    }
    function share() {
        ShareCard.shareCard(root.session, root.selectedColors);
    }
    function select(index) {
        selectedGradientIndex = index;
    }

    tint: ThemeManager.primaryColor
    initialItem: page

    NavigationPage {
        id: page

        title: qsTr("Share Fast")
        titleDisplayMode: NavigationPage.Inline
        backgroundColor: Color.systemGroupedBackground
        flickable: list
        focus: true
        Keys.onEscapePressed: root.close()

        // qmllint disable unqualified
        confirmationAction: Component {
            ToolbarButton {
                objectName: "doneButton"
                text: qsTr("Done")
                bold: true
                onClicked: root.close()
            }
        }
        // qmllint enable unqualified

        InsetGroupedList {
            id: list
            anchors.fill: parent

            ListSection {
                objectName: "previewSection"

                ListRow {
                    backgroundColor: Color.systemGroupedBackground
                    leadingPadding: 0
                    trailingPadding: 0

                    SquareTemplateView {
                        objectName: "cardPreview"
                        readonly property real side: Math.min(300, parent.width)
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: side
                        height: side
                        session: root.session
                        colors: root.selectedColors
                    }
                }
            }

            ListSection {
                objectName: "swatchSection"

                ListRow {
                    leadingPadding: 0
                    trailingPadding: 0
                    verticalPadding: 0

                    Flickable {
                        id: swatchRow
                        width: parent.width
                        height: swatches.height + 16
                        contentWidth: swatches.width + 32
                        contentHeight: height
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true

                        // A swatch reached with Tab past the row's edge scrolls into view.
                        function reveal(item) {
                            const left = item.x + swatches.x - 16;
                            const right = item.x + swatches.x + item.width + 16;
                            if (left < contentX)
                                contentX = Math.max(0, left);
                            else if (right > contentX + width)
                                contentX = Math.min(contentWidth - width, right - width);
                        }

                        Row {
                            id: swatches
                            x: 16
                            y: 8
                            spacing: 8

                            // The linter does not follow this file's ids into the delegate.
                            // qmllint disable unqualified
                            Repeater {
                                model: root.gradients.length

                                delegate: Pressable {
                                    id: swatch
                                    required property int index
                                    readonly property bool selected: root.selectedGradientIndex === index
                                    objectName: "swatch"
                                    anchors.fill: undefined
                                    width: 35
                                    height: 35
                                    accessibleName: qsTr("Gradient %1").arg(index + 1)
                                    accessibleRole: Accessible.RadioButton
                                    checkable: true
                                    checked: selected
                                    cornerRadius: width / 2
                                    onActivated: root.select(swatch.index)
                                    onActiveFocusChanged: {
                                        if (activeFocus)
                                            swatchRow.reveal(swatch);
                                    }

                                    GradientFill {
                                        anchors.fill: parent
                                        radius: width / 2
                                        colors: root.gradients[swatch.index].colors
                                    }
                                    Rectangle {
                                        objectName: "swatchMark"
                                        visible: swatch.selected
                                        anchors.centerIn: parent
                                        width: 25
                                        height: 25
                                        radius: 12.5
                                        color: "transparent"
                                        border.color: "white"
                                        border.width: 2
                                    }
                                }
                            }
                            // qmllint enable unqualified
                        }
                    }
                }
            }

            ListSection {
                objectName: "shareSection"

                ListRow {
                    backgroundColor: Color.systemGroupedBackground
                    leadingPadding: 0
                    trailingPadding: 0
                    verticalPadding: 0
                    minimumHeight: 50

                    Rectangle {
                        id: shareButton
                        objectName: "shareButton"
                        width: parent.width
                        height: 50
                        radius: 10
                        color: ThemeManager.primaryColor

                        Text {
                            id: shareLabel
                            Accessible.ignored: true
                            anchors.centerIn: parent
                            text: qsTr("Share")
                            font: Fonts.weighted(Fonts.roundedBody, Font.Bold)
                            color: ThemeManager.labelColor
                            opacity: shareControl.pressed ? 0.5 : 1
                            textFormat: Text.PlainText
                        }
                        Pressable {
                            id: shareControl
                            objectName: "shareControl"
                            accessibleName: shareLabel.text
                            cornerRadius: shareButton.radius
                            onActivated: root.share()
                        }
                    }
                }
            }
        }
    }
}
