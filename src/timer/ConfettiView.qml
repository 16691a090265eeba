import QtQuick
import Kelvandor.Timer

// Confetti falling from a line along the top edge of this view, as wide as the view. It keeps emitting while it exists; hiding it is the caller's business.
Item {
    id: root

    readonly property ParticleEmitterView emitter: emitter

    // The line spans this view's own width, centred on it, so a wide window gets no denser confetti
    // than a phone. The pieces are drawn over the whole view.
    ParticleEmitterView {
        id: emitter
        objectName: "confettiEmitter"
        anchors.fill: parent
    }
}
