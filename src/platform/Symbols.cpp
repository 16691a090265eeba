#include "Symbols.h"

#include "Logging.h"

#include <QFontDatabase>
#include <QHash>
#include <cmath>

namespace {
struct Entry {
    const char *name;
    char32_t codepoint; // in the icon font
    bool enclosed;
    bool square;
};

// Every system symbol the app shows, with the icon standing in for it. Names ending in ".circle.fill"
// or ".square.fill" with no filled icon of their own are drawn enclosed: the icon on a filled shape.
constexpr Entry kTable[] = {
    // Tabs.
    {"timer", 0xe425, false, false},             // timer
    {"chart.xyaxis.line", 0xe6e1, false, false}, // show_chart
    {"gearshape", 0xe8b8, false, false},         // settings
    // Timer rows and header.
    {"pencil", 0xe3c9, false, false},                      // edit
    {"target", 0xe39e, false, false},                      // adjust
    {"bell.badge", 0xe7f7, false, false},                  // notifications_active
    {"face.smiling", 0xe7f2, false, false},                // mood
    {"scalemass", 0xf039, false, false},                   // monitor_weight
    {"slider.horizontal.3", 0xe429, false, false},         // tune
    {"hourglass.bottomhalf.filled", 0xea5c, false, false}, // hourglass_bottom
    {"hourglass.tophalf.filled", 0xea5b, false, false},    // hourglass_top
    // Dial shapes.
    {"circle", 0xe836, false, false},   // radio_button_unchecked
    {"square", 0xe3c6, false, false},   // crop_square
    {"triangle", 0xe86b, false, false}, // change_history
    // Plans and presets.
    {"plus.circle", 0xe148, false, false},       // add_circle_outline
    {"pencil.circle.fill", 0xe3c9, true, false}, // edit on a filled circle
    // Confetti.
    {"fork.knife", 0xe56c, false, false}, // restaurant
    {"sparkle", 0xe65f, false, false},    // auto_awesome
    {"alarm.fill", 0xe855, false, false}, // alarm
    // Statistics tiles and history rows.
    {"clock.fill", 0xe924, false, false},            // watch_later
    {"flame.fill", 0xef55, false, false},            // local_fire_department
    {"scalemass.fill", 0xf039, false, false},        // monitor_weight
    {"staroflife.fill", 0xe1eb, false, false},       // emergency
    {"checkmark.circle.fill", 0xe86c, false, false}, // check_circle
    {"xmark.circle.fill", 0xe5c9, false, false},     // cancel
    // Settings rows and reminders.
    {"waveform", 0xe1b8, false, false},            // graphic_eq
    {"message", 0xe0cb, false, false},             // chat_bubble_outline
    {"heart", 0xe87e, false, false},               // favorite_border
    {"square.and.arrow.up", 0xe6b8, false, false}, // ios_share
    {"checkmark.shield", 0xe8e8, false, false},    // verified_user
    {"lock.shield", 0xe32a, false, false},         // security
    {"checkmark", 0xe5ca, false, false},           // check
    // Sync status.
    {"icloud", 0xe2c2, false, false},                 // cloud_queue
    {"icloud.slash", 0xe2c1, false, false},           // cloud_off
    {"bolt.horizontal.icloud", 0xe932, false, false}, // offline_bolt
    {"lock.icloud", 0xe897, false, false},            // lock
    {"exclamationmark.icloud", 0xe629, false, false}, // sync_problem
    {"xmark.icloud", 0xe628, false, false},           // sync_disabled
    {"arrow.clockwise.icloud", 0xeb5a, false, false}, // cloud_sync
    // First-run pages.
    {"heart.text.square.fill", 0xe87d, true, true}, // favorite on a filled rounded square
    {"bell.badge.fill", 0xe7f7, false, false},      // notifications_active
    // Share sheet.
    {"doc.on.doc", 0xe14d, false, false},            // content_copy
    {"square.and.arrow.down", 0xf090, false, false}, // download
    {"link", 0xe157, false, false},                  // link
    {"doc.plaintext", 0xe873, false, false},         // description
    // Navigation bars and disclosure rows.
    {"chevron.backward", 0xe2ea, false, false}, // arrow_back_ios_new
    {"chevron.right", 0xe5cc, false, false},    // chevron_right
    {"chevron.down", 0xe5cf, false, false},     // expand_more
};

const QHash<QString, Symbols::Glyph> &table() {
    static const QHash<QString, Symbols::Glyph> glyphs = [] {
        QHash<QString, Symbols::Glyph> h;
        for (const Entry &e : kTable) {
            const char32_t cp[] = {e.codepoint};
            h.insert(QString::fromLatin1(e.name),
                     Symbols::Glyph{QString::fromUcs4(cp, 1), e.enclosed, e.square});
        }
        return h;
    }();
    return glyphs;
}
} // namespace

Symbols::Glyph Symbols::glyph(const QString &name) {
    return table().value(name);
}

bool Symbols::contains(const QString &name) {
    return table().contains(name);
}

QStringList Symbols::names() {
    QStringList list;
    for (const Entry &e : kTable)
        list.append(QString::fromLatin1(e.name));
    return list;
}

QString Symbols::iconFontResource() {
    return QStringLiteral(":/fonts/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
}

QString Symbols::iconFontFamily() {
    static const QString family = [] {
        // An installed copy is used as it is; the embedded one only stands in where there is none.
        const QString installed = QStringLiteral("Material Icons");
        if (QFontDatabase::hasFamily(installed))
            return installed;
        const int id = QFontDatabase::addApplicationFont(iconFontResource());
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            qCWarning(lcPlatform) << "could not load the icon font" << iconFontResource();
            return QStringLiteral("Material Icons");
        }
        return families.first();
    }();
    return family;
}

QColor Symbols::contrastingColor(const QColor &fill) {
    // Relative luminance of the sRGB colour (WCAG).
    const auto linear = [](float c) {
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    };
    const QColor rgb = fill.toRgb();
    const float luminance =
        0.2126f * linear(rgb.redF()) + 0.7152f * linear(rgb.greenF()) + 0.0722f * linear(rgb.blueF());
    return luminance > 0.5f ? QColor(Qt::black) : QColor(Qt::white);
}
