/*
 * Supplies the fixed mood list, the neutral default and each chip's opacity; chipOpacities walks
 * all() in order, so QML can index its result alongside the list.
 */
#include "Moods.h"

namespace Moods {

const QStringList &all() {
    // Built on the first call only; the returned reference then stays valid for the rest of the
    // program.
    static const QStringList moods{
        QString::fromUtf8("\U0001F600"), QString::fromUtf8("\U0001F642"), QString::fromUtf8("\U0001F610"),
        QString::fromUtf8("\U0001F614"), QString::fromUtf8("\U0001F62B"),
    };
    return moods;
}

QString neutral() {
    return QString::fromUtf8("\U0001F610");
}

QString shown(const std::optional<QString> &mood) {
    return mood ? *mood : neutral();
}

double chipOpacity(const QString &mood, const QString &selectedMood) {
    return mood == selectedMood ? selectedOpacity : unselectedOpacity;
}

QVariantList chipOpacities(const QString &selectedMood) {
    QVariantList list;
    for (const QString &mood : all())
        list.append(chipOpacity(mood, selectedMood));
    return list;
}

} // namespace Moods
