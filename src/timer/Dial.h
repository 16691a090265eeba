#pragma once
#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

// The rules of the timer dial and its cells: every text, size, colour choice and decision they show.
// The QML files only lay these out.
namespace Dial {

// The sizes of the dial for one value of the shape setting (0 circle, 1 square, 2 triangle, anything
// else an unrotated circle).
struct Metrics {
    Q_GADGET
    QML_VALUE_TYPE(dialMetrics)
    Q_PROPERTY(int shape MEMBER shape CONSTANT)
    Q_PROPERTY(qreal rotation MEMBER rotation CONSTANT)
    Q_PROPERTY(qreal frameWidth MEMBER frameWidth CONSTANT)
    Q_PROPERTY(qreal frameHeight MEMBER frameHeight CONSTANT)
    Q_PROPERTY(bool alignBottom MEMBER alignBottom CONSTANT)
    Q_PROPERTY(qreal captionSize MEMBER captionSize CONSTANT)
    Q_PROPERTY(qreal timeSize MEMBER timeSize CONSTANT)
    Q_PROPERTY(qreal capsuleTextSize MEMBER capsuleTextSize CONSTANT)
    Q_PROPERTY(qreal capsuleBottomPadding MEMBER capsuleBottomPadding CONSTANT)
public:
    enum Shape { Circle = 0, Square = 1, Triangle = 2 };
    // The shape drawn: Circle, Square or Triangle.
    int shape = Circle;
    qreal rotation = 0; // degrees, clockwise, of the progress stroke only
    qreal frameWidth = 250;
    qreal frameHeight = 250;
    bool alignBottom = false;
    qreal captionSize = 13;
    qreal timeSize = 38;
    qreal capsuleTextSize = 13;
    qreal capsuleBottomPadding = 0;
};

Metrics metrics(int setting);

// The stroke width of both strokes.
inline constexpr qreal strokeWidth = 30;

// "71%" for 0.29: the share left, from the elapsed share in 32-bit floats, truncated.
QString remainingPercentText(float progress);
// How much of the stroke is drawn: half in the preview, else the progress up to 1.
qreal fillFraction(float progress, bool disabled);
// The caption above the time.
QString captionText(bool isFasting, bool disabled, float progress);
// The time under the caption.
QString timeText(bool disabled, const QString &remainingTime);
// What a screen reader says for the drawn stroke: "Fast progress: 31% of the goal" during a fast
// (the drawn share, whole percent, at most 100), "No fast running" otherwise, "Preview" in the preview.
QString progressSummaryText(bool isFasting, bool disabled, float progress);
// A goal's length: "1 hour", "16 hours".
QString hoursText(double hours);
QColor timeColor(bool exceededTime, const QColor &primaryColor, const QColor &label);

// The Start/End button under the dial.
QString fastButtonLabel(bool isFasting, double fastingHours);
// Primary-colour capsule unless a fast runs short of its goal.
bool fastButtonProminent(bool isFasting, bool exceededTime);
QColor fastButtonTextColor(bool isFasting, bool exceededTime, const QColor &themeLabelColor,
                           const QColor &label);
QColor fastButtonBackground(bool isFasting, bool exceededTime, const QColor &primaryColor,
                            const QColor &secondaryGroupedBackground);

// Whether a change of the drawn fraction is animated: only jumps that show (a start, an end, a new
// goal or start time). The one-second steps are drawn at once, so a running fast costs one frame a
// second.
bool animatesFill(qreal from, qreal to);
inline constexpr int fillAnimationMsecs = 200;

// A time row's text: empty for no date, else short date and time with today/tomorrow words.
QString timeRowText(const QVariant &date);

} // namespace Dial

// `Dial` in QML: the rules above. Stateless, so any number of instances answer the same.
class DialRules : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Dial)
    QML_SINGLETON
    Q_PROPERTY(qreal strokeWidth READ strokeWidth CONSTANT)
    Q_PROPERTY(int fillAnimationMsecs READ fillAnimationMsecs CONSTANT)
public:
    explicit DialRules(QObject *parent = nullptr) : QObject(parent) {}

    qreal strokeWidth() const { return Dial::strokeWidth; }
    int fillAnimationMsecs() const { return Dial::fillAnimationMsecs; }

    Q_INVOKABLE Dial::Metrics metrics(int setting) const { return Dial::metrics(setting); }
    Q_INVOKABLE QString remainingPercentText(float progress) const {
        return Dial::remainingPercentText(progress);
    }
    Q_INVOKABLE qreal fillFraction(float progress, bool disabled) const {
        return Dial::fillFraction(progress, disabled);
    }
    Q_INVOKABLE QString captionText(bool isFasting, bool disabled, float progress) const {
        return Dial::captionText(isFasting, disabled, progress);
    }
    Q_INVOKABLE QString progressSummaryText(bool isFasting, bool disabled, float progress) const {
        return Dial::progressSummaryText(isFasting, disabled, progress);
    }
    Q_INVOKABLE QString hoursText(double hours) const { return Dial::hoursText(hours); }
    Q_INVOKABLE QString timeText(bool disabled, const QString &remainingTime) const {
        return Dial::timeText(disabled, remainingTime);
    }
    Q_INVOKABLE QColor timeColor(bool exceededTime, const QColor &primaryColor, const QColor &label) const {
        return Dial::timeColor(exceededTime, primaryColor, label);
    }
    Q_INVOKABLE QString fastButtonLabel(bool isFasting, double fastingHours) const {
        return Dial::fastButtonLabel(isFasting, fastingHours);
    }
    Q_INVOKABLE QColor fastButtonTextColor(bool isFasting, bool exceededTime, const QColor &themeLabelColor,
                                           const QColor &label) const {
        return Dial::fastButtonTextColor(isFasting, exceededTime, themeLabelColor, label);
    }
    Q_INVOKABLE QColor fastButtonBackground(bool isFasting, bool exceededTime, const QColor &primaryColor,
                                            const QColor &secondaryGroupedBackground) const {
        return Dial::fastButtonBackground(isFasting, exceededTime, primaryColor, secondaryGroupedBackground);
    }
    Q_INVOKABLE bool animatesFill(qreal from, qreal to) const { return Dial::animatesFill(from, to); }
    Q_INVOKABLE QString timeRowText(const QVariant &date) const { return Dial::timeRowText(date); }
};
