/*
 * Builds the app's QFonts, each with its family first and the colour emoji family behind it, sized
 * in pixels equal to its point size. registerApplicationFonts runs once: it adds the embedded
 * faces the font database lacks, loads the symbol icon font, records the platform default font and
 * only then makes the rounded body font the application default. font() maps a weight to one of
 * the three embedded faces for the rounded design, and each text-style getter caches one rounded
 * font. NavigationBarAppearance is one process-wide object holding the two title fonts, given to
 * QML as a singleton that C++ keeps owning.
 */
#include "Fonts.h"

#include "Logging.h"
#include "Symbols.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>

namespace Fonts {
namespace {
// True for either embedded family name; withWeight uses it on a font's first family to tell a
// rounded font from any other.
bool isRoundedFamily(const QString &family) {
    return family == QLatin1String(roundedFamily) || family == QLatin1String(roundedMediumFamily);
}

// The emoji family is a fallback behind the main one. The size is rounded and held to at least one
// pixel: a point size of 16.5 gives 17 pixels, and 0.4 gives 1, not 0.
QFont make(const QString &family, int weight, qreal pointSize) {
    QFont f;
    f.setFamilies({family, QLatin1String(emojiFamily)});
    f.setWeight(QFont::Weight(weight));
    // One logical pixel per point, as on the phone.
    f.setPixelSize(qMax(1, qRound(pointSize)));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// The platform's default font, as it was before the app's own became the default.
const QFont &systemFont() {
    // Captured on the first call only. registerApplicationFonts calls this before setFont so it
    // records the platform font; a first call after that would record the rounded body font
    // instead.
    static const QFont font = QGuiApplication::font();
    return font;
}

// Fonts from make carry a pixel size; a font set only in points has pixelSize() -1, so its point
// size is used.
qreal sizeOf(const QFont &font) {
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
}
} // namespace

// The resource paths of the faces for which `installed` is false, in table order; the check is a
// parameter so it can be replaced without touching the font database.
QStringList embeddedFacesToRegister(const std::function<bool(const QString &family, const QString &style)> &installed) {
    static const struct {
        const char *family;
        const char *style;
        const char *file;
    } faces[] = {
        {roundedFamily, "Regular", ":/fonts/quicksand/Quicksand-Regular.ttf"},
        {roundedMediumFamily, "Regular", ":/fonts/quicksand/Quicksand-Medium.ttf"},
        {roundedFamily, "Bold", ":/fonts/quicksand/Quicksand-Bold.ttf"},
    };
    QStringList files;
    for (const auto &face : faces)
        if (!installed(QLatin1String(face.family), QLatin1String(face.style)))
            files << QLatin1String(face.file);
    return files;
}

void registerApplicationFonts() {
    // Set before any work, so later calls, such as the one in every FontStyles constructor, return
    // at once.
    static bool done = false;
    if (done)
        return;
    done = true;
    // Only the faces the system lacks: an installed face is read from its own file anyway.
    const QStringList files = embeddedFacesToRegister([](const QString &family, const QString &style) {
        return QFontDatabase::hasFamily(family) && QFontDatabase::styles(family).contains(style);
    });
    for (const QString &file : files) {
        // addApplicationFont gives -1 on failure; the loop goes on, and text in that face falls
        // back to another family.
        if (QFontDatabase::addApplicationFont(file) < 0)
            qCWarning(lcApp) << "could not load the embedded font" << file;
    }
    // The icon font of the system symbols.
    Symbols::iconFontFamily();
    if (!QFontDatabase::hasFamily(QLatin1String(emojiFamily)))
        qCWarning(lcApp) << emojiFamily << "is not installed; emoji will not draw in colour";
    // Every text item starts from the default font and looks it up once; with the body font as the
    // default that lookup finds a font the first screen loads anyway, not one it never draws with.
    systemFont();
    QGuiApplication::setFont(roundedBody());
}

QFont system() {
    return systemFont();
}

QFont font(Design design, qreal pointSize, int weight) {
    if (design == Design::Default) {
        // The default design keeps the platform family at exactly the requested weight.
        QFont f = make(systemFont().family(), weight, pointSize);
        return f;
    }
    // The embedded faces: Regular (thin), Medium (reads like a default-weight system font), Bold.
    if (weight >= QFont::DemiBold)
        return make(QLatin1String(roundedFamily), QFont::Bold, pointSize);
    if (weight <= QFont::Light)
        return make(QLatin1String(roundedFamily), QFont::Normal, pointSize);
    return make(QLatin1String(roundedMediumFamily), QFont::Normal, pointSize);
}

QFont rounded(qreal pointSize, int weight) {
    return font(Design::Rounded, pointSize, weight);
}

QFont withWeight(const QFont &f, int weight) {
    const QStringList families = f.families();
    const QString first = families.isEmpty() ? f.family() : families.first();
    // A rounded font is rebuilt through rounded() so the weight selects the right face; only
    // setting the weight on the Medium family would not reach the Bold face.
    if (isRoundedFamily(first))
        return rounded(sizeOf(f), weight);
    QFont copy = f;
    copy.setWeight(QFont::Weight(weight));
    return copy;
}

qreal digitCellWidth(const QFont &font) {
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (char16_t d = u'0'; d <= u'9'; ++d)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(d)));
    // Rounded up so every digit fits: widest advances of 9.2 or 9.9 both give a cell of 10.
    return std::ceil(widest);
}

