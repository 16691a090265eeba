#pragma once
#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>

// The app's one presentation stack. Whatever is presented (a full sheet, a bottom sheet, an alert)
// goes on top of everything presented before it; PresentationLayer.qml shows the stack over the window.
// Dismissing an entry also dismisses every entry presented over it, top first.
//
// The stack is the state; the layer only shows it. When the layer builds an entry's content it hands
// the item back (setItem), so that the content can find and dismiss its own entry (dismissContaining)
// and the top-most view can be found (Presentation.h).
class Presenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY stackChanged)
    Q_PROPERTY(int topId READ topId NOTIFY stackChanged)
    Q_PROPERTY(qreal alertWidth READ alertWidth CONSTANT)
public:
    enum Style { Sheet, BottomSheet, Alert };
    Q_ENUM(Style)
    enum ActionRole { DefaultAction, CancelAction, DestructiveAction };
    Q_ENUM(ActionRole)

    struct AlertAction {
        QString title;
        ActionRole role = DefaultAction;
        bool preferred = false; // drawn bold
        std::function<void()> handler;
    };
    // How an alert lays out its buttons: the action indices in drawing order (left to right, or top to
    // bottom), the bold one (-1 for none) and whether they sit side by side.
    struct AlertLayout {
        QList<int> order;
        int boldIndex = -1;
        bool sideBySide = false;
    };

    struct Entry {
        int id = 0;
        Style style = Sheet;
        QUrl url;               // the content; empty for a standard alert
        QVariantMap properties; // the content's initial properties
        QVariantMap options;    // sheet options
        QString title;          // alerts
        QString message;
        QString selectableText; // under the message, for the user to copy (a link, a path)
        QList<AlertAction> actions;
        QJSValue actionHandler; // alerts presented from QML: called with the action's index
        QPointer<QQuickItem> container;
        QPointer<QQuickItem> content;
    };

    static constexpr qreal standardAlertWidth = 270;

    static Presenter *shared();

    // `options` for bottom sheets: detents (a list of SheetPresentation::Detent; empty: as tall as
    // the content), prefersGrabberVisible, prefersScrollingExpandsWhenScrolledToEdge, ...
    Q_INVOKABLE int present(const QUrl &url, const QVariantMap &properties = {},
                            Presenter::Style style = Sheet, const QVariantMap &options = {});
    // The id the next presentation will get.
    int nextId() const { return m_nextId; }
    int presentAlert(const QString &title, const QString &message, const QList<AlertAction> &actions,
                     const QString &selectableText = QString());
    // From QML: actions are {title, role, preferred} maps (or plain titles); `handler` gets the index of
    // the chosen action after the alert is gone.
    Q_INVOKABLE int presentAlert(const QString &title, const QString &message, const QVariantList &actions,
                                 const QJSValue &handler = QJSValue());
    // False when the id is not on the stack.
    Q_INVOKABLE bool dismiss(int id);
    // Whether the user may dismiss the entry themselves (a drag down, a tap outside, Escape): not when
    // it was presented with the option interactiveDismissDisabled, nor when it is not on the stack.
    Q_INVOKABLE bool isDismissible(int id) const;
    // The user's own dismissal: every gesture and key that closes a sheet goes through here, so that
    // a sheet that must be answered stays. False when nothing was dismissed.
    Q_INVOKABLE bool dismissInteractively(int id);
    static constexpr const char *interactiveDismissDisabledOption = "interactiveDismissDisabled";
    Q_INVOKABLE bool dismissTop();
    Q_INVOKABLE void dismissAll();
    // Dismisses the entry whose content holds `object` (content closing itself); false when none does.
    Q_INVOKABLE bool dismissContaining(QObject *object);
    // The id of the entry whose content holds `object`, 0 when it is not inside a presented entry.
    Q_INVOKABLE int entryIdOf(QObject *object) const;
    // Closes the alert and then runs the chosen action.
    Q_INVOKABLE void triggerAlertAction(int id, int index);

    int count() const { return int(m_entries.size()); }
    qreal alertWidth() const { return standardAlertWidth; }
    int topId() const { return m_entries.isEmpty() ? 0 : m_entries.constLast().id; }
    const Entry *top() const { return m_entries.isEmpty() ? nullptr : &m_entries.constLast(); }
    const Entry *entry(int id) const;
    const QList<Entry> &entries() const { return m_entries; }
    QList<int> ids() const;
    // The same for QML, bottom to top.
    Q_INVOKABLE QVariantList stackIds() const;
    Q_INVOKABLE bool contains(int id) const { return entry(id) != nullptr; }
    // The content item of an entry (its container when the content could not be built).
    Q_INVOKABLE QQuickItem *itemFor(int id) const;
    // 0 for the root and anything outside the presented entries; k for what is inside the k-th entry
    // from the bottom (1-based).
    int levelOf(QObject *object) const;

    static AlertLayout alertLayout(const QList<AlertAction> &actions, qreal width = standardAlertWidth);

    // The first visible, enabled, editable text input inside `root` in the order Tab visits items (a
    // form's first field), or null.
    Q_INVOKABLE QQuickItem *firstTextField(QQuickItem *root) const;
    // The layer's side.
    Q_INVOKABLE void attachLayer(QQuickItem *layer, QQuickItem *base);
    Q_INVOKABLE void detachLayer(QQuickItem *layer);
    // What the layer needs to build an entry: style, url, properties, title, message, and for alerts
    // actions [{title, role, bold}] in drawing order with the original index, and sideBySide.
    Q_INVOKABLE QVariant describe(int id) const;
    Q_INVOKABLE void setItem(int id, QQuickItem *container, QQuickItem *content);
    QQuickItem *layer() const { return m_layer; }
    // What the stack is presented over (the window's root view).
    QQuickItem *base() const { return m_base; }
    QQuickWindow *window() const { return m_layer ? m_layer->window() : nullptr; }

signals:
    void presented(int id);
    void dismissed(int id);
    void stackChanged();
    void layerChanged();

private:
    Presenter();
    int push(Entry entry);
    int indexOf(int id) const;

    QList<Entry> m_entries;
    int m_nextId = 1;
    QPointer<QQuickItem> m_layer;
    QPointer<QQuickItem> m_base;
};

// `Presenter` in QML: the shared stack.
struct PresenterForeign {
    Q_GADGET
    QML_FOREIGN(Presenter)
    QML_NAMED_ELEMENT(Presenter)
    QML_SINGLETON
public:
    static Presenter *create(QQmlEngine *, QJSEngine *engine);
};
