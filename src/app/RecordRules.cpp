/*
 * Checks a record's attribute values, given as one list in the entity's attribute order, against
 * per-entity limits. problemWith picks the checks by entity name and returns the first broken rule
 * as text, or an empty string when all hold. Attributes are found by name through
 * indexOfAttribute, so an attribute the entity lacks, or a list too short to reach it, counts as
 * absent. Absent text passes, while an absent number reads as NaN and fails.
 */
#include "RecordRules.h"
#include "ManagedObject.h"

#include <cmath>

namespace {
// One length limit: an attribute name and the most characters its text may have.
struct TextRule {
    const char *attribute;
    qsizetype maximum;
};

// Checks the rules in the order given and reports the first whose text is too long. A name the
// entity lacks, or an index past the end of values, is skipped, and an invalid QVariant reads as
// an empty string, so it passes.
QString tooLong(const EntityDescription &entity, const QVariantList &values, std::initializer_list<TextRule> rules) {
    for (const TextRule &rule : rules) {
        const int i = entity.indexOfAttribute(rule.attribute);
        // QString::size counts UTF-16 units, so an emoji outside the basic plane counts as two
        // toward the limit.
        if (i >= 0 && i < values.size() && values.at(i).toString().size() > rule.maximum)
            return QStringLiteral("attribute %1 is longer than %2 characters")
                .arg(QLatin1StringView(rule.attribute))
                .arg(rule.maximum);
    }
    return {};
}

// The number of a double attribute, NaN when it is missing.
double number(const EntityDescription &entity, const QVariantList &values, const char *attribute) {
    const int i = entity.indexOfAttribute(attribute);
    return i >= 0 && i < values.size() && values.at(i).isValid() ? values.at(i).toDouble() : std::nan("");
}
} // namespace

bool RecordRules::isHours(double hours) {
    // Both ends are inclusive: 1 and 168 pass, while 0.5 and 168.5 fail. isfinite also rejects the
    // NaN that number() gives for an absent value.
    return std::isfinite(hours) && hours >= minimumHours && hours <= maximumHours;
}

bool RecordRules::isWeight(double weight) {
    // Both ends are exclusive: 0 and 10000 fail, and 9999.9 passes.
    return std::isfinite(weight) && weight > 0.0 && weight < maximumWeight;
}

bool RecordRules::isWeightUnit(int unit) {
    return unit == 0 || unit == 1;
}

// Only the three names below are checked; any other entity gets an empty result. Range checks run
// before length checks, so a record that breaks both reports the range.
QString RecordRules::problemWith(const EntityDescription &entity, const QVariantList &values) {
    const QByteArrayView name(entity.name);
    if (name == "KLFastSession") {
        if (!isHours(number(entity, values, "hourGoal")))
            return QStringLiteral("attribute hourGoal is not 1 to 168 hours");
        return tooLong(entity, values, {{"name", maximumShortText}, {"mood", maximumShortText}, {"notes", maximumNotes}});
    }
    if (name == "KLFastPreset") {
        if (!isHours(number(entity, values, "hours")))
            return QStringLiteral("attribute hours is not 1 to 168 hours");
        return tooLong(entity, values, {{"name", maximumShortText}});
    }
    if (name == "KLWeight") {
        if (!isWeight(number(entity, values, "weight")))
            return QStringLiteral("attribute weight is not above 0 and below %1").arg(maximumWeight);
        // toInt of an invalid QVariant is 0, which isWeightUnit accepts. Only an absent column or
        // a short list fails here on its own.
        const int unit = entity.indexOfAttribute("unitTypeIndex");
        if (unit < 0 || unit >= values.size() || !isWeightUnit(values.at(unit).toInt()))
            return QStringLiteral("attribute unitTypeIndex is neither 0 nor 1");
    }
    return {};
}
