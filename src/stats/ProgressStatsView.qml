import QtQuick
import Kelvandor.App
import Kelvandor.Stats

// The statistics tab: the tiles, the day grid, the hours chart and the history of every ended fast.
// Figures come from the view model; the live fetches keep the tiles, the grid colours and the
// history in step with the store. Writes nothing.
NavigationPage {
    id: root

    // Where the fasts and weights are read; the shared view context when not given.
    property ManagedObjectContext context: null
    readonly property ProgressVM viewModel: vm
    // Bumped on every change of the fetched fasts or weights, so bindings that read them through the
    // view model are evaluated again.
    property int revision: 0

    title: qsTr("Progress")
    backgroundColor: Color.systemGroupedBackground
    flickable: list

    // A history row opens the fast's detail (the completion screen in its detail mode).
    SheetPresentation {
        target: vm
        flag: "sessionDetailViewPresented"
        // Full height with a grabber: the detail has no back button here, so the grabber shows that
        // it is pulled down to close.
        style: Presenter.BottomSheet
        detents: [SheetPresentation.Large]
        source: "qrc:/Kelvandor/Timer/CompletedView.qml"
        // qmllint disable
        properties: ({
                session: vm.selectedSession,
                isCompletionModal: false
            })
        // qmllint enable
    }

    ProgressVM {
        id: vm
        onGridRangeChanged: updateGrid(fastSessions)
        onHourChartRangeChanged: updateHourChart(fastSessions)
    }

    FetchRequest {
        id: fastSessions
        entity: "KLFastSession"
        ascending: false
        onModelReset: root.revision++
        onRowsInserted: root.revision++
        onRowsRemoved: root.revision++
        onRowsMoved: root.revision++
        onDataChanged: root.revision++
    }
    FetchRequest {
        id: loggedWeights
        entity: "KLWeight"
        ascending: false
        onModelReset: root.revision++
        onRowsInserted: root.revision++
        onRowsRemoved: root.revision++
        onRowsMoved: root.revision++
        onDataChanged: root.revision++
    }

    function appear() {
        vm.updateGrid(fastSessions);
        vm.updateHourChart(fastSessions);
        vm.updateCurrentStreak(fastSessions);
    }

    // Every appearance: the first when built, later ones when the tab is shown again.
    Component.onCompleted: {
        if (context) {
            fastSessions.context = context;
            loggedWeights.context = context;
        }
        appear();
    }
    onVisibleChanged: {
        if (visible)
            appear();
    }

    InsetGroupedList {
        id: list
        objectName: "progressList"
        anchors.fill: parent

        ListSection {
            objectName: "tilesSection"

            ListRow {
                leadingPadding: 0
                trailingPadding: 0
                verticalPadding: 0
                backgroundColor: Color.systemGroupedBackground

                Grid {
                    id: tiles
                    objectName: "tileGrid"
                    readonly property var item: vm.categoryColumns[0]
                    readonly property real cellWidth: vm.adaptiveColumnWidth(item, parent.width)
                    anchors.horizontalCenter: parent.horizontalCenter
                    columns: vm.adaptiveColumnCount(item, parent.width)
                    columnSpacing: item.spacing
                    rowSpacing: 12

                    // qmllint disable unqualified
                    Repeater {
                        model: {
                            void [root.revision, vm.currentStreak, vm.weightUnitTypeIndex];
                            return vm.tiles(fastSessions, loggedWeights);
                        }
                        delegate: CategoryCell {
                            required property var modelData
                            objectName: "tile"
                            width: tiles.cellWidth
                            title: modelData.title
                            value: modelData.value
                            image: modelData.image
                            tint: ThemeManager.primaryColor
                        }
                    }
                    // qmllint enable unqualified
                }
            }
        }

        ListSection {
            objectName: "gridSection"
            // The header sits in the section's loader, where the linter cannot follow the ids.
            // qmllint disable unqualified
            headerComponent: Component {
                SectionHeader {
                    text: qsTr("Fasting Sessions")
                    options: vm.gridRangeOptions
                    currentIndex: vm.gridRange
                    onActivated: index => vm.gridRange = index
                }
            }
            // qmllint enable unqualified

            ListRow {
                Column {
                    width: parent.width
                    topPadding: 5
                    bottomPadding: 5
                    spacing: 12

                    Grid {
                        id: days
                        objectName: "dayGrid"
                        readonly property var item: vm.gridColumns[0]
                        readonly property real cellWidth: vm.adaptiveColumnWidth(item, parent.width)
                        anchors.horizontalCenter: parent.horizontalCenter
                        columns: vm.adaptiveColumnCount(item, parent.width)
                        columnSpacing: item.spacing
                        rowSpacing: 2

                        // qmllint disable unqualified
                        Repeater {
                            model: vm.fastDates.length
                            delegate: GridCell {
                                objectName: "dayCell"
                                width: days.cellWidth
                                dates: vm.fastDates
                                sessions: fastSessions
                                viewModel: vm
                                revision: root.revision
                            }
                        }
                        // qmllint enable unqualified
                    }

                    Row {
                        spacing: 20

                        LegendItem {
                            dotColor: ThemeManager.primaryColor
                            text: qsTr("Goal met")
                        }
                        LegendItem {
                            dotColor: Color.systemGray
                            text: qsTr("Goal not met")
                        }
                    }
                }
            }
        }

        ListSection {
            objectName: "chartSection"
            // The header sits in the section's loader, where the linter cannot follow the ids.
            // qmllint disable unqualified
            headerComponent: Component {
                SectionHeader {
                    text: qsTr("Total Hours")
                    options: vm.hourChartRangeOptions
                    currentIndex: vm.hourChartRange
                    onActivated: index => vm.hourChartRange = index
                }
            }
            // qmllint enable unqualified

            ListRow {
                Column {
                    width: parent.width
                    topPadding: 5
                    spacing: 30

                    Text {
                        objectName: "totalHours"
                        text: vm.totalFastingHoursText
                        font: Fonts.weighted(Fonts.roundedTitle2, Font.Bold)
                        color: Color.label
                        textFormat: Text.PlainText
                    }

                    BarChartView {
                        objectName: "barChart"
                        width: parent.width
                        height: {
                            void [root.revision, vm.totalFastingHours];
                            return vm.chartHeight(fastSessions);
                        }
                        values: vm.fastingHours
                        dates: vm.totalHourDates
                        range: vm.hourChartRange
                        colors: [ThemeManager.primaryColor, Qt.alpha(ThemeManager.primaryColor, 0.75)]
                        labelPadding: 28
                        spacing: 6
                    }
                }
            }
        }

        ListSection {
            objectName: "historySection"
            headerComponent: Component {
                SectionHeader {
                    text: qsTr("History")
                }
            }

            ListRow {
                visible: {
                    void root.revision;
                    return vm.historyIsEmpty(fastSessions);
                }

                Text {
                    objectName: "noSessions"
                    text: qsTr("No fasting sessions")
                    font: Fonts.roundedBody
                    color: Color.label
                    textFormat: Text.PlainText
                }
            }

            // qmllint disable unqualified
            Repeater {
                model: fastSessions
                delegate: ListRow {
                    id: historyRow
                    required property KLFastSession record
                    objectName: "historyRow"
                    visible: vm.listedInHistory(record.isActive)
                    interactive: true
                    verticalPadding: 0
                    onClicked: vm.showSessionDetail(record)
                    accessibleName: vm.historyTitle(record.name)
                    accessibleDescription: vm.historyGoalText(record.hourGoal)

                    HistoryView {
                        width: parent.width
                        session: historyRow.record
                        viewModel: vm
                    }
                }
            }
            // qmllint enable unqualified
        }
    }

    // A section header: the bold title, and the range picker on the trailing side when it has options.
    component SectionHeader: Item {
        id: header

        property string text
        property var options: []
        property int currentIndex: 0
        signal activated(int index)

        width: parent ? parent.width : 0
        height: Math.max(headerTitle.implicitHeight, picker.visible ? picker.implicitHeight : 0)

        Text {
            id: headerTitle
            objectName: "sectionTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: header.text
            font: Fonts.weighted(Fonts.roundedBody, Font.Bold)
            color: Color.label
            textFormat: Text.PlainText
        }
        RangePicker {
            id: picker
            objectName: "rangePicker"
            visible: header.options.length > 0
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            label: qsTr("Range")
            options: header.options
            currentIndex: header.currentIndex
            onActivated: index => header.activated(index)
        }
    }

    component LegendItem: Row {
        property color dotColor
        property string text
        spacing: 6

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            radius: 5
            color: parent.dotColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.text
            font: Fonts.rounded(12, Font.Medium)
            color: Color.secondaryLabel
            textFormat: Text.PlainText
        }
    }
}
