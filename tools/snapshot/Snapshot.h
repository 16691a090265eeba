#pragma once
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>

class QQuickItem;
class QQuickWindow;
class ManagedObjectContext;

// A screen the tool can render: how to get there from the freshly loaded root window.
struct SnapshotScreen {
    QString name;
    QString description;
    std::function<bool(QQuickWindow *window, QString *error)> show;
};

// A store seeded in code.
struct SnapshotFixture {
    QString name;
    QString description;
    std::function<void(ManagedObjectContext *context)> seed;
};

const QList<SnapshotScreen> &snapshotScreens();
const QList<SnapshotFixture> &snapshotFixtures();

// A text on screen: the item that draws it, where it shows (in the window) and what it says.
struct VisibleText {
    QQuickItem *item = nullptr;
    QRectF rect;
    QString text;
};

// Every visible text of the window, one per entry, in reading order (top to bottom, then left to right).
QList<VisibleText> visibleTextItems(QQuickWindow *window);
QStringList visibleTexts(QQuickWindow *window);
