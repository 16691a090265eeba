/*
 * Static helpers that turn the chart's QML inputs into bar sizes and labels. numbers() turns a
 * QVariant into a list of doubles, scaleMaximum() picks the divisor from that list, and
 * barHeight() scales one value against it. label() and labelAt() choose a date format by range.
 * Nothing is kept between calls.
 */
#include "BarChartLayout.h"

#include "ValueHelpers.h"

#include <algorithm>
#include <cmath>

namespace ProgressStatsView {

QList<double> BarChartLayout::numbers(const QVariant &data) {
    if (data.canConvert<QList<double>>() && data.metaType() == QMetaType::fromType<QList<double>>())
        return data.value<QList<double>>();
    QList<double> list;
    const QVariantList items = data.toList();
    list.reserve(items.size());
    for (const QVariant &item : items)
        list.append(item.toDouble());
    return list;
}

double BarChartLayout::scaleMaximum(const QList<double> &data) {
    if (data.isEmpty())
        return 1.0;
    const double maximum = *std::max_element(data.cbegin(), data.cend());
    // A maximum of 0 would divide by zero, and NaN or infinity would spoil every height, so both
    // fall back to 1.
    return maximum == 0.0 || !std::isfinite(maximum) ? 1.0 : maximum;
}

double BarChartLayout::barWidth(double width, int count, double spacing) {
    if (count <= 0 || !std::isfinite(width))
        return 0.0;
    return std::max(0.0, width / count - spacing);
}

double BarChartLayout::barHeight(double value, const QList<double> &data, double height,
                                 double labelPadding) {
    if (!std::isfinite(value) || value <= 0.0)
        return 0.0;
    // Example: value 8, maximum 16, height 120 and padding 20 give 8 * 100 / 16 = 50.
    return std::max(0.0, value * (height - labelPadding) / scaleMaximum(data));
}

double BarChartLayout::barHeight(double value, const QVariant &data, double height, double labelPadding) {
    return barHeight(value, numbers(data), height, labelPadding);
}

QString BarChartLayout::label(const QVariant &date, int range) {
    const QDateTime moment = date.toDateTime();
    if (!moment.isValid())
        return {};
    switch (range) {
    case 2:
        return monthInitial(moment);
    case 1:
        return monthDay(moment);
    default:
        return weekdayInitial(moment);
    }
}

QString BarChartLayout::labelAt(const QVariant &dates, int index, int range) {
    const QVariantList list = dates.toList();
    if (index < 0 || index >= list.size())
        return {};
    return label(list.at(index), range);
}

} // namespace ProgressStatsView
