#pragma once
#include "Records.h"
#include "StatsFigures.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace ProgressStatsView {

// The figures of the statistics tab: the days of the calendar grid and the colour of each day, the
// bars of the hours chart with the total of the chart's window, the current streak and the weights
// in the chosen unit. It never fetches and never writes: the screen passes its fetched fasts and
// weights (newest first) into every operation, and every figure is derived afresh from them.
//
// `fastingHours` and `totalFastingHours` hold seconds, not hours; the chart only draws them
// relative to each other and the screen formats the total itself.
//
// Days are local days (the process time zone), so a day with a clock change lasts 23 or 25 hours;
// durations are elapsed time. Main thread only.
class ProgressVM : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QList<double> fastingHours READ fastingHours NOTIFY fastingHoursChanged)
    // Grid items as maps: {"kind": "adaptive", "minimum", "maximum" (Infinity), "spacing",
    // "alignment" ("center", or absent when none is given)}.
    Q_PROPERTY(QVariantList gridColumns READ gridColumns NOTIFY gridColumnsChanged)
    Q_PROPERTY(QVariantList categoryColumns READ categoryColumns CONSTANT)
    Q_PROPERTY(QVariantList totalHourDates READ totalHourDatesValue NOTIFY totalHourDatesChanged)
    Q_PROPERTY(QVariantList fastDates READ fastDatesValue NOTIFY fastDatesChanged)
    Q_PROPERTY(int gridDayCount READ gridDayCount NOTIFY fastDatesChanged)
    // Bumped whenever the grid's colours were worked out again.
    Q_PROPERTY(int dayColorsRevision READ dayColorsRevision NOTIFY dayColorsChanged)
    Q_PROPERTY(int gridRange READ gridRange WRITE setGridRange NOTIFY gridRangeChanged)
    Q_PROPERTY(int hourChartRange READ hourChartRange WRITE setHourChartRange NOTIFY hourChartRangeChanged)
    Q_PROPERTY(double totalFastingHours READ totalFastingHours NOTIFY totalFastingHoursChanged)
    Q_PROPERTY(int currentStreak READ currentStreak NOTIFY currentStreakChanged)
    Q_PROPERTY(bool sessionDetailViewPresented READ sessionDetailViewPresented WRITE
                   setSessionDetailViewPresented NOTIFY sessionDetailViewPresentedChanged)
    // The local setting "weightUnitType": 0 pounds, 1 kilograms. Read here, never written.
    Q_PROPERTY(int weightUnitTypeIndex READ weightUnitTypeIndex NOTIFY weightUnitTypeIndexChanged)

    // What the screen shows of these figures.
    Q_PROPERTY(QStringList gridRangeOptions READ gridRangeOptions CONSTANT)
    Q_PROPERTY(QStringList hourChartRangeOptions READ hourChartRangeOptions CONSTANT)
    Q_PROPERTY(QString totalFastingHoursText READ totalFastingHoursText NOTIFY totalFastingHoursChanged)
    // What a screen reader says for the day grid and for the bars, which have no text of their own.
    Q_PROPERTY(QString gridSummaryText READ gridSummaryText NOTIFY dayColorsChanged)
    Q_PROPERTY(QString hourChartSummaryText READ hourChartSummaryText NOTIFY fastingHoursChanged)
    // "kg" for kilograms, "lb" otherwise.
    Q_PROPERTY(QString weightUnitText READ weightUnitText NOTIFY weightUnitTypeIndexChanged)
    // The fast whose detail screen the history opens; kept after the screen closes.
    Q_PROPERTY(KLFastSession *selectedSession READ selectedSession NOTIFY selectedSessionChanged)

