#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

class QWindow;
class UserDefaults;

// Remembers the window's last size and position in the local settings and puts them back at the
// next launch, inside the free area of the screens there are now.
class WindowPlacement : public QObject {
    Q_OBJECT
public:
    // "x,y,width,height" of the window's last normal (not minimised, maximised or full-screen) state.
    static constexpr const char *settingsKey = "windowGeometry";

    explicit WindowPlacement(UserDefaults *defaults, QObject *parent = nullptr);
    ~WindowPlacement() override;

    // Where a window last seen at `saved` opens: on the screen whose free area it overlaps most,
    // moved and shrunk to fit that area (but never below `minimum`); centred on the first screen
    // when it overlaps none. Invalid when nothing usable was saved.
    static QRect place(const QRect &saved, const QList<QRect> &available, const QSize &minimum);
    static QString encode(const QRect &rect);
    static QRect decode(const QString &text); // invalid unless four integers with a positive size

    // Puts a window that is not shown yet where it was last, then keeps its place saved.
    void attach(QWindow *window);
    // Saves the window's place now (it also saves itself shortly after each move or resize).
    void save();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    UserDefaults *m_defaults;
    QPointer<QWindow> m_window;
    QTimer m_saveTimer;
};
