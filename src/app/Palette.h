#pragma once
#include <QColor>
#include <QObject>
#include <QQmlEngine>

// The fixed colours of the app: the three brand colours and the system colours, each with a light and
// a dark value. The dynamic ones resolve against the current appearance on every read, so a caller
// that keeps a QColor must read it again when `darkChanged` fires.
//
// The appearance follows the system palette (window colour lightness) unless a tool or a test sets
// `dark` explicitly; `followSystemAppearance()` goes back to the system.
class Palette : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ isDark WRITE setDark NOTIFY darkChanged)

    // Brand colours (the same in both appearances).
    Q_PROPERTY(QColor appGreen READ appGreen CONSTANT)
    Q_PROPERTY(QColor appLightGreen READ appLightGreen CONSTANT)
    Q_PROPERTY(QColor appTurquoise READ appTurquoise CONSTANT)

    // Backgrounds.
    Q_PROPERTY(QColor systemBackground READ systemBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor secondarySystemBackground READ secondarySystemBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor tertiarySystemBackground READ tertiarySystemBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor systemGroupedBackground READ systemGroupedBackground NOTIFY darkChanged)
    Q_PROPERTY(
        QColor secondarySystemGroupedBackground READ secondarySystemGroupedBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor tertiarySystemGroupedBackground READ tertiarySystemGroupedBackground NOTIFY darkChanged)

    // Text.
    Q_PROPERTY(QColor label READ label NOTIFY darkChanged)
    Q_PROPERTY(QColor secondaryLabel READ secondaryLabel NOTIFY darkChanged)
    Q_PROPERTY(QColor tertiaryLabel READ tertiaryLabel NOTIFY darkChanged)
    Q_PROPERTY(QColor quaternaryLabel READ quaternaryLabel NOTIFY darkChanged)
    Q_PROPERTY(QColor placeholderText READ placeholderText NOTIFY darkChanged)
    Q_PROPERTY(QColor link READ link NOTIFY darkChanged)

    // Separators and fills.
    Q_PROPERTY(QColor separator READ separator NOTIFY darkChanged)
    Q_PROPERTY(QColor opaqueSeparator READ opaqueSeparator NOTIFY darkChanged)
    Q_PROPERTY(QColor systemFill READ systemFill NOTIFY darkChanged)
    Q_PROPERTY(QColor secondarySystemFill READ secondarySystemFill NOTIFY darkChanged)
    Q_PROPERTY(QColor tertiarySystemFill READ tertiarySystemFill NOTIFY darkChanged)
    Q_PROPERTY(QColor quaternarySystemFill READ quaternarySystemFill NOTIFY darkChanged)

    // Greys.
    Q_PROPERTY(QColor systemGray READ systemGray NOTIFY darkChanged)
    Q_PROPERTY(QColor systemGray2 READ systemGray2 NOTIFY darkChanged)
    Q_PROPERTY(QColor systemGray3 READ systemGray3 NOTIFY darkChanged)
    Q_PROPERTY(QColor systemGray4 READ systemGray4 NOTIFY darkChanged)
    Q_PROPERTY(QColor systemGray5 READ systemGray5 NOTIFY darkChanged)
    Q_PROPERTY(QColor systemGray6 READ systemGray6 NOTIFY darkChanged)

    // The standard colours.
    Q_PROPERTY(QColor red READ red NOTIFY darkChanged)
    Q_PROPERTY(QColor orange READ orange NOTIFY darkChanged)
    Q_PROPERTY(QColor yellow READ yellow NOTIFY darkChanged)
    Q_PROPERTY(QColor green READ green NOTIFY darkChanged)
    Q_PROPERTY(QColor blue READ blue NOTIFY darkChanged)
    Q_PROPERTY(QColor indigo READ indigo NOTIFY darkChanged)
    Q_PROPERTY(QColor purple READ purple NOTIFY darkChanged)
    Q_PROPERTY(QColor pink READ pink NOTIFY darkChanged)
    Q_PROPERTY(QColor mint READ mint NOTIFY darkChanged)
    Q_PROPERTY(QColor cyan READ cyan NOTIFY darkChanged)
    Q_PROPERTY(QColor teal READ teal NOTIFY darkChanged)
    Q_PROPERTY(QColor brown READ brown NOTIFY darkChanged)

public:
    // The one palette of the process (made on first use).
    static Palette *shared();

    static bool isDark();
    // Fixes the appearance (tools: --dark; tests); emits darkChanged when it changes.
    static void setDark(bool dark);
    // Drops a fixed appearance and follows the system palette again.
    static void followSystemAppearance();

    static QColor appGreen();
    static QColor appLightGreen();
    static QColor appTurquoise();

    static QColor systemBackground();
    static QColor secondarySystemBackground();
    static QColor tertiarySystemBackground();
    static QColor systemGroupedBackground();
    static QColor secondarySystemGroupedBackground();
    static QColor tertiarySystemGroupedBackground();

    static QColor label();
    static QColor secondaryLabel();
    static QColor tertiaryLabel();
    static QColor quaternaryLabel();
    static QColor placeholderText();
    static QColor link();

    static QColor separator();
    static QColor opaqueSeparator();
    static QColor systemFill();
    static QColor secondarySystemFill();
    static QColor tertiarySystemFill();
    static QColor quaternarySystemFill();

    static QColor systemGray();
    static QColor systemGray2();
    static QColor systemGray3();
    static QColor systemGray4();
    static QColor systemGray5();
    static QColor systemGray6();

    static QColor red();
    static QColor orange();
    static QColor yellow();
    static QColor green();
    static QColor blue();
    static QColor indigo();
    static QColor purple();
    static QColor pink();
    static QColor mint();
    static QColor cyan();
    static QColor teal();
    static QColor brown();

signals:
    void darkChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Palette();
    void update();
    static bool systemIsDark();

    bool m_dark = false;
    bool m_fixed = false;
};

// `Color` in QML: the shared palette.
struct PaletteForeign {
    Q_GADGET
    QML_FOREIGN(Palette)
    QML_NAMED_ELEMENT(Color)
    QML_SINGLETON
public:
    static Palette *create(QQmlEngine *, QJSEngine *);
};
