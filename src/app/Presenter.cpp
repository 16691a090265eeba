/*
 * Keeps the presentation stack as an ordered list of entries, bottom first, each with an id taken
 * from a counter that starts at 1. push appends an entry and emits presented and then
 * stackChanged. dismiss cuts the list at an entry before emitting dismissed for each removed one,
 * top first. The QML layer registers itself with attachLayer, builds each entry from describe, and
 * hands back the built items through setItem; levelOf and dismissContaining then find an entry by
 * walking up from any object inside it. Alerts get their button order and bold action from
 * alertLayout, and their chosen action runs through triggerAlertAction.
 */
#include "Presenter.h"
#include "Bundle.h"
#include "Fonts.h"
#include "Links.h"
#include "Logging.h"
#include "StoreReview.h"

#include <QFontMetricsF>
#include <utility>

namespace {
// Prefers the visual parent item, so the walk follows the item tree into the layer; other objects
// use their QObject parent.
QObject *up(QObject *object) {
    if (auto *item = qobject_cast<QQuickItem *>(object); item && item->parentItem())
        return item->parentItem();
    return object->parent();
}
} // namespace

Presenter::Presenter() {
    // The rating prompt is one of our alerts; one at a time, however often it is asked for.
    StoreReview::shared().setPrompter([this](QWindow *) {
        for (const Entry &e : std::as_const(m_entries))
            if (e.style == Alert && e.url.isEmpty() && e.title == StoreReview::promptTitle())
                return;
        if (!m_layer)
            qCInfo(lcApp) << "review prompt asked for with no presentation layer";
        const QList<AlertAction> actions{
            {StoreReview::notNowTitle(), CancelAction, false, {}},
            {StoreReview::rateTitle(), DefaultAction, true, [] { Links::open(QUrl(Bundle::reviewURL())); }}};
        presentAlert(StoreReview::promptTitle(), StoreReview::promptMessage(), actions);
    });
}

Presenter *Presenter::shared() {
    // Built once on first call; CppOwnership keeps any JS engine from taking ownership of the
    // object.
    static Presenter *presenter = [] {
        auto *p = new Presenter;
        QJSEngine::setObjectOwnership(p, QJSEngine::CppOwnership);
        return p;
    }();
    return presenter;
}

int Presenter::push(Entry entry) {
    // Ids grow by one and are not reused, so 0 never names an entry; topId and entryIdOf return 0
    // for none.
    entry.id = m_nextId++;
    const int id = entry.id;
    qCDebug(lcApp) << "present" << id << entry.style << entry.url << entry.title;
    m_entries.append(std::move(entry));
    emit presented(id);
    emit stackChanged();
    return id;
}

int Presenter::present(const QUrl &url, const QVariantMap &properties, Style style,
                       const QVariantMap &options) {
    Entry e;
    e.style = style;
    e.url = url;
    e.properties = properties;
    e.options = options;
    return push(std::move(e));
}

int Presenter::presentAlert(const QString &title, const QString &message, const QList<AlertAction> &actions,
                            const QString &selectableText) {
    Entry e;
    e.style = Alert;
    e.title = title;
    e.message = message;
    e.selectableText = selectableText;
    e.actions = actions;
    // An alert always offers a way out.
    if (e.actions.isEmpty())
        e.actions.append({QStringLiteral("OK"), CancelAction, false, {}});
    return push(std::move(e));
}

int Presenter::presentAlert(const QString &title, const QString &message, const QVariantList &actions,
                            const QJSValue &handler) {
    // Each map supplies title, role and preferred; a missing role is DefaultAction, and an
    // out-of-range role such as 5 also becomes DefaultAction. Any other value is taken as a plain
    // title. An empty list still gets the OK cancel action from the overload below.
    QList<AlertAction> list;
    for (const QVariant &a : actions) {
        AlertAction action;
        if (a.typeId() == QMetaType::QVariantMap) {
            const QVariantMap m = a.toMap();
            action.title = m.value(QStringLiteral("title")).toString();
            action.role = ActionRole(m.value(QStringLiteral("role"), int(DefaultAction)).toInt());
            if (action.role < DefaultAction || action.role > DestructiveAction)
                action.role = DefaultAction;
            action.preferred = m.value(QStringLiteral("preferred")).toBool();
        } else {
            action.title = a.toString();
        }
        list.append(action);
    }
    const int id = presentAlert(title, message, list);
    if (handler.isCallable())
        m_entries.last().actionHandler = handler;
    return id;
}

