#include "ProgressVM.h"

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

QVariantMap adaptiveItem(double minimum, double spacing, bool centred) {
    QVariantMap item{{QStringLiteral("kind"), QStringLiteral("adaptive")},
                     {QStringLiteral("minimum"), minimum},
                     {QStringLiteral("maximum"), std::numeric_limits<double>::infinity()},
                     {QStringLiteral("spacing"), spacing}};
    if (centred)
        item.insert(QStringLiteral("alignment"), QStringLiteral("center"));
    return item;
}

QDate localDay(const QDateTime &moment) {
    return moment.toLocalTime().date();
}

QDateTime startOfToday() {
    return Clock::now().date().startOfDay();
}

// The end of a fast for day tests: its end, or now while it runs.
QDateTime endOrNow(const KLFastSession *fast) {
    const std::optional<QDateTime> end = fast->endedAt();
    return end ? *end : Clock::now();
}

// Whole seconds from start to end, each missing date read as now; 0 when either is unusable.
double wholeSecondsBetween(const std::optional<QDateTime> &start, const std::optional<QDateTime> &end) {
    const QDateTime from = start ? *start : Clock::now();
    const QDateTime to = end ? *end : Clock::now();
    if (!from.isValid() || !to.isValid())
        return 0.0;
    return double(from.msecsTo(to) / 1000); // the partial second is dropped toward zero
}

// Seconds from start to end, fraction included.
double secondsBetween(const QDateTime &start, const QDateTime &end) {
    if (!start.isValid() || !end.isValid())
        return 0.0;
    return double(start.msecsTo(end)) / 1000.0;
}

// The first day of the locale's week that holds `day`.
QDate weekStart(QDate day) {
    const int first = int(QLocale().firstDayOfWeek());
    return day.addDays(-((day.dayOfWeek() - first + 7) % 7));
}

bool sameWeek(QDate a, QDate b) {
    return a.isValid() && b.isValid() && weekStart(a) == weekStart(b);
}

bool sameMonth(QDate a, QDate b) {
    return a.isValid() && b.isValid() && a.year() == b.year() && a.month() == b.month();
}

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

QVariantList datesValue(const QList<QDateTime> &dates) {
    QVariantList list;
    list.reserve(dates.size());
    for (const QDateTime &d : dates)
        list.append(d);
    return list;
}

} // namespace

ProgressVM::ProgressVM(QObject *parent) : QObject(parent) {
    m_gridColumns = {adaptiveItem(20, 3, true)};
    m_categoryColumns = {adaptiveItem(150, 12, false)};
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
    return datesValue(m_fastDates);
}

void ProgressVM::setGridRange(int range) {
    if (m_gridRange == range)
        return;
    m_gridRange = range;
    emit gridRangeChanged();
}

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
    return defaults ? defaults->valueOr(QLatin1String(weightUnitTypeKey), 0).toInt() : 0;
}

// --- the day grid

void ProgressVM::updateGrid(const QList<KLFastSession *> &) {
    int days = 7;
    switch (m_gridRange) {
    case 1:
        days = 28;
        break;
    case 2:
        days = 90;
        break;
    case 3:
        days = 365;
        break;
    default:
        break;
    }
    if (m_gridRange == 0)
        m_gridColumns = {adaptiveItem(40, 5, true)};
    else if (m_gridRange == 3)
        m_gridColumns = {adaptiveItem(15, 2, true)};
    else
        m_gridColumns = {adaptiveItem(20, 3, true)};
    emit gridColumnsChanged();
    buildFastDates(days);
}

void ProgressVM::updateGrid(const QVariant &fasts) {
    updateGrid(sessionsFrom(fasts));
}

void ProgressVM::buildFastDates(int days) {
    m_fastDates.clear();
    const QDate today = startOfToday().date();
    for (int k = 0; k < days; ++k)
        m_fastDates.prepend(today.addDays(-k).startOfDay());
    emit fastDatesChanged();
}

