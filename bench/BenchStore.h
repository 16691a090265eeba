#pragma once
// The records the benchmarks fill their stores with, and where the app finds its store.
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "Records.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace benchstore {
inline const QDateTime kStart(QDate(2020, 1, 1), QTime(8, 0), Qt::UTC);

// The store's folder under an XDG data home.
inline QString groupFolder(const QString &dataHome) {
    return dataHome + QStringLiteral("/Kelvandor/") + QLatin1StringView(PersistenceController::appGroup);
}

// `count` ended 16-hour fasts, one every six hours from kStart, each with a mood, a name and a note;
// with `lastRunning` the newest one is still running. Not saved.
inline void addFasts(ManagedObjectContext *ctx, int count, bool lastRunning) {
    for (int i = 0; i < count; ++i) {
        auto *s = ctx->insert<KLFastSession>();
        const QDateTime start = kStart.addSecs(qint64(i) * 86400 / 4);
        s->setCreatedAt(start);
        s->setStartedAt(start);
        s->setEndedAt(start.addSecs(16 * 3600));
        s->setHourGoal(16);
        s->setId(QUuid::createUuid());
        s->setIsActive(lastRunning && i == count - 1);
        s->setMood(QStringLiteral("😀"));
        s->setName(QStringLiteral("January %1, 2020").arg(i % 28 + 1));
        s->setNotes(QStringLiteral("Felt good, a little hungry at the end."));
    }
}
// `count` weights, one an hour from kStart, alternately in pounds and kilograms. Not saved.
inline void addWeights(ManagedObjectContext *ctx, int count) {
    for (int i = 0; i < count; ++i) {
        auto *w = ctx->insert<KLWeight>();
        w->setCreatedAt(kStart.addSecs(qint64(i) * 3600));
        w->setId(QUuid::createUuid());
        w->setUnitTypeIndex(qint16(i % 2));
        w->setWeight(70 + (i % 100) / 10.0);
    }
}
} // namespace benchstore