public:
    static constexpr const char *weightUnitTypeKey = "weightUnitType";
    static constexpr const char *weightGoalKey = "weightGoal";

    // How a grid day is coloured.
    enum class DayStatus { NoFast, Missed, Met };
    Q_ENUM(DayStatus)

    explicit ProgressVM(QObject *parent = nullptr);
    ~ProgressVM() override;

    QList<double> fastingHours() const { return m_fastingHours; }
    QVariantList gridColumns() const { return m_gridColumns; }
    QVariantList categoryColumns() const { return m_categoryColumns; }
    QList<QDateTime> totalHourDates() const { return m_totalHourDates; }
    QVariantList totalHourDatesValue() const;
    QList<QDateTime> fastDates() const;
    QVariantList fastDatesValue() const;
    int gridRange() const { return m_gridRange; }
    void setGridRange(int range);
    int hourChartRange() const { return m_hourChartRange; }
    void setHourChartRange(int range);
    double totalFastingHours() const { return m_totalFastingHours; }
    int currentStreak() const { return m_currentStreak; }
    bool sessionDetailViewPresented() const { return m_sessionDetailViewPresented; }
    void setSessionDetailViewPresented(bool on);
    int weightUnitTypeIndex() const;

    // One full update of the grid, the chart and the streak, on one reading of the calendar.
    void update(const QList<KLFastSession *> &fasts);
    Q_INVOKABLE void update(const QVariant &fasts);
    // The grid's colours again from the fasts, its days kept (the fetch changed).
    void updateDayColors(const QList<KLFastSession *> &fasts);
    Q_INVOKABLE void updateDayColors(const QVariant &fasts);
    // The colour of the grid day at `index` as the last update found it.
    Q_INVOKABLE QColor dayColorAt(int index) const;
    DayStatus dayStatusAt(int index) const;
    int gridDayCount() const { return int(m_fastDayStarts.size()); }
    int dayColorsRevision() const { return m_dayColorsRevision; }
    // The first and last rows of the history that are listed (ended fasts), or -1.
    Q_INVOKABLE static int firstListedIndex(const QVariant &fasts);
    Q_INVOKABLE static int lastListedIndex(const QVariant &fasts);

    // The operations of the screen. From QML the fetched records come as a FetchRequest or as a list
    // of records; anything else counts as no records.
    void updateGrid(const QList<KLFastSession *> &fasts);
    Q_INVOKABLE void updateGrid(const QVariant &fasts);
    void updateHourChart(const QList<KLFastSession *> &fasts);
    Q_INVOKABLE void updateHourChart(const QVariant &fasts);
    void updateCurrentStreak(const QList<KLFastSession *> &fasts);
    Q_INVOKABLE void updateCurrentStreak(const QVariant &fasts);
    bool hasChartData(const QList<KLFastSession *> &fasts) const;
    Q_INVOKABLE bool hasChartData(const QVariant &fasts) const;
    double currentWeight(const QList<KLWeight *> &weights) const;
    Q_INVOKABLE double currentWeight(const QVariant &weights) const;
    double weightGoal(const QList<KLWeight *> &weights) const;
    Q_INVOKABLE double weightGoal(const QVariant &weights) const;

    // The grid day at `index` of fastDates judged against every fast, the running one included.
    DayStatus dayStatus(int index, const QList<KLFastSession *> &fasts) const;
    static DayStatus dayStatus(const QDateTime &day, const QList<KLFastSession *> &fasts);
    // Its colour: the theme's primary colour, gray, or the grouped background.
    QColor dayColor(int index, const QList<KLFastSession *> &fasts) const;
    Q_INVOKABLE QColor dayColor(int index, const QVariant &fasts) const;

    // The last fast of a fetch (the earliest created), or nullptr.
    static KLFastSession *oldestSession(const QList<KLFastSession *> &fasts);
    // The fast ended on `day` and lasted at least its goal in whole hours (an end later than now
    // counts as now).
    static bool goalMet(const KLFastSession *fast, QDate day);

    // --- the screen's texts and choices
    QStringList gridRangeOptions() const;
    QStringList hourChartRangeOptions() const;
    QString totalFastingHoursText() const;
    QString weightUnitText() const;
    // "Last 7 days: 5 goals met, 1 not met, 1 without a fast": the grid's range and its days by colour.
    QString gridSummaryText() const;
    // The range, then each bar's label and hours: "Last 7 days: Mon 16h 30m, Tue none, ...".
    QString hourChartSummaryText() const;
    KLFastSession *selectedSession() const { return m_selectedSession; }

    // The tiles in order, as maps {"title", "value", "image"}: the two counts always, the two
    // weights only once a weight has been logged.
    QVariantList tiles(const QList<KLFastSession *> &fasts, const QList<KLWeight *> &weights) const;
    Q_INVOKABLE QVariantList tiles(const QVariant &fasts, const QVariant &weights) const;

    // An adaptive grid item (a map of gridColumns or categoryColumns) laid out across `width`: as many
    // columns of at least its minimum as fit with its spacing between them, widened to fill the width.
    Q_INVOKABLE static int adaptiveColumnCount(const QVariant &item, double width);
    Q_INVOKABLE static double adaptiveColumnWidth(const QVariant &item, double width);

    // The chart's frame height: 125 with chart data, else 30.
    Q_INVOKABLE double chartHeight(const QVariant &fasts) const;
    // The history lists every ended fast; the message shows only when there is no fast at all.
    Q_INVOKABLE static bool listedInHistory(const QVariant &isActive);
    Q_INVOKABLE static bool historyIsEmpty(const QVariant &fasts);

    // One history row, from the fast's values so that a bound row follows its record.
    Q_INVOKABLE static QString historyTitle(const QVariant &name);
    Q_INVOKABLE static QString historyGoalText(double hourGoal);
    // What a screen reader adds to a history row: whether the fast met its goal.
    Q_INVOKABLE static QString historyOutcomeText(const QVariant &startedAt, const QVariant &endedAt,
                                                  double hourGoal, bool isActive);
    // "timer" while active, "checkmark.circle.fill" for a met goal, else "xmark.circle.fill".
    Q_INVOKABLE static QString historySymbol(const QVariant &startedAt, const QVariant &endedAt,
                                             double hourGoal, bool isActive);
    // The theme's primary colour for a met goal or an active fast, gray otherwise.
    Q_INVOKABLE static QColor historyTint(const QVariant &startedAt, const QVariant &endedAt, double hourGoal,
                                          bool isActive);

    // A tapped history row: holds its fast and raises sessionDetailViewPresented.
    Q_INVOKABLE void showSessionDetail(QObject *session);

    static QList<KLFastSession *> sessionsFrom(const QVariant &fasts);
    static QList<KLWeight *> weightsFrom(const QVariant &weights);

