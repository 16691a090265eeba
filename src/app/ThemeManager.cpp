/*
 * Maps theme entries to palette colours, builds two-stop gradients and keeps the app-wide tint.
 * The tint is derived once at construction from the stored index and then changed only by
 * setColor; outside changes to that key only re-announce the index. One shared instance sits in a
 * file-level pointer, set by setShared or made on first use, and QML gets it with C++ ownership.
 */
#include "ThemeManager.h"

#include "Logging.h"
#include "Palette.h"
#include "UserDefaults.h"

namespace {
ThemeManager *s_shared = nullptr;
constexpr int kLabelIndex = 1;
} // namespace

// Index -1 gives an invalid QColor; the palette is read on each call, so the value follows the
// current appearance.
QColor ThemeColor::color() const {
    switch (m_index) {
    case 0:
        return Palette::appGreen();
    case 1:
        return Palette::label();
    case 2:
        return Palette::red();
    case 3:
        return Palette::orange();
    case 4:
        return Palette::yellow();
    case 5:
        return Palette::green();
    case 6:
        return Palette::blue();
    case 7:
        return Palette::indigo();
    case 8:
        return Palette::purple();
    case 9:
        return Palette::pink();
    case 10:
        return Palette::mint();
    case 11:
        return Palette::cyan();
    case 12:
        return Palette::teal();
    case 13:
        return Palette::brown();
    default:
        return QColor();
    }
}

QVariantList ThemeGradient::stops() const {
    return {QVariantMap{{QStringLiteral("position"), 0.0}, {QStringLiteral("color"), m_start}},
            QVariantMap{{QStringLiteral("position"), 1.0}, {QStringLiteral("color"), m_end}}};
}

// Example: rect (10,20,100,50) with points (0,0) and (1,1) runs from (10,20) to (110,70).
QLinearGradient ThemeGradient::linearGradient(const QRectF &rect) const {
    const auto at = [&rect](QPointF unit) {
        return QPointF(rect.left() + unit.x() * rect.width(), rect.top() + unit.y() * rect.height());
    };
    QLinearGradient gradient(at(m_startPoint), at(m_endPoint));
    gradient.setColorAt(0.0, m_start);
    gradient.setColorAt(1.0, m_end);
    return gradient;
}

ThemeManager::ThemeManager(QObject *parent) : QObject(parent) {
    // Derived once from the stored index; a stored value outside the list shows the app green and
    // stays stored until the user picks a colour.
    m_primary = themeColor(appPrimaryColorIndex());
    m_labelOnBackground = m_primary == ThemeColor(kLabelIndex);

    connect(Palette::shared(), &Palette::darkChanged, this, &ThemeManager::appearanceChanged);
    // The tint is not derived again from the new stored value.
    connect(UserDefaults::standard(), &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == QLatin1String(indexKey))
            emit appPrimaryColorIndexChanged();
    });
}

// Clears the pointer so shared() makes a fresh instance instead of returning a destroyed one.
ThemeManager::~ThemeManager() {
    if (s_shared == this)
        s_shared = nullptr;
}

ThemeManager *ThemeManager::shared() {
    if (!s_shared) {
        qCDebug(lcApp) << "no theme set; making one";
        s_shared = new ThemeManager;
    }
    return s_shared;
}

// The previous instance is not deleted; null makes the next shared() call create one.
void ThemeManager::setShared(ThemeManager *theme) {
    s_shared = theme;
}

int ThemeManager::appPrimaryColorIndex() const {
    return UserDefaults::standard()->integerForKey(QLatin1String(indexKey));
}

QColor ThemeManager::labelColor() const {
    // White on every tint except the label entry.
    return m_labelOnBackground ? Palette::systemBackground() : QColor(Qt::white);
}

ThemeGradient ThemeManager::primaryGradient() const {
    const QColor start = primaryColor();
    QColor end = start;
    // An opaque tint fades to alpha 0.8 at the bottom-trailing corner.
    end.setAlphaF(start.alphaF() * 0.8f);
    return ThemeGradient(start, end, QPointF(0, 0), QPointF(1, 1));
}

QList<ThemeColor> ThemeManager::themeColors() {
    QList<ThemeColor> colors;
    colors.reserve(ThemeColor::count);
    for (int i = 0; i < ThemeColor::count; ++i)
        colors.append(ThemeColor(i));
    return colors;
}

QVariantList ThemeManager::themeColorList() const {
    QVariantList list;
    for (const ThemeColor &c : themeColors())
        list.append(QVariant::fromValue(c));
    return list;
}

ThemeColor ThemeManager::themeColor(int index) const {
    // Example: 14 and -3 both give the app green.
    return index >= 1 && index < ThemeColor::count ? ThemeColor(index) : ThemeColor(0);
}

// An invalid colour matches no entry and gives 0.
int ThemeManager::indexOf(const ThemeColor &color) const {
    const QList<ThemeColor> colors = themeColors();
    for (int i = 0; i < colors.size(); ++i) {
        if (colors.at(i) == color)
            return i;
    }
    return 0;
}

ThemeColor ThemeManager::fromVariant(const QVariant &color) {
    if (color.metaType() == QMetaType::fromType<ThemeColor>())
        return color.value<ThemeColor>();
    // A plain colour is never one of the entries, whatever its RGB value.
    return ThemeColor();
}

int ThemeManager::indexOf(const QVariant &color) const {
    return indexOf(fromVariant(color));
}

void ThemeManager::setColor(const QVariant &color) {
    setColor(fromVariant(color));
}

// An invalid colour is stored as 0 and shows the app green.
void ThemeManager::setColor(const ThemeColor &color) {
    const int index = indexOf(color);
    apply(themeColor(index));
    UserDefaults::standard()->setValue(QLatin1String(indexKey), index);
}

void ThemeManager::apply(const ThemeColor &primary) {
    // Compared before assigning, so a signal fires only for what changed; going from green to the
    // label entry emits all three.
    const bool labelOnBackground = primary == ThemeColor(kLabelIndex);
    const bool primaryChanged = primary != m_primary;
    const bool labelChanged = labelOnBackground != m_labelOnBackground;
    m_primary = primary;
    m_labelOnBackground = labelOnBackground;
    if (primaryChanged) {
        emit primaryColorChanged();
        emit primaryGradientChanged();
    }
    if (labelChanged)
        emit labelColorChanged();
}

void ThemeManager::appearanceChanged() {
    // Every theme colour has a light and a dark value.
    emit themeColorsChanged();
    emit primaryColorChanged();
    emit primaryGradientChanged();
    // Only the background colour changes with the appearance; white stays white.
    if (m_labelOnBackground)
        emit labelColorChanged();
}

ThemeManager *ThemeManagerForeign::create(QQmlEngine *, QJSEngine *) {
    ThemeManager *theme = ThemeManager::shared();
    // Stops the QML engine from deleting the shared instance.
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}
