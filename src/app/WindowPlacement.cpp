#include "WindowPlacement.h"

#include "UserDefaults.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWindow>
#include <algorithm>

namespace {
// Moves `start` so that `length` fits in [low, low + room); the low edge wins when it cannot fit.
int fitted(int start, int length, int low, int room) {
    return std::max(low, std::min(start, low + room - length));
}
} // namespace

WindowPlacement::WindowPlacement(UserDefaults *defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults) {
    // A drag or a resize moves the window many times a second; the settings file is written once.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(500);
    connect(&m_saveTimer, &QTimer::timeout, this, &WindowPlacement::save);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowPlacement::save);
}

WindowPlacement::~WindowPlacement() {
    if (m_saveTimer.isActive())
        save();
    if (m_window)
        m_window->removeEventFilter(this);
}

QRect WindowPlacement::place(const QRect &saved, const QList<QRect> &available, const QSize &minimum) {
    if (!saved.isValid() || available.isEmpty())
        return {};
    int best = -1;
    qint64 bestArea = 0;
    for (int i = 0; i < available.size(); ++i) {
        const QRect overlap = saved.intersected(available[i]);
        const qint64 area = overlap.isValid() ? qint64(overlap.width()) * overlap.height() : 0;
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    const QRect area = available[std::max(best, 0)];
    const QSize size = saved.size().boundedTo(area.size()).expandedTo(minimum);
    QRect placed(QPoint(), size);
    if (best < 0) {
        placed.moveCenter(area.center());
        placed.moveTopLeft(QPoint(std::max(area.left(), placed.left()), std::max(area.top(), placed.top())));
        return placed;
    }
    placed.moveTopLeft(QPoint(fitted(saved.x(), size.width(), area.x(), area.width()),
                              fitted(saved.y(), size.height(), area.y(), area.height())));
    return placed;
}

QString WindowPlacement::encode(const QRect &rect) {
    return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QRect WindowPlacement::decode(const QString &text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return {};
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toInt(&ok);
        // Beyond any screen: a damaged value, not a place.
        if (!ok || values[i] < -100000 || values[i] > 100000)
            return {};
    }
    const QRect rect(values[0], values[1], values[2], values[3]);
    return rect.isValid() ? rect : QRect();
}

void WindowPlacement::attach(QWindow *window) {
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window;
    if (!window)
        return;
    QList<QRect> available;
    // The primary screen first: a window that fits on no screen opens there.
    if (QScreen *primary = QGuiApplication::primaryScreen())
        available.append(primary->availableGeometry());
    for (QScreen *screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            available.append(screen->availableGeometry());
    const QRect saved = decode(m_defaults->valueOr(QLatin1String(settingsKey), QString()).toString());
    const QRect placed = place(saved, available, window->minimumSize());
    if (placed.isValid())
        window->setGeometry(placed);

    const auto moved = [this] {
        if (m_window && m_window->isVisible())
            m_saveTimer.start();
    };
    connect(window, &QWindow::xChanged, this, moved);
    connect(window, &QWindow::yChanged, this, moved);
    connect(window, &QWindow::widthChanged, this, moved);
    connect(window, &QWindow::heightChanged, this, moved);
    window->installEventFilter(this);
}

void WindowPlacement::save() {
    m_saveTimer.stop();
    // A minimised, maximised or full-screen window keeps the place of its last normal state.
    if (!m_window || !m_window->isVisible() || m_window->windowStates() != Qt::WindowNoState)
        return;
    const QString value = encode(m_window->geometry());
    if (m_defaults->valueOr(QLatin1String(settingsKey), QString()).toString() != value)
        m_defaults->setValue(QLatin1String(settingsKey), value);
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event) {
    // Saved before closing hides the window (afterwards a hidden window is not saved).
    if (watched == m_window && event->type() == QEvent::Close)
        save();
    return QObject::eventFilter(watched, event);
}
