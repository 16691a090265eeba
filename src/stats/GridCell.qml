import QtQuick
import Kelvandor.App
import Kelvandor.Stats

// One day of the grid: a square in the colour the view model's last update gave the day.
Rectangle {
    id: cell

    required property int index
    property ProgressVM viewModel: null

    height: width
    radius: 3
    color: {
        // Also redrawn when the theme or the palette change.
        void [cell.viewModel ? cell.viewModel.dayColorsRevision : 0, ThemeManager.primaryColor, Color.systemGroupedBackground];
        return viewModel ? viewModel.dayColorAt(index) : Color.systemGroupedBackground;
    }
}