ProgressVM::DayStatus ProgressVM::dayStatus(const QDateTime &day, const QList<KLFastSession *> &fasts) {
    if (!day.isValid())
        return DayStatus::NoFast;
    const QDate date = localDay(day);
    bool missed = false;
    for (const KLFastSession *fast : fasts) {
        if (!fast || localDay(endOrNow(fast)) != date)
            continue;
        if (hoursBetween(fast->startedAt(), fast->endedAt()) >= fast->hourGoal())
            return DayStatus::Met; // a met goal wins over a missed one on the same day
        missed = true;
    }
    return missed ? DayStatus::Missed : DayStatus::NoFast;
}

ProgressVM::DayStatus ProgressVM::dayStatus(int index, const QList<KLFastSession *> &fasts) const {
    if (index < 0 || index >= m_fastDates.size())
        return DayStatus::NoFast;
    return dayStatus(m_fastDates.at(index), fasts);
}

QColor ProgressVM::dayColor(int index, const QList<KLFastSession *> &fasts) const {
    switch (dayStatus(index, fasts)) {
    case DayStatus::Met:
        return ThemeManager::shared()->primaryColor();
    case DayStatus::Missed:
        return Palette::systemGray();
    case DayStatus::NoFast:
        break;
    }
    return Palette::systemGroupedBackground();
}

QColor ProgressVM::dayColor(int index, const QVariant &fasts) const {
    return dayColor(index, sessionsFrom(fasts));
}

// --- the hours chart

void ProgressVM::updateHourChart(const QList<KLFastSession *> &fasts) {
    m_fastingHours.clear();
    m_totalFastingHours = 0;
    emit fastingHoursChanged();
    emit totalFastingHoursChanged();
    switch (m_hourChartRange) {
    case 2:
        periodHours(12, fasts, Period::Month);
        break;
    case 1:
        periodHours(4, fasts, Period::Week);
        break;
    default:
        dailyHours(7, fasts);
        break;
    }
}

void ProgressVM::updateHourChart(const QVariant &fasts) {
    updateHourChart(sessionsFrom(fasts));
}

void ProgressVM::dailyHours(int days, const QList<KLFastSession *> &sessions) {
    const QDate today = startOfToday().date();
    m_totalHourDates.clear();
    for (int v = -(days - 1); v <= 0; ++v) {
        const QDate day = today.addDays(v);
        if (day.isValid())
            m_totalHourDates.append(day.startOfDay());
    }
    for (const QDateTime &bar : std::as_const(m_totalHourDates)) {
        const QDate date = bar.date();
        double sum = 0;
        for (const KLFastSession *fast : sessions) {
            if (!fast || localDay(endOrNow(fast)) != date)
                continue;
            const double seconds = wholeSecondsBetween(fast->startedAt(), fast->endedAt());
            if (fast->startedAt() && fast->endedAt())
                m_totalFastingHours += secondsBetween(*fast->startedAt(), *fast->endedAt());
            sum += seconds;
        }
        m_fastingHours.append(sum);
    }
    emit totalHourDatesChanged();
    emit fastingHoursChanged();
    emit totalFastingHoursChanged();
}

void ProgressVM::periodHours(int count, const QList<KLFastSession *> &sessions, Period component) {
    const QDate today = startOfToday().date();
    m_totalHourDates.clear();
    for (int v = -(count - 1); v <= 0; ++v) {
        // A month step keeps the day of the month, or falls on the month's last day.
        const QDate day = component == Period::Month ? today.addMonths(v) : today.addDays(qint64(v) * 7);
        if (day.isValid())
            m_totalHourDates.append(day.startOfDay());
    }
    for (const QDateTime &bar : std::as_const(m_totalHourDates)) {
        const QDate date = bar.date();
        double sum = 0;
        for (const KLFastSession *fast : sessions) {
            if (!fast || !fast->endedAt())
                continue; // the running fast stays out of these charts
            const QDate end = localDay(*fast->endedAt());
            if (component == Period::Month ? !sameMonth(end, date) : !sameWeek(end, date))
                continue;
            const double seconds = wholeSecondsBetween(fast->startedAt(), fast->endedAt());
            if (fast->startedAt())
                m_totalFastingHours += secondsBetween(*fast->startedAt(), *fast->endedAt());
            sum += seconds;
        }
        m_fastingHours.append(sum);
    }
    emit totalHourDatesChanged();
    emit fastingHoursChanged();
    emit totalFastingHoursChanged();
}

