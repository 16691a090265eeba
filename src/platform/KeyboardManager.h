#pragma once
#include <QColor>
#include <QObject>
#include <QQmlEngine>

class QQuickWindow;

// Keeps text input usable: while enabled and resigning on touches outside, a press outside the
// focused text field (or text area) takes its focus away; the press itself still goes through. The
// toolbar settings are kept for parity with phone keyboards, which have one above the keys; the
// desktop shows no on-screen keyboard, so nothing else is moved.
class KeyboardManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("use the shared instance")
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(
        bool resignOnTouchOutside READ resignOnTouchOutside WRITE setResignOnTouchOutside NOTIFY changed)
    Q_PROPERTY(bool enableAutoToolbar READ enableAutoToolbar WRITE setEnableAutoToolbar NOTIFY changed)
    Q_PROPERTY(
        QColor toolbarBarTintColor READ toolbarBarTintColor WRITE setToolbarBarTintColor NOTIFY changed)
    Q_PROPERTY(QColor toolbarTintColor READ toolbarTintColor WRITE setToolbarTintColor NOTIFY changed)
    Q_PROPERTY(bool placeholderHidden READ placeholderHidden WRITE setPlaceholderHidden NOTIFY changed)
public:
    static KeyboardManager &shared();

    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    bool enableAutoToolbar() const { return m_autoToolbar; }
    void setEnableAutoToolbar(bool on);
    QColor toolbarBarTintColor() const { return m_barTint; }
    void setToolbarBarTintColor(const QColor &c);
    QColor toolbarTintColor() const { return m_tint; }
    void setToolbarTintColor(const QColor &c);
    bool placeholderHidden() const { return m_placeholderHidden; }
    void setPlaceholderHidden(bool hidden);
    bool resignOnTouchOutside() const { return m_resign; }
    void setResignOnTouchOutside(bool on);

    // Watches presses on this window (an event filter); the window may be attached once or more.
    void attach(QQuickWindow *window);

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    template <typename T> void update(T &member, const T &value);

    bool m_enabled = false;
    bool m_autoToolbar = true;
    QColor m_barTint;
    QColor m_tint;
    bool m_placeholderHidden = false;
    bool m_resign = false;
};
