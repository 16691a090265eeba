#pragma once
#include <QColor>
#include <QLinearGradient>
#include <QObject>
#include <QPointF>
#include <QQmlEngine>
#include <QVariantList>

// One of the fourteen theme colours, known by its place in the list. Two theme colours are equal when
// they are the same entry, never because their RGB values agree: the label colour is dark in the
// light appearance and light in the dark one, and stays entry 1 in both. A default-made value is no
// entry at all (index -1).
class ThemeColor {
    Q_GADGET
    QML_VALUE_TYPE(themeColor)
    Q_PROPERTY(int index READ index CONSTANT)
    Q_PROPERTY(QColor color READ color CONSTANT)
public:
    static constexpr int count = 14;

    ThemeColor() = default;
    // Indices outside 0...13 make no entry.
    explicit ThemeColor(int index) : m_index(index >= 0 && index < count ? index : -1) {}

    int index() const { return m_index; }
    bool isValid() const { return m_index >= 0; }
    // The colour in the current appearance.
    QColor color() const;

    friend bool operator==(const ThemeColor &a, const ThemeColor &b) { return a.m_index == b.m_index; }
    friend bool operator!=(const ThemeColor &a, const ThemeColor &b) { return !(a == b); }

private:
    int m_index = -1;
};
Q_DECLARE_METATYPE(ThemeColor)

// A linear gradient between two colours along unit points of the painted rectangle ((0,0) is the
// top-leading corner, (1,1) the bottom-trailing one).
class ThemeGradient {
    Q_GADGET
    QML_VALUE_TYPE(themeGradient)
    Q_PROPERTY(QColor startColor READ startColor CONSTANT)
    Q_PROPERTY(QColor endColor READ endColor CONSTANT)
    Q_PROPERTY(QPointF startPoint READ startPoint CONSTANT)
    Q_PROPERTY(QPointF endPoint READ endPoint CONSTANT)
    // [{position, color}, ...] for a QML Gradient or a ShapeGradient.
    Q_PROPERTY(QVariantList stops READ stops CONSTANT)
public:
    ThemeGradient() = default;
    ThemeGradient(const QColor &start, const QColor &end, QPointF startPoint, QPointF endPoint)
        : m_start(start), m_end(end), m_startPoint(startPoint), m_endPoint(endPoint) {}

    QColor startColor() const { return m_start; }
    QColor endColor() const { return m_end; }
    QPointF startPoint() const { return m_startPoint; }
    QPointF endPoint() const { return m_endPoint; }
    QVariantList stops() const;
    // The gradient laid over `rect`, for C++ painters.
    QLinearGradient linearGradient(const QRectF &rect) const;

private:
    QColor m_start;
    QColor m_end;
    QPointF m_startPoint;
    QPointF m_endPoint;
};
Q_DECLARE_METATYPE(ThemeGradient)

// The app-wide tint: the user's choice among the fourteen theme colours, kept under
// "appPrimaryColorIndex" in the standard user defaults, and the colours derived from it.
class ThemeManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(int appPrimaryColorIndex READ appPrimaryColorIndex NOTIFY appPrimaryColorIndexChanged)
    Q_PROPERTY(QColor primaryColor READ primaryColor NOTIFY primaryColorChanged)
    Q_PROPERTY(ThemeColor primaryThemeColor READ primaryThemeColor NOTIFY primaryColorChanged)
    Q_PROPERTY(QColor labelColor READ labelColor NOTIFY labelColorChanged)
    Q_PROPERTY(QVariantList themeColors READ themeColorList NOTIFY themeColorsChanged)
    Q_PROPERTY(ThemeGradient primaryGradient READ primaryGradient NOTIFY primaryGradientChanged)
public:
    static constexpr const char *indexKey = "appPrimaryColorIndex";

    explicit ThemeManager(QObject *parent = nullptr);
    ~ThemeManager() override;

    // The instance the app made; made here on first use when nobody set one (tools, QML tests).
    static ThemeManager *shared();
    static void setShared(ThemeManager *theme);

    // The stored index, as stored (it may be outside 0...13).
    int appPrimaryColorIndex() const;
    // The current tint and the colour of text and symbols on a tint fill, in the current appearance.
    QColor primaryColor() const { return m_primary.color(); }
    ThemeColor primaryThemeColor() const { return m_primary; }
    QColor labelColor() const;
    // Recomputed on each read.
    ThemeGradient primaryGradient() const;

    static QList<ThemeColor> themeColors();
    QVariantList themeColorList() const;

    // 1...13 give their entry; 0 and everything else give the app green.
    Q_INVOKABLE ThemeColor themeColor(int index) const;
    // The first entry equal to `color`; anything that is not a theme colour gives 0.
    int indexOf(const ThemeColor &color) const;
    Q_INVOKABLE int indexOf(const QVariant &color) const;

    // The user's choice: derives the colours and stores the index.
    void setColor(const ThemeColor &color);
    Q_INVOKABLE void setColor(const QVariant &color);

signals:
    void appPrimaryColorIndexChanged();
    void primaryColorChanged();
    void labelColorChanged();
    void themeColorsChanged();
    void primaryGradientChanged();

private:
    static ThemeColor fromVariant(const QVariant &color);
    void apply(const ThemeColor &primary);
    void appearanceChanged();

    ThemeColor m_primary{0};
    // True when the tint is the label colour: text on the tint then takes the background colour.
    bool m_labelOnBackground = false;
};

// `ThemeManager` in QML: the instance the app made.
struct ThemeManagerForeign {
    Q_GADGET
    QML_FOREIGN(ThemeManager)
    QML_NAMED_ELEMENT(ThemeManager)
    QML_SINGLETON
public:
    static ThemeManager *create(QQmlEngine *, QJSEngine *);
};