int Presenter::indexOf(int id) const {
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries.at(i).id == id)
            return i;
    return -1;
}

const Presenter::Entry *Presenter::entry(int id) const {
    const int i = indexOf(id);
    return i < 0 ? nullptr : &m_entries.at(i);
}

QList<int> Presenter::ids() const {
    QList<int> list;
    for (const Entry &e : m_entries)
        list.append(e.id);
    return list;
}

QVariantList Presenter::stackIds() const {
    QVariantList list;
    for (const Entry &e : m_entries)
        list.append(e.id);
    return list;
}

// Removes the entry and everything above it. With ids [3,4,5], dismiss(4) leaves [3], emits
// dismissed 5 and then 4, and then a single stackChanged.
bool Presenter::dismiss(int id) {
    const int i = indexOf(id);
    if (i < 0)
        return false;
    // The stack is settled before anyone hears of it, so that handlers may present again.
    const QList<Entry> gone = m_entries.mid(i);
    m_entries.resize(i);
    for (qsizetype k = gone.size() - 1; k >= 0; --k) {
        qCDebug(lcApp) << "dismissed" << gone.at(k).id;
        emit dismissed(gone.at(k).id);
    }
    emit stackChanged();
    return true;
}

bool Presenter::isDismissible(int id) const {
    const Entry *e = entry(id);
    // An entry without the option is dismissible.
    return e && !e->options.value(QLatin1String(interactiveDismissDisabledOption)).toBool();
}

bool Presenter::dismissInteractively(int id) {
    return isDismissible(id) && dismiss(id);
}

bool Presenter::dismissTop() {
    return !m_entries.isEmpty() && dismiss(m_entries.constLast().id);
}

void Presenter::dismissAll() {
    // Dismissing the bottom entry takes the whole stack with it.
    if (!m_entries.isEmpty())
        dismiss(m_entries.constFirst().id);
}

int Presenter::levelOf(QObject *object) const {
    // Ancestors are tried nearest first, and for each one the entries are scanned from the bottom;
    // the first match gives its index plus one.
    for (QObject *o = object; o; o = up(o))
        for (int i = 0; i < m_entries.size(); ++i)
            if (o == m_entries.at(i).container || o == m_entries.at(i).content)
                return i + 1;
    return 0;
}

int Presenter::entryIdOf(QObject *object) const {
    const int level = levelOf(object);
    return level > 0 ? m_entries.at(level - 1).id : 0;
}

bool Presenter::dismissContaining(QObject *object) {
    const int id = entryIdOf(object);
    return id != 0 && dismiss(id);
}

void Presenter::triggerAlertAction(int id, int index) {
    const int i = indexOf(id);
    if (i < 0 || index < 0 || index >= m_entries.at(i).actions.size())
        return;
    // The action and the QML handler are copied out before dismiss removes the entry. The C++
    // handler then runs before the QML one, which gets the index. An unknown id or index does
    // nothing.
    const AlertAction action = m_entries.at(i).actions.at(index);
    QJSValue handler = m_entries.at(i).actionHandler;
    dismiss(id);
    if (action.handler)
        action.handler();
    if (handler.isCallable())
        handler.call({QJSValue(index)});
}

QQuickItem *Presenter::itemFor(int id) const {
    const Entry *e = entry(id);
    if (!e)
        return nullptr;
    return e->content ? e->content.data() : e->container.data();
}

