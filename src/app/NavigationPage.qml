import QtQuick
import Kelvandor.App

// A page of a NavigationView: its title, how the title shows, the toolbar places and the scroll view
// whose scrolling collapses a large title. Content that does not scroll leaves `topInset` free at the
// top; a `flickable` gets it as its top margin.
Item {
    id: page

    enum TitleDisplayMode {
        Automatic,
        Large,
        Inline
    }

    property string title
    property int titleDisplayMode: NavigationPage.Automatic
    property bool navigationBarHidden: false
    // The page's scroll view; the bar follows its scrolling.
    property Flickable flickable: null
    // Toolbar places: leading (Cancel) and trailing (Done, Update).
    property Component cancellationAction: null
    property Component confirmationAction: null
    // What fills the page behind its content, up under the bar.
    property color backgroundColor: Color.systemBackground
    // Where the page sits in its NavigationView (set by the view when pushed): -1 outside one.
    property int stackIndex: -1
    property Item pageBelow: null

    // Automatic: large at the root of the stack, else as the page below it.
    readonly property bool largeTitle: {
        if (navigationBarHidden || titleDisplayMode === NavigationPage.Inline)
            return false;
        if (titleDisplayMode === NavigationPage.Large || stackIndex <= 0)
            return true;
        const below = pageBelow as NavigationPage;
        return below ? below.largeTitle : true;
    }
    readonly property real barHeight: navigationBarHidden ? 0 : NavigationBarAppearance.barHeight
    readonly property real topInset: barHeight + (largeTitle ? NavigationBarAppearance.largeTitleHeight : 0)
    // How far the content has scrolled under the bar; 0 at rest.
    // (A list with a header starts above 0: its origin counts as the top.)
    readonly property real scrollOffset: flickable ? flickable.contentY - flickable.originY + flickable.topMargin : 0

    Rectangle {
        anchors.fill: parent
        z: -1
        color: page.backgroundColor
    }

    // Keeps a page that is at rest at the top when the inset changes (first layout, title mode).
    function applyInset() {
        if (!flickable)
            return;
        const atTop = flickable.contentY <= flickable.originY - flickable.topMargin + 0.5;
        flickable.topMargin = topInset;
        if (atTop)
            flickable.contentY = flickable.originY - topInset;
    }
    onTopInsetChanged: applyInset()
    onFlickableChanged: applyInset()
    Component.onCompleted: applyInset()
}
