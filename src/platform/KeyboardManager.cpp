/*
 * A shared settings object whose setters all go through update(), which emits the one changed
 * signal only on a real change. attach() installs it as an event filter on windows, and
 * eventFilter() takes the focus from a text input when a press lands outside it.
 */
#include "KeyboardManager.h"
#include "Logging.h"

#include <QEvent>
#include <QPointerEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace {
// QML TextInput and TextEdit, and their subclasses, are matched by their C++ class names.
bool isTextInput(const QQuickItem *item) {
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}
} // namespace

KeyboardManager &KeyboardManager::shared() {
    static KeyboardManager *manager = [] {
        auto *m = new KeyboardManager;
        QQmlEngine::setObjectOwnership(m, QQmlEngine::CppOwnership);
        return m;
    }();
    return *manager;
}

// A setter that stores an equal value emits nothing, so bindings on the shared changed signal are
// not re-evaluated for no reason.
template <typename T> void KeyboardManager::update(T &member, const T &value) {
    if (member == value)
        return;
    member = value;
    emit changed();
}

void KeyboardManager::setEnabled(bool on) {
    update(m_enabled, on);
}
void KeyboardManager::setEnableAutoToolbar(bool on) {
    update(m_autoToolbar, on);
}
void KeyboardManager::setToolbarBarTintColor(const QColor &c) {
    update(m_barTint, c);
}
void KeyboardManager::setToolbarTintColor(const QColor &c) {
    update(m_tint, c);
}
void KeyboardManager::setPlaceholderHidden(bool hidden) {
    update(m_placeholderHidden, hidden);
}
void KeyboardManager::setResignOnTouchOutside(bool on) {
    update(m_resign, on);
}

void KeyboardManager::attach(QQuickWindow *window) {
    if (window)
        window->installEventFilter(this);
}

bool KeyboardManager::eventFilter(QObject *watched, QEvent *event) {
    if (!m_enabled || !m_resign)
        return false;
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::TouchBegin)
        return false;
    auto *window = qobject_cast<QQuickWindow *>(watched);
    // Both event types checked above are pointer events, which this cast relies on; only the first
    // point is looked at.
    auto *pointer = static_cast<QPointerEvent *>(event);
    if (!window || pointer->pointCount() == 0)
        return false;
    QQuickItem *focused = window->activeFocusItem();
    if (!isTextInput(focused))
        return false;
    // Example: an untransformed input at scene (100, 50) sized 200×30 and a press at (350, 60)
    // give local (250, 10), past the width, so the focus goes.
    const QPointF local = focused->mapFromScene(pointer->point(0).scenePosition());
    if (QRectF(0, 0, focused->width(), focused->height()).contains(local))
        return false;
    qCDebug(lcPlatform) << "Press outside the focused text input; removing its focus";
    focused->setFocus(false, Qt::MouseFocusReason);
    return false; // the press still reaches what it landed on
}