// The bold action is the first preferred one, otherwise the first cancel, otherwise none (-1).
// Only a pair may sit side by side, and only when each title, measured in the font it is drawn in,
// fits half the width less 24: 111 at the default 270. With [Delete, Cancel], side by side gives
// the order [1,0] and stacked gives [0,1].
Presenter::AlertLayout Presenter::alertLayout(const QList<AlertAction> &actions, qreal width) {
    AlertLayout layout;
    for (int i = 0; i < actions.size() && layout.boldIndex < 0; ++i)
        if (actions.at(i).preferred)
            layout.boldIndex = i;
    for (int i = 0; i < actions.size() && layout.boldIndex < 0; ++i)
        if (actions.at(i).role == CancelAction)
            layout.boldIndex = i;

    if (actions.size() == 2) {
        // Side by side only while both titles fit their half with some air.
        const qreal room = width / 2 - 2 * 12;
        bool fits = true;
        for (int i = 0; i < 2; ++i) {
            const QFont font = i == layout.boldIndex ? Fonts::withWeight(Fonts::roundedBody(), QFont::Bold)
                                                     : Fonts::roundedBody();
            fits = fits && QFontMetricsF(font).horizontalAdvance(actions.at(i).title) <= room;
        }
        layout.sideBySide = fits;
    }
    // Side by side the cancel action leads; stacked it comes last.
    QList<int> cancels, others;
    for (int i = 0; i < actions.size(); ++i)
        (actions.at(i).role == CancelAction ? cancels : others).append(i);
    layout.order = layout.sideBySide ? cancels + others : others + cancels;
    return layout;
}

void Presenter::attachLayer(QQuickItem *layer, QQuickItem *base) {
    m_layer = layer;
    m_base = base;
    emit layerChanged();
}

void Presenter::detachLayer(QQuickItem *layer) {
    // Only the layer that is attached can detach, so a layer going away never clears one that was
    // attached after it.
    if (m_layer != layer)
        return;
    m_layer = nullptr;
    m_base = nullptr;
    emit layerChanged();
}

QVariant Presenter::describe(int id) const {
    const Entry *e = entry(id);
    // An id not on the stack gives an empty map.
    if (!e)
        return QVariantMap();
    QVariantMap m{{QStringLiteral("id"), e->id},          {QStringLiteral("style"), int(e->style)},
                  {QStringLiteral("url"), e->url},        {QStringLiteral("properties"), e->properties},
                  {QStringLiteral("title"), e->title},    {QStringLiteral("message"), e->message},
                  {QStringLiteral("selectableText"), e->selectableText},
                  {QStringLiteral("options"), e->options}};
    if (e->style == Alert) {
        const AlertLayout layout = alertLayout(e->actions);
        QVariantList actions;
        // Actions are listed in drawing order, each carrying its original index, which is the
        // index triggerAlertAction expects.
        for (int i : layout.order)
            actions.append(QVariantMap{{QStringLiteral("index"), i},
                                       {QStringLiteral("title"), e->actions.at(i).title},
                                       {QStringLiteral("role"), int(e->actions.at(i).role)},
                                       {QStringLiteral("bold"), i == layout.boldIndex}});
        m.insert(QStringLiteral("actions"), actions);
        m.insert(QStringLiteral("sideBySide"), layout.sideBySide);
    }
    return m;
}

void Presenter::setItem(int id, QQuickItem *container, QQuickItem *content) {
    const int i = indexOf(id);
    // An id that is no longer on the stack is ignored.
    if (i < 0)
        return;
    m_entries[i].container = container;
    m_entries[i].content = content;
}

Presenter *PresenterForeign::create(QQmlEngine *, QJSEngine *engine) {
    // Every engine gets the same shared instance.
    Presenter *p = Presenter::shared();
    if (engine)
        engine->setObjectOwnership(p, QJSEngine::CppOwnership);
    return p;
}

QQuickItem *Presenter::firstTextField(QQuickItem *root) const {
    // A hidden or disabled root gives null. A child without a readOnly property reads as editable.
    if (!root || !root->isVisible() || !root->isEnabled())
        return nullptr;
    // Depth first in child order: the order in which Tab visits the items.
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if ((child->inherits("QQuickTextInput") || child->inherits("QQuickTextEdit")) && child->isVisible() &&
            child->isEnabled() && !child->property("readOnly").toBool())
            return child;
        if (QQuickItem *found = firstTextField(child))
            return found;
    }
    return nullptr;
}
