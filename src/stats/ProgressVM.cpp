/*
 * Derives the statistics tab's figures from the fasts and weights the screen passes in. Each
 * update takes either a C++ list or a QVariant holding a FetchRequest or a list of records. Both
 * are reduced to FastValues, one LocalCalendar is taken from the current clock, and the apply
 * methods store the grid's day starts and kinds, the chart's bars and total, or the streak, each
 * followed by its change signals. The grid's colours can be worked out again later against the
 * stored day starts without moving the days. The other methods format tiles, history rows and
 * screen-reader summaries from these stored figures or from their arguments.
 */
#include "ProgressVM.h"
#include "BarChartLayout.h"

#include "Clock.h"
#include "CloudKeyValueStore.h"
#include "FetchRequest.h"
#include "Formatters.h"
#include "Palette.h"
#include "ThemeManager.h"
#include "UserDefaults.h"
#include "ValueHelpers.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

namespace ProgressStatsView {

namespace {

// Builds one grid item map in the shape described on gridColumns. The maximum is infinity so that
// a column can grow to share leftover width. The alignment key is inserted only for centred items,
// so it is absent otherwise.
QVariantMap adaptiveItem(double minimum, double spacing, bool centred) {
    QVariantMap item{{QStringLiteral("kind"), QStringLiteral("adaptive")},
                     {QStringLiteral("minimum"), minimum},
                     {QStringLiteral("maximum"), std::numeric_limits<double>::infinity()},
                     {QStringLiteral("spacing"), spacing}};
    if (centred)
        item.insert(QStringLiteral("alignment"), QStringLiteral("center"));
    return item;
}

// Converts to local time before taking the date, so an instant near midnight lands on the calendar
// day of the process time zone.
QDate localDay(const QDateTime &moment) {
    return moment.toLocalTime().date();
}

// A FetchRequest hands over its typed results. Otherwise a variant list is filtered to the objects
// that cast to T, dropping any other item, and any other value gives an empty list.
template <typename T> QList<T *> recordsFrom(const QVariant &value) {
    QList<T *> records;
    if (auto *request = qobject_cast<FetchRequest *>(value.value<QObject *>()))
        return request->results<T>();
    if (value.canConvert<QVariantList>()) {
        const QVariantList list = value.toList();
        for (const QVariant &item : list)
            if (T *t = qobject_cast<T *>(item.value<QObject *>()))
                records.append(t);
    }
    return records;
}

FetchRequest *requestOf(const QVariant &value) {
    return qobject_cast<FetchRequest *>(value.value<QObject *>());
}

// A fetch is read for what the figures need, without an object per fast.
std::vector<FastValues> fastValuesFrom(const QVariant &fasts) {
    if (const FetchRequest *request = requestOf(fasts))
        return fastValues(*request);
    // A value that is neither a fetch nor a list yields no sessions here, so the figures are
    // computed over no fasts.
    return fastValues(ProgressVM::sessionsFrom(fasts));
}

// The newest record of a fetch (its first row, the only one read) or of a list.
template <typename T> T *newestFrom(const QVariant &value) {
    if (const FetchRequest *request = requestOf(value))
        return qobject_cast<T *>(request->objectAt(0));
    // For a list, the first record is taken as the newest, since the screen passes records newest
    // first.
    return firstRecord(recordsFrom<T>(value));
}

// A fetch reports its row count without building records. A list counts only the items that cast
// to T.
template <typename T> int countFrom(const QVariant &value) {
    if (const FetchRequest *request = requestOf(value))
        return request->count();
    return int(recordsFrom<T>(value).size());
}

// Wraps each QDateTime in a QVariant so that QML receives a plain list of dates.
QVariantList datesValue(const QList<QDateTime> &dates) {
    QVariantList list;
    list.reserve(dates.size());
    for (const QDateTime &d : dates)
        list.append(d);
    return list;
}

} // namespace

// The grid columns get the same minimum 20 and spacing 3 that applyGrid uses for ranges 1 and 2,
// and the first applyGrid replaces them. The category columns are set only here, to match their
// CONSTANT property.
ProgressVM::ProgressVM(QObject *parent) : QObject(parent) {
    m_gridColumns = {adaptiveItem(20, 3, true)};
    m_categoryColumns = {adaptiveItem(150, 12, false)};
    // Only a change of the weight unit key is forwarded, so QML re-reads weightUnitTypeIndex and
    // the texts that notify on it. Without a UserDefaults instance there is no connection.
    if (UserDefaults *defaults = UserDefaults::standard())
        connect(defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
            if (key == QLatin1String(weightUnitTypeKey))
                emit weightUnitTypeIndexChanged();
        });
}

