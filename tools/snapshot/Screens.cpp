#include "Snapshot.h"

#include "Bundle.h"
#include "NotificationCenter.h"
#include "NotificationManager.h"
#include "Presenter.h"
#include "ShareSheetView.h"
#include "StoreReview.h"

#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <QVariant>

#include "Clock.h"
#include "UserDefaults.h"

namespace {
QObject *tabView(QQuickWindow *window, QString *error) {
    QObject *tabs = window->property("tabView").value<QObject *>();
    if (!tabs)
        *error = QStringLiteral("the window has no tab view");
    return tabs;
}

SnapshotScreen tab(const QString &name, int index, const QString &description) {
    return {name, description, [index](QQuickWindow *window, QString *error) {
                QObject *tabs = tabView(window, error);
                return tabs && tabs->setProperty("selection", index);
            }};
}
// A square picture standing in for a shared card.
QImage sampleImage() {
    QImage image(300, 300, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 300, 300);
    g.setColorAt(0, QColor::fromRgbF(0.153f, 0.768f, 0.762f));
    g.setColorAt(1, QColor::fromRgbF(0.3f, 0.914f, 0.619f));
    p.fillRect(image.rect(), g);
    p.setPen(QPen(Qt::white, 3));
    p.drawRect(image.rect().adjusted(16, 16, -17, -17));
    return image;
}

SnapshotScreen sheet(const QString &name, const QString &description, std::function<void(QQuickWindow *)> show) {
    return {name, description, [show](QQuickWindow *window, QString *error) {
                show(window);
                if (Presenter::shared()->count() == 0)
                    *error = QStringLiteral("nothing was presented");
                return Presenter::shared()->count() > 0;
            }};
}

// The timer tab with the dial in a given shape (the setting is written before the tab shows).
// `laterHours` moves the fixed clock on and lets the dial catch up, for a fast past its goal.
SnapshotScreen timerScreen(const QString &name, int shape, const QString &description, int laterHours = 0) {
    return {name, description, [shape, laterHours](QQuickWindow *window, QString *error) {
                QObject *tabs = tabView(window, error);
                if (!tabs)
                    return false;
                if (shape >= 0)
                    UserDefaults::standard()->setValue(QStringLiteral("selectedTimerShape"), shape);
                if (!tabs->setProperty("selection", 0))
                    return false;
                if (laterHours > 0) {
                    Clock::advance(qint64(laterHours) * 3600 * 1000);
                    for (QObject *o : window->findChildren<QObject *>()) {
                        if (qstrcmp(o->metaObject()->className(), "TimerView::TimerVM") == 0)
                            QMetaObject::invokeMethod(o, "updateProgress");
                    }
                }
                return true;
            }};
}
} // namespace

const QList<SnapshotScreen> &snapshotScreens() {
    static const QList<SnapshotScreen> screens = {
        tab(QStringLiteral("timer"), 0, QStringLiteral("the Timer tab")),
        tab(QStringLiteral("progress"), 1, QStringLiteral("the Progress tab")),
        tab(QStringLiteral("settings"), 2, QStringLiteral("the Settings tab")),
        timerScreen(QStringLiteral("timer-idle"), -1, QStringLiteral("the timer with no fast (fixture empty)")),
        timerScreen(QStringLiteral("timer-fasting"), -1,
                    QStringLiteral("the timer during a fast, before its goal (fixture running)")),
        timerScreen(QStringLiteral("timer-goal-reached"), -1,
                    QStringLiteral("the timer 12 h after the fixture's start time, past the goal (fixture running)"),
                    12),
        timerScreen(QStringLiteral("timer-after-fast"), -1,
                    QStringLiteral("the timer counting up since the last fast (fixture history)")),
        timerScreen(QStringLiteral("timer-square"), 1, QStringLiteral("the timer with the square dial")),
        timerScreen(QStringLiteral("timer-triangle"), 2, QStringLiteral("the timer with the triangle dial")),
        sheet(QStringLiteral("share-sheet-text"), QStringLiteral("the share sheet of the store-page link"),
              [](QQuickWindow *) {
                  Presenter::shared()->present(ShareSheetView::qmlUrl(),
                                               {{QStringLiteral("activityItems"), QVariantList{Bundle::appStoreURL()}}},
                                               Presenter::BottomSheet);
              }),
        sheet(QStringLiteral("share-sheet-image"), QStringLiteral("the share sheet of a card image"),
              [](QQuickWindow *) {
                  auto *controller = new ActivityViewController({sampleImage()}, {});
                  controller->completionWithItemsHandler = shareSheetCompletionHandler;
                  controller->presentOver(nullptr);
              }),
        sheet(QStringLiteral("review-prompt"), QStringLiteral("the store's rating prompt"),
              [](QQuickWindow *window) { StoreReview::requestReview(window); }),
        sheet(QStringLiteral("notification-prompt"), QStringLiteral("the first request for notification permission"),
              [](QQuickWindow *) {
                  NotificationCenter::shared().requestAuthorization(
                      NotificationCenter::Alert | NotificationCenter::Sound | NotificationCenter::Badge,
                      [](bool, std::optional<NotificationError>) {});
              }),
        sheet(QStringLiteral("notification-settings"), QStringLiteral("the app's page for the notification permission"),
              [](QQuickWindow *) { NotificationManager::shared().openAppSettings(); }),
    };
    return screens;
}
