#pragma once
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace ProgressStatsView {

// The measures and labels of the hours chart: every bar scaled to the largest value and standing on a
// common baseline, `labelPadding` kept free under the tallest bar for the labels. Stateless; the
// chart passes its inputs into every call.
class BarChartLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit BarChartLayout(QObject *parent = nullptr) : QObject(parent) {}

    // The divisor of the bar heights: the largest value, or 1 when there is none or it is 0.
    static double scaleMaximum(const QList<double> &data);
    // Width of each bar: W / n - spacing; 0 without bars.
    Q_INVOKABLE static double barWidth(double width, int count, double spacing);
    // Height of the bar of `value`: value * (height - labelPadding) / maximum, never negative.
    static double barHeight(double value, const QList<double> &data, double height, double labelPadding);
    Q_INVOKABLE static double barHeight(double value, const QVariant &data, double height,
                                        double labelPadding);
    // A bar of exactly 0 is drawn fully transparent but keeps its slot.
    Q_INVOKABLE static double barOpacity(double value) { return value == 0.0 ? 0.0 : 1.0; }
    // The label under a bar by range: 2 the narrow month, 1 month and day, else the abbreviated
    // weekday. Empty for a date that is missing.
    Q_INVOKABLE static QString label(const QVariant &date, int range);
    // The label of bar `index`; empty when the dates hold none for it.
    Q_INVOKABLE static QString labelAt(const QVariant &dates, int index, int range);

    static QList<double> numbers(const QVariant &data);
};

} // namespace ProgressStatsView
