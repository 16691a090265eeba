import QtQuick
import Kelvandor.Platform
import Kelvandor.App
import Kelvandor.Stats

// One history row: the status symbol in a tinted circle, the fast's name and its goal. Bound to the
// record's values, so it follows every change of the fast.
Item {
    id: row

    property KLFastSession session: null
    // The screen's view model, which holds the row's rules.
    property ProgressVM viewModel: null

    readonly property var startedAt: session ? session.startedAt : undefined
    readonly property var endedAt: session ? session.endedAt : undefined
    readonly property real hourGoal: session ? session.hourGoal : 0
    readonly property bool isActive: session ? session.isActive : false
    readonly property color tint: {
        void ThemeManager.primaryColor;
        return viewModel ? viewModel.historyTint(startedAt, endedAt, hourGoal, isActive) : Color.systemGray;
    }

    implicitHeight: Math.max(circle.height, texts.implicitHeight) + 24

    Rectangle {
        id: circle
        anchors.verticalCenter: parent.verticalCenter
        width: 35
        height: 35
        radius: 17.5
        color: Qt.alpha(row.tint, 0.15)

        Symbol {
            objectName: "historySymbol"
            anchors.centerIn: parent
            name: !row.viewModel ? "" : row.viewModel.historySymbol(row.startedAt, row.endedAt, row.hourGoal, row.isActive)
            color: row.tint
            imageScale: Symbol.Medium
        }
    }

    Column {
        id: texts
        anchors.left: circle.right
        anchors.leftMargin: 20
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5

        Text {
            objectName: "historyTitle"
            Accessible.ignored: true
            width: parent.width
            text: !row.viewModel ? "" : row.viewModel.historyTitle(row.session ? row.session.name : undefined)
            font: Fonts.weighted(Fonts.roundedBody, Font.Bold)
            color: Color.label
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        Text {
            objectName: "historyGoal"
            Accessible.ignored: true
            width: parent.width
            text: !row.viewModel ? "" : row.viewModel.historyGoalText(row.hourGoal)
            font: Fonts.roundedFootnote
            color: Color.secondaryLabel
            textFormat: Text.PlainText
        }
    }
}
