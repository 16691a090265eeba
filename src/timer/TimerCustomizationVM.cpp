/*
 * Backs the dial customisation sheet. Picking a shape highlights it, gives a light haptic tap and
 * writes its number to user defaults at once; picking a colour hands it to the theme manager with
 * the same tap. handleAppear loads the swatches once and reads the stored shape back, and done
 * writes the shape again before closing the sheet.
 */
#include "TimerCustomizationVM.h"

#include "Haptics.h"
#include "ThemeManager.h"
#include "UserDefaults.h"

namespace TimerCustomizationView {

TimerCustomizationVM::TimerCustomizationVM(QObject *parent) : QObject(parent) {}

QStringList TimerCustomizationVM::shapes() const {
    return {QStringLiteral("circle"), QStringLiteral("square"), QStringLiteral("triangle")};
}

void TimerCustomizationVM::setIsPresented(bool on) {
    if (m_isPresented == on)
        return;
    m_isPresented = on;
    emit isPresentedChanged();
}

void TimerCustomizationVM::setSelectedShape(const QString &name) {
    if (m_selectedShape == name)
        return;
    m_selectedShape = name;
    emit selectedShapeChanged();
}

// Unknown names fall to 0, the value of circle, so nameFor(valueFor(x)) gives "circle" for any
// unrecognised name.
int TimerCustomizationVM::valueFor(const QString &name) {
    if (name == QLatin1String("square"))
        return 1;
    if (name == QLatin1String("triangle"))
        return 2;
    return 0;
}

QString TimerCustomizationVM::nameFor(int value) {
    if (value == 2)
        return QStringLiteral("triangle");
    if (value == 1)
        return QStringLiteral("square");
    return QStringLiteral("circle");
}

int TimerCustomizationVM::shapeIndex(const QString &name) {
    const int value = valueFor(name);
    // Every call writes the value, so even a lookup from QML stores it.
    UserDefaults::standard()->setValue(QLatin1String(shapeKey), value);
    return value;
}

void TimerCustomizationVM::selectShape(const QString &name) {
    setSelectedShape(name);
    Haptics::shared().lightImpact();
    shapeIndex(name);
}

void TimerCustomizationVM::selectColor(const QVariant &color) {
    ThemeManager::shared()->setColor(color);
    Haptics::shared().lightImpact();
}

bool TimerCustomizationVM::isCurrentColor(const QVariant &color) const {
    // A swatch that fails isValid is never marked, whatever the current tint is.
    const ThemeColor swatch = color.value<ThemeColor>();
    return swatch.isValid() && swatch == ThemeManager::shared()->primaryThemeColor();
}

void TimerCustomizationVM::handleAppear() {
    // Colours load on the first appearance only; later appearances keep the list and emit nothing.
    if (m_themeColors.isEmpty()) {
        m_themeColors = ThemeManager::shared()->themeColorList();
        emit themeColorsChanged();
    }
    loadSelectedShape();
}

void TimerCustomizationVM::loadSelectedShape() {
    setSelectedShape(nameFor(UserDefaults::standard()->integerForKey(QLatin1String(shapeKey))));
}

void TimerCustomizationVM::done() {
    shapeIndex(m_selectedShape);
    setIsPresented(false);
}

} // namespace TimerCustomizationView
