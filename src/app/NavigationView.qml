import QtQuick
import Kelvandor.App

// A navigation stack with its bar: pages (NavigationPage) are pushed and popped; the bar shows the
// current page's title, its toolbar places and, below the root, a back button. A plain stack of items
// of our own, so that a tab does not pull the controls library in at launch.
Item {
    id: view

    // The root page: a Component, a URL or an item.
    property var initialItem: null
    readonly property int depth: pages.length
    readonly property NavigationPage currentPage: pages.length > 0 ? pages[pages.length - 1] as NavigationPage : null
    property color tint: ThemeManager.primaryColor

    // The pages, the root first; items the stack made itself are destroyed when popped.
    property var pages: []
    property var ownedPages: []
    // For each page, the item inside it that had the keyboard focus when a page was pushed over it.
    property var focusBelow: []

    function holdsFocus(page) {
        for (let item = view.Window.activeFocusItem; item; item = item.parent)
            if (item === page)
                return true;
        return false;
    }

    function push(page, properties) {
        let item = null;
        let owned = true;
        if (page instanceof Component) {
            item = page.createObject(content, properties || {});
        } else if (page instanceof Item) {
            item = page;
            owned = false;
            item.parent = content;
            for (const key in properties || {})
                item[key] = properties[key];
        } else if (page) {
            // A URL: built when pushed.
            const component = Qt.createComponent(page);
            if (component.status === Component.Error)
                console.warn(component.errorString());
            item = component.createObject(content, properties || {});
        }
        if (!item)
            return null;
        item.width = Qt.binding(() => content.width);
        item.height = Qt.binding(() => content.height);
        const below = view.pages.length > 0 ? view.pages[view.pages.length - 1] : null;
        // The focus leaves a hidden page (keys would still reach it) and comes back on pop.
        const focused = below && view.holdsFocus(below) ? view.Window.activeFocusItem : null;
        if (focused)
            item.forceActiveFocus();
        if (below)
            below.visible = false;
        item.visible = true;
        if (item instanceof NavigationPage) {
            item.stackIndex = view.pages.length;
            item.pageBelow = below;
        }
        view.pages = view.pages.concat([item]);
        view.ownedPages = view.ownedPages.concat([owned]);
        view.focusBelow = view.focusBelow.concat([focused]);
        return item;
    }
    function pop(target) {
        if (view.pages.length < 2)
            return null;
        // pop(null): back to the root.
        const keep = target === null ? 1 : view.pages.length - 1;
        let top = null;
        while (view.pages.length > keep) {
            top = view.pages[view.pages.length - 1];
            const owned = view.ownedPages[view.ownedPages.length - 1];
            const hadFocus = view.holdsFocus(top);
            const restore = view.focusBelow[view.focusBelow.length - 1];
            view.pages = view.pages.slice(0, -1);
            view.ownedPages = view.ownedPages.slice(0, -1);
            view.focusBelow = view.focusBelow.slice(0, -1);
            view.pages[view.pages.length - 1].visible = true;
            // The item may be gone meanwhile (a list's row built again).
            if (hadFocus && restore && typeof restore.forceActiveFocus === "function")
                restore.forceActiveFocus();
            top.visible = false;
            if (owned)
                top.destroy();
        }
        return top;
    }
    // Return in a sheet: the confirming button, when the page has one and it is enabled.
    function confirm() {
        return bar.press(bar.confirmationItem);
    }
    function popToRoot() {
        return view.pages.length > 1 ? view.pop(null) : null;
    }

    clip: true

    // Before the pages in the item tree, so that Tab and a screen reader meet the bar's buttons
    // first, as they read; drawn above them.
    NavigationBar {
        id: bar
        objectName: "navigationBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        z: 1
        page: view.currentPage
        tint: view.tint
        canGoBack: view.depth > 1
        backTitle: {
            if (view.depth < 2)
                return "";
            const below = view.pages[view.depth - 2] as NavigationPage;
            return below ? below.title : "";
        }
        onBackRequested: view.pop()
    }

    Item {
        id: content
        anchors.fill: parent
    }

    Component.onCompleted: {
        if (view.initialItem)
            view.push(view.initialItem);
    }
}
