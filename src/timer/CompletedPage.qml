import QtQuick
import Kelvandor.App
import Kelvandor.Timer

// One fast as a page of a navigation stack: the celebration after a fast that reached its goal
// (isCompletionModal, inside CompletedView's sheet), or the detail of a past fast pushed onto the
// Progress tab's stack, whose back button and Escape leave without saving. Shows the result and the
// times, takes a mood and notes, shares and deletes.
NavigationPage {
    id: page

    // The sheet that shows this page, when presented through one.
    property QtObject presentation: null
    // Where the record comes from: an object with an activeSession (the timer's view model)...
    property QtObject viewModel: null
    // ...or the record itself, when there is no view model (the history's row).
    property QtObject session: null
    property bool isCompletionModal: false
    // Where the record is saved; the shared view context when not given.
    property ManagedObjectContext context: null
    readonly property CompletedVM completed: vm
    // The navigation stack the page was pushed onto (the detail).
    property Item navigation: null

    function close() {
        if (presentation)
            presentation.isPresented = false;
        else if (navigation && navigation.depth > 1)
            navigation.pop();
        else
            Presenter.dismissContaining(page);
    }

    focus: true
    Keys.onEscapePressed: event => {
        if (!isCompletionModal) {
            event.accepted = true;
            close();
        } else {
            event.accepted = false;
        }
    }

    CompletedVM {
        id: vm
        target: page.viewModel
        session: page.session
        isCompletionModal: page.isCompletionModal
        context: page.context
        onIsPresentedChanged: {
            if (!isPresented)
                page.close();
        }
    }

    // "Share Fast" opens the share card over whatever shows this page.
    SheetPresentation {
        target: vm
        flag: "shareViewPresented"
        source: "qrc:/Kelvandor/Settings/SharingView.qml"
        // qmllint disable
        properties: ({
                session: vm.activeSession
            })
        // qmllint enable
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

    title: vm.navigationTitle
    titleDisplayMode: NavigationPage.Inline
    backgroundColor: Color.systemGroupedBackground
    flickable: list

    // The bar's loaders build this in their own context, so it reaches the view model by id.
    // qmllint disable unqualified
    confirmationAction: vm.showsConfirmButton ? confirmButton : null
    Component {
        id: confirmButton
        ToolbarButton {
            objectName: "confirmButton"
            text: vm.confirmButtonTitle
            bold: true
            onClicked: vm.confirm()
        }
    }
    // qmllint enable unqualified

    InsetGroupedList {
        id: list
        anchors.fill: parent

        Component.onCompleted: vm.handleAppear()

        ListSection {
            objectName: "summarySection"

            // The row itself, drawn on the theme's gradient instead of the card colour.
            Item {
                id: summaryRow
                width: parent ? parent.width : 0
                implicitHeight: summary.implicitHeight + 22

                // From the top-leading to the bottom-trailing corner.
                GradientFill {
                    objectName: "summaryGradient"
                    anchors.fill: parent
                    radius: 10
                    colors: [ThemeManager.primaryGradient.startColor, ThemeManager.primaryGradient.endColor]
                }

                Column {
                    id: summary
                    x: 16
                    width: parent.width - 32
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12

                    Text {
                        objectName: "headline"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        width: parent.width
                        text: vm.headline
                        font: Fonts.weighted(Fonts.roundedTitle2, Font.Bold)
                        color: ThemeManager.labelColor
                        textFormat: Text.PlainText
                    }
                    Text {
                        objectName: "resultMessage"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        width: parent.width
                        text: vm.resultMessage
                        font: Fonts.weighted(Fonts.roundedCallout, Font.Medium)
                        color: ThemeManager.labelColor
                        wrapMode: Text.WordWrap
                        textFormat: Text.PlainText
                    }
                    Rectangle {
                        objectName: "shareButton"
                        width: shareLabel.implicitWidth + 32
                        height: shareLabel.implicitHeight + 16
                        radius: height / 2
                        color: ThemeManager.labelColor

                        Text {
                            id: shareLabel
                            Accessible.ignored: true
                            anchors.centerIn: parent
                            text: qsTr("Share Fast")
                            font: Fonts.weighted(Fonts.roundedFootnote, Font.Bold)
                            color: ThemeManager.primaryColor
                            textFormat: Text.PlainText
                        }
                        Pressable {
                            accessibleName: shareLabel.text
                            anchors.fill: parent
                            onActivated: vm.share()
                        }
                    }
                }
            }
        }

        ListSection {
            objectName: "timeCells"

            ListRow {
                isLast: false
                accessibleName: startedCell.title
                accessibleDescription: startedCell.time
                TimeCell {
                    id: startedCell
                    objectName: "startedCell"
                    title: qsTr("Started")
                    image: "hourglass.bottomhalf.filled"
                    time: vm.startedText
                }
            }
            ListRow {
                isFirst: false
                accessibleName: endedCell.title
                accessibleDescription: endedCell.time
                TimeCell {
                    id: endedCell
                    objectName: "endedCell"
                    title: qsTr("Ended")
                    image: "hourglass.tophalf.filled"
                    time: vm.endedText
                }
            }
        }

        ListSection {
            objectName: "moodSection"
            headerComponent: SectionTitle {
                text: qsTr("Mood")
            }

            ListRow {
                leadingPadding: 0
                trailingPadding: 0
                verticalPadding: 0
                minimumHeight: 50

                MoodChips {
                    width: parent.width
                    moods: vm.moodTypes
                    selectedMood: vm.selectedMood
                    opacities: vm.moodOpacities
                    onChosen: mood => vm.selectMood(mood)
                }
            }
        }

        ListSection {
            objectName: "notesSection"
            headerComponent: SectionTitle {
                text: qsTr("Notes")
            }
            // qmllint disable unqualified
            footerComponent: Item {
                width: parent ? parent.width : 0
                implicitHeight: deleteLabel.implicitHeight + 10

                Text {
                    id: deleteLabel
                    objectName: "deleteButton"
                    Accessible.ignored: true
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    text: qsTr("Delete Fast")
                    font: Fonts.weighted(Fonts.roundedSubheadline, Font.Medium)
                    color: Color.secondaryLabel
                    textFormat: Text.PlainText

                    Pressable {
                        accessibleName: deleteLabel.text
                        anchors.fill: parent
                        anchors.margins: -8
                        onActivated: vm.requestDelete()
                    }
                }
            }
            // qmllint enable unqualified

            ListRow {
                trailingPadding: 0
                verticalPadding: 0
                minimumHeight: 150

                TextEdit {
                    objectName: "notesEditor"
                    activeFocusOnTab: true
                    Accessible.role: Accessible.EditableText
                    Accessible.multiLine: true
                    Accessible.name: qsTr("Notes")
                    // Tab leaves the notes instead of typing a tab.
                    Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    width: parent.width
                    height: Math.max(150, implicitHeight)
                    topPadding: 8
                    bottomPadding: 8
                    rightPadding: 16
                    text: vm.notes
                    onTextChanged: vm.notes = text
                    font: Fonts.roundedBody
                    color: Color.label
                    selectionColor: ThemeManager.primaryColor
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                }
            }
        }
    }
}
