/*
 * Builds the named store fixtures the snapshot tool can seed: an empty store, a history of
 * finished fasts with weights and presets, and that history plus one running fast. Each fixture's
 * seed function inserts records into the given context through small helpers and then saves. A
 * failed save exits the process with status 1. Fast times come from a date derived from the clock,
 * and the history is shifted back so none of its fasts is still running at a given cut-off.
 */
#include "Snapshot.h"

#include "Clock.h"
#include "Formatters.h"
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "Records.h"

#include <QUuid>
#include <cstdio>

namespace {
// Aborts the whole tool rather than rendering from a half-seeded store, after writing the error's
// description to stderr.
void save(ManagedObjectContext *context) {
    StoreError error;
    if (!context->save(&error)) {
        std::fprintf(stderr, "snapshot: seeding the store failed: %s\n", qPrintable(error.description));
        std::exit(1);
    }
}

// A finished fast that began `daysAgo` days before `today` at 20:00 local time.
void addFast(ManagedObjectContext *context, QDate today, int daysAgo, double goal, double hours,
             const char *mood) {
    // Example: today is the 10th and daysAgo is 3, so the fast starts on the 7th at 20:00; with
    // hours 14.0 it ends on the 8th at 10:00.
    const QDateTime start(today.addDays(-daysAgo), QTime(20, 0));
    auto *s = context->insert<KLFastSession>();
    s->setId(QUuid::createUuid());
    s->setName(Formatters::longDate(start));
    s->setStartedAt(start);
    // Fractional hours are cut to whole seconds, so 16.5 h becomes 59400 s.
    s->setEndedAt(start.addSecs(qint64(hours * 3600)));
    s->setHourGoal(goal);
    s->setIsActive(false);
    // A null mood leaves the field unset.
    if (mood)
        s->setMood(QString::fromUtf8(mood));
    s->setCreatedAt(start);
}

void addWeight(ManagedObjectContext *context, int daysAgo, double weight, qint16 unit) {
    auto *w = context->insert<KLWeight>();
    w->setId(QUuid::createUuid());
    w->setWeight(weight);
    w->setUnitTypeIndex(unit);
    // Unlike the fasts, weights and presets are dated from Clock::now() itself, so the one-day
    // shift in seedHistory does not move them.
    w->setCreatedAt(Clock::now().addDays(-daysAgo));
}

void addPreset(ManagedObjectContext *context, const QString &name, double hours, int daysAgo) {
    auto *p = context->insert<KLFastPreset>();
    p->setId(QUuid::createUuid());
    p->setName(name);
    p->setHours(hours);
    p->setCreatedAt(Clock::now().addDays(-daysAgo));
}

// Every fast of the history has ended by `endedBy`: when the newest would still be running then (a
// snapshot taken in the morning), the whole history moves a day back.
void seedHistory(ManagedObjectContext *context, const QDateTime &endedBy) {
    const struct {
        int daysAgo;
        double goal, hours;
        const char *mood;
    } fasts[] = {{1, 16, 16.5, "😀"}, {2, 16, 17.2, "🙂"}, {3, 16, 14.0, "😔"}, {4, 18, 18.4, nullptr},
                 {5, 16, 16.1, "😐"}, {7, 20, 21.0, "😀"}, {9, 13, 13.5, "😫"}, {12, 16, 16.0, "🙂"}};
    // Each fast that would end after endedBy moves the date back one day. Example: endedBy is
    // 09:00 today and the 1-day fast started yesterday at 20:00, ending today at 12:30, so today
    // becomes yesterday. Later entries are checked against the shifted date, so they move it again
    // only if they still overrun.
    QDate today = endedBy.date();
    for (const auto &f : fasts)
        if (QDateTime(today.addDays(-f.daysAgo), QTime(20, 0)).addSecs(qint64(f.hours * 3600)) > endedBy)
            today = today.addDays(-1);
    for (const auto &f : fasts)
        addFast(context, today, f.daysAgo, f.goal, f.hours, f.mood);
    // Eight weights, one every other day from 14 days ago to today, falling 0.15 per day: 82.4 at
    // d = 14 down to 80.3 at d = 0.
    for (int d = 14; d >= 0; d -= 2)
        addWeight(context, d, 82.4 - (14 - d) * 0.15, 1);
    addPreset(context, QStringLiteral("Weekday"), 15, 20);
    addPreset(context, QStringLiteral("Long weekend"), 36, 10);
}
} // namespace

const QList<SnapshotFixture> &snapshotFixtures() {
    static const QList<SnapshotFixture> fixtures = {
        {QStringLiteral("empty"), QStringLiteral("no records"), [](ManagedObjectContext *) {}},
        {QStringLiteral("history"), QStringLiteral("eight finished fasts, weights in kg and two presets"),
         [](ManagedObjectContext *context) {
             // The history is cut off at the clock's present, so every fast has ended by now.
             seedHistory(context, Clock::now());
             save(context);
         }},
        {QStringLiteral("running"), QStringLiteral("the history and a 16-hour fast started 5 hours ago"),
         [](ManagedObjectContext *context) {
             // Five hours before the clock; against the 16-hour goal this leaves the timer short
             // of its goal.
             const QDateTime start = Clock::now().addSecs(-5 * 3600);
             seedHistory(context, start); // the history ended before this fast began
             auto *s = context->insert<KLFastSession>();
             s->setId(QUuid::createUuid());
             s->setName(Formatters::longDate(start));
             s->setStartedAt(start);
             s->setHourGoal(16);
             // It has no end time and is marked active, so newestEndedFast in the screens skips
             // it.
             s->setIsActive(true);
             s->setCreatedAt(start);
             save(context);
         }},
    };
    // Built once on first call; the returned reference stays valid for the life of the program.
    return fixtures;
}
