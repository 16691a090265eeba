#pragma once
#include <QString>
#include <QVariantList>

struct EntityDescription;

// What a record's values may be, the same for what the user types and for what comes from the cloud
// folder: goal and preset hours 1 to 168, a weight finite, above 0 and below maximumWeight, a weight
// unit 0 (pounds) or 1 (kilograms), texts of a sane length.
namespace RecordRules {
inline constexpr double minimumHours = 1.0;
inline constexpr double maximumHours = 168.0;
// Far above any body weight in either unit, and short enough for every screen that shows one.
inline constexpr double maximumWeight = 10000.0;
// A name or a mood (one emoji); notes may be long, but not without end.
inline constexpr qsizetype maximumShortText = 1000;
inline constexpr qsizetype maximumNotes = 100000;

bool isHours(double hours);
bool isWeight(double weight);
bool isWeightUnit(int unit);

// Why the values of a record of `entity` (one per attribute, in its order, typed as the view context
// keeps them) break a rule, or an empty text when they keep them all.
QString problemWith(const EntityDescription &entity, const QVariantList &values);
} // namespace RecordRules
