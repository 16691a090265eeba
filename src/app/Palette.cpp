/*
 * Keeps one process-wide light/dark state and turns each named colour into a QColor for that
 * state. Every dynamic getter passes a light/dark pair through resolve(), which reads
 * Palette::isDark() on each call, so nothing is cached. The singleton starts from the system
 * palette; an event filter on the application object re-checks it on every palette change unless
 * setDark() has fixed the appearance, and followSystemAppearance() clears that and re-checks at
 * once. darkChanged fires only when the value flips. PaletteForeign hands QML this same instance
 * as Color.
 */
#include "Palette.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace {
// A colour with its light and dark appearance.
struct Dynamic {
    // Packed as 0xAARRGGBB by rgba() below.
    QRgb light;
    QRgb dark;
};

// Turns an alpha of 0..1 into 0..255, rounding to nearest: 0.6 gives 153.5 and so 153, 0.3 gives
// 77, 0.18 gives 46. Being constexpr, the tables below are filled in at compile time.
constexpr QRgb rgba(int r, int g, int b, double a = 1.0) {
    return qRgba(r, g, b, int(a * 255.0 + 0.5));
}

// Goes through isDark(), and so shared(): the first colour read creates the palette if nothing has
// yet.
QColor resolve(const Dynamic &c) {
    return QColor::fromRgba(Palette::isDark() ? c.dark : c.light);
}

// Each pair is light first, dark second.
constexpr Dynamic kSystemBackground{rgba(255, 255, 255), rgba(0, 0, 0)};
constexpr Dynamic kSecondarySystemBackground{rgba(242, 242, 247), rgba(28, 28, 30)};
constexpr Dynamic kTertiarySystemBackground{rgba(255, 255, 255), rgba(44, 44, 46)};
constexpr Dynamic kSystemGroupedBackground{rgba(242, 242, 247), rgba(0, 0, 0)};
constexpr Dynamic kSecondarySystemGroupedBackground{rgba(255, 255, 255), rgba(28, 28, 30)};
constexpr Dynamic kTertiarySystemGroupedBackground{rgba(242, 242, 247), rgba(44, 44, 46)};

constexpr Dynamic kLabel{rgba(0, 0, 0), rgba(255, 255, 255)};
constexpr Dynamic kSecondaryLabel{rgba(60, 60, 67, 0.6), rgba(235, 235, 245, 0.6)};
constexpr Dynamic kTertiaryLabel{rgba(60, 60, 67, 0.3), rgba(235, 235, 245, 0.3)};
constexpr Dynamic kQuaternaryLabel{rgba(60, 60, 67, 0.18), rgba(235, 235, 245, 0.16)};
constexpr Dynamic kPlaceholderText{rgba(60, 60, 67, 0.3), rgba(235, 235, 245, 0.3)};
constexpr Dynamic kLink{rgba(0, 122, 255), rgba(9, 132, 255)};

constexpr Dynamic kSeparator{rgba(60, 60, 67, 0.29), rgba(84, 84, 88, 0.6)};
constexpr Dynamic kOpaqueSeparator{rgba(198, 198, 200), rgba(56, 56, 58)};
constexpr Dynamic kSystemFill{rgba(120, 120, 128, 0.2), rgba(120, 120, 128, 0.36)};
constexpr Dynamic kSecondarySystemFill{rgba(120, 120, 128, 0.16), rgba(120, 120, 128, 0.32)};
constexpr Dynamic kTertiarySystemFill{rgba(118, 118, 128, 0.12), rgba(118, 118, 128, 0.24)};
constexpr Dynamic kQuaternarySystemFill{rgba(116, 116, 128, 0.08), rgba(118, 118, 128, 0.18)};

// The same value in both appearances.
constexpr Dynamic kSystemGray{rgba(142, 142, 147), rgba(142, 142, 147)};
constexpr Dynamic kSystemGray2{rgba(174, 174, 178), rgba(99, 99, 102)};
constexpr Dynamic kSystemGray3{rgba(199, 199, 204), rgba(72, 72, 74)};
constexpr Dynamic kSystemGray4{rgba(209, 209, 214), rgba(58, 58, 60)};
constexpr Dynamic kSystemGray5{rgba(229, 229, 234), rgba(44, 44, 46)};
constexpr Dynamic kSystemGray6{rgba(242, 242, 247), rgba(28, 28, 30)};

constexpr Dynamic kRed{rgba(255, 59, 48), rgba(255, 69, 58)};
constexpr Dynamic kOrange{rgba(255, 149, 0), rgba(255, 159, 10)};
constexpr Dynamic kYellow{rgba(255, 204, 0), rgba(255, 214, 10)};
constexpr Dynamic kGreen{rgba(52, 199, 89), rgba(48, 209, 88)};
constexpr Dynamic kBlue{rgba(0, 122, 255), rgba(10, 132, 255)};
constexpr Dynamic kIndigo{rgba(88, 86, 214), rgba(94, 92, 230)};
constexpr Dynamic kPurple{rgba(175, 82, 222), rgba(191, 90, 242)};
constexpr Dynamic kPink{rgba(255, 45, 85), rgba(255, 55, 95)};
constexpr Dynamic kMint{rgba(0, 199, 190), rgba(99, 230, 226)};
constexpr Dynamic kCyan{rgba(50, 173, 230), rgba(100, 210, 255)};
constexpr Dynamic kTeal{rgba(48, 176, 199), rgba(64, 200, 224)};
constexpr Dynamic kBrown{rgba(162, 132, 94), rgba(172, 142, 104)};
} // namespace

