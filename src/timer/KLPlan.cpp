/*
 * Builds the built-in plan list once, on first call, as a function-local static. Each id is a
 * fresh random UUID, so ids stay stable within a run but differ between runs.
 */
#include "KLPlan.h"

namespace {
KLPlan plan(const char *title, int hours) {
    return {QUuid::createUuid(), QString::fromUtf8(title), hours};
}
} // namespace

const QList<KLPlan> &KLPlan::defaultPlans() {
    static const QList<KLPlan> plans = {
        plan("Circadian\nRhythm TRF", 13),
        plan("16:8\nTRF", 16),
        plan("18:6\nTRF", 18),
        plan("20:4\nTRF", 20),
        plan("24-Hour\nFast", 24),
        plan("36-Hour\nFast", 36),
    };
    return plans;
}

QVariantMap KLPlan::toVariantMap() const {
    return {{QStringLiteral("id"), id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("title"), title},
            {QStringLiteral("hours"), hours}};
}
