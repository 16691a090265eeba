#pragma once
#include <QString>
#include <QStringList>
#include <functional>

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

// Every visible text of the window, one per entry, in reading order (top to bottom, then left to right).
QStringList visibleTexts(QQuickWindow *window);