ProgressVM::~ProgressVM() = default;

QVariantList ProgressVM::totalHourDatesValue() const {
    return datesValue(m_totalHourDates);
}

QVariantList ProgressVM::fastDatesValue() const {
    return datesValue(fastDates());
}

// An unchanged value returns without notifying. The grid is not rebuilt here: the figures follow
// only at the next update or updateGrid call.
void ProgressVM::setGridRange(int range) {
    if (m_gridRange == range)
        return;
    m_gridRange = range;
    emit gridRangeChanged();
}

// Like setGridRange, this only stores and notifies. applyHourChart reads the range at the next
// chart update.
void ProgressVM::setHourChartRange(int range) {
    if (m_hourChartRange == range)
        return;
    m_hourChartRange = range;
    emit hourChartRangeChanged();
}

void ProgressVM::setSessionDetailViewPresented(bool on) {
    if (m_sessionDetailViewPresented == on)
        return;
    m_sessionDetailViewPresented = on;
    emit sessionDetailViewPresentedChanged();
}

int ProgressVM::weightUnitTypeIndex() const {
    UserDefaults *defaults = UserDefaults::standard();
    // The unit is read on every call instead of being cached, so it follows the forwarded
    // valueChanged signal. A missing store or key gives 0, pounds.
    return defaults ? defaults->valueOr(QLatin1String(weightUnitTypeKey), 0).toInt() : 0;
}

// --- the updates

namespace {
// Milliseconds since the epoch become QDateTime values in local time.
QList<QDateTime> dateList(const std::vector<qint64> &starts) {
    QList<QDateTime> list;
    list.reserve(qsizetype(starts.size()));
    for (qint64 ms : starts)
        list.append(QDateTime::fromMSecsSinceEpoch(ms));
    return list;
}

LocalCalendar calendarFor(const std::vector<FastValues> &fasts) {
    // The clock is read once per calendar, so every figure computed from one calendar agrees on
    // the same now, even if midnight passes during the update.
    return LocalCalendar::take(Clock::now().toMSecsSinceEpoch(), fasts);
}
} // namespace

QList<QDateTime> ProgressVM::fastDates() const {
    // Built lazily from m_fastDayStarts and cached in the mutable optional. applyGrid resets the
    // cache whenever the day starts change.
    if (!m_fastDates)
        m_fastDates = dateList(m_fastDayStarts);
    return *m_fastDates;
}

void ProgressVM::update(const QList<KLFastSession *> &fasts) {
    // The fasts are converted once and one calendar is shared by the grid, chart and streak, so
    // the three cannot disagree about today.
    const std::vector<FastValues> values = fastValues(fasts);
    const LocalCalendar calendar = calendarFor(values);
    applyGrid(values, calendar);
    applyHourChart(values, calendar);
    applyStreak(values, calendar);
}

void ProgressVM::update(const QVariant &fasts) {
    // Same steps as the list overload, with the fasts read from a fetch or a list.
    const std::vector<FastValues> values = fastValuesFrom(fasts);
    const LocalCalendar calendar = calendarFor(values);
    applyGrid(values, calendar);
    applyHourChart(values, calendar);
    applyStreak(values, calendar);
}

// --- the day grid

int ProgressVM::gridDays() const {
    // Maps the range indexes of gridRangeOptions to day counts. Any index outside 1 to 3 falls
    // back to 7 days.
    switch (m_gridRange) {
    case 1:
        return 28;
    case 2:
        return 90;
    case 3:
        return 365;
    default:
        return 7;
    }
}

void ProgressVM::updateGrid(const QList<KLFastSession *> &fasts) {
    const std::vector<FastValues> values = fastValues(fasts);
    applyGrid(values, calendarFor(values));
}

void ProgressVM::updateGrid(const QVariant &fasts) {
    const std::vector<FastValues> values = fastValuesFrom(fasts);
    applyGrid(values, calendarFor(values));
}

