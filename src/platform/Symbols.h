#pragma once
#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

// System symbols by name, drawn with the embedded icon font. Every symbol name the app uses is in
// the one table of Symbols.cpp; an unknown name draws nothing.
class Symbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    struct Glyph {
        QString text;          // the icon font's character(s)
        bool enclosed = false; // drawn on a filled circle or square of the same colour (".circle.fill")
        bool square = false;   // the enclosing shape is a rounded square, not a circle
    };
    // Stateless: every instance answers from the same table.
    explicit Symbols(QObject *parent = nullptr) : QObject(parent) {}

    static Glyph glyph(const QString &name);
    static bool contains(const QString &name);
    static QStringList names();
    // The embedded icon font, added to the font database on first use.
    static QString iconFontFamily();
    static QString iconFontResource();
    // The icon colour inside an enclosed symbol filled with `fill`: white on dark and saturated
    // fills, black on light ones, so the icon reads like a cut-out.
    static QColor contrastingColor(const QColor &fill);

    Q_INVOKABLE QString text(const QString &name) const { return glyph(name).text; }
    Q_INVOKABLE bool enclosed(const QString &name) const { return glyph(name).enclosed; }
    Q_INVOKABLE bool enclosedSquare(const QString &name) const { return glyph(name).square; }
    Q_INVOKABLE bool known(const QString &name) const { return contains(name); }
    Q_INVOKABLE QString fontFamily() const { return iconFontFamily(); }
    Q_INVOKABLE QColor enclosedColor(const QColor &fill) const { return contrastingColor(fill); }
};
