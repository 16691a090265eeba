pragma ComponentBehavior: Bound
import QtQuick
import Kelvandor.App
import Kelvandor.Platform
import Kelvandor.Settings

// The first-run pages: three welcome pages that a horizontal drag, the mouse wheel or the arrow keys
// turn, a page indicator and "Continue", which on the last page asks for notification permission.
// The sheet closes itself once the answer has come; it cannot be dismissed otherwise (its
// presentation is marked so). When it has gone, the pages are not shown again.
Item {
    id: root

    // The sheet that shows this content, when presented through one.
    property QtObject presentation: null
    readonly property OnboardingVM onboarding: vm
    readonly property alias pager: pager

    function close() {
        if (presentation)
            presentation.isPresented = false;
        else
            Presenter.dismissContaining(root);
    }

    // The dialog's name for a screen reader.
    readonly property string title: qsTr("Welcome")

    focus: true
    Keys.onLeftPressed: vm.selection = vm.selection - 1
    Keys.onRightPressed: vm.selection = vm.selection + 1

    OnboardingVM {
        id: vm
        onIsPresentedChanged: {
            if (!isPresented)
                root.close();
        }
    }

    Connections {
        target: root.presentation
        ignoreUnknownSignals: true
        function onDismissed() {
            vm.onDisappearAction();
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Color.systemBackground
    }

    ListView {
        id: pager
        objectName: "onboardingPager"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: indicator.top
        anchors.bottomMargin: 12
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 350
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: vm.pages
        currentIndex: vm.selection
        onCurrentIndexChanged: vm.selection = currentIndex

        delegate: Item {
            id: pageItem
            required property var modelData
            required property int index

            objectName: "onboardPage_" + index
            width: pager.width
            height: pager.height
            Accessible.role: Accessible.StaticText
            Accessible.name: modelData.title + ". " + modelData.subtitle

            Column {
                anchors.centerIn: parent
                width: Math.min(275, parent.width - 32)
                spacing: 25

                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 85
                    height: 85

                    RoundedImage {
                        objectName: "onboardImage"
                        anchors.fill: parent
                        visible: !pageItem.modelData.isSymbol
                        source: visible ? vm.imageUrl(pageItem.modelData.image) : ""
                        radius: pageItem.modelData.roundedImage ? 16 : 0
                    }
                    Symbol {
                        objectName: "onboardSymbol"
                        anchors.centerIn: parent
                        visible: pageItem.modelData.isSymbol
                        name: pageItem.modelData.isSymbol ? pageItem.modelData.image : ""
                        pointSize: 85 / 1.2
                        color: pageItem.modelData.isGradient ? Color.appGreen : Color.label
                    }
                }

                Column {
                    width: parent.width
                    spacing: 8
                    bottomPadding: 16

                    Text {
                        objectName: "onboardTitle"
                        Accessible.ignored: true
                        width: parent.width
                        text: pageItem.modelData.title
                        font: Fonts.weighted(Fonts.roundedTitle2, Font.Bold)
                        color: Color.label
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                    Text {
                        objectName: "onboardSubtitle"
                        Accessible.ignored: true
                        width: parent.width
                        text: pageItem.modelData.subtitle
                        font: Fonts.roundedBody
                        color: Color.secondaryLabel
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                }
            }
        }

        // One turn of the wheel, one page.
        WheelHandler {
            id: wheel
            property real pending: 0
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
            onWheel: event => {
                const delta = Math.abs(event.angleDelta.y) >= Math.abs(event.angleDelta.x) ? event.angleDelta.y
                                                                                          : event.angleDelta.x;
                pending += delta;
                if (Math.abs(pending) >= 120 && !pager.moving) {
                    vm.selection = vm.selection + (pending < 0 ? 1 : -1);
                    pending = 0;
                }
            }
        }
    }

    // The page indicator on its always-shown capsule.
    Rectangle {
        id: indicator
        objectName: "pageIndicator"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: buttonArea.top
        width: dots.implicitWidth + 24
        height: 26
        radius: height / 2
        color: Color.tertiarySystemFill
        Accessible.role: Accessible.StaticText
        Accessible.name: qsTr("Page %1 of %2").arg(vm.selection + 1).arg(vm.pageCount)

        Row {
            id: dots
            anchors.centerIn: parent
            spacing: 9

            Repeater {
                model: vm.pageCount

                Rectangle {
                    required property int index
                    width: 8
                    height: 8
                    radius: 4
                    color: Color.label
                    opacity: index === vm.selection ? 1 : 0.3
                }
            }
        }
    }

    Item {
        id: buttonArea
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 50 + 2 * 16 + 16

        Rectangle {
            id: continueButton
            objectName: "continueButton"
            anchors.centerIn: parent
            width: Math.min(300, parent.width - 32)
            height: 50
            radius: 12
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop {
                    position: 0
                    color: Color.appGreen
                }
                GradientStop {
                    position: 1
                    color: Color.appGreen
                }
            }
            opacity: continueArea.pressed ? 0.7 : 1
            border.width: activeFocus ? 3 : 0
            border.color: Color.label
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: continueLabel.text
            Accessible.onPressAction: vm.continueTapped()
            Keys.onSpacePressed: vm.continueTapped()
            Keys.onReturnPressed: vm.continueTapped()
            Keys.onEnterPressed: vm.continueTapped()

            Text {
                id: continueLabel
                Accessible.ignored: true
                anchors.centerIn: parent
                text: qsTr("Continue")
                font: Fonts.weighted(Fonts.roundedBody, Font.Bold)
                color: "white"
                textFormat: Text.PlainText
            }
            MouseArea {
                id: continueArea
                anchors.fill: parent
                onClicked: vm.continueTapped()
            }
        }
    }
}
