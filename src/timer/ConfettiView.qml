import QtQuick
import QtQuick.Particles
import QtQuick.Window
import Kelvandor.Timer

// Confetti falling from a line along the top edge of the screen, as wide as the screen whatever the
// size of this item. It keeps emitting while it exists; hiding it is the caller's business.
Item {
    id: root

    readonly property ParticleEmitterView emitter: model
    readonly property real emitterWidth: Screen.width > 0 ? Screen.width : width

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
                system: particles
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
