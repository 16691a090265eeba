import QtQuick
import Kelvandor.App
import Kelvandor.Stats
import Kelvandor.Timer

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

    // A history row pushes the fast's detail (the completion screen in its detail mode) onto this
    // tab's navigation stack.
    Component {
        id: detailPage
        CompletedPage {}
    }
    // qmllint disable
    function navigationView() {
        let p = root.parent;
        while (p && !(typeof p.push === "function" && typeof p.popToRoot === "function"))
            p = p.parent;
        return p;
    }
    // The row whose detail is open: back from it, the list stands where it stood and that row has
    // the focus.
    property int openedIndex: -1
    function showDetail(record, index) {
        root.openedIndex = index === undefined ? -1 : index;
        list.scrolledByUser = true;
        vm.showSessionDetail(record);
        const nav = navigationView();
        if (nav)
            nav.push(detailPage, {
                session: record,
                isCompletionModal: false,
                context: root.context,
                navigation: nav
            });
    }
    // qmllint enable

    ProgressVM {
        id: vm
        onGridRangeChanged: updateGrid(fastSessions)
        onHourChartRangeChanged: updateHourChart(fastSessions)
    }

    FetchRequest {
        id: fastSessions
        entity: "KLFastSession"
        ascending: false
        onModelReset: root.fastsChanged()
        onRowsInserted: root.fastsChanged()
        onRowsRemoved: root.fastsChanged()
        onRowsMoved: root.fastsChanged()
        onDataChanged: root.fastsChanged()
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

    // The grid's colours follow the store at once; the streak and the chart at the next appearance.
    // Each colouring reads every fast, so a burst of changes (an import) is coloured once, after it.
    function fastsChanged() {
        root.revision++;
        root.dayColorsPending = true;
        dayColorsTimer.restart();
    }
    Timer {
        id: dayColorsTimer
        interval: 0
        onTriggered: root.updateDayColors()
    }
    property bool dayColorsPending: false
    function updateDayColors() {
        if (root.dayColorsPending)
            vm.updateDayColors(fastSessions);
        root.dayColorsPending = false;
    }

    // An update colours the grid too.
    function appear() {
        root.dayColorsPending = false;
        vm.update(fastSessions);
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
        if (visible) {
            appear();
            // After the navigation stack has handed its own focus back.
            if (openedIndex >= 0)
                focusTimer.restart();
        }
    }
    Timer {
        id: focusTimer
        interval: 0
        onTriggered: root.focusOpenedRow()
    }
    // qmllint disable
    function focusOpenedRow() {
        const item = list.itemAtIndex(openedIndex);
        openedIndex = -1;
        if (item && visible)
            item.takeFocus();
    }
    // qmllint enable

    // One list: the figures' sections as its header, then a row per fast, built only while on screen.
    ListView {
        id: list
        objectName: "progressList"
        anchors.fill: parent
        boundsBehavior: Flickable.DragOverBounds
        cacheBuffer: 400
        model: fastSessions

        // The header grows as its sections fill in, and the list keeps its first row in place; until
        // the user scrolls, the tab stays at its top.
        property bool scrolledByUser: false
        onMovementStarted: scrolledByUser = true
        // At the top means the header's top edge below the bar (the top margin), large title open.
        function keepAtTop() {
            if (!scrolledByUser)
                contentY = originY - topMargin;
        }
        onOriginYChanged: keepAtTop()
        onTopMarginChanged: keepAtTop()
        footer: Item {
            width: ListView.view ? ListView.view.width : 0
            height: 35
        }

        Rectangle {
            parent: list
            anchors.fill: parent
            z: -1
            color: Color.systemGroupedBackground
        }

        // The sections sit in the list's header component, where the linter cannot follow the ids.
        // qmllint disable unqualified
        header: Column {
        width: list.width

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
                }
            }
        }

        ListSection {
            objectName: "gridSection"
            // The header sits in the section's loader, where the linter cannot follow the ids.
            headerComponent: Component {
                SectionHeader {
                    text: qsTr("Fasting Sessions")
                    options: vm.gridRangeOptions
                    currentIndex: vm.gridRange
                    onActivated: index => vm.gridRange = index
                }
            }

            ListRow {
                Column {
                    width: parent.width
                    topPadding: 5
                    bottomPadding: 5
                    spacing: 12

                    Grid {
                        id: days
                        objectName: "dayGrid"
                        Accessible.role: Accessible.Chart
                        Accessible.name: vm.gridSummaryText
                        readonly property var item: vm.gridColumns[0]
                        readonly property real cellWidth: vm.adaptiveColumnWidth(item, parent.width)
                        anchors.horizontalCenter: parent.horizontalCenter
                        columns: vm.adaptiveColumnCount(item, parent.width)
                        columnSpacing: item.spacing
                        rowSpacing: 2

                        Repeater {
                            model: vm.gridDayCount
                            delegate: GridCell {
                                objectName: "dayCell"
                                width: days.cellWidth
                                viewModel: vm
                            }
                        }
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
            headerComponent: Component {
                SectionHeader {
                    text: qsTr("Total Hours")
                    options: vm.hourChartRangeOptions
                    currentIndex: vm.hourChartRange
                    onActivated: index => vm.hourChartRange = index
                }
            }

            ListRow {
                Column {
                    width: parent.width
                    topPadding: 5
                    spacing: 30

                    Text {
                        objectName: "totalHours"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: vm.totalFastingHoursText
                        font: Fonts.weighted(Fonts.roundedTitle2, Font.Bold)
                        color: Color.label
                        textFormat: Text.PlainText
                    }

                    BarChartView {
                        objectName: "barChart"
                        Accessible.role: Accessible.Chart
                        Accessible.name: vm.hourChartSummaryText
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
            // The card's rounding comes from the rows below when there are any.
            ListRow {
                visible: {
                    void root.revision;
                    return vm.historyIsEmpty(fastSessions);
                }

                Text {
                    objectName: "noSessions"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: qsTr("No fasting sessions")
                    font: Fonts.roundedBody
                    color: Color.label
                    textFormat: Text.PlainText
                }
            }
        }
        }

        delegate: Item {
            id: historyItem
            required property KLFastSession record
            required property int index
            readonly property bool listed: record !== null && vm.listedInHistory(record.isActive)
            width: list.width
            height: listed ? historyRow.height : 0
            visible: listed
            function takeFocus() {
                historyRow.takeFocus();
            }

            ListRow {
                id: historyRow
                objectName: "historyRow"
                x: 16
                width: parent.width - 32
                interactive: true
                verticalPadding: 0
                isFirst: {
                    void root.revision;
                    return historyItem.index === vm.firstListedIndex(fastSessions);
                }
                isLast: {
                    void root.revision;
                    return historyItem.index === vm.lastListedIndex(fastSessions);
                }
                enabled: historyItem.listed
                accessibleName: historyItem.record ? vm.historyTitle(historyItem.record.name) : ""
                accessibleDescription: historyItem.record ? vm.historyGoalText(historyItem.record.hourGoal) + ", " +
                                                            vm.historyOutcomeText(historyItem.record.startedAt, historyItem.record.endedAt,
                                                                                  historyItem.record.hourGoal, historyItem.record.isActive) : ""
                onClicked: root.showDetail(historyItem.record, historyItem.index)

                HistoryView {
                    width: parent.width
                    session: historyItem.record
                    viewModel: vm
                }
            }
        }
        // qmllint enable unqualified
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
            Accessible.role: Accessible.StaticText
            Accessible.name: text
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
            label: qsTr("%1 Range").arg(header.text)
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
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: parent.text
            font: Fonts.rounded(12, Font.Medium)
            color: Color.secondaryLabel
            textFormat: Text.PlainText
        }
    }
}