Palette::Palette() {
    // Read before the filter is installed; without an application object there is no filter, and
    // only setDark() can change the value.
    m_dark = systemIsDark();
    // qApp would cast to QGuiApplication, which a command-line tool's application is not.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

Palette *Palette::shared() {
    // Made once with no parent and never deleted; it lives until the process ends.
    static Palette *palette = new Palette;
    return palette;
}

bool Palette::systemIsDark() {
    // With no QGuiApplication (a command-line tool, or no application at all) the appearance is
    // always light.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    // Qt 6.4 has no colour-scheme hint; a dark window colour is the system's dark appearance.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

bool Palette::isDark() {
    return shared()->m_dark;
}

void Palette::setDark(bool dark) {
    Palette *p = shared();
    // Fixes the appearance even when the value is unchanged, so later system palette changes are
    // ignored until followSystemAppearance().
    p->m_fixed = true;
    if (p->m_dark == dark)
        return;
    p->m_dark = dark;
    emit p->darkChanged();
}

void Palette::followSystemAppearance() {
    Palette *p = shared();
    p->m_fixed = false;
    // Re-reads the system at once, so a fixed value that differs from it is undone here and
    // darkChanged fires.
    p->update();
}

void Palette::update() {
    // While fixed, system changes are dropped rather than remembered.
    if (m_fixed)
        return;
    const bool dark = systemIsDark();
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged();
}

bool Palette::eventFilter(QObject *watched, QEvent *event) {
    // Only an ApplicationPaletteChange sent to the application object counts; the base call's
    // result is returned, so no event is consumed here.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        update();
    return QObject::eventFilter(watched, event);
}

// sRGB values as given; QColor keeps 16 bits per channel, so they survive exactly enough for any
// comparison made in the app.
QColor Palette::appGreen() {
    // Not passed through resolve(): the same in both appearances.
    return QColor::fromRgbF(0.0f, 0.764f, 0.61f, 1.0f);
}
QColor Palette::appLightGreen() {
    return QColor::fromRgbF(0.3f, 0.914f, 0.619f, 1.0f);
}
QColor Palette::appTurquoise() {
    return QColor::fromRgbF(0.153f, 0.768f, 0.762f, 1.0f);
}

QColor Palette::systemBackground() {
    return resolve(kSystemBackground);
}
QColor Palette::secondarySystemBackground() {
    return resolve(kSecondarySystemBackground);
}
QColor Palette::tertiarySystemBackground() {
    return resolve(kTertiarySystemBackground);
}
QColor Palette::systemGroupedBackground() {
    return resolve(kSystemGroupedBackground);
}
QColor Palette::secondarySystemGroupedBackground() {
    return resolve(kSecondarySystemGroupedBackground);
}
QColor Palette::tertiarySystemGroupedBackground() {
    return resolve(kTertiarySystemGroupedBackground);
}

QColor Palette::label() {
    return resolve(kLabel);
}
QColor Palette::secondaryLabel() {
    return resolve(kSecondaryLabel);
}
QColor Palette::tertiaryLabel() {
    return resolve(kTertiaryLabel);
}
QColor Palette::quaternaryLabel() {
    return resolve(kQuaternaryLabel);
}
QColor Palette::placeholderText() {
    return resolve(kPlaceholderText);
}
QColor Palette::link() {
    return resolve(kLink);
}

QColor Palette::separator() {
    return resolve(kSeparator);
}
QColor Palette::opaqueSeparator() {
    return resolve(kOpaqueSeparator);
}
QColor Palette::systemFill() {
    return resolve(kSystemFill);
}
QColor Palette::secondarySystemFill() {
    return resolve(kSecondarySystemFill);
}
QColor Palette::tertiarySystemFill() {
    return resolve(kTertiarySystemFill);
}
QColor Palette::quaternarySystemFill() {
    return resolve(kQuaternarySystemFill);
}

QColor Palette::systemGray() {
    return resolve(kSystemGray);
}
QColor Palette::systemGray2() {
    return resolve(kSystemGray2);
}
QColor Palette::systemGray3() {
    return resolve(kSystemGray3);
}
QColor Palette::systemGray4() {
    return resolve(kSystemGray4);
}
QColor Palette::systemGray5() {
    return resolve(kSystemGray5);
}
QColor Palette::systemGray6() {
    return resolve(kSystemGray6);
}

QColor Palette::red() {
    return resolve(kRed);
}
QColor Palette::orange() {
    return resolve(kOrange);
}
QColor Palette::yellow() {
    return resolve(kYellow);
}
QColor Palette::green() {
    return resolve(kGreen);
}
QColor Palette::blue() {
    return resolve(kBlue);
}
QColor Palette::indigo() {
    return resolve(kIndigo);
}
QColor Palette::purple() {
    return resolve(kPurple);
}
QColor Palette::pink() {
    return resolve(kPink);
}
QColor Palette::mint() {
    return resolve(kMint);
}
QColor Palette::cyan() {
    return resolve(kCyan);
}
QColor Palette::teal() {
    return resolve(kTeal);
}
QColor Palette::brown() {
    return resolve(kBrown);
}

Palette *PaletteForeign::create(QQmlEngine *, QJSEngine *) {
    // Every engine gets the same shared instance.
    Palette *p = Palette::shared();
    // Stops a QML engine from deleting the shared palette when it is torn down.
    QJSEngine::setObjectOwnership(p, QJSEngine::CppOwnership);
    return p;
}
