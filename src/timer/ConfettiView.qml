import QtQuick
import Kelvandor.Timer

// Confetti falling from a line along the top edge of this view that spans the window's whole width.
// It keeps emitting while it exists; hiding it is the caller's business.
Item {
    id: root

    readonly property ParticleEmitterView emitter: emitter

    // The line spans the window's width even where this view is narrower (a sheet in a wide window),
    // so pieces may fall beside the view as well as over it.
    ParticleEmitterView {
        id: emitter
        objectName: "confettiEmitter"
        anchors.fill: parent
    }
}
