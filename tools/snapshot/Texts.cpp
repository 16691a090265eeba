#include "Snapshot.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QFont>
#include <algorithm>
#include <cmath>

namespace {
using Found = VisibleText;

bool isTextItem(const QQuickItem *item) {
    const QMetaObject *mo = item->metaObject();
    return mo->inherits(&QQuickItem::staticMetaObject) &&
           (item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

// An item is shown when it and every ancestor are visible and not transparent, and it lies in the window.
bool shown(const QQuickItem *item) {
    for (const QQuickItem *p = item; p; p = p->parentItem()) {
        if (!p->isVisible() || p->opacity() <= 0.0)
            return false;
    }
    return true;
}

// Clipping ancestors hide what lies outside them.
QRectF visibleRect(const QQuickItem *item) {
    QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (p->clip())
            r = r.intersected(p->mapRectToScene(QRectF(0, 0, p->width(), p->height())));
    }
    return r;
}

void collect(QQuickItem *item, const QRectF &windowRect, QList<Found> &out) {
    if (!item->isVisible() || item->opacity() <= 0.0)
        return;
    // A line drawn in cells reads as one text.
    const bool cells = item->property("textCells").toBool();
    if ((cells || isTextItem(item)) && shown(item)) {
        const QString text = item->property("text").toString();
        const QString family = item->property("font").value<QFont>().family();
        // Symbols are glyphs of the icon font, not texts.
        const bool symbol = family.contains(QStringLiteral("Material Icons"));
        const QRectF r = visibleRect(item).intersected(windowRect);
        if (!symbol && !text.trimmed().isEmpty() && r.width() > 0.5 && r.height() > 0.5)
            out.append({item, r, text});
    }
    if (cells)
        return;
    for (QQuickItem *child : item->childItems())
        collect(child, windowRect, out);
}
} // namespace

QList<VisibleText> visibleTextItems(QQuickWindow *window) {
    QList<Found> found;
    const QRectF windowRect(0, 0, window->width(), window->height());
    collect(window->contentItem(), windowRect, found);
    // Reading order: sorted by vertical centre, then texts within a few points of a row's first
    // text form that row and are read left to right.
    std::sort(found.begin(), found.end(),
              [](const Found &a, const Found &b) { return a.rect.center().y() < b.rect.center().y(); });
    QList<Found> ordered;
    for (qsizetype i = 0; i < found.size();) {
        qsizetype end = i + 1;
        while (end < found.size() && found[end].rect.center().y() - found[i].rect.center().y() <= 4.0)
            ++end;
        QList<Found> row = found.mid(i, end - i);
        std::stable_sort(row.begin(), row.end(),
                         [](const Found &a, const Found &b) { return a.rect.left() < b.rect.left(); });
        ordered.append(row);
        i = end;
    }
    return ordered;
}

QStringList visibleTexts(QQuickWindow *window) {
    QStringList texts;
    for (const VisibleText &f : visibleTextItems(window))
        texts.append(f.text);
    return texts;
}