void ProgressVM::applyGrid(const std::vector<FastValues> &fasts, const LocalCalendar &calendar) {
    // The column minimum and spacing shrink as the range grows: 40 and 5 for range 0, 15 and 2 for
    // range 3, 20 and 3 otherwise. This fits more cells in a row when there are more days.
    if (m_gridRange == 0)
        m_gridColumns = {adaptiveItem(40, 5, true)};
    else if (m_gridRange == 3)
        m_gridColumns = {adaptiveItem(15, 2, true)};
    else
        m_gridColumns = {adaptiveItem(20, 3, true)};
    emit gridColumnsChanged();
    // gridFigures supplies the day starts and their kinds together, so the index of each day start
    // matches the index of its kind.
    GridFigures grid = gridFigures(gridDays(), fasts, calendar);
    m_fastDayStarts = std::move(grid.dayStarts);
    m_dayKinds = std::move(grid.kinds);
    // The cached date list is dropped before fastDatesChanged so that the next read rebuilds it
    // from the new starts.
    m_fastDates.reset();
    emit fastDatesChanged();
    // dayColorAt is a method, so a QML binding that calls it can depend on this revision to be
    // evaluated again.
    ++m_dayColorsRevision;
    emit dayColorsChanged();
}

void ProgressVM::updateDayColors(const QList<KLFastSession *> &fasts) {
    applyDayColors(fastValues(fasts));
}

void ProgressVM::applyDayColors(const std::vector<FastValues> &values) {
    // There is nothing to recolour before the first grid update.
    if (m_fastDayStarts.empty())
        return;
    const LocalCalendar calendar = calendarFor(values);
    // The days stay as the last update made them; only their colours follow the fasts.
    m_dayKinds = gridKinds(calendar.dayOf(m_fastDayStarts.front()), int(m_fastDayStarts.size()), values,
                           calendar);
    ++m_dayColorsRevision;
    emit dayColorsChanged();
}

void ProgressVM::updateDayColors(const QVariant &fasts) {
    // The grid is checked for days before the fetch is read, so no conversion happens when there
    // is nothing to colour.
    if (m_fastDayStarts.empty())
        return;
    applyDayColors(fastValuesFrom(fasts));
}

ProgressVM::DayStatus ProgressVM::dayStatusAt(int index) const {
    // An index out of range reads as NoFast. Otherwise the stored DayKind is converted to
    // DayStatus by its integer value.
    if (index < 0 || size_t(index) >= m_dayKinds.size())
        return DayStatus::NoFast;
    return DayStatus(int(m_dayKinds[size_t(index)]));
}

namespace {
QColor colorOf(ProgressVM::DayStatus status) {
    switch (status) {
    case ProgressVM::DayStatus::Met:
        return ThemeManager::shared()->primaryColor();
    case ProgressVM::DayStatus::Missed:
        return Palette::systemGray();
    case ProgressVM::DayStatus::NoFast:
        // NoFast leaves the switch and shares the fallback return with any value outside the enum.
        break;
    }
    return Palette::systemGroupedBackground();
}
} // namespace

QColor ProgressVM::dayColorAt(int index) const {
    return colorOf(dayStatusAt(index));
}

ProgressVM::DayStatus ProgressVM::dayStatus(const QDateTime &day, const QList<KLFastSession *> &fasts) {
    // An invalid day returns before the fasts are converted.
    return day.isValid() ? dayStatusOf(day, fastValues(fasts)) : DayStatus::NoFast;
}

ProgressVM::DayStatus ProgressVM::dayStatusOf(const QDateTime &day, const std::vector<FastValues> &values) {
    if (!day.isValid())
        return DayStatus::NoFast;
    const LocalCalendar calendar = calendarFor(values);
    // A fresh calendar is taken, and gridKinds is asked for a one-day window starting at that day.
    // Its single kind is the answer.
    return DayStatus(int(gridKinds(calendar.dayOf(day.toMSecsSinceEpoch()), 1, values, calendar).front()));
}

ProgressVM::DayStatus ProgressVM::dayStatus(int index, const QList<KLFastSession *> &fasts) const {
    // The day comes from the stored day starts of the last grid update, but its status is judged
    // against the fasts given now.
    if (index < 0 || size_t(index) >= m_fastDayStarts.size())
        return DayStatus::NoFast;
    return dayStatus(QDateTime::fromMSecsSinceEpoch(m_fastDayStarts[size_t(index)]), fasts);
}

