#pragma once
#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class QQuickItem;
class KLFastSession;

// One background of the share card: a gradient from the top-leading to the bottom-trailing corner.
struct GradientCombo {
    QUuid id = QUuid::createUuid();
    QList<QColor> colors;

    // The twelve backgrounds offered, in order; built once (the named colours in the appearance in
    // force then).
    static const QList<GradientCombo> &defaultGradients();
    // {"id", "colors"} for QML.
    QVariantMap toMap() const;
};

// The card's texts and its rendering for the share sheet. Main thread only.
namespace ShareCardRendering {
// The length of the fast as hours, minutes and seconds ("36:00:00"): start and end fall back to now;
// a length below zero, an end still to come or a start still to come read as zero.
QString durationText(const std::optional<QDateTime> &start, const std::optional<QDateTime> &end);

// Builds `component` with `properties`, lays it out at width × height points and, `delay` seconds
// later, captures it and hands the image to `completion`. The pending render belongs to the
// application, not to whoever started it: closing the sheet first neither cancels nor breaks it.
void renderImage(QQmlEngine *engine, const QUrl &component, const QVariantMap &properties, int width,
                 int height, double delay, std::function<void(const QImage &)> completion);

// The hand-over of a finished card: submitted to the main queue, then the share sheet with the image.
void imageRendered(const QImage &image);
// Replaces the share sheet (tests); null restores presentShareSheet.
void setSharePresenter(std::function<void(const QVariantList &)> presenter);
} // namespace ShareCardRendering

// `ShareCard` in QML: the gradients, the duration text and "Share".
class ShareCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList defaultGradients READ defaultGradients CONSTANT)
public:
    static constexpr int cardSize = 300;
    static constexpr double renderDelay = 2.0;

    explicit ShareCard(QObject *parent = nullptr) : QObject(parent) {}

    QVariantList defaultGradients() const;
    // The duration of `session` (a KLFastSession, or none) as the card shows it.
    Q_INVOKABLE static QString durationText(QObject *session);
    // "Share": the signal "sharedGraphicTemplate", then the card rendered 300 × 300 and shared.
    Q_INVOKABLE void shareCard(QObject *session, const QVariantList &colors);
};
