pragma ComponentBehavior: Bound
import QtQuick
import Kelvandor.Platform
import Kelvandor.App
import Kelvandor.Settings

// The share sheet, shown as a bottom sheet: a header with a preview of what is shared and a close
// button, then a row of the activities for it. Presented with `controller` (presentShareSheet) or
// with the items alone, when it makes its own controller the way the Settings sheet wants it.
Item {
    id: root

    property var activityItems: []
    property var applicationActivities: null
    property var excludedActivityTypes: null
    property var callback: null
    // The sheet that shows this content, when presented through one (the Settings tab's).
    property QtObject presentation: null
    property ActivityViewController controller: null

    property ActivityViewController ownController: null
    readonly property ActivityViewController activeController: controller ? controller : ownController
    readonly property var activities: activeController ? activeController.activities : []
    // The dialog's name for a screen reader: what is shared.
    readonly property string title: activeController && activeController.previewTitle ? activeController.previewTitle
                                                                                       : qsTr("Share")

    implicitHeight: content.implicitHeight + 24

    Component.onCompleted: {
        if (!controller)
            ownController = ShareSheets.makeUIViewController(root, activityItems, applicationActivities,
                                                             excludedActivityTypes, callback);
    }

    // Rounded at the top only, like the sheet under it.
    Rectangle {
        width: parent.width
        height: parent.height + radius
        radius: 10
        color: Color.systemGroupedBackground
    }

    Column {
        id: content
        width: parent.width

        // The header: preview, title, subtitle and the close button.
        Item {
            id: header
            width: parent.width
            height: 80

            Rectangle {
                id: thumbnail
                objectName: "shareThumbnail"
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 52
                height: 52
                radius: 10
                color: Color.secondarySystemGroupedBackground
                border.width: 1
                border.color: Color.separator
                clip: true

                ShareImagePreview {
                    id: preview
                    visible: root.activeController !== null && root.activeController.hasImage
                    anchors.fill: parent
                    anchors.margins: 1
                    controller: root.activeController
                }
                Symbol {
                    visible: root.activeController !== null && !root.activeController.hasImage
                    anchors.centerIn: parent
                    name: root.activeController && root.activeController.hasLink ? "link" : "doc.plaintext"
                    pointSize: 22
                    color: Color.secondaryLabel
                }
            }

            Column {
                anchors.left: thumbnail.right
                anchors.leftMargin: 12
                anchors.right: closeButton.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Text {
                    objectName: "shareTitle"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    width: parent.width
                    text: root.activeController ? root.activeController.previewTitle : ""
                    font: Fonts.weighted(Fonts.roundedSubheadline, Font.Bold)
                    color: Color.label
                    maximumLineCount: 2
                    wrapMode: Text.WrapAnywhere
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
                Text {
                    objectName: "shareSubtitle"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    width: parent.width
                    text: root.activeController ? root.activeController.previewSubtitle : ""
                    visible: text.length > 0
                    font: Fonts.roundedFootnote
                    color: Color.secondaryLabel
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
            }

            Item {
                id: closeButton
                objectName: "shareClose"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 36
                Accessible.ignored: true

                Symbol {
                    anchors.centerIn: parent
                    name: "xmark.circle.fill"
                    pointSize: 24
                    color: Color.systemGray3
                    opacity: closeArea.pressed ? 0.5 : 1
                }
                Pressable {
                    id: closeArea
                    objectName: "shareCloseControl"
                    accessibleName: qsTr("Close")
                    cornerRadius: 12
                    onActivated: {
                        if (root.activeController)
                            root.activeController.cancel();
                    }
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Color.separator
        }

        // The activities, as rounded tiles with their titles under them.
        Flickable {
            width: parent.width
            height: activityRow.height + 32
            contentWidth: activityRow.width + 32
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Row {
                id: activityRow
                x: 16
                y: 16
                spacing: 8

                Repeater {
                    model: root.activities

                    Item {
                        id: tile
                        required property var modelData

                        objectName: "shareActivity"
                        property string activityType: modelData.type
                        property string title: modelData.title
                        width: 80
                        height: icon.height + 6 + label.height
                        Accessible.ignored: true

                        Rectangle {
                            id: icon
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 60
                            height: 60
                            radius: 14
                            color: tileArea.pressed ? Color.systemGray4 : Color.secondarySystemGroupedBackground

                            Symbol {
                                anchors.centerIn: parent
                                name: tile.modelData.symbol
                                pointSize: 24
                                color: Color.label
                            }
                        }
                        Text {
                            id: label
                            Accessible.ignored: true
                            anchors.top: icon.bottom
                            anchors.topMargin: 6
                            width: parent.width
                            text: tile.modelData.title
                            font: Fonts.roundedCaption
                            color: Color.label
                            horizontalAlignment: Text.AlignHCenter
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                        }
                        Pressable {
                            id: tileArea
                            objectName: "activityControl"
                            accessibleName: tile.modelData.title
                            cornerRadius: 8
                            onActivated: {
                                if (root.activeController)
                                    root.activeController.perform(tile.activityType);
                            }
                        }
                    }
                }
            }
        }
    }

    // Where the desktop has no file chooser of its own (the controller asks it first).
    SaveImageWindow {
        id: saveWindow
        controller: root.activeController
        onChosen: file => {
            if (root.activeController)
                root.activeController.saveImage(file);
        }
    }

    Connections {
        target: root.activeController
        function onSaveRequested(suggestedFile) {
            saveWindow.openFor(suggestedFile);
        }
    }
}
