import QtQuick
import QtQuick.Particles
import Kelvandor.Timer

// Confetti falling from a line along the top edge of this view, as wide as the view. It keeps emitting while it exists; hiding it is the caller's business.
Item {
    id: root

    readonly property ParticleEmitterView emitter: model
    // The line spans this view's own width, centred on it, so a wide window gets no denser confetti
    // than a phone.
    readonly property real emitterWidth: width

    ParticleEmitterView {
        id: model
    }

    ParticleSystem {
        id: particles
        anchors.fill: parent
    }

    // The linter does not follow this file's ids into the delegate.
    // qmllint disable unqualified
    Repeater {
        model: root.emitter.cells

        delegate: Item {
            id: cell
            required property var modelData
            required property int index
            readonly property string group: "confetti" + index
            anchors.fill: parent

            ImageParticle {
                objectName: "confettiParticle"
                // Painted over the whole view: a painter of no size draws nothing once a clipping
                // ancestor (the sheet, the navigation stack) culls it.
                anchors.fill: parent
                system: particles
                // Full strength from birth: fading in over a tenth of a life of up to 20 s would leave
                // the confetti unseen in the second before the screen fades it. (Given as a binding,
                // the compiled file leaves the particles undrawn; set once made, it holds.)
                Component.onCompleted: entryEffect = ImageParticle.None
                groups: [cell.group]
                source: cell.modelData.contents
                color: cell.modelData.color
                rotationVelocity: cell.modelData.rotationVelocity
                rotationVelocityVariation: cell.modelData.rotationVelocityVariation
            }

            Emitter {
                system: particles
                group: cell.group
                x: root.width / 2 - root.emitterWidth / 2
                y: 0
                width: root.emitterWidth
                height: 1
                shape: LineShape {}
                emitRate: cell.modelData.emitRate
                lifeSpan: cell.modelData.lifeSpan
                lifeSpanVariation: cell.modelData.lifeSpanVariation
                size: cell.modelData.size
                sizeVariation: cell.modelData.sizeVariation
                velocity: AngleDirection {
                    angle: cell.modelData.angle
                    angleVariation: cell.modelData.angleVariation
                    magnitude: cell.modelData.velocity
                }
                acceleration: PointDirection {
                    y: cell.modelData.yAcceleration
                }
            }
        }
    }
    // qmllint enable unqualified
}
