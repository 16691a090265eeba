#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The keys that switch tabs, as in other tabbed desktop apps: Ctrl+Tab and Ctrl+PgDown the next tab,
// Ctrl+Shift+Tab and Ctrl+PgUp the one before, round from the last to the first and back.
class TabKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit TabKeys(QObject *parent = nullptr) : QObject(parent) {}

    // The tab `step` tabs on from `selection` among `count`, going round; `selection` when there are none.
    Q_INVOKABLE static int stepped(int selection, int count, int step);
};
