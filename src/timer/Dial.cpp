/*
 * Implements the dial rules declared in the header as functions of their arguments alone, keeping
 * no state. Each one turns the view model's values (fasting, preview, elapsed progress, goal
 * hours, dates) into a text, colour, size, fraction or decision that DialRules forwards to QML.
 * Several build on each other: captionText uses remainingPercentText, progressSummaryText uses
 * fillFraction, and both button colours use fastButtonProminent.
 */
#include "Dial.h"

#include "Formatters.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <limits>

namespace Dial {

// Starts from the struct's defaults, a 250-point frame with 13/38-point text, and changes only
// what differs for each setting.
Metrics metrics(int setting) {
    Metrics m;
    switch (setting) {
    case 0:
        m.rotation = 270; // the circle's stroke then starts at twelve o'clock
        break;
    case 1:
        m.shape = Metrics::Square;
        break;
    case 2:
        m.shape = Metrics::Triangle;
        m.frameWidth = 300;
        m.alignBottom = true;
        m.captionSize = 10;
        // About 29.2 points.
        m.timeSize = 38 / 1.3;
        m.capsuleTextSize = 10;
        m.capsuleBottomPadding = 25;
        break;
    default:
        break;
    }
    return m;
}

QString remainingPercentText(float progress) {
    const float scaled = progress * 100.0f;
    // Not reached with the view model's values; keeps the conversion defined.
    if (!std::isfinite(scaled))
        return QStringLiteral("0%");
    if (scaled >= float(std::numeric_limits<int>::max()))
        return QStringLiteral("0%");
    if (scaled <= float(std::numeric_limits<int>::min()))
        return QStringLiteral("100%");
    // The two guards above keep the value inside int's range, so truncating to qint64 is defined.
    const qint64 p = qint64(std::trunc(scaled));
    const qint64 r = 100 - p;
    // Truncation rounds the elapsed share down: 0.995 gives 99 and "1%", while any progress from 1
    // upward gives 0 or less and "0%".
    if (r < 1)
        return QStringLiteral("0%");
    return QString::number(r) + QLatin1Char('%');
}

qreal fillFraction(float progress, bool disabled) {
    if (disabled)
        return 0.5;
    // There is no lower clamp: a negative progress passes through unchanged, and only values above
    // 1 are cut, so 1.3 gives 1.
    if (std::isnan(progress))
        return 0;
    return std::min(qreal(progress), qreal(1));
}

QString captionText(bool isFasting, bool disabled, float progress) {
    if (isFasting && !disabled)
        return QStringLiteral("Remaining (") + remainingPercentText(progress) + QLatin1Char(')');
    return QStringLiteral("Time Since Last Fast");
}

QString progressSummaryText(bool isFasting, bool disabled, float progress) {
    if (disabled)
        return QStringLiteral("Preview");
    if (!isFasting)
        return QStringLiteral("No fast running");
    // Floors the drawn share, not the elapsed one: 0.317 gives "31%", 1.4 gives "100%" and a
    // negative progress gives "0%".
    const qreal percent = std::floor(std::max(qreal(0), fillFraction(progress, false)) * 100);
    return QStringLiteral("Fast progress: %1% of the goal").arg(qint64(percent));
}

QString hoursText(double hours) {
    // The 1e9 bound keeps the truncation within qint64. 1.7 gives "1 hour" and 0 gives "0 hours".
    const qint64 whole = std::isfinite(hours) && std::fabs(hours) < 1e9 ? qint64(std::trunc(hours)) : 0;
    return whole == 1 ? QStringLiteral("1 hour") : QStringLiteral("%1 hours").arg(whole);
}

QString timeText(bool disabled, const QString &remainingTime) {
    return disabled ? QStringLiteral("00:00:00") : remainingTime;
}

QColor timeColor(bool exceededTime, const QColor &primaryColor, const QColor &label) {
    return exceededTime ? primaryColor : label;
}

QString fastButtonLabel(bool isFasting, double fastingHours) {
    if (isFasting)
        return QStringLiteral("End Fast");
    // Goals are 1...168 hours; anything else is shown as 0 rather than converted undefined.
    const double hours =
        std::isfinite(fastingHours) && std::fabs(fastingHours) < 1e9 ? std::trunc(fastingHours) : 0;
    // 16.0 gives "Start 16h Fast".
    return QStringLiteral("Start ") + QString::number(qint64(hours)) + QStringLiteral("h Fast");
}

bool fastButtonProminent(bool isFasting, bool exceededTime) {
    return !isFasting || exceededTime;
}

QColor fastButtonTextColor(bool isFasting, bool exceededTime, const QColor &themeLabelColor,
                           const QColor &label) {
    return fastButtonProminent(isFasting, exceededTime) ? themeLabelColor : label;
}

QColor fastButtonBackground(bool isFasting, bool exceededTime, const QColor &primaryColor,
                            const QColor &secondaryGroupedBackground) {
    return fastButtonProminent(isFasting, exceededTime) ? primaryColor : secondaryGroupedBackground;
}

bool animatesFill(qreal from, qreal to) {
    // A 16-hour fast moves the ring by 1/57600 a second; 0.002 of the ring is about 1.5 points of it.
    return std::fabs(to - from) > 0.002;
}

QString timeRowText(const QVariant &date) {
    // A variant that holds something other than a date and converts to an invalid QDateTime also
    // gives the empty text.
    if (!date.isValid() || date.isNull())
        return {};
    const QDateTime moment = date.toDateTime();
    if (!moment.isValid())
        return {};
    return Formatters::shortRelativeDateTime(moment);
}

} // namespace Dial
