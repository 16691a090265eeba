#pragma once
#include <QFont>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <functional>

// The text fonts of the app: the rounded design on the embedded rounded font, one logical pixel per
// point, with the colour emoji font behind it so that emoji draw in every text.
namespace Fonts {
enum class Design { Default, Rounded };

// Adds the embedded fonts the system lacks to the application's font database and makes the rounded
// body font the application's default; call once, after the QGuiApplication exists and before any
// text is laid out. Later calls do nothing.
void registerApplicationFonts();
// The platform's default font (the application's default before registerApplicationFonts()).
QFont system();
// The embedded face files to add, given which family and style the system has installed.
QStringList embeddedFacesToRegister(const std::function<bool(const QString &family, const QString &style)> &installed);

// The family (with the emoji fallback behind it) that draws `weight` in `design`. The embedded
// regular face is thin, so the default weight is drawn with the medium face.
QFont font(Design design, qreal pointSize, int weight = QFont::Normal);
// A fixed-size rounded font, for the places that build their own.
QFont rounded(qreal pointSize, int weight = QFont::Normal);
// `font` at another weight, keeping its design and size.
QFont withWeight(const QFont &font, int weight);
// The width of a cell that holds any one digit of `font`: its widest digit's advance, rounded up to a
// whole point.
qreal digitCellWidth(const QFont &font);

// Text styles, in points.
constexpr qreal largeTitleSize = 34;
constexpr qreal titleSize = 28;
constexpr qreal title2Size = 22;
constexpr qreal title3Size = 20;
constexpr qreal bodySize = 17;
constexpr qreal calloutSize = 16;
constexpr qreal subheadlineSize = 15;
constexpr qreal footnoteSize = 13;
constexpr qreal captionSize = 12;

// The rounded text styles at the default weight, each made once.
const QFont &roundedLargeTitle();
const QFont &roundedTitle();
const QFont &roundedTitle2();
const QFont &roundedTitle3();
const QFont &roundedBody();
const QFont &roundedCallout();
const QFont &roundedSubheadline();
const QFont &roundedFootnote();
const QFont &roundedCaption();

inline constexpr const char *roundedFamily = "Quicksand";
inline constexpr const char *roundedMediumFamily = "Quicksand Medium";
inline constexpr const char *emojiFamily = "Noto Color Emoji";
} // namespace Fonts

// The title fonts and metrics of every navigation bar, read by NavigationBar.qml.
class NavigationBarAppearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(QFont largeTitleFont READ largeTitleFont NOTIFY fontsChanged)
    Q_PROPERTY(QFont titleFont READ titleFont NOTIFY fontsChanged)
    Q_PROPERTY(qreal barHeight READ barHeight CONSTANT)
    Q_PROPERTY(qreal largeTitleHeight READ largeTitleHeight CONSTANT)
    // An inline title that does not fit shrinks down to this size (the footnote's) before it elides.
    Q_PROPERTY(qreal minimumTitleSize READ minimumTitleSize CONSTANT)
public:
    static constexpr qreal standardBarHeight = 44;    // the bar with its inline title and buttons
    static constexpr qreal largeTitleBandHeight = 52; // the band under it holding a large title

    static NavigationBarAppearance *shared();

    QFont largeTitleFont() const { return m_largeTitle; }
    QFont titleFont() const { return m_title; }
    qreal barHeight() const { return standardBarHeight; }
    qreal largeTitleHeight() const { return largeTitleBandHeight; }
    qreal minimumTitleSize() const { return Fonts::footnoteSize; }
    void setFonts(const QFont &largeTitle, const QFont &title);

signals:
    void fontsChanged();

private:
    NavigationBarAppearance();
    QFont m_largeTitle;
    QFont m_title;
};

struct NavigationBarAppearanceForeign {
    Q_GADGET
    QML_FOREIGN(NavigationBarAppearance)
    QML_NAMED_ELEMENT(NavigationBarAppearance)
    QML_SINGLETON
public:
    static NavigationBarAppearance *create(QQmlEngine *, QJSEngine *);
};

// Large titles at 34 points and inline titles at 17 points, both bold, in `design`.
void setNavigationBarFonts(Fonts::Design design);

// `Fonts` in QML (not `Font`, which is QtQuick's own): the text styles and the rounded-font helpers.
class FontStyles : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Fonts)
    QML_SINGLETON
    Q_PROPERTY(QFont roundedLargeTitle READ roundedLargeTitle CONSTANT)
    Q_PROPERTY(QFont roundedTitle READ roundedTitle CONSTANT)
    Q_PROPERTY(QFont roundedTitle2 READ roundedTitle2 CONSTANT)
    Q_PROPERTY(QFont roundedTitle3 READ roundedTitle3 CONSTANT)
    Q_PROPERTY(QFont roundedBody READ roundedBody CONSTANT)
    Q_PROPERTY(QFont roundedCallout READ roundedCallout CONSTANT)
    Q_PROPERTY(QFont roundedSubheadline READ roundedSubheadline CONSTANT)
    Q_PROPERTY(QFont roundedFootnote READ roundedFootnote CONSTANT)
    Q_PROPERTY(QFont roundedCaption READ roundedCaption CONSTANT)
    Q_PROPERTY(QFont system READ system CONSTANT)
public:
    // Stateless: every instance answers the same. QML may come up before the app's start-up (tools,
    // tests), so the embedded fonts are added here too.
    explicit FontStyles(QObject *parent = nullptr) : QObject(parent) { Fonts::registerApplicationFonts(); }

    QFont roundedLargeTitle() const { return Fonts::roundedLargeTitle(); }
    QFont roundedTitle() const { return Fonts::roundedTitle(); }
    QFont roundedTitle2() const { return Fonts::roundedTitle2(); }
    QFont roundedTitle3() const { return Fonts::roundedTitle3(); }
    QFont roundedBody() const { return Fonts::roundedBody(); }
    QFont roundedCallout() const { return Fonts::roundedCallout(); }
    QFont roundedSubheadline() const { return Fonts::roundedSubheadline(); }
    QFont roundedFootnote() const { return Fonts::roundedFootnote(); }
    QFont roundedCaption() const { return Fonts::roundedCaption(); }
    QFont system() const { return Fonts::system(); }

    // Fonts.rounded(60, Font.Medium); Fonts.weighted(Fonts.roundedBody, Font.Bold).
    Q_INVOKABLE QFont rounded(qreal pointSize, int weight = QFont::Normal) const {
        return Fonts::rounded(pointSize, weight);
    }
    Q_INVOKABLE QFont weighted(const QFont &font, int weight) const {
        return Fonts::withWeight(font, weight);
    }
    // Fonts.digitCellWidth(font): bound to the font, so it is measured again whenever it changes.
    Q_INVOKABLE qreal digitCellWidth(const QFont &font) const { return Fonts::digitCellWidth(font); }
};
