#pragma once
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

// The moods a fast can carry, shared by every screen that sets or shows one.
namespace Moods {
// 😀 🙂 😐 😔 😫, in the order they are offered.
const QStringList &all();
// 😐: the mood shown, and preselected, for a fast that has none.
QString neutral();
// What a fast with `mood` shows.
QString shown(const std::optional<QString> &mood);
// A mood chip is drawn solid when it is the selected mood, faint otherwise.
constexpr double selectedOpacity = 1.0;
constexpr double unselectedOpacity = 0.15;
double chipOpacity(const QString &mood, const QString &selectedMood);
// The opacity of every chip, in the order of all().
QVariantList chipOpacities(const QString &selectedMood);
} // namespace Moods