bool ProgressVM::hasChartData(const QList<KLFastSession *> &fasts) const {
    if (fasts.isEmpty())
        return false;
    if (fasts.size() == 1 && fasts.first() && !fasts.first()->endedAt())
        return false; // only the running fast
    return m_totalFastingHours != 0;
}

bool ProgressVM::hasChartData(const QVariant &fasts) const {
    return hasChartData(sessionsFrom(fasts));
}

// --- the streak

KLFastSession *ProgressVM::oldestSession(const QList<KLFastSession *> &fasts) {
    return fasts.isEmpty() ? nullptr : fasts.last();
}

bool ProgressVM::goalMet(const KLFastSession *fast, QDate day) {
    if (!fast || !fast->endedAt() || localDay(*fast->endedAt()) != day)
        return false;
    return hoursBetween(fast->startedAt(), fast->endedAt()) >= fast->hourGoal();
}

void ProgressVM::updateCurrentStreak(const QList<KLFastSession *> &fasts) {
    const QDate today = startOfToday().date();
    const KLFastSession *oldest = oldestSession(fasts);
    QDate first = today;
    if (oldest && oldest->startedAt() && oldest->startedAt()->isValid())
        first = localDay(*oldest->startedAt());

    const bool running =
        std::any_of(fasts.cbegin(), fasts.cend(), [](const KLFastSession *f) { return f && !f->endedAt(); });
    // Walking forward from the day after the first day, a day without a met goal sets the count back
    // to 0, so the result is the run of good days that ends today. Walking back from today finds the
    // same run and stops at its first gap, however long ago the oldest fast started.
    auto good = [&](QDate day) {
        for (auto it = fasts.crbegin(); it != fasts.crend(); ++it) // oldest created first
            if (goalMet(*it, day))
                return true;
        return day == today && running;
    };
    int count = 0;
    for (QDate day = today; day.isValid() && day > first && good(day); day = day.addDays(-1))
        ++count;
    m_currentStreak = count;
    emit currentStreakChanged();
}

void ProgressVM::updateCurrentStreak(const QVariant &fasts) {
    updateCurrentStreak(sessionsFrom(fasts));
}

// --- the weights

double ProgressVM::inDisplayUnit(double weight, int unitTypeIndex) const {
    const int display = weightUnitTypeIndex();
    if (display == unitTypeIndex)
        return weight;
    const double converted = display != 0 ? weight * poundsToKilograms : weight / poundsToKilograms;
    return roundedToPlaces(converted, 2);
}

double ProgressVM::currentWeight(const QList<KLWeight *> &weights) const {
    const KLWeight *newest = firstRecord(weights);
    if (!newest)
        return 0.0;
    return inDisplayUnit(newest->weight(), newest->unitTypeIndex());
}

double ProgressVM::currentWeight(const QVariant &weights) const {
    return currentWeight(weightsFrom(weights));
}

double ProgressVM::weightGoal(const QList<KLWeight *> &weights) const {
    const KLWeight *newest = firstRecord(weights);
    if (!newest)
        return 0.0;
    // The goal carries no unit: it was written together with the newest entry, in its unit.
    const CloudKeyValueStore store;
    return inDisplayUnit(store.doubleForKey(QLatin1String(weightGoalKey)), newest->unitTypeIndex());
}

double ProgressVM::weightGoal(const QVariant &weights) const {
    return weightGoal(weightsFrom(weights));
}

// --- the screen's texts and choices

QStringList ProgressVM::gridRangeOptions() const {
    return {tr("Last 7 days"), tr("Last 28 days"), tr("Last 90 days"), tr("Year to date")};
}

QStringList ProgressVM::hourChartRangeOptions() const {
    return {tr("Last 7 days"), tr("Last 28 days"), tr("Year to date")};
}

QString ProgressVM::totalFastingHoursText() const {
    const QString text = Formatters::abbreviatedHoursMinutes(m_totalFastingHours);
    return text.isEmpty() ? QStringLiteral("0h 0m") : text;
}

