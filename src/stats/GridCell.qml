import QtQuick
import Kelvandor.App
import Kelvandor.Stats

// One day of the grid: a square in the day's colour.
Rectangle {
    id: cell

    required property int index
    property var dates: []
    property var sessions: null
    property ProgressVM viewModel: null
    // Bumped by the screen when the fetched fasts change, so the colour is read again.
    property int revision: 0

    height: width
    radius: 3
    color: {
        // Also redrawn when the dates, the theme or the palette change.
        void [cell.dates, cell.revision, ThemeManager.primaryColor, Color.systemGroupedBackground];
        return viewModel ? viewModel.dayColor(index, sessions) : Color.systemGroupedBackground;
    }
}
