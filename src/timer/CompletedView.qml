import QtQuick
import Kelvandor.App
import Kelvandor.Timer

// The completion screen as a sheet of its own: CompletedPage in a navigation stack, with the
// celebration's confetti over it in the modal.
NavigationView {
    id: root

    // The sheet that shows this content, when presented through one.
    property QtObject presentation: null
    property QtObject viewModel: null
    property QtObject session: null
    property bool isCompletionModal: false
    property ManagedObjectContext context: null
    readonly property CompletedVM completed: page.completed

    tint: ThemeManager.primaryColor
    initialItem: page

    CompletedPage {
        id: page
        presentation: root.presentation
        viewModel: root.viewModel
        session: root.session
        isCompletionModal: root.isCompletionModal
        context: root.context
    }

    // The celebration's confetti, over the whole sheet; it fades once and keeps running unseen.
    Loader {
        objectName: "confetti"
        anchors.fill: parent
        z: 100
        active: root.isCompletionModal
        opacity: root.completed.particlesFinished ? 0 : 1
        enabled: false
        Behavior on opacity {
            NumberAnimation {
                duration: 500
                easing.type: Easing.InOutQuad
            }
        }
        sourceComponent: ConfettiView {}
    }
}
