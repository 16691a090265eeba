import QtQuick
import Kelvandor.App

// The keyboard focus ring: an outline in the tint, lined with the background's colour, around its
// parent while the parent has the active focus. Mouse clicks do not give focus, so the ring shows only for keyboard use. A ring that shows
// scrolls every scroll view around it until it is wholly in sight (Tab may land on a control that
// lies outside its scroll view).
Rectangle {
    id: ring

    property Item target: parent
    property real padding: 3
    property real cornerRadius: 8

    visible: target !== null && target.activeFocus
    x: -padding
    y: -padding
    width: target ? target.width + 2 * padding : 0
    height: target ? target.height + 2 * padding : 0
    radius: cornerRadius + padding
    color: "transparent"
    border.width: 2
    border.color: ThemeManager.primaryColor
    z: 100

    // A line in the background's colour inside the tint: the ring stays visible on a fill of the
    // tint itself (a tinted card or button).
    Rectangle {
        objectName: "focusRingHalo"
        anchors.fill: parent
        anchors.margins: ring.border.width
        radius: Math.max(0, ring.radius - ring.border.width)
        color: "transparent"
        border.width: 2
        border.color: Color.systemBackground
    }

    // Innermost scroll view first: each outer one then sees where the inner one left the ring. The
    // top margin of a page's scroll view lies under its bar, so it does not count as in sight.
    function reveal() {
        for (let p = ring.parent; p; p = p.parent) {
            if (!(p instanceof Flickable))
                continue;
            const f = p as Flickable;
            const r = ring.mapToItem(f.contentItem, 0, 0, ring.width, ring.height);
            const minX = f.originX - f.leftMargin;
            const maxX = Math.max(minX, f.originX + f.contentWidth + f.rightMargin - f.width);
            if (r.x < f.contentX)
                f.contentX = Math.max(minX, r.x);
            else if (r.x + r.width > f.contentX + f.width)
                f.contentX = Math.min(maxX, r.x + r.width - f.width);
            const minY = f.originY - f.topMargin;
            const maxY = Math.max(minY, f.originY + f.contentHeight + f.bottomMargin - f.height);
            if (r.y < f.contentY + f.topMargin)
                f.contentY = Math.max(minY, r.y - f.topMargin);
            else if (r.y + r.height > f.contentY + f.height)
                f.contentY = Math.min(maxY, r.y + r.height - f.height);
        }
    }
    onVisibleChanged: {
        if (visible)
            reveal();
    }
    // Built already showing (for a control that just took the focus).
    Component.onCompleted: {
        if (visible)
            reveal();
    }
}
