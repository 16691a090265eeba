/*
 * A process-wide haptics object whose fire() checks the live setting, logs the kind, adds it to
 * the test recording while one runs and emits fired. QML reaches the same instance through
 * HapticsForeign.
 */
#include "Haptics.h"
#include "Logging.h"
#include "UserDefaults.h"

#include <utility>

Haptics &Haptics::shared() {
    // Made once, on first use, and never deleted; C++ ownership keeps a JavaScript engine from
    // collecting it.
    static Haptics *haptics = [] {
        auto *h = new Haptics;
        QJSEngine::setObjectOwnership(h, QJSEngine::CppOwnership);
        return h;
    }();
    return *haptics;
}

bool Haptics::fire(Kind kind) {
    // Read when it fires, never cached: the user may switch it off at any moment.
    if (!UserDefaults::standard()->boolForKey(QString::fromLatin1(settingKey)))
        return false;
    qCDebug(lcPlatform) << "haptic:" << name(kind);
    if (m_recording)
        m_recorded.append(kind);
    emit fired(kind);
    return true;
}

void Haptics::setRecording(bool on) {
    m_recording = on;
    m_recorded.clear();
}

QList<Haptics::Kind> Haptics::takeRecorded() {
    // Hands back the list and leaves it empty, so two calls in a row report each kind only once.
    return std::exchange(m_recorded, {});
}

const char *Haptics::name(Kind kind) {
    switch (kind) {
    case LightImpact:
        return "light impact";
    case SoftImpact:
        return "soft impact";
    case RigidImpact:
        return "rigid impact";
    case SuccessNotification:
        return "success notification";
    }
    return "unknown";
}

Haptics *HapticsForeign::create(QQmlEngine *, QJSEngine *engine) {
    Haptics *h = &Haptics::shared();
    if (engine)
        engine->setObjectOwnership(h, QJSEngine::CppOwnership);
    return h;
}
