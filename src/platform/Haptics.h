#pragma once
#include <QList>
#include <QObject>
#include <QQmlEngine>

// Haptic feedback: light, soft and rigid impacts and the success notification. Every call reads the
// local setting "hapticFeedback" at the moment it fires and does nothing while it is false. The desktop
// has no haptic engine: a fired haptic is a debug log line (and a `fired` signal). Tests record the
// fired kinds.
class Haptics : public QObject {
    Q_OBJECT
public:
    enum Kind { LightImpact, SoftImpact, RigidImpact, SuccessNotification };
    Q_ENUM(Kind)

    static constexpr const char *settingKey = "hapticFeedback";

    static Haptics &shared();

    Q_INVOKABLE void lightImpact() { fire(LightImpact); }
    Q_INVOKABLE void softImpact() { fire(SoftImpact); }
    Q_INVOKABLE void rigidImpact() { fire(RigidImpact); }
    Q_INVOKABLE void successNotification() { fire(SuccessNotification); }
    // Returns whether it fired (false while the setting is off).
    Q_INVOKABLE bool fire(Haptics::Kind kind);

    // The recorder (tests): while recording, every fired kind is kept in order.
    void setRecording(bool on);
    QList<Kind> recorded() const { return m_recorded; }
    QList<Kind> takeRecorded();

    static const char *name(Kind kind);

signals:
    void fired(Haptics::Kind kind);

private:
    Haptics() = default;
    bool m_recording = false;
    QList<Kind> m_recorded;
};

// `Haptics` in QML: the shared instance.
struct HapticsForeign {
    Q_GADGET
    QML_FOREIGN(Haptics)
    QML_NAMED_ELEMENT(Haptics)
    QML_SINGLETON
public:
    static Haptics *create(QQmlEngine *, QJSEngine *engine);
};
