import QtQuick
import Kelvandor.Platform
import Kelvandor.Timer
import Kelvandor.App

// The three-tab root: each tab is its own navigation stack; the bar at the bottom shows the tabs in
// the theme's colour. The selection starts at the timer at every launch and is never stored.
Item {
    id: root

    property int selection: 0
    readonly property int count: tabs.count
    readonly property color tint: ThemeManager.primaryColor
    readonly property alias tabBarHeight: tabBar.height

    palette.highlight: tint

    // Not while a sheet or an alert is over the tabs: the keys belong to it then.
    Shortcut {
        sequences: ["Ctrl+Tab", "Ctrl+PgDown"]
        enabled: Presenter.count === 0
        onActivated: root.selection = TabKeys.stepped(root.selection, root.count, 1)
    }
    Shortcut {
        sequences: ["Ctrl+Shift+Tab", "Ctrl+Shift+Backtab", "Ctrl+PgUp"]
        enabled: Presenter.count === 0
        onActivated: root.selection = TabKeys.stepped(root.selection, root.count, -1)
    }

    Item {
        id: tabs
        objectName: "tabContent"
        readonly property int count: children.length
        readonly property int currentIndex: root.selection
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: tabBar.top

        // A tab is built when it is first shown, so the launch only pays for the timer.
        TabContent {
            index: 0
            selection: root.selection
            sourceComponent: NavigationView {
                tint: ThemeManager.primaryColor
                initialItem: Component {
                    TimerView {}
                }
            }
        }
        TabContent {
            index: 1
            selection: root.selection
            sourceComponent: NavigationView {
                tint: ThemeManager.primaryColor
                // By address: the other tabs and what they import load when first shown.
                initialItem: "qrc:/Kelvandor/Stats/ProgressStatsView.qml"
            }
        }
        TabContent {
            index: 2
            selection: root.selection
            sourceComponent: NavigationView {
                tint: ThemeManager.primaryColor
                initialItem: "qrc:/Kelvandor/Settings/SettingsView.qml"
            }
        }
    }

    component TabContent: Loader {
        required property int index
        required property int selection
        anchors.fill: parent
        visible: selection === index
        active: false
        onSelectionChanged: if (selection === index) active = true
        Component.onCompleted: if (selection === index) active = true
    }

    // AppTabView.tabLabel(_:systemImage:): the symbol over the title.
    component TabLabel: Item {
        id: label

        required property string title
        required property string systemImage
        property bool selected: false
        property color tint: ThemeManager.primaryColor
        readonly property color itemColor: selected ? tint : Color.systemGray
        signal activated

        Symbol {
            id: icon
            objectName: "tabIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 5
            name: label.systemImage
            pointSize: 20
            color: label.itemColor
        }
        Text {
            objectName: "tabTitle"
            Accessible.ignored: true
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: icon.bottom
            anchors.topMargin: 1
            text: label.title
            font: Fonts.rounded(10, Font.Medium)
            color: label.itemColor
            textFormat: Text.PlainText
        }
        Pressable {
            objectName: "tabControl"
            accessibleRole: Accessible.PageTab
            accessibleName: label.title
            checkable: true
            checked: label.selected
            ringPadding: -2
            onActivated: label.activated()
        }
    }

    Rectangle {
        id: tabBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 49
        color: Color.systemBackground
        Accessible.role: Accessible.PageTabList
        Accessible.name: qsTr("Tabs")

        Rectangle {
            width: parent.width
            height: 1
            color: Color.separator
        }

        Row {
            id: tabRow
            anchors.fill: parent

            TabLabel {
                width: tabRow.width / 3
                height: tabRow.height
                objectName: "tab0"
                selected: root.selection === 0
                tint: root.tint
                onActivated: root.selection = 0
                title: qsTr("Timer")
                systemImage: "timer"
            }
            TabLabel {
                width: tabRow.width / 3
                height: tabRow.height
                objectName: "tab1"
                selected: root.selection === 1
                tint: root.tint
                onActivated: root.selection = 1
                title: qsTr("Progress")
                systemImage: "chart.xyaxis.line"
            }
            TabLabel {
                width: tabRow.width / 3
                height: tabRow.height
                objectName: "tab2"
                selected: root.selection === 2
                tint: root.tint
                onActivated: root.selection = 2
                title: qsTr("Settings")
                systemImage: "gearshape"
            }
        }
    }
}
