#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace TimerCustomizationView {

// The dial customisation sheet: the dial shape (stored at once in "selectedTimerShape") and the
// app-wide tint (ThemeManager::setColor, at once). Main thread only.
class TimerCustomizationVM : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QStringList shapes READ shapes CONSTANT)
    // The highlighted shape name.
    Q_PROPERTY(QString selectedShape READ selectedShape NOTIFY selectedShapeChanged)
    // The swatches (theme colours), empty until the sheet appears.
    Q_PROPERTY(QVariantList themeColors READ themeColors NOTIFY themeColorsChanged)
    // False closes the sheet; the QML dismisses itself on it.
    Q_PROPERTY(bool isPresented READ isPresented WRITE setIsPresented NOTIFY isPresentedChanged)

public:
    static constexpr const char *shapeKey = "selectedTimerShape";

    explicit TimerCustomizationVM(QObject *parent = nullptr);

    QStringList shapes() const;
    QString selectedShape() const { return m_selectedShape; }
    QVariantList themeColors() const { return m_themeColors; }
    bool isPresented() const { return m_isPresented; }
    void setIsPresented(bool on);

    // "circle" 0, "square" 1, "triangle" 2, anything else 0; stores the value.
    Q_INVOKABLE int shapeIndex(const QString &name);
    // The value a name stands for, without storing it.
    static int valueFor(const QString &name);
    // The name a stored value stands for: "circle" for anything but 1 and 2.
    static QString nameFor(int value);
    Q_INVOKABLE double shapeOpacity(const QString &name) const { return name == m_selectedShape ? 1.0 : 0.15; }

    Q_INVOKABLE void selectShape(const QString &name);
    Q_INVOKABLE void selectColor(const QVariant &color);
    // Whether a swatch carries the selection mark: it is the current tint.
    Q_INVOKABLE bool isCurrentColor(const QVariant &color) const;
    Q_INVOKABLE void handleAppear();
    Q_INVOKABLE void loadSelectedShape();
    Q_INVOKABLE void done();

signals:
    void selectedShapeChanged();
    void themeColorsChanged();
    void isPresentedChanged();

private:
    void setSelectedShape(const QString &name);

    QString m_selectedShape = QStringLiteral("circle");
    QVariantList m_themeColors;
    bool m_isPresented = true;
};

} // namespace TimerCustomizationView
