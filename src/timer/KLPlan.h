#pragma once
#include <QList>
#include <QString>
#include <QUuid>
#include <QVariantMap>

// A built-in fast plan of the goal sheet.
struct KLPlan {
    QUuid id;
    QString title; // two lines, shown as it is
    int hours = 0;

    // The six built-in plans, built once on first use.
    static const QList<KLPlan> &defaultPlans();

    // {id, title, hours} for QML lists.
    QVariantMap toVariantMap() const;
};
