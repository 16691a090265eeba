import QtQuick
import Kelvandor.App
import Kelvandor.Platform
import Kelvandor.Timer

// The dial: the track, the progress stroke over it and the captions with the goal capsule, sized by
// the shape setting. Its frame is the shape's frame; the strokes reach half their width beyond it.
Item {
    id: bar

    property TimerVM viewModel
    property int selectedTimerShape: 0
    property real strokeWidth: Dial.strokeWidth
    property bool disabled: false

    readonly property dialMetrics metrics: Dial.metrics(selectedTimerShape)
    readonly property real fill: Dial.fillFraction(viewModel ? viewModel.progress : 0, disabled)
    readonly property string captionText: Dial.captionText(viewModel ? viewModel.isFasting : false, disabled,
                                                           viewModel ? viewModel.progress : 0)
    readonly property string timeText: Dial.timeText(disabled, viewModel ? viewModel.remainingTime : "")
    // The drawn fraction, which follows `fill` (animated only for jumps that show).
    readonly property alias drawnFraction: progressStroke.fraction

    implicitWidth: metrics.frameWidth
    implicitHeight: metrics.frameHeight
    Accessible.role: Accessible.ProgressBar
    Accessible.name: Dial.progressSummaryText(viewModel ? viewModel.isFasting : false, disabled,
                                              viewModel ? viewModel.progress : 0)

    function followFill() {
        if (Dial.animatesFill(progressStroke.fraction, fill)) {
            fillAnimation.stop();
            fillAnimation.from = progressStroke.fraction;
            fillAnimation.to = fill;
            fillAnimation.start();
        } else {
            fillAnimation.stop();
            progressStroke.fraction = fill;
        }
    }
    onFillChanged: followFill()

    DialPainter {
        id: track
        objectName: "dialTrack"
        x: -bar.strokeWidth / 2
        y: -bar.strokeWidth / 2
        width: bar.metrics.frameWidth + bar.strokeWidth
        height: bar.metrics.frameHeight + bar.strokeWidth
        shape: bar.metrics.shape
        lineWidth: bar.strokeWidth
        fraction: 1
        color: Color.secondarySystemGroupedBackground
    }

    DialPainter {
        id: progressStroke
        objectName: "dialProgress"
        x: track.x
        y: track.y
        width: track.width
        height: track.height
        shape: bar.metrics.shape
        lineWidth: bar.strokeWidth
        strokeRotation: bar.metrics.rotation
        useGradient: true
        gradient: ThemeManager.primaryGradient
        Component.onCompleted: fraction = bar.fill
    }

    NumberAnimation {
        id: fillAnimation
        target: progressStroke
        property: "fraction"
        duration: Dial.fillAnimationMsecs
        easing.type: Easing.Linear
    }

    Column {
        id: captions
        spacing: 8
        anchors.horizontalCenter: parent.horizontalCenter
        y: bar.metrics.alignBottom ? bar.height - height : (bar.height - height) / 2

        // Digits in fixed cells, so that the texts do not shift sideways from second to second.
        TabularText {
            objectName: "dialCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            text: bar.captionText
            font: Fonts.rounded(bar.metrics.captionSize, Font.Medium)
            color: Color.secondaryLabel
        }

        TabularText {
            objectName: "dialTime"
            anchors.horizontalCenter: parent.horizontalCenter
            text: bar.timeText
            font: Fonts.rounded(bar.metrics.timeSize, Font.DemiBold)
            color: Dial.timeColor(bar.viewModel ? bar.viewModel.exceededTime : false, ThemeManager.primaryColor,
                                  Color.label)
        }

        // The goal button: the fast name in its capsule.
        Item {
            objectName: "goalButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: capsule.width
            height: capsule.height + bar.metrics.capsuleBottomPadding

            Rectangle {
                id: capsule
                width: capsuleText.implicitWidth + 24
                height: capsuleText.implicitHeight + 12
                radius: height / 2
                color: Color.secondarySystemGroupedBackground

                Text {
                    id: capsuleText
                    objectName: "fastNameCapsule"
                    Accessible.ignored: true
                    anchors.centerIn: parent
                    text: bar.viewModel ? bar.viewModel.selectedFastName : ""
                    font: Fonts.rounded(bar.metrics.capsuleTextSize, Font.DemiBold)
                    color: Color.secondaryLabel
                    textFormat: Text.PlainText
                }
            }

            Pressable {
                objectName: "fastNameCapsuleControl"
                anchors.fill: capsule
                enabled: !bar.disabled
                accessibleName: capsuleText.text
                accessibleDescription: qsTr("Change Fast Goal")
                cornerRadius: capsule.radius
                onActivated: {
                    if (bar.viewModel)
                        bar.viewModel.editFastGoalViewPresented = true;
                    Haptics.lightImpact();
                }
            }
        }
    }
}
