pragma ComponentBehavior: Bound
import QtQuick
import Kelvandor.Platform
import Kelvandor.App
import Kelvandor.Settings

// The Settings tab: one scrolling list of General, Theme, Support and Status, and the about row.
// Every rule lives in SettingsVM; this file lays out and binds.
NavigationPage {
    id: page

    property alias viewModel: vm
    readonly property color tint: ThemeManager.primaryColor
    readonly property alias list: settingsList

    title: qsTr("Settings")
    backgroundColor: Color.systemGroupedBackground
    flickable: settingsList

    SettingsVM {
        id: vm
    }

    // Each time the screen comes into view.
    Component.onCompleted: vm.onAppearAction()
    onVisibleChanged: if (visible)
        vm.onAppearAction()

    SheetPresentation {
        target: vm
        flag: "shareViewPresented"
        style: Presenter.BottomSheet
        source: "qrc:/Kelvandor/Settings/ShareSheetView.qml"
        properties: ({
                activityItems: [vm.appStoreURL]
            })
    }

    InsetGroupedList {
        id: settingsList
        objectName: "settingsList"
        anchors.fill: parent

        ListSection {
            objectName: "generalSection"
            header: qsTr("General")

            ListRow {
                objectName: "weightUnitsRow"
                RowBox {
                height: 32
                RowLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    systemImage: "scalemass"
                    title: qsTr("Weight Units")
                }
                SegmentedPicker {
                    objectName: "weightUnitsPicker"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 100
                    accessibleName: qsTr("Weight Units")
                    options: ["lb", "kg"]
                    selection: vm.weightUnitTypeIndex
                    onChosen: index => vm.weightUnitTypeIndex = index
                }
                }
            }

            ListRow {
                objectName: "notificationsRow"
                RowBox {
                height: Math.max(31, notificationsLabel.implicitHeight)
                Row {
                    id: notificationsLabel
                    anchors.left: parent.left
                    anchors.right: notificationsSwitch.left
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 18
                    opacity: 0.5 // the row is always disabled: it only mirrors the permission
                    RowSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "bell.badge"
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: notificationsLabel.width - x
                        spacing: 4
                        Text {
                            text: qsTr("Notifications")
                            font: Fonts.roundedBody
                            color: Color.label
                            textFormat: Text.PlainText
                        }
                        Text {
                            objectName: "notificationsCaption"
                            visible: !vm.notificationsEnabled
                            width: parent.width
                            text: qsTr("Disabled: re-enable in the Settings app.")
                            font: Fonts.roundedFootnote
                            color: page.tint
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                        }
                    }
                }
                SettingsSwitch {
                    id: notificationsSwitch
                    objectName: "notificationsSwitch"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: false
                    opacity: 0.5
                    accessibleName: qsTr("Notifications")
                    checked: vm.notificationsEnabled
                }
                }
            }

            ListRow {
                objectName: "hapticFeedbackRow"
                RowBox {
                height: 31
                RowLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    systemImage: "waveform"
                    title: qsTr("Haptic Feedback")
                }
                SettingsSwitch {
                    objectName: "hapticSwitch"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    accessibleName: qsTr("Haptic Feedback")
                    checked: vm.hapticFeedbackEnabled
                    onToggled: on => vm.hapticFeedbackEnabled = on
                }
                }
            }
        }

        ListSection {
            objectName: "themeSection"
            header: qsTr("Theme")

            ListRow {
                leadingPadding: 0
                trailingPadding: 0
                verticalPadding: 0
                DisclosureGroup {
                    objectName: "appIconGroup"
                    width: parent.width
                    title: qsTr("App Icon")

                    SideStrip {
                        id: iconStrip
                        objectName: "appIconPicker"
                        stripHeight: 75 + 24
                        Row {
                            x: 16
                            y: 12
                            spacing: 13
                            Repeater {
                                model: vm.appIcons
                                delegate: Item {
                                    id: preview
                                    required property int index
                                    required property string modelData
                                    objectName: "appIcon" + index
                                    width: 75
                                    height: 75

                                    RoundedImage {
                                        anchors.centerIn: parent
                                        width: 75 + 2 * shadowRadius
                                        height: width
                                        source: vm.appIconSource(preview.index)
                                        radius: 16
                                        shadowRadius: 2
                                        shadowColor: Qt.rgba(0, 0, 0, 0.33)
                                    }
                                    Pressable {
                                        accessibleName: qsTr("App icon %1").arg(preview.index + 1)
                                        cornerRadius: 16
                                        onActivated: vm.selectAppIcon(preview.index)
                                        onActiveFocusChanged: if (activeFocus)
                                            iconStrip.reveal(preview)
                                    }
                                }
                            }
                        }
                    }
                }
            }

            ListRow {
                leadingPadding: 0
                trailingPadding: 0
                verticalPadding: 0
                DisclosureGroup {
                    objectName: "tintColorGroup"
                    width: parent.width
                    title: qsTr("Tint Color")

                    SideStrip {
                        id: tintStrip
                        objectName: "tintColorPicker"
                        stripHeight: 40 + 24
                        Row {
                            x: 20
                            y: 12
                            spacing: 12
                            Repeater {
                                model: vm.themeColors
                                delegate: Item {
                                    id: swatch
                                    required property int index
                                    required property var modelData
                                    readonly property bool selected: ThemeManager.primaryThemeColor.index === modelData.index
                                    objectName: "tint" + index
                                    width: 40
                                    height: 40

                                    Rectangle {
                                        anchors.fill: parent
                                        radius: width / 2
                                        color: swatch.modelData.color
                                    }
                                    Rectangle {
                                        objectName: "selectionDot"
                                        visible: swatch.selected
                                        anchors.centerIn: parent
                                        width: 18
                                        height: 18
                                        radius: 9
                                        color: ThemeManager.labelColor
                                    }
                                    Pressable {
                                        accessibleName: qsTr("Tint color %1").arg(swatch.index + 1)
                                        accessibleRole: Accessible.RadioButton
                                        checkable: true
                                        checked: swatch.selected
                                        cornerRadius: width / 2
                                        onActivated: vm.selectTintColor(swatch.modelData)
                                        onActiveFocusChanged: if (activeFocus)
                                            tintStrip.reveal(swatch)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        ListSection {
            objectName: "supportSection"
            header: qsTr("Support")

            SupportRow {
                objectName: "contactUsRow"
                title: qsTr("Contact Us")
                systemImage: "message"
                enabled: vm.canSendMail
                onClicked: vm.supportViewPresented = true
            }
            SupportRow {
                objectName: "reviewRow"
                title: qsTr("Review")
                systemImage: "heart"
                onClicked: vm.openReviewPage()
            }
            SupportRow {
                objectName: "shareRow"
                title: qsTr("Share Kelvandor")
                systemImage: "square.and.arrow.up"
                onClicked: vm.shareViewPresented = true
            }
            SupportRow {
                objectName: "termsRow"
                title: qsTr("Terms of Use")
                systemImage: "checkmark.shield"
                onClicked: vm.openURL(vm.termsOfUseURL)
            }
            SupportRow {
                objectName: "privacyRow"
                title: qsTr("Privacy Policy")
                systemImage: "lock.shield"
                onClicked: vm.openURL(vm.privacyPolicyURL)
            }
        }

        ListSection {
            objectName: "statusSection"
            header: qsTr("Status")

            ListRow {
                id: statusRow
                objectName: "syncStatusRow"
                activeFocusOnTab: true
                // Its ring shows, and scrolls it out from under the tab bar.
                focusField: statusRow
                Accessible.role: Accessible.StaticText
                Accessible.name: vm.syncDateText.length > 0 ? vm.syncTitle + " " + vm.syncDateText : vm.syncTitle
                RowBox {
                height: Math.max(27, syncRow.implicitHeight)
                Row {
                    id: syncRow
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 18
                    RowSymbol {
                        objectName: "syncSymbol"
                        anchors.verticalCenter: parent.verticalCenter
                        name: vm.syncSymbolName
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Text {
                            objectName: "syncTitle"
                            text: vm.syncTitle
                            font: Fonts.roundedBody
                            color: Color.label
                            textFormat: Text.PlainText
                        }
                        Text {
                            objectName: "syncDate"
                            visible: vm.syncDateText.length > 0
                            text: vm.syncDateText
                            font: Fonts.roundedFootnote
                            color: Color.secondaryLabel
                            textFormat: Text.PlainText
                        }
                    }
                }
                }
            }
        }

        ListSection {
            objectName: "aboutSection"

            ListRow {
                objectName: "aboutRow"
                backgroundColor: Color.systemGroupedBackground
                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 20
                    Column {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 6
                        RoundedImage {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 75 + 2 * shadowRadius
                            height: width
                            source: vm.appIconSource(0)
                            radius: 16
                            shadowRadius: 3
                            shadowColor: Qt.rgba(Color.secondaryLabel.r, Color.secondaryLabel.g, Color.secondaryLabel.b, 0.2)
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: vm.versionText
                            font: Fonts.roundedFootnote
                            color: Color.secondaryLabel
                            textFormat: Text.PlainText
                        }
                    }
                    Column {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 6
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: qsTr("Made in the 🇺🇸 by")
                            font: Fonts.roundedSubheadline
                            color: Color.secondaryLabel
                            textFormat: Text.PlainText
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "Tessaridge Software"
                            font: Fonts.roundedSubheadline
                            color: Color.label
                            textFormat: Text.PlainText
                        }
                    }
                }
            }
        }
    }

    // The symbol that starts every row: large scale, in the tint.
    component RowSymbol: Symbol {
        imageScale: Symbol.Large
        pointSize: 17
        color: page.tint
    }

    // A row's symbol and plain title.
    component RowLabel: Row {
        id: label
        required property string systemImage
        required property string title
        spacing: 18
        RowSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: label.systemImage
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: label.title
            font: Fonts.roundedBody
            color: Color.label
            textFormat: Text.PlainText
        }
    }

    // A full-width button row of the Support section.
    component SupportRow: ListRow {
        id: supportRow
        required property string title
        required property string systemImage
        // The shared row takes the focus, the keys and the focus ring.
        interactive: enabled
        accessibleName: title

        RowBox {
            height: 27
            RowLabel {
                anchors.verticalCenter: parent.verticalCenter
                opacity: supportRow.enabled ? 1 : 0.4
                systemImage: supportRow.systemImage
                title: supportRow.title
            }
        }
    }

    // A row's content box of a fixed height, so that its children can centre on it.
    component RowBox: Item {
        width: parent ? parent.width : 0
    }

    // A switch in the tint: Space or Return flips it.
    component SettingsSwitch: Item {
        id: toggle
        property bool checked: false
        property string accessibleName
        signal toggled(bool on)
        function flip() {
            if (enabled)
                toggled(!checked);
        }
        implicitWidth: 51
        implicitHeight: 31
        activeFocusOnTab: enabled
        Accessible.role: Accessible.CheckBox
        Accessible.name: accessibleName
        Accessible.checkable: true
        Accessible.checked: checked
        Accessible.onToggleAction: flip()
        Accessible.onPressAction: flip()
        Keys.onSpacePressed: flip()
        Keys.onReturnPressed: flip()
        Keys.onEnterPressed: flip()

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: toggle.checked ? page.tint : Color.systemGray5
            Behavior on color {
                ColorAnimation {
                    duration: 150
                }
            }
            Rectangle {
                x: toggle.checked ? parent.width - width - 2 : 2
                anchors.verticalCenter: parent.verticalCenter
                width: 27
                height: 27
                radius: height / 2
                color: "white"
                border.width: 0.5
                border.color: Qt.rgba(0, 0, 0, 0.04)
                Behavior on x {
                    NumberAnimation {
                        duration: 150
                    }
                }
            }
        }
        FocusRing {
            cornerRadius: toggle.height / 2
        }
        MouseArea {
            anchors.fill: parent
            enabled: toggle.enabled
            onClicked: toggle.flip()
        }
    }

    // A two-or-more option segmented picker: arrows move the selection, Space or Return picks the next.
    component SegmentedPicker: Item {
        id: picker
        property var options: []
        property int selection: 0
        property string accessibleName
        signal chosen(int index)
        implicitHeight: 32
        activeFocusOnTab: true
        Accessible.role: Accessible.PageTabList
        Accessible.name: accessibleName
        Accessible.description: options[selection] ?? ""
        Keys.onLeftPressed: if (selection > 0)
            chosen(selection - 1)
        Keys.onRightPressed: if (selection < options.length - 1)
            chosen(selection + 1)
        Keys.onSpacePressed: chosen((selection + 1) % options.length)
        Keys.onReturnPressed: chosen((selection + 1) % options.length)
        Keys.onEnterPressed: chosen((selection + 1) % options.length)

        Rectangle {
            anchors.fill: parent
            radius: 8
            color: Color.tertiarySystemFill
        }
        Rectangle {
            readonly property real segment: (picker.width - 4) / Math.max(1, picker.options.length)
            x: 2 + segment * picker.selection
            y: 2
            width: segment
            height: picker.height - 4
            radius: 7
            color: Color.dark ? Color.systemGray : "white"
            border.width: 0.5
            border.color: Qt.rgba(0, 0, 0, 0.04)
            Behavior on x {
                NumberAnimation {
                    duration: 150
                }
            }
        }
        Row {
            anchors.fill: parent
            anchors.margins: 2
            Repeater {
                model: picker.options
                delegate: Item {
                    id: option
                    required property int index
                    required property string modelData
                    width: (picker.width - 4) / Math.max(1, picker.options.length)
                    height: picker.height - 4
                    Text {
                        anchors.centerIn: parent
                        text: option.modelData
                        font.family: Fonts.roundedFootnote.family
                        font.pixelSize: 13
                        font.weight: picker.selection === option.index ? Font.DemiBold : Font.Normal
                        color: Color.label
                        textFormat: Text.PlainText
                    }
                    Pressable {
                        accessibleName: option.modelData
                        accessibleRole: Accessible.PageTab
                        checkable: true
                        checked: picker.selection === option.index
                        onActivated: picker.chosen(option.index)
                    }
                }
            }
        }
        FocusRing {
            cornerRadius: 8
        }
    }

    // A collapsed-at-first group: its title row with a turning chevron, and under it the content.
    component DisclosureGroup: Column {
        id: group
        required property string title
        property bool expanded: false
        default property alias content: body.data
        function toggle() {
            expanded = !expanded;
        }

        Item {
            id: header
            width: group.width
            height: 44

            Text {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                text: group.title
                font: Fonts.roundedBody
                color: Color.label
                textFormat: Text.PlainText
            }
            Symbol {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.right"
                pointSize: 13
                color: page.tint
                rotation: group.expanded ? 90 : 0
                Behavior on rotation {
                    NumberAnimation {
                        duration: 150
                    }
                }
            }
            Pressable {
                objectName: "disclosureHeader"
                accessibleName: group.title
                accessibleDescription: group.expanded ? qsTr("Expanded") : qsTr("Collapsed")
                ringPadding: -2
                onActivated: group.toggle()
            }
        }
        // A column, so that its height follows its content without reading back its own children.
        Column {
            id: body
            visible: group.expanded
            width: group.width
            height: visible ? implicitHeight : 0
        }
    }

    // A strip that scrolls sideways, edge to edge of its row, without indicators.
    component SideStrip: Flickable {
        id: strip
        property real stripHeight: 0
        default property alias items: stripContent.data
        function reveal(item) {
            const p = item.mapToItem(stripContent, 0, 0);
            if (p.x < contentX)
                contentX = Math.max(0, p.x - 16);
            else if (p.x + item.width > contentX + width)
                contentX = Math.min(contentWidth - width, p.x + item.width - width + 16);
        }
        width: parent ? parent.width : 0
        height: stripHeight
        clip: true
        contentWidth: stripContent.childrenRect.width + 32
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        Item {
            id: stripContent
            height: strip.height
        }
    }
}