QString ProgressVM::weightUnitText() const {
    return weightUnitTypeIndex() == 1 ? QStringLiteral("kg") : QStringLiteral("lb");
}

namespace {
QVariantMap tile(const QString &title, const QString &value, const QString &image) {
    return {
        {QStringLiteral("title"), title}, {QStringLiteral("value"), value}, {QStringLiteral("image"), image}};
}

std::optional<QDateTime> optionalDate(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const QDateTime date = value.toDateTime();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

bool historyGoalMet(const QVariant &startedAt, const QVariant &endedAt, double hourGoal) {
    return hoursBetween(optionalDate(startedAt), optionalDate(endedAt)) >= hourGoal;
}

double adaptiveNumber(const QVariant &item, const char *key) {
    return item.toMap().value(QLatin1String(key)).toDouble();
}
} // namespace

QVariantList ProgressVM::tiles(const QList<KLFastSession *> &fasts, const QList<KLWeight *> &weights) const {
    QVariantList list{
        tile(tr("Total Fasts"), QString::number(fasts.size()), QStringLiteral("clock.fill")),
        tile(tr("Current Streak"), QString::number(m_currentStreak), QStringLiteral("flame.fill"))};
    if (!weights.isEmpty()) {
        const QString unit = weightUnitText();
        list.append(tile(tr("Current Weight (") + unit + QLatin1Char(')'),
                         decimalText(currentWeight(weights)), QStringLiteral("scalemass.fill")));
        list.append(tile(tr("Weight Goal (") + unit + QLatin1Char(')'), decimalText(weightGoal(weights)),
                         QStringLiteral("staroflife.fill")));
    }
    return list;
}

QVariantList ProgressVM::tiles(const QVariant &fasts, const QVariant &weights) const {
    return tiles(sessionsFrom(fasts), weightsFrom(weights));
}

int ProgressVM::adaptiveColumnCount(const QVariant &item, double width) {
    const double minimum = std::max(1.0, adaptiveNumber(item, "minimum"));
    const double spacing = std::max(0.0, adaptiveNumber(item, "spacing"));
    if (!std::isfinite(width) || width <= minimum)
        return 1;
    return std::max(1, int((width + spacing) / (minimum + spacing)));
}

double ProgressVM::adaptiveColumnWidth(const QVariant &item, double width) {
    const int count = adaptiveColumnCount(item, width);
    const double spacing = std::max(0.0, adaptiveNumber(item, "spacing"));
    if (!std::isfinite(width) || width <= 0)
        return 0.0;
    return std::max(0.0, (width - (count - 1) * spacing) / count);
}

double ProgressVM::chartHeight(const QVariant &fasts) const {
    return hasChartData(sessionsFrom(fasts)) ? 125.0 : 30.0;
}

bool ProgressVM::listedInHistory(const QVariant &isActive) {
    return !isActive.toBool();
}

bool ProgressVM::historyIsEmpty(const QVariant &fasts) {
    return sessionsFrom(fasts).isEmpty();
}

QString ProgressVM::historyTitle(const QVariant &name) {
    const QString text = name.isNull() ? QString() : name.toString();
    return text.isEmpty() ? tr("Untitled") : text;
}

QString ProgressVM::historyGoalText(double hourGoal) {
    // Truncated toward zero: a goal of 16.5 reads 16.
    return QString::number(wholePart(hourGoal)) + tr(" hour goal");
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
    if (isActive || historyGoalMet(startedAt, endedAt, hourGoal))
        return ThemeManager::shared()->primaryColor();
    return Palette::systemGray();
}

void ProgressVM::showSessionDetail(QObject *session) {
    auto *fast = qobject_cast<KLFastSession *>(session);
    if (!fast)
        return;
    if (m_selectedSession != fast) {
        m_selectedSession = fast;
        emit selectedSessionChanged();
    }
    setSessionDetailViewPresented(true);
}

QList<KLFastSession *> ProgressVM::sessionsFrom(const QVariant &fasts) {
    return recordsFrom<KLFastSession>(fasts);
}

QList<KLWeight *> ProgressVM::weightsFrom(const QVariant &weights) {
    return recordsFrom<KLWeight>(weights);
}

} // namespace ProgressStatsView
