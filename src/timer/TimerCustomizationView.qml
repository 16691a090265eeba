import QtQuick
import Kelvandor.App
import Kelvandor.Platform
import Kelvandor.Timer

// "Customize Timer": a disabled preview of the dial, the three dial shapes and the theme's colour
// swatches. A shape or colour takes effect at once; Done stores the shape once more and closes.
NavigationView {
    id: root

    // The sheet that shows this content, when presented through one.
    property QtObject presentation: null
    // The timer's view model, shown in the preview.
    property TimerVM viewModel: null
    readonly property TimerCustomizationVM customization: vm

    function close() {
        if (presentation)
            presentation.isPresented = false;
        else
            Presenter.dismissContaining(root);
    }

    tint: ThemeManager.primaryColor
    initialItem: page

    TimerCustomizationVM {
        id: vm
        onIsPresentedChanged: {
            if (!isPresented)
                root.close();
        }
    }

    component SectionTitle: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        width: parent ? parent.width : 0
        font: Fonts.weighted(Fonts.roundedBody, Font.Bold)
        color: Color.label
        horizontalAlignment: Text.AlignLeft
        textFormat: Text.PlainText
    }

    // A focusable button of this sheet: Space and Return press it, as a click does.
    component SheetButton: Item {
        id: button
        signal activated
        property alias pressed: area.pressed
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.onPressAction: button.activated()
        Keys.onSpacePressed: button.activated()
        Keys.onReturnPressed: button.activated()
        Keys.onEnterPressed: button.activated()

        MouseArea {
            id: area
            anchors.fill: parent
            onClicked: button.activated()
        }
        // In the label colour: a ring in the tint would vanish around the tint's own swatch.
        FocusRing {
            padding: 2
            cornerRadius: 6
            border.color: Color.label
        }
    }

    NavigationPage {
        id: page

        title: qsTr("Customize Timer")
        titleDisplayMode: NavigationPage.Inline
        backgroundColor: Color.systemGroupedBackground
        flickable: list

        // qmllint disable unqualified
        confirmationAction: Component {
            ToolbarButton {
                objectName: "doneButton"
                text: qsTr("Done")
                bold: true
                onClicked: vm.done()
            }
        }
        // qmllint enable unqualified

        InsetGroupedList {
            id: list
            anchors.fill: parent

            Component.onCompleted: vm.handleAppear()

            ListSection {
                objectName: "previewSection"
                ListRow {
                    leadingPadding: 0
                    trailingPadding: 0
                    verticalPadding: 11
                    backgroundColor: Color.systemGroupedBackground

                    ProgressCell {
                        objectName: "preview"
                        viewModel: root.viewModel
                        shape: root.viewModel ? root.viewModel.selectedTimerShape : 0
                        disabled: true
                    }
                }
            }

            ListSection {
                objectName: "shapeSection"
                headerComponent: SectionTitle {
                    text: qsTr("Shape")
                }

                ListRow {
                    leadingPadding: 0
                    trailingPadding: 0
                    verticalPadding: 0
                    minimumHeight: 50

                    Flickable {
                        width: parent.width
                        height: Math.max(50, shapes.implicitHeight)
                        contentWidth: shapes.implicitWidth
                        contentHeight: height
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true

                        Row {
                            id: shapes
                            topPadding: 12
                            bottomPadding: 12
                            leftPadding: 16
                            rightPadding: 16
                            spacing: 8

                            // The linter does not follow this file's ids into the delegate.
                            // qmllint disable unqualified
                            Repeater {
                                model: vm.shapes

                                delegate: SheetButton {
                                    id: shapeButton
                                    required property string modelData
                                    objectName: "shape_" + modelData
                                    width: symbol.implicitWidth
                                    height: symbol.implicitHeight
                                    Accessible.name: modelData
                                    Accessible.checkable: true
                                    Accessible.checked: vm.selectedShape === modelData
                                    onActivated: vm.selectShape(modelData)

                                    Symbol {
                                        id: symbol
                                        name: shapeButton.modelData
                                        pointSize: 60 / 1.2
                                        color: ThemeManager.primaryColor
                                        opacity: {
                                            vm.selectedShape;
                                            return vm.shapeOpacity(shapeButton.modelData);
                                        }
                                    }
                                }
                            }
                            // qmllint enable unqualified
                        }
                    }
                }
            }

            ListSection {
                objectName: "colorSection"
                headerComponent: SectionTitle {
                    text: qsTr("Color")
                }

                ListRow {
                    leadingPadding: 0
                    trailingPadding: 0
                    verticalPadding: 0

                    Flickable {
                        objectName: "swatches"
                        width: parent.width
                        height: swatches.implicitHeight
                        contentWidth: swatches.implicitWidth
                        contentHeight: height
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true

                        Row {
                            id: swatches
                            topPadding: 12
                            bottomPadding: 12
                            leftPadding: 20
                            rightPadding: 20
                            spacing: 12

                            // qmllint disable unqualified
                            Repeater {
                                model: vm.themeColors

                                delegate: SheetButton {
                                    id: swatch
                                    required property themeColor modelData
                                    required property int index
                                    readonly property bool current: {
                                        ThemeManager.primaryColor;
                                        return vm.isCurrentColor(swatch.modelData);
                                    }
                                    objectName: "swatch_" + index
                                    width: 44
                                    height: 44
                                    Accessible.name: qsTr("Color %1").arg(index + 1)
                                    Accessible.checkable: true
                                    Accessible.checked: current
                                    onActivated: vm.selectColor(modelData)

                                    Rectangle {
                                        anchors.fill: parent
                                        radius: width / 2
                                        color: swatch.modelData.color
                                    }
                                    Rectangle {
                                        objectName: "selectionMark"
                                        anchors.centerIn: parent
                                        visible: swatch.current
                                        width: 20
                                        height: 20
                                        radius: 10
                                        color: ThemeManager.labelColor
                                    }
                                }
                            }
                            // qmllint enable unqualified
                        }
                    }
                }
            }
        }
    }
}
