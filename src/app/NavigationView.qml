import QtQuick
import QtQuick.Controls
import Kelvandor.App

// A navigation stack with its bar: pages (NavigationPage) are pushed and popped; the bar shows the
// current page's title, its toolbar places and, below the root, a back button.
Item {
    id: view

    // The root page: a Component, a URL or an item.
    property alias initialItem: stack.initialItem
    readonly property alias depth: stack.depth
    readonly property NavigationPage currentPage: stack.currentItem as NavigationPage
    property color tint: ThemeManager.primaryColor

    function push(page, properties) {
        return stack.push(page, properties || {});
    }
    function pop() {
        return stack.depth > 1 ? stack.pop() : null;
    }
    function popToRoot() {
        return stack.depth > 1 ? stack.pop(null) : null;
    }

    clip: true

    StackView {
        id: stack
        anchors.fill: parent
    }

    NavigationBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        z: 1
        page: view.currentPage
        tint: view.tint
        canGoBack: stack.depth > 1
        backTitle: {
            if (stack.depth < 2)
                return "";
            const below = stack.get(stack.depth - 2, StackView.DontLoad) as NavigationPage;
            return below ? below.title : "";
        }
        onBackRequested: view.pop()
    }
}