QColor ProgressVM::dayColor(int index, const QList<KLFastSession *> &fasts) const {
    return colorOf(dayStatus(index, fasts));
}

QColor ProgressVM::dayColor(int index, const QVariant &fasts) const {
    // An index out of range gives the NoFast colour without the fasts being read.
    if (index < 0 || size_t(index) >= m_fastDayStarts.size())
        return colorOf(DayStatus::NoFast);
    return colorOf(
        dayStatusOf(QDateTime::fromMSecsSinceEpoch(m_fastDayStarts[size_t(index)]), fastValuesFrom(fasts)));
}

// --- the hours chart

void ProgressVM::updateHourChart(const QList<KLFastSession *> &fasts) {
    const std::vector<FastValues> values = fastValues(fasts);
    applyHourChart(values, calendarFor(values));
}

void ProgressVM::updateHourChart(const QVariant &fasts) {
    const std::vector<FastValues> values = fastValuesFrom(fasts);
    applyHourChart(values, calendarFor(values));
}

void ProgressVM::applyHourChart(const std::vector<FastValues> &fasts, const LocalCalendar &calendar) {
    // Any range other than 1 or 2 is treated as 0, so chartFigures only sees the three ranges
    // offered in hourChartRangeOptions.
    const int range = m_hourChartRange == 1 || m_hourChartRange == 2 ? m_hourChartRange : 0;
    ChartFigures chart = chartFigures(range, fasts, calendar);
    // Bars and bar starts come from the same ChartFigures, so each date in m_totalHourDates labels
    // the bar at the same index.
    m_totalHourDates = dateList(chart.barStarts);
    m_fastingHours = std::move(chart.bars);
    m_totalFastingHours = chart.total;
    emit totalHourDatesChanged();
    emit fastingHoursChanged();
    emit totalFastingHoursChanged();
}

bool ProgressVM::hasChartData(const QList<KLFastSession *> &fasts) const {
    // The list's first item is passed only as the possible running fast. An empty list passes
    // nullptr.
    return hasChartDataOf(int(fasts.size()), fasts.isEmpty() ? nullptr : fasts.first());
}

bool ProgressVM::hasChartData(const QVariant &fasts) const {
    const int count = countFrom<KLFastSession>(fasts);
    // The first fast is read only when it is the only one.
    return hasChartDataOf(count, count == 1 ? newestFrom<KLFastSession>(fasts) : nullptr);
}

bool ProgressVM::hasChartDataOf(int count, const KLFastSession *first) const {
    if (count == 0)
        return false;
    if (count == 1 && first && !first->endedAtMSecs())
        return false; // only the running fast
    // The answer comes from the total stored by the last applyHourChart, not from the fasts passed
    // in here.
    return m_totalFastingHours != 0;
}

// --- the streak

KLFastSession *ProgressVM::oldestSession(const QList<KLFastSession *> &fasts) {
    return fasts.isEmpty() ? nullptr : fasts.last();
}

bool ProgressVM::goalMet(const KLFastSession *fast, QDate day) {
    // The end's local day, taken after measuredDate, must equal `day` before the duration is
    // compared. A fast that met its goal therefore counts only for the day it ended.
    if (!fast || !fast->endedAt() || localDay(measuredDate(fast->endedAt(), Clock::now())) != day)
        return false;
    return hoursBetween(fast->startedAt(), fast->endedAt()) >= fast->hourGoal();
}

void ProgressVM::updateCurrentStreak(const QList<KLFastSession *> &fasts) {
    const std::vector<FastValues> values = fastValues(fasts);
    applyStreak(values, calendarFor(values));
}

void ProgressVM::updateCurrentStreak(const QVariant &fasts) {
    const std::vector<FastValues> values = fastValuesFrom(fasts);
    applyStreak(values, calendarFor(values));
}

void ProgressVM::applyStreak(const std::vector<FastValues> &fasts, const LocalCalendar &calendar) {
    // The free function is qualified with its namespace because the member currentStreak() would
    // otherwise hide it.
    m_currentStreak = ProgressStatsView::currentStreak(fasts, calendar);
    emit currentStreakChanged();
}

