pragma ComponentBehavior: Bound
import QtQuick
import Kelvandor.App

// Shows the presentation stack (Presenter) over the whole window: each entry dims what is under it;
// full sheets slide up with rounded top corners and leave a strip of what they cover visible above
// them, the covered view stepping back; bottom sheets rest at their content's height and close on a
// tap outside; alerts sit in the centre. The last child of the window, so that it draws above the tabs.
//
// The stack is modal: nothing under the top entry takes a touch, a wheel turn, a key or the keyboard
// focus. The top entry takes the focus when it opens (a form's first field, when it has one) and gives
// it back when it closes; Escape closes a sheet that the user may dismiss (and picks an alert's cancel
// button), Return presses a sheet's enabled confirming button.
//
// A sheet draws its own rounded background: content that paints a background of its own should leave
// the two top corners clear.
Item {
    id: presentationLayer

    // The view the stack is presented over (the window's root view).
    property Item base: null
    // Sheets are no wider than the content under them.
    property real sheetMaxWidth: 100000
    // What each full sheet leaves free above it.
    readonly property real sheetTopGap: 10
    readonly property real sheetRadius: 10
    // True while a full sheet is up: the base steps back.
    property bool baseSteppedBack: false

    property var shown: ({})

    // Nothing under the stack reacts while anything is presented.
    Binding {
        target: presentationLayer.base
        property: "enabled"
        value: Presenter.count === 0
        when: presentationLayer.base !== null
    }

    // Gives the keyboard focus to the top entry, or back to what had it before the stack opened.
    function focusTop() {
        const ids = Presenter.stackIds();
        for (let i = ids.length - 1; i >= 0; --i) {
            const entry = shown[ids[i]];
            if (entry && !entry.closing) {
                entry.takeFocus();
                return;
            }
        }
        if (returnFocus && returnFocus.enabled && returnFocus.visible)
            returnFocus.forceActiveFocus(Qt.OtherFocusReason);
    }
    // Whether `item` is inside the layer (a presented entry).
    function holds(item) {
        for (let i = item; i; i = i.parent) {
            if (i === presentationLayer)
                return true;
        }
        return false;
    }
    // Calls the function `name` of `object` when it has one; false when it has none.
    function callIfPresent(object, name) {
        return !!object && typeof object[name] === "function" && object[name]() !== false;
    }

    // What had the focus under the stack, to get it back when the stack closes.
    property Item returnFocus: null
    Connections {
        target: presentationLayer.Window.window
        function onActiveFocusItemChanged() {
            const item = presentationLayer.Window.window.activeFocusItem;
            if (item && item !== presentationLayer.Window.contentItem && Presenter.count === 0
                    && !presentationLayer.holds(item))
                presentationLayer.returnFocus = item;
        }
    }

    // The scroll view of a sheet's content: the current page's of a navigation view, or its own.
    function scrollViewOf(content) {
        if (!content)
            return null;
        const page = content["currentPage"];
        if (page && page["flickable"])
            return page["flickable"];
        return content["flickable"] || null;
    }

    function build(id) {
        if (!Presenter.contains(id))
            return;
        const description = Presenter.describe(id);
        const entry = entryComponent.createObject(presentationLayer, {
            entryId: id,
            style: description.style,
            description: description
        });
        shown[id] = entry;
        Presenter.setItem(id, entry, entry.content);
        restack();
    }

    function remove(id) {
        const entry = shown[id];
        delete shown[id];
        if (entry)
            entry.close();
        restack();
        // After the stack has changed, when what is under it takes input again.
        Qt.callLater(presentationLayer.focusTop);
    }

    // Every entry covered by a full sheet steps back, and so does the base.
    function restack() {
        const ids = Presenter.stackIds();
        let sheetAbove = false;
        for (let i = ids.length - 1; i >= 0; --i) {
            const entry = shown[ids[i]];
            if (!entry)
                continue;
            entry.steppedBack = sheetAbove;
            if (entry.style === Presenter.Sheet)
                sheetAbove = true;
        }
        baseSteppedBack = sheetAbove;
    }

    onBaseChanged: Presenter.attachLayer(presentationLayer, base)
    Component.onCompleted: {
        Presenter.attachLayer(presentationLayer, base);
        // Whatever was presented before the window came up.
        const ids = Presenter.stackIds();
        for (let i = 0; i < ids.length; ++i)
            build(ids[i]);
    }
    Component.onDestruction: Presenter.detachLayer(presentationLayer)

    Connections {
        target: Presenter
        function onPresented(id) {
            presentationLayer.build(id);
        }
        function onDismissed(id) {
            presentationLayer.remove(id);
        }
    }

    // The base steps back about its top edge, over a dark backdrop, like a page under a page sheet.
    Rectangle {
        parent: presentationLayer.base ? presentationLayer.base.parent : presentationLayer
        anchors.fill: parent
        z: -1
        color: "black"
        visible: presentationLayer.base !== null && (presentationLayer.baseSteppedBack || baseScale.running)
    }
    NumberAnimation {
        id: baseScale
        target: presentationLayer.base
        property: "scale"
        duration: 300
        easing.type: Easing.OutCubic
    }
    onBaseSteppedBackChanged: {
        if (!base)
            return;
        base.transformOrigin = Item.Top;
        baseScale.to = baseSteppedBack ? 0.92 : 1;
        baseScale.restart();
    }

    Component {
        id: entryComponent

        FocusScope {
            id: entry

            property int entryId
            property int style
            property var description
            property bool opened: false
            property bool closing: false
            property bool steppedBack: false
            readonly property bool isAlert: style === Presenter.Alert
            readonly property bool standardAlert: isAlert && description.url.toString() === ""
            readonly property Item content: contentLoader.item as Item
            // Pulling down, tapping outside and Escape close it; never for an alert or a sheet that
            // asked not to be.
            readonly property bool dismissible: !isAlert && (description.options || ({})).interactiveDismissDisabled !== true
            readonly property bool isTop: Presenter.topId === entryId

            enabled: isTop && !closing
            Accessible.role: isAlert ? Accessible.AlertMessage : Accessible.Dialog
            Accessible.name: {
                if (description.title)
                    return description.title;
                const page = content ? content["currentPage"] : null;
                if (page && page["title"])
                    return page["title"];
                return content && typeof content["title"] === "string" ? content["title"] : "";
            }

            // The form's first field, else the entry itself (for Tab, Escape and Return).
            function takeFocus() {
                const field = Presenter.firstTextField(content);
                if (field)
                    field.forceActiveFocus(Qt.PopupFocusReason);
                else
                    entry.forceActiveFocus(Qt.PopupFocusReason);
            }
            function cancelAction() {
                const actions = entry.standardAlert ? entry.description.actions : [];
                for (let i = 0; i < actions.length; ++i) {
                    if (actions[i].role === Presenter.CancelAction)
                        return actions[i].index;
                }
                return -1;
            }

            Keys.onEscapePressed: event => {
                if (entry.dismissible) {
                    Presenter.dismiss(entry.entryId);
                } else if (entry.isAlert && entry.cancelAction() >= 0) {
                    Presenter.triggerAlertAction(entry.entryId, entry.cancelAction());
                } else {
                    presentationLayer.callIfPresent(entry.content, "cancel");
                }
                event.accepted = true;
            }
            function confirm(event) {
                event.accepted = presentationLayer.callIfPresent(entry.content, "confirm");
            }
            Keys.onReturnPressed: event => entry.confirm(event)
            Keys.onEnterPressed: event => entry.confirm(event)

            objectName: "presentedEntry"
            anchors.fill: parent

            function close() {
                closing = true;
                destroyTimer.start();
            }

            Component.onCompleted: {
                opened = true;
                if (isTop && !content)
                    takeFocus();
            }

            Timer {
                id: destroyTimer
                interval: 320
                onTriggered: entry.destroy()
            }

            // Dims what is under the entry and takes every touch outside it.
            Rectangle {
                anchors.fill: parent
                color: "black"
                opacity: entry.opened && !entry.closing ? (entry.isAlert ? 0.2 : 0.35) : 0
                Behavior on opacity {
                    NumberAnimation {
                        duration: 250
                    }
                }
                MouseArea {
                    objectName: "modalBlocker"
                    anchors.fill: parent
                    enabled: !entry.closing
                    onClicked: {
                        if (entry.style === Presenter.BottomSheet && entry.dismissible)
                            Presenter.dismiss(entry.entryId);
                    }
                    // A wheel turn over the sheet or the dimming scrolls nothing behind it.
                    onWheel: wheel => wheel.accepted = true
                }
            }

            // Full and bottom sheets. A sheet with detents rests at one of them (medium: half the
            // window, large: all but the top gap), opening at the smallest; it follows the finger,
            // settles on the nearest detent when let go, and closes when pulled well below the
            // smallest. A full sheet has the large detent only.
            Item {
                id: sheet
                visible: !entry.isAlert
                // As wide as the content it covers, in the middle.
                width: Math.min(parent.width, presentationLayer.sheetMaxWidth)
                x: (parent.width - width) / 2

                readonly property var options: entry.description.options || ({})
                readonly property var detentList: {
                    if (entry.style === Presenter.Sheet)
                        return [SheetPresentation.Large];
                    const list = sheet.options.detents || [];
                    return list.slice().sort();
                }
                readonly property bool hasDetents: detentList.length > 0
                readonly property real fullHeight: parent.height - presentationLayer.sheetTopGap
                property int detentIndex: 0
                readonly property bool atLargest: detentIndex >= detentList.length - 1
                function detentHeight(detent) {
                    return detent === SheetPresentation.Medium ? Math.round(parent.height / 2) : fullHeight;
                }
                readonly property real restingHeight: {
                    if (hasDetents)
                        return detentHeight(detentList[Math.min(detentIndex, detentList.length - 1)]);
                    const wanted = entry.content && entry.content.implicitHeight > 0
                        ? entry.content.implicitHeight : parent.height / 2;
                    return Math.min(fullHeight, wanted);
                }
                // The height the finger asks for: rubber-banded above the largest detent.
                readonly property real draggedHeight: {
                    const h = restingHeight - (dragArea.dragging ? dragArea.translation : 0);
                    const top = hasDetents ? detentHeight(detentList[detentList.length - 1]) : restingHeight;
                    return h > top ? top + (h - top) / 3 : h;
                }
                readonly property real smallestHeight: hasDetents ? detentHeight(detentList[0]) : restingHeight
                // Below the smallest detent the sheet moves down instead of shrinking.
                height: Math.max(draggedHeight, smallestHeight)
                readonly property real pulledDown: Math.max(0, smallestHeight - draggedHeight)

                function settle(translation, velocity) {
                    const projected = restingHeight - translation - velocity * 0.15;
                    if (projected < smallestHeight * 0.5 && entry.dismissible) {
                        Presenter.dismiss(entry.entryId);
                        return;
                    }
                    let best = 0;
                    for (let i = 1; i < detentList.length; ++i) {
                        if (Math.abs(detentHeight(detentList[i]) - projected)
                                < Math.abs(detentHeight(detentList[best]) - projected))
                            best = i;
                    }
                    detentIndex = best;
                }

                // Each part of the position animates on its own: opening and closing (slide), the
                // way back after a pull below the smallest detent (pull) and, for a sheet covered by
                // another full sheet, a small rise so that its edge shows above it.
                property real slide: entry.opened && !entry.closing ? 0 : parent.height
                property real pull: pulledDown
                property real rise: entry.steppedBack ? 6 : 0
                y: parent.height - height + pull + slide - rise
                scale: entry.steppedBack ? 0.92 : 1
                transformOrigin: Item.Top
                Behavior on slide {
                    NumberAnimation {
                        duration: 300
                        easing.type: Easing.OutCubic
                    }
                }
                Behavior on pull {
                    enabled: !dragArea.dragging
                    NumberAnimation {
                        duration: 300
                        easing.type: Easing.OutCubic
                    }
                }
                Behavior on rise {
                    NumberAnimation {
                        duration: 300
                        easing.type: Easing.OutCubic
                    }
                }
                Behavior on height {
                    enabled: !dragArea.dragging
                    NumberAnimation {
                        duration: 300
                        easing.type: Easing.OutCubic
                    }
                }
                Behavior on scale {
                    NumberAnimation {
                        duration: 300
                        easing.type: Easing.OutCubic
                    }
                }

                // Rounded at the top only: the lower corners reach past the window's edge.
                Rectangle {
                    width: parent.width
                    height: parent.height + presentationLayer.sheetRadius
                    radius: presentationLayer.sheetRadius
                    color: Color.systemBackground
                }
                // Takes every touch on the sheet (none falls through to the dimming) and the
                // vertical drags that move the sheet.
                SheetDragArea {
                    id: dragArea
                    objectName: "sheetDragArea"
                    anchors.fill: parent
                    interactive: sheet.hasDetents && !entry.closing
                    expandable: !sheet.atLargest
                    scrollingExpands: sheet.options.prefersScrollingExpandsWhenScrolledToEdge !== false
                    scrollView: presentationLayer.scrollViewOf(entry.content)
                    onReleased: (translation, velocity) => sheet.settle(translation, velocity)
                    onExpandRequested: sheet.detentIndex = Math.min(sheet.detentIndex + 1, sheet.detentList.length - 1)

                    Item {
                        id: sheetSlot
                        anchors.fill: parent
                        clip: true
                    }
                }
                Rectangle {
                    objectName: "sheetGrabber"
                    visible: entry.style === Presenter.BottomSheet && sheet.options.prefersGrabberVisible === true
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 5
                    width: 36
                    height: 5
                    radius: 2.5
                    color: Color.tertiaryLabel
                }
                // The top corners of the front full sheet lie over the dark backdrop of the views
                // stepped back behind it; painting them dark rounds the content too.
                Repeater {
                    model: entry.style === Presenter.Sheet && !entry.steppedBack ? 2 : 0

                    Loader {
                        required property int index
                        readonly property real r: presentationLayer.sheetRadius
                        x: index === 0 ? 0 : sheet.width - r
                        width: r
                        height: r
                        // By address, so the shapes library loads with the first sheet, not at launch.
                        source: "SheetCorner.qml"
                        onLoaded: {
                            item.radius = Qt.binding(() => r);
                            item.mirrored = index !== 0;
                        }
                    }
                }
            }

            // Alerts: rounded, translucent, their buttons side by side or stacked.
            Rectangle {
                id: alertBox
                visible: entry.isAlert
                anchors.centerIn: parent
                width: Presenter.alertWidth
                height: entry.standardAlert ? alertColumn.implicitHeight
                                            : (entry.content ? entry.content.implicitHeight : 0)
                radius: 14
                color: Qt.rgba(Color.secondarySystemBackground.r, Color.secondarySystemBackground.g,
                               Color.secondarySystemBackground.b, 0.96)
                clip: true
                opacity: entry.opened && !entry.closing ? 1 : 0
                scale: entry.opened ? 1 : 1.15
                Behavior on opacity {
                    NumberAnimation {
                        duration: 200
                    }
                }
                Behavior on scale {
                    NumberAnimation {
                        duration: 250
                        easing.type: Easing.OutCubic
                    }
                }

                MouseArea {
                    anchors.fill: parent
                }
                Item {
                    id: alertSlot
                    anchors.fill: parent
                }

                Column {
                    id: alertColumn
                    visible: entry.standardAlert
                    width: parent.width

                    Item {
                        width: 1
                        height: 19
                    }
                    Text {
                        objectName: "alertTitle"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        x: 16
                        width: parent.width - 32
                        text: entry.description.title || ""
                        visible: text.length > 0
                        font: Fonts.weighted(Fonts.roundedBody, Font.Bold)
                        color: Color.label
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                    Item {
                        width: 1
                        height: 2
                    }
                    Text {
                        objectName: "alertMessage"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        x: 16
                        width: parent.width - 32
                        text: entry.description.message || ""
                        visible: text.length > 0
                        font: Fonts.roundedFootnote
                        color: Color.label
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                    // A link or path to copy: selectable with the mouse and, once Tab reaches it, the keys.
                    TextEdit {
                        id: alertSelectable
                        objectName: "alertSelectableText"
                        x: 16
                        width: parent.width - 32
                        topPadding: 8
                        text: entry.description.selectableText || ""
                        visible: text.length > 0
                        readOnly: true
                        selectByMouse: true
                        selectByKeyboard: true
                        activeFocusOnTab: visible
                        persistentSelection: true
                        font: Fonts.roundedFootnote
                        color: Color.label
                        selectionColor: ThemeManager.primaryColor
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: TextEdit.WrapAnywhere
                        textFormat: TextEdit.PlainText
                        FocusRing {
                            target: alertSelectable
                        }
                    }
                    Item {
                        width: 1
                        height: 19
                    }

                    Grid {
                        id: buttons
                        readonly property var actions: entry.standardAlert ? entry.description.actions : []
                        readonly property bool sideBySide: entry.description.sideBySide === true
                        width: parent.width
                        columns: sideBySide ? actions.length : 1

                        Repeater {
                            model: buttons.actions

                            Item {
                                id: button
                                required property var modelData
                                required property int index

                                objectName: "alertAction"
                                property string title: modelData.title
                                width: buttons.sideBySide ? buttons.width / buttons.actions.length : buttons.width
                                height: 44

                                Rectangle {
                                    anchors.fill: parent
                                    color: Color.systemFill
                                    visible: buttonArea.pressed
                                }
                                Rectangle {
                                    width: parent.width
                                    height: 1
                                    color: Color.separator
                                }
                                Rectangle {
                                    visible: buttons.sideBySide && button.index > 0
                                    width: 1
                                    height: parent.height
                                    color: Color.separator
                                }
                                Text {
                                    Accessible.ignored: true
                                    anchors.centerIn: parent
                                    width: parent.width - 16
                                    text: button.modelData.title
                                    font: button.modelData.bold ? Fonts.weighted(Fonts.roundedBody, Font.Bold)
                                                                : Fonts.roundedBody
                                    color: button.modelData.role === Presenter.DestructiveAction
                                           ? Color.red : ThemeManager.primaryColor
                                    horizontalAlignment: Text.AlignHCenter
                                    elide: Text.ElideRight
                                    textFormat: Text.PlainText
                                }
                                Pressable {
                                    id: buttonArea
                                    objectName: "alertActionControl"
                                    enabled: !entry.closing
                                    accessibleName: button.modelData.title
                                    cornerRadius: 0
                                    ringPadding: -2
                                    onActivated: Presenter.triggerAlertAction(entry.entryId, button.modelData.index)
                                }
                            }
                        }
                    }
                }
            }

            Loader {
                id: contentLoader
                parent: entry.isAlert ? alertSlot : sheetSlot
                anchors.fill: parent
                focus: true
                onLoaded: {
                    if (entry.isTop)
                        entry.takeFocus();
                }
                Component.onCompleted: {
                    const url = entry.description.url;
                    if (url.toString() !== "")
                        setSource(url, entry.description.properties);
                }
                onStatusChanged: {
                    if (status === Loader.Error)
                        console.warn("presented content did not load:", source);
                }
            }
        }
    }
}
