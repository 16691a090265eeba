#include "Snapshot.h"

#include <QQuickWindow>
#include <QVariant>

namespace {
QObject *tabView(QQuickWindow *window, QString *error) {
    QObject *tabs = window->property("tabView").value<QObject *>();
    if (!tabs)
        *error = QStringLiteral("the window has no tab view");
    return tabs;
}

SnapshotScreen tab(const QString &name, int index, const QString &description) {
    return {name, description, [index](QQuickWindow *window, QString *error) {
                QObject *tabs = tabView(window, error);
                return tabs && tabs->setProperty("selection", index);
            }};
}
} // namespace

const QList<SnapshotScreen> &snapshotScreens() {
    static const QList<SnapshotScreen> screens = {
        tab(QStringLiteral("timer"), 0, QStringLiteral("the Timer tab")),
        tab(QStringLiteral("progress"), 1, QStringLiteral("the Progress tab")),
        tab(QStringLiteral("settings"), 2, QStringLiteral("the Settings tab")),
    };
    return screens;
}