// --- the weights

double ProgressVM::inDisplayUnit(double weight, int unitTypeIndex) const {
    // Converts from the record's own unit into the display unit currently stored in UserDefaults.
    return weightInUnit(weight, unitTypeIndex, weightUnitTypeIndex());
}

double ProgressVM::currentWeight(const QList<KLWeight *> &weights) const {
    return currentWeightOf(firstRecord(weights));
}

double ProgressVM::currentWeight(const QVariant &weights) const {
    return currentWeightOf(newestFrom<KLWeight>(weights));
}

double ProgressVM::currentWeightOf(const KLWeight *newest) const {
    // With no weight logged, the result is 0.
    if (!newest)
        return 0.0;
    return inDisplayUnit(newest->weight(), newest->unitTypeIndex());
}

double ProgressVM::weightGoal(const QList<KLWeight *> &weights) const {
    return weightGoalOf(firstRecord(weights));
}

double ProgressVM::weightGoal(const QVariant &weights) const {
    return weightGoalOf(newestFrom<KLWeight>(weights));
}

double ProgressVM::weightGoalOf(const KLWeight *newest) const {
    if (!newest)
        return 0.0;
    // The goal carries no unit: it was written together with the newest entry, in its unit.
    const CloudKeyValueStore store;
    // The stored goal is converted from the newest entry's unit. A newer entry in another unit
    // therefore changes how the same stored goal is read.
    return inDisplayUnit(store.doubleForKey(QLatin1String(weightGoalKey)), newest->unitTypeIndex());
}

// --- the screen's texts and choices

QStringList ProgressVM::gridRangeOptions() const {
    // The order of these texts matches the range indexes of gridDays and applyGrid.
    // gridSummaryText also takes its range title from this list.
    return {tr("Last 7 days"), tr("Last 28 days"), tr("Last 90 days"), tr("Year to date")};
}

QStringList ProgressVM::hourChartRangeOptions() const {
    // Indexes 0, 1 and 2 match the ranges that applyHourChart accepts.
    return {tr("Last 7 days"), tr("Last 28 days"), tr("Year to date")};
}

QString ProgressVM::totalFastingHoursText() const {
    const QString text = Formatters::abbreviatedHoursMinutes(m_totalFastingHours);
    // Falls back to "0h 0m" when the formatter returns an empty string.
    return text.isEmpty() ? QStringLiteral("0h 0m") : text;
}

QString ProgressVM::gridSummaryText() const {
    // Counts the stored kinds, so the summary reflects the last grid update or recolouring.
    // Example: one Met day and six NoFast days in range 0 read "Last 7 days: 1 goal met, 0 not
    // met, 6 without a fast".
    int met = 0, missed = 0, none = 0;
    for (DayKind kind : m_dayKinds) {
        switch (DayStatus(int(kind))) {
        case DayStatus::Met:
            ++met;
            break;
        case DayStatus::Missed:
            ++missed;
            break;
        case DayStatus::NoFast:
            ++none;
            break;
        }
    }
    const QStringList ranges = gridRangeOptions();
    // ranges.value falls back to the first option when m_gridRange has no text.
    const QString range = ranges.value(m_gridRange, ranges.front());
    return tr("%1: %2, %3 not met, %4 without a fast")
        .arg(range, met == 1 ? tr("1 goal met") : tr("%1 goals met").arg(met))
        .arg(missed)
        .arg(none);
}

QString ProgressVM::hourChartSummaryText() const {
    // The labels use the same range clamp as applyHourChart. The title, however, is looked up with
    // the raw m_hourChartRange and falls back to the first option.
    const int range = m_hourChartRange == 1 || m_hourChartRange == 2 ? m_hourChartRange : 0;
    const QStringList ranges = hourChartRangeOptions();
    QStringList bars;
    for (qsizetype i = 0; i < m_fastingHours.size(); ++i) {
        // The year's bars are read by month name: the narrow label is one letter.
        const QDateTime date = m_totalHourDates.value(i);
        const QString label = range == 2 ? Formatters::pattern(date, QStringLiteral("MMMM"))
                                         : BarChartLayout::label(QVariant(date), range);
        // A bar of zero or less reads "none", as does a positive bar that the formatter turns into
        // an empty string.
        const QString hours = m_fastingHours.at(i) > 0 ? Formatters::abbreviatedHoursMinutes(m_fastingHours.at(i))
                                                       : QString();
        bars.append(tr("%1 %2").arg(label, hours.isEmpty() ? tr("none") : hours));
    }
    return tr("%1: %2").arg(ranges.value(m_hourChartRange, ranges.front()), bars.join(QStringLiteral(", ")));
}

