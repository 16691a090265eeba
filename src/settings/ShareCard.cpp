/*
 * Renders a fasting session into a square share card image and hands it on for sharing. shareCard
 * builds the QML template with the session and chosen colours. renderImage parks the created item
 * under an application-owned object, waits the render delay, then snapshots and deletes it.
 * imageRendered passes the image to the presenter set by setSharePresenter, or else to the
 * platform share sheet.
 */
#include "ShareCard.h"
#include "Analytics.h"
#include "Clock.h"
#include "Formatters.h"
#include "Logging.h"
#include "MainQueue.h"
#include "Palette.h"
#include "Presentation.h"
#include "Records.h"
#include "ShareSheetView.h"
#include "ValueHelpers.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <memory>

const QList<GradientCombo> &GradientCombo::defaultGradients() {
    // Built on first call; the UUIDs stay fixed while the process runs but differ on each launch.
    static const QList<GradientCombo> gradients = [] {
        const QColor cyan(0, 255, 255); // the plain cyan of the platform, not the system cyan
        const QColor black(0, 0, 0);
        const QList<QList<QColor>> colors{
            {Palette::appTurquoise(), Palette::appGreen(), Palette::appLightGreen()},
            {cyan, Palette::blue(), Palette::indigo(), Palette::purple()},
            {Palette::pink(), Palette::purple()},
            {Palette::orange(), Palette::red()},
            {cyan, Palette::blue()},
            {Palette::blue(), Palette::blue()},
            {Palette::pink(), Palette::pink()},
            {Palette::orange(), Palette::orange()},
            {Palette::red(), Palette::red()},
            {Palette::appGreen(), Palette::appGreen()},
            {Palette::green(), Palette::green()},
            {black, black},
        };
        QList<GradientCombo> list;
        for (const QList<QColor> &c : colors)
            list.append(GradientCombo{QUuid::createUuid(), c});
        return list;
    }();
    return gradients;
}

QVariantMap GradientCombo::toMap() const {
    QVariantList list;
    for (const QColor &c : colors)
        list.append(c);
    return {{QStringLiteral("id"), id.toString(QUuid::WithoutBraces)}, {QStringLiteral("colors"), list}};
}

namespace ShareCardRendering {

namespace {
std::function<void(const QVariantList &)> &sharePresenter() {
    // Empty until setSharePresenter runs; while it is empty, images go to presentShareSheet.
    static std::function<void(const QVariantList &)> presenter;
    return presenter;
}

// Pending renders, owned by the application until their capture.
QObject *renderOwner() {
    static QPointer<QObject> owner;
    // Recreated if it has been destroyed; parented to the application, so pending cards are freed
    // with it.
    if (!owner) {
        owner = new QObject(QCoreApplication::instance());
        owner->setObjectName(QStringLiteral("shareCardRenders"));
    }
    return owner;
}
} // namespace

QString durationText(const std::optional<QDateTime> &start, const std::optional<QDateTime> &end) {
    const QDateTime now = Clock::now();
    // Dates later than now count as now, as in every other figure.
    const QDateTime from = start && start->isValid() ? measuredDate(start, now) : now;
    const QDateTime to = end && end->isValid() ? measuredDate(end, now) : now;
    // A missing or invalid start or end counts as now; 3725 seconds gives hours 1, minutes 2 and
    // seconds 5.
    qint64 seconds = from.secsTo(to);
    // An end before the start never gives a negative length.
    if (seconds < 0)
        seconds = 0;
    const QString text = Formatters::positionalTime(seconds / 3600, (seconds % 3600) / 60, seconds % 60);
    return text.isEmpty() ? QStringLiteral("00:00:00") : text;
}

void renderImage(QQmlEngine *engine, const QUrl &url, const QVariantMap &properties, int width, int height,
                 double delay, std::function<void(const QImage &)> completion) {
    if (!engine) {
        qCWarning(lcSettings) << "share card: no engine to build the card with";
        return;
    }
    QQmlComponent component(engine, url);
    // Held by unique_ptr so that a created object which is not a QQuickItem is deleted on the
    // failure path.
    std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
    auto *item = qobject_cast<QQuickItem *>(object.get());
    if (!item) {
        qCWarning(lcSettings) << "share card:" << component.errorString();
        return;
    }
    // From here the render owner holds it, and C++ ownership keeps the QML collector from deleting
    // it before the capture.
    object.release();
    item->setParent(renderOwner());
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setSize(QSizeF(width, height));
    const QPointer<QQuickItem> card(item);
    const QSize size(width, height);
    MainQueue::asyncAfter(delay, [card, size, completion = std::move(completion)] {
        // The card may have gone with its owner during the wait; then neither an image nor the
        // completion follows.
        if (!card)
            return;
        const QImage image = snapshotImage(card, size);
        // Deleted after each capture attempt; a null image ends without calling the completion.
        card->deleteLater();
        if (image.isNull()) {
            qCWarning(lcSettings) << "share card: the card could not be rendered";
            return;
        }
        completion(image);
    });
}

void imageRendered(const QImage &image) {
    // Queued even when already on the main thread, so presenting never runs inside the render
    // callback.
    MainQueue::async([image] {
        const QVariantList items{QVariant::fromValue(image)};
        if (sharePresenter())
            sharePresenter()(items);
        else
            presentShareSheet(items);
    });
}

void setSharePresenter(std::function<void(const QVariantList &)> presenter) {
    sharePresenter() = std::move(presenter);
}

} // namespace ShareCardRendering

QVariantList ShareCard::defaultGradients() const {
    QVariantList list;
    for (const GradientCombo &g : GradientCombo::defaultGradients())
        list.append(g.toMap());
    return list;
}

QString ShareCard::durationText(QObject *session) {
    const auto *fast = qobject_cast<KLFastSession *>(session);
    // Anything that is not a KLFastSession, including null, leaves both ends missing, which gives
    // a zero length.
    return ShareCardRendering::durationText(fast ? fast->startedAt() : std::nullopt,
                                            fast ? fast->endedAt() : std::nullopt);
}

void ShareCard::shareCard(QObject *session, const QVariantList &colors) {
    // Sent before rendering, so attempts that later fail are counted too.
    Analytics::send(QStringLiteral("sharedGraphicTemplate"));
    QQmlEngine *engine = qmlEngine(this);
    // This object's engine comes first, then the session's; with neither, renderImage only logs.
    if (!engine)
        engine = qmlEngine(session);
    ShareCardRendering::renderImage(
        engine, QUrl(QStringLiteral("qrc:/Kelvandor/Settings/SquareTemplateView.qml")),
        {{QStringLiteral("session"), QVariant::fromValue(session)}, {QStringLiteral("colors"), colors}},
        cardSize, cardSize, renderDelay, &ShareCardRendering::imageRendered);
}
