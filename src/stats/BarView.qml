import QtQuick
import Kelvandor.Stats

// One bar: the colours as a gradient from top to bottom, rounded; a value of 0 is not drawn.
Rectangle {
    id: bar

    property real datum: 0
    property list<color> colors: []

    radius: 8
    opacity: chart.barOpacity(datum)
    gradient: Gradient {
        GradientStop {
            position: 0
            color: bar.colors.length > 0 ? bar.colors[0] : "transparent"
        }
        GradientStop {
            position: 1
            color: bar.colors.length > 1 ? bar.colors[bar.colors.length - 1] : bar.colors.length > 0 ? bar.colors[0] : "transparent"
        }
    }

    BarChartLayout {
        id: chart
    }
}
