import QtQuick
import Kelvandor.App
import Kelvandor.Timer

// The timer tab: the date header and the dial, the times of the running fast (or the goal and
// reminder rows), the mood row while fasting and the weight row. The view model holds every state;
// the sheets open from its presentation flags.
NavigationPage {
    id: page
    objectName: "timerPage"

    readonly property TimerVM viewModel: vm
    readonly property alias list: list

    title: qsTr("Timer")
    titleDisplayMode: NavigationPage.Inline
    navigationBarHidden: true
    backgroundColor: Color.systemGroupedBackground
    flickable: list

    TimerVM {
        id: vm
    }

    // The sheets of the timer.
    SheetPresentation {
        target: vm
        flag: "editFastGoalViewPresented"
        style: Presenter.Sheet
        source: Qt.resolvedUrl("FastPlansView.qml")
        properties: ({
                viewModel: vm
            })
        onDismissed: vm.handleFastPlansDismiss()
    }
    SheetPresentation {
        target: vm
        flag: "fastCompletedViewPresented"
        style: Presenter.Sheet
        source: Qt.resolvedUrl("CompletedView.qml")
        properties: ({
                viewModel: vm,
                isCompletionModal: true
            })
        onDismissed: vm.handleCompletedDismiss()
    }
    SheetPresentation {
        target: vm
        flag: "editStartTimeViewPresented"
        style: Presenter.BottomSheet
        source: Qt.resolvedUrl("EditTimeView.qml")
        properties: ({
                viewModel: vm
            })
    }

    SheetPresentation {
        target: vm
        flag: "editMoodViewPresented"
        style: Presenter.BottomSheet
        source: Qt.resolvedUrl("FeelingView.qml")
        properties: ({
                viewModel: vm
            })
    }
    SheetPresentation {
        target: vm
        flag: "logWeightViewPresented"
        style: Presenter.BottomSheet
        source: Qt.resolvedUrl("LogWeightView.qml")
    }
    SheetPresentation {
        target: vm
        flag: "editReminderViewPresented"
        style: Presenter.Sheet
        source: "qrc:/Kelvandor/Settings/RemindersView.qml"
    }
    SheetPresentation {
        target: vm
        flag: "timerCustomizationViewPresented"
        style: Presenter.Sheet
        source: Qt.resolvedUrl("TimerCustomizationView.qml")
        properties: ({
                viewModel: vm
            })
    }

    // The first-run pages close only by themselves, once permission has been answered.
    SheetPresentation {
        target: vm
        flag: "onboardingPresented"
        style: Presenter.Sheet
        source: "qrc:/Kelvandor/Settings/OnboardingView.qml"
        interactiveDismissDisabled: true
    }

    // The time rows say "Today" and "Tomorrow": read again when the day changes.
    HeaderDates {
        id: today
    }
    // `day` is only there to be read by the binding (a bare read of it is compiled away), so that the
    // words follow the day.
    function rowText(date: var, day: string): string {
        return Dial.timeRowText(date);
    }

    // Every appearance: the tab shown in a shown window (a hidden start waits for its window), again
    // when the tab or the window is shown again.
    readonly property bool onScreen: visible && Window.visibility !== Window.Hidden
    Component.onCompleted: vm.setOnScreen(onScreen)
    onOnScreenChanged: vm.setOnScreen(onScreen)

    // The sections of the other state are not built: a fast shows the times and the mood, no fast
    // the settings rows.
    InsetGroupedList {
        id: list
        anchors.fill: parent
        topMargin: page.topInset

        ListSection {
            objectName: "dialSection"
            ListRow {
                leadingPadding: 0
                trailingPadding: 0
                verticalPadding: 0
                backgroundColor: Color.systemGroupedBackground

                Column {
                    width: parent.width
                    spacing: 35

                    HeaderView {
                        viewModel: vm
                    }
                    ProgressCell {
                        viewModel: vm
                        shape: vm.selectedTimerShape
                        disabled: false
                    }
                }
            }
        }

        // qmllint disable unqualified
        Loader {
            active: vm.fastingTimesDisplayed
            visible: active
            width: parent.width
            sourceComponent: ListSection {
                objectName: "timesSection"
                ListRow {
                    objectName: "startRow"
                    interactive: true
                    verticalPadding: 5
                    onClicked: vm.editStartTimeViewPresented = true
                    accessibleName: startCell.title
                    accessibleDescription: startCell.time
                    TimeCell {
                        id: startCell
                        title: qsTr("Start")
                        time: page.rowText(vm.fastStartTime, today.dateText)
                        image: "pencil"
                    }
                }
                ListRow {
                    objectName: "goalRow"
                    verticalPadding: 5
                    accessibleName: goalCell.title
                    accessibleDescription: goalCell.time
                    TimeCell {
                        id: goalCell
                        title: qsTr("Goal")
                        time: page.rowText(vm.fastEndTime, today.dateText)
                        image: "target"
                    }
                }
            }
        }

        Loader {
            active: !vm.fastingTimesDisplayed
            visible: active
            width: parent.width
            sourceComponent: ListSection {
                objectName: "settingsSection"
                ListRow {
                    objectName: "changeFastRow"
                    interactive: true
                    verticalPadding: 5
                    onClicked: vm.editFastGoalViewPresented = true
                    accessibleName: qsTr("Change Fast")
                    PreferenceCell {
                        title: qsTr("Change Fast")
                        image: "pencil"
                    }
                }
                ListRow {
                    objectName: "editRemindersRow"
                    interactive: true
                    verticalPadding: 5
                    onClicked: vm.editReminderViewPresented = true
                    accessibleName: qsTr("Edit Reminders")
                    PreferenceCell {
                        title: qsTr("Edit Reminders")
                        image: "bell.badge"
                    }
                }
            }
        }

        Loader {
            active: vm.fastingTimesDisplayed
            visible: active
            width: parent.width
            sourceComponent: ListSection {
                objectName: "moodSection"
                ListRow {
                    objectName: "moodRow"
                    interactive: true
                    verticalPadding: 5
                    onClicked: vm.editMoodViewPresented = true
                    accessibleName: qsTr("How are you feeling?")
                    PreferenceCell {
                        title: qsTr("How are you feeling?")
                        image: "face.smiling"
                    }
                }
            }
        }

        // qmllint enable unqualified

        ListSection {
            objectName: "weightSection"
            ListRow {
                objectName: "weightRow"
                interactive: true
                verticalPadding: 5
                onClicked: vm.logWeightViewPresented = true
                accessibleName: qsTr("Log Weight")
                PreferenceCell {
                    title: qsTr("Log Weight")
                    image: "scalemass"
                }
            }
        }
    }
}