const QFont &roundedLargeTitle() {
    static const QFont f = rounded(largeTitleSize);
    return f;
}
const QFont &roundedTitle() {
    static const QFont f = rounded(titleSize);
    return f;
}
const QFont &roundedTitle2() {
    static const QFont f = rounded(title2Size);
    return f;
}
const QFont &roundedTitle3() {
    static const QFont f = rounded(title3Size);
    return f;
}
const QFont &roundedBody() {
    static const QFont f = rounded(bodySize);
    return f;
}
const QFont &roundedCallout() {
    static const QFont f = rounded(calloutSize);
    return f;
}
const QFont &roundedSubheadline() {
    static const QFont f = rounded(subheadlineSize);
    return f;
}
const QFont &roundedFootnote() {
    static const QFont f = rounded(footnoteSize);
    return f;
}
const QFont &roundedCaption() {
    static const QFont f = rounded(captionSize);
    return f;
}
} // namespace Fonts

NavigationBarAppearance::NavigationBarAppearance()
    : m_largeTitle(Fonts::font(Fonts::Design::Default, Fonts::largeTitleSize, QFont::Bold)),
      m_title(Fonts::font(Fonts::Design::Default, Fonts::bodySize, QFont::Bold)) {}

NavigationBarAppearance *NavigationBarAppearance::shared() {
    // Made on first call and never deleted; it lives as long as the process.
    static NavigationBarAppearance *appearance = new NavigationBarAppearance;
    return appearance;
}

void NavigationBarAppearance::setFonts(const QFont &largeTitle, const QFont &title) {
    // No signal when nothing changed, so QML bindings on fontsChanged are only re-evaluated on a
    // real change.
    if (largeTitle == m_largeTitle && title == m_title)
        return;
    m_largeTitle = largeTitle;
    m_title = title;
    emit fontsChanged();
}

NavigationBarAppearance *NavigationBarAppearanceForeign::create(QQmlEngine *, QJSEngine *) {
    NavigationBarAppearance *appearance = NavigationBarAppearance::shared();
    // Marked C++-owned so that a QML engine does not delete the shared object when it releases the
    // singleton.
    QJSEngine::setObjectOwnership(appearance, QJSEngine::CppOwnership);
    return appearance;
}

void setNavigationBarFonts(Fonts::Design design) {
    NavigationBarAppearance::shared()->setFonts(Fonts::font(design, Fonts::largeTitleSize, QFont::Bold),
                                                Fonts::font(design, Fonts::bodySize, QFont::Bold));
}