signals:
    void fastingHoursChanged();
    void gridColumnsChanged();
    void totalHourDatesChanged();
    void fastDatesChanged();
    void dayColorsChanged();
    void gridRangeChanged();
    void hourChartRangeChanged();
    void totalFastingHoursChanged();
    void currentStreakChanged();
    void sessionDetailViewPresentedChanged();
    void weightUnitTypeIndexChanged();
    void selectedSessionChanged();

private:
    void applyGrid(const std::vector<FastValues> &fasts, const LocalCalendar &calendar);
    void applyHourChart(const std::vector<FastValues> &fasts, const LocalCalendar &calendar);
    void applyStreak(const std::vector<FastValues> &fasts, const LocalCalendar &calendar);
    void applyDayColors(const std::vector<FastValues> &fasts);
    static DayStatus dayStatusOf(const QDateTime &day, const std::vector<FastValues> &fasts);
    bool hasChartDataOf(int count, const KLFastSession *first) const;
    double currentWeightOf(const KLWeight *newest) const;
    double weightGoalOf(const KLWeight *newest) const;
    QVariantList tilesOf(int fastCount, const KLWeight *newestWeight) const;
    int gridDays() const;
    // The weight in the display unit: unchanged in its own unit, else converted and rounded.
    double inDisplayUnit(double weight, int unitTypeIndex) const;

    QList<double> m_fastingHours;
    QVariantList m_gridColumns;
    QVariantList m_categoryColumns;
    QList<QDateTime> m_totalHourDates;
    std::vector<qint64> m_fastDayStarts;
    std::vector<DayKind> m_dayKinds;
    int m_dayColorsRevision = 0;
    mutable std::optional<QList<QDateTime>> m_fastDates; // made when first read
    int m_gridRange = 0;
    int m_hourChartRange = 0;
    double m_totalFastingHours = 0;
    int m_currentStreak = 0;
    bool m_sessionDetailViewPresented = false;
    QPointer<KLFastSession> m_selectedSession;
};

} // namespace ProgressStatsView