QString ProgressVM::weightUnitText() const {
    // Any index other than 1 reads as pounds.
    return weightUnitTypeIndex() == 1 ? QStringLiteral("kg") : QStringLiteral("lb");
}

namespace {
QVariantMap tile(const QString &title, const QString &value, const QString &image) {
    return {
        {QStringLiteral("title"), title}, {QStringLiteral("value"), value}, {QStringLiteral("image"), image}};
}

std::optional<QDateTime> optionalDate(const QVariant &value) {
    // A null, invalid or unparsable value becomes nullopt, so hoursBetween receives a missing
    // start or end rather than an invalid date.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const QDateTime date = value.toDateTime();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

bool historyGoalMet(const QVariant &startedAt, const QVariant &endedAt, double hourGoal) {
    // The elapsed hours are compared with the goal directly, without goalMet's check of the day
    // the fast ended.
    return hoursBetween(optionalDate(startedAt), optionalDate(endedAt)) >= hourGoal;
}

double adaptiveNumber(const QVariant &item, const char *key) {
    // A missing key or an item that is not a map reads as 0, which the callers then clamp.
    return item.toMap().value(QLatin1String(key)).toDouble();
}
} // namespace

QVariantList ProgressVM::tiles(const QList<KLFastSession *> &fasts, const QList<KLWeight *> &weights) const {
    // The fasts are only counted, and only the newest weight is read.
    return tilesOf(int(fasts.size()), firstRecord(weights));
}

QVariantList ProgressVM::tiles(const QVariant &fasts, const QVariant &weights) const {
    // A count and the newest weight: no fast or weight other than the newest is read.
    return tilesOf(countFrom<KLFastSession>(fasts), newestFrom<KLWeight>(weights));
}

QVariantList ProgressVM::tilesOf(int fastCount, const KLWeight *newestWeight) const {
    QVariantList list{
        tile(tr("Total Fasts"), QString::number(fastCount), QStringLiteral("clock.fill")),
        tile(tr("Current Streak"), QString::number(m_currentStreak), QStringLiteral("flame.fill"))};
    if (newestWeight) {
        // The unit text is read once, so both weight titles name the same unit as their converted
        // values.
        const QString unit = weightUnitText();
        list.append(tile(tr("Current Weight (") + unit + QLatin1Char(')'),
                         decimalText(currentWeightOf(newestWeight)), QStringLiteral("scalemass.fill")));
        list.append(tile(tr("Weight Goal (") + unit + QLatin1Char(')'),
                         decimalText(weightGoalOf(newestWeight)), QStringLiteral("staroflife.fill")));
    }
    return list;
}

int ProgressVM::adaptiveColumnCount(const QVariant &item, double width) {
    // The minimum is clamped to at least 1 so the division below cannot be by zero, and the
    // spacing to at least 0.
    const double minimum = std::max(1.0, adaptiveNumber(item, "minimum"));
    const double spacing = std::max(0.0, adaptiveNumber(item, "spacing"));
    if (!std::isfinite(width) || width <= minimum)
        return 1;
    // Each column takes minimum plus spacing, except the last, which needs no gap after it, hence
    // width + spacing. Example: width 100, minimum 20 and spacing 3 give 103 / 23 = 4.47, so 4
    // columns.
    return std::max(1, int((width + spacing) / (minimum + spacing)));
}

double ProgressVM::adaptiveColumnWidth(const QVariant &item, double width) {
    // The count is shared with adaptiveColumnCount, so the width and the count always agree.
    const int count = adaptiveColumnCount(item, width);
    const double spacing = std::max(0.0, adaptiveNumber(item, "spacing"));
    if (!std::isfinite(width) || width <= 0)
        return 0.0;
    // Whatever is left after count - 1 gaps is split evenly. Continuing the example: (100 - 3 * 3)
    // / 4 = 22.75.
    return std::max(0.0, (width - (count - 1) * spacing) / count);
}

double ProgressVM::chartHeight(const QVariant &fasts) const {
    // Follows hasChartData, so the height changes only with the total of the last chart update.
    return hasChartData(fasts) ? 125.0 : 30.0;
}

bool ProgressVM::listedInHistory(const QVariant &isActive) {
    // Any value that is not true, including an undefined one, counts as an ended fast and is
    // listed.
    return !isActive.toBool();
}

int ProgressVM::firstListedIndex(const QVariant &fasts) {
    // A fetch searches its rows forward from row 0 for isActive false. A list is scanned the same
    // way and gives -1 when every fast is active or there are none.
    if (const FetchRequest *request = requestOf(fasts))
        return request->nextRowWhere("isActive", false, 0);
    const QList<KLFastSession *> list = sessionsFrom(fasts);
    for (qsizetype i = 0; i < list.size(); ++i)
        if (!list.at(i)->isActive())
            return int(i);
    return -1;
}

int ProgressVM::lastListedIndex(const QVariant &fasts) {
    // The mirror of firstListedIndex: the search runs backward from the last row.
    if (const FetchRequest *request = requestOf(fasts))
        return request->nextRowWhere("isActive", false, request->count() - 1, true);
    const QList<KLFastSession *> list = sessionsFrom(fasts);
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        if (!list.at(i)->isActive())
            return int(i);
    return -1;
}

bool ProgressVM::historyIsEmpty(const QVariant &fasts) {
    // Counts every fast, active ones included, so a lone running fast keeps the empty message
    // hidden.
    return countFrom<KLFastSession>(fasts) == 0;
}

QString ProgressVM::historyTitle(const QVariant &name) {
    // An invalid or null name is passed as nullopt, with "Untitled" given as the fallback text.
    const bool missing = !name.isValid() || name.isNull();
    return sessionTitle(missing ? std::nullopt : std::optional<QString>(name.toString()),
                        QStringLiteral("Untitled"));
}

QString ProgressVM::historyGoalText(double hourGoal) {
    // Truncated toward zero: a goal of 16.5 reads 16.
    return QString::number(wholePart(hourGoal)) + tr(" hour goal");
}

QString ProgressVM::historyOutcomeText(const QVariant &startedAt, const QVariant &endedAt, double hourGoal,
                                       bool isActive) {
    // An active fast reads as in progress before its times are read.
    if (isActive)
        return tr("In progress");
    return historyGoalMet(startedAt, endedAt, hourGoal) ? tr("Goal met") : tr("Goal not met");
}

QString ProgressVM::historySymbol(const QVariant &startedAt, const QVariant &endedAt, double hourGoal,
                                  bool isActive) {
    if (isActive)
        return QStringLiteral("timer");
    return historyGoalMet(startedAt, endedAt, hourGoal) ? QStringLiteral("checkmark.circle.fill")
                                                        : QStringLiteral("xmark.circle.fill");
}

QColor ProgressVM::historyTint(const QVariant &startedAt, const QVariant &endedAt, double hourGoal,
                               bool isActive) {
    // An active fast shares the colour of a met goal, so only an ended fast that missed its goal
    // is gray.
    if (isActive || historyGoalMet(startedAt, endedAt, hourGoal))
        return ThemeManager::shared()->primaryColor();
    return Palette::systemGray();
}

void ProgressVM::showSessionDetail(QObject *session) {
    auto *fast = qobject_cast<KLFastSession *>(session);
    // An object that is not a KLFastSession is ignored. Because m_selectedSession is a QPointer,
    // it reads as null once the fast is destroyed.
    if (!fast)
        return;
    // selectedSessionChanged fires only for a different fast. The view is then raised through the
    // setter, which emits only if it was closed.
    if (m_selectedSession != fast) {
        m_selectedSession = fast;
        emit selectedSessionChanged();
    }
    setSessionDetailViewPresented(true);
}

QList<KLFastSession *> ProgressVM::sessionsFrom(const QVariant &fasts) {
    // Exposes the same filtering as recordsFrom, which fastValuesFrom also uses for lists.
    return recordsFrom<KLFastSession>(fasts);
}

QList<KLWeight *> ProgressVM::weightsFrom(const QVariant &weights) {
    return recordsFrom<KLWeight>(weights);
}

} // namespace ProgressStatsView
