import QtQuick
import Kelvandor.App
import Kelvandor.Timer

// "How are you feeling?": the mood and notes of the running fast. Done writes both into the record
// and saves; Cancel closes without a write. A failed save leaves the sheet open with the entries.
NavigationView {
    id: root

    // The sheet that shows this content, when presented through one.
    property QtObject presentation: null
    // The timer's view model: its activeSession is the record edited here.
    property TimerVM viewModel: null
    // Where the record is saved; the shared view context when not given.
    property ManagedObjectContext context: null
    readonly property FeelingVM editor: feeling

    function close() {
        if (presentation)
            presentation.isPresented = false;
        else
            Presenter.dismissContaining(root);
    }

    tint: ThemeManager.primaryColor
    initialItem: page

    FeelingVM {
        id: feeling
        target: root.viewModel
        context: root.context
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

    NavigationPage {
        id: page

        title: qsTr("How are you feeling?")
        titleDisplayMode: NavigationPage.Inline
        backgroundColor: Color.systemGroupedBackground
        flickable: list

        // The bar's loaders build these in their own context (and Qt 6.4 refuses bound components
        // there), so they reach the view model through this file's ids.
        // qmllint disable unqualified
        cancellationAction: Component {
            ToolbarButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: feeling.cancel()
            }
        }
        confirmationAction: Component {
            ToolbarButton {
                objectName: "doneButton"
                text: qsTr("Done")
                bold: true
                enabled: feeling.didEdit
                onClicked: feeling.save()
            }
        }
        // qmllint enable unqualified

        InsetGroupedList {
            id: list
            anchors.fill: parent

            // The list's appearance: the entries take the record's values.
            Component.onCompleted: feeling.loadSession()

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
                        moods: feeling.moodTypes
                        selectedMood: feeling.selectedMood
                        opacities: feeling.moodOpacities
                        onChosen: mood => feeling.selectMood(mood)
                    }
                }
            }

            ListSection {
                objectName: "notesSection"
                headerComponent: SectionTitle {
                    text: qsTr("Notes")
                }

                ListRow {
                    trailingPadding: 0
                    verticalPadding: 0
                    minimumHeight: 150

                    TextEdit {
                        id: notesEditor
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
                        text: feeling.notes
                        onTextChanged: feeling.notes = text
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
}
