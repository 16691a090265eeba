/*
 * Keeps scheduled notification requests (one-time instants or weekly weekday/hour/minute triggers)
 * and recently delivered ones in a JSON file, which is loaded at construction and rewritten after
 * each change. A single-shot timer is armed for the earliest next firing. When it fires, or when a
 * periodic check finds that the wall clock jumped or the zone changed, deliverDueNotifications
 * picks the due requests, records them, saves and only then hands them to a deliverer. The default
 * deliverer sends them over the session D-Bus to the freedesktop notification server and tracks
 * the server id per identifier, so notifications can be replaced, closed or matched to clicks.
 * Permission is a status kept in user defaults. Completions are posted through MainQueue, so they
 * run after the call that took them returns.
 */
#include "NotificationCenter.h"
#include "AtomicFile.h"
#include "Application.h"
#include "Bundle.h"
#include "Clock.h"
#include "CorruptFile.h"
#include "Logging.h"
#include "MainQueue.h"
#include "UserDefaults.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStandardPaths>
#include <QTimeZone>
#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace {
// A few hundred requests at most are ours; anything far larger is not.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
// Written as "version" and compared exactly on load; a file with any other value is set aside as
// an unknown version.
constexpr int kFileVersion = 1;
// A timer is never armed further out than this; the next arming looks again.
constexpr qint64 kMaxArmMSecs = 24LL * 3600 * 1000;
// Wall and monotonic clocks may part by scheduling noise; more than this is a jump.
constexpr qint64 kClockJumpMSecs = 2000;
// Used in deliverDueNotifications to bound how far back the weekly catch-up walk starts.
constexpr qint64 kDayMSecs = 24LL * 3600 * 1000;

// When set by setShared(), shared() returns it instead of the lazily made instance. The destructor
// clears it only if it points at the object being destroyed.
NotificationCenter *s_override = nullptr;

// Indexed by AuthorizationStatus value, so the order must follow the enum. statusName() reads a
// name by index, and authorizationStatus() turns a stored name back into its index.
const char *const kStatusNames[] = {"notDetermined", "denied", "authorized", "provisional", "ephemeral"};

QString statusName(NotificationCenter::AuthorizationStatus status) {
    return QString::fromLatin1(kStatusNames[int(status)]);
}

// Only these three statuses let requests be added or shown; NotDetermined and Denied block both.
bool isAllowed(NotificationCenter::AuthorizationStatus status) {
    return status == NotificationCenter::Authorized || status == NotificationCenter::Provisional ||
           status == NotificationCenter::Ephemeral;
}

// Moments are stored as UTC ISO text with milliseconds, so the file does not depend on the zone in
// force when it was written.
QString isoText(const QDateTime &moment) {
    return moment.toUTC().toString(Qt::ISODateWithMs);
}

// Anything that is not a string, or does not parse as an ISO date, gives empty. A valid moment is
// turned to UTC, so comparisons do not depend on its zone.
std::optional<QDateTime> parseMoment(const QJsonValue &v) {
    if (!v.isString())
        return std::nullopt;
    const QDateTime moment = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!moment.isValid())
        return std::nullopt;
    return moment.toUTC();
}

// Accepts only JSON numbers that are finite, whole and within int range. For example, 3.0 gives 3,
// while 3.5, NaN or 3e10 give empty.
std::optional<int> wholeInt(const QJsonValue &v) {
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || d < double(INT_MIN) || d > double(INT_MAX))
        return std::nullopt;
    return int(d);
}

// Optional fields are written only when present, and the sound only as "default". The trigger
// holds either an instant or a weekday/hour/minute triple, which is exactly the shape
// requestFromJson accepts.
QJsonObject requestToJson(const NotificationRequest &r) {
    QJsonObject o{{"identifier", r.identifier}, {"title", r.title}};
    if (r.body)
        o.insert("body", *r.body);
    if (r.badge)
        o.insert("badge", *r.badge);
    if (r.defaultSound)
        o.insert("sound", "default");
    o.insert("interruptionLevel", r.timeSensitive ? "timeSensitive" : "active");
    QJsonObject trigger;
    if (r.trigger.kind() == NotificationTrigger::Kind::Instant) {
        trigger.insert("instant", isoText(r.trigger.instant()));
    } else {
        trigger.insert("weekday", r.trigger.weekday());
        trigger.insert("hour", r.trigger.hour());
        trigger.insert("minute", r.trigger.minute());
    }
    o.insert("trigger", trigger);
    return o;
}

// A strict reader: any field present with the wrong type or value rejects the whole entry rather
// than only that field, so load() can count it as damaged.
std::optional<NotificationRequest> requestFromJson(const QJsonValue &v) {
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    NotificationRequest r;
    if (!o.value("identifier").isString() || !o.value("title").isString())
        return std::nullopt;
    r.identifier = o.value("identifier").toString();
    r.title = o.value("title").toString();
    if (o.contains("body")) {
        if (!o.value("body").isString())
            return std::nullopt;
        r.body = o.value("body").toString();
    }
    if (o.contains("badge")) {
        r.badge = wholeInt(o.value("badge"));
        if (!r.badge)
            return std::nullopt;
    }
    if (o.contains("sound")) {
        if (o.value("sound") != QJsonValue("default"))
            return std::nullopt;
        r.defaultSound = true;
    }
    const QJsonValue level = o.value("interruptionLevel");
    // interruptionLevel is required. A missing value equals neither name, so the entry is
    // rejected.
    if (level == QJsonValue("timeSensitive"))
        r.timeSensitive = true;
    else if (level != QJsonValue("active"))
        return std::nullopt;
    // A trigger without "instant" is read as weekly. A missing trigger becomes an empty object and
    // then fails on the absent weekday.
    const QJsonObject trigger = o.value("trigger").toObject();
    if (trigger.contains("instant")) {
        const auto instant = parseMoment(trigger.value("instant"));
        if (!instant)
            return std::nullopt;
        r.trigger = NotificationTrigger::at(*instant);
    } else {
        const auto weekday = wholeInt(trigger.value("weekday"));
        const auto hour = wholeInt(trigger.value("hour"));
        const auto minute = wholeInt(trigger.value("minute"));
        if (!weekday || !hour || !minute)
            return std::nullopt;
        r.trigger = NotificationTrigger::weekly(*weekday, *hour, *minute);
    }
    // Range checks are left to isValid(): weekday 8 or hour 24 parse as whole numbers but are
    // rejected here.
    if (r.identifier.isEmpty() || !r.trigger.isValid())
        return std::nullopt;
    return r;
}
} // namespace

// ---- NotificationTrigger ----

NotificationTrigger NotificationTrigger::at(const QDateTime &instant) {
    NotificationTrigger t;
    t.m_kind = Kind::Instant;
    // An invalid input stays invalid, so isValid() rejects the trigger; a valid one is held in
    // UTC.
    t.m_instant = instant.isValid() ? instant.toUTC() : QDateTime();
    return t;
}

// Ranges are not checked here. isValid() later requires weekday 1 to 7, hour 0 to 23 and minute 0
// to 59.
NotificationTrigger NotificationTrigger::weekly(int weekday, int hour, int minute) {
    NotificationTrigger t;
    t.m_kind = Kind::Weekly;
    t.m_weekday = weekday;
    t.m_hour = hour;
    t.m_minute = minute;
    return t;
}

bool NotificationTrigger::isValid() const {
    if (m_kind == Kind::Instant)
        return m_instant.isValid();
    return m_weekday >= 1 && m_weekday <= 7 && m_hour >= 0 && m_hour <= 23 && m_minute >= 0 && m_minute <= 59;
}

// Returns the first firing strictly after `after`, in local time, or empty when either side is
// invalid or no firing is found.
std::optional<QDateTime> NotificationTrigger::nextFireDate(const QDateTime &after) const {
    if (!isValid() || !after.isValid())
        return std::nullopt;
    if (m_kind == Kind::Instant) {
        if (m_instant > after)
            return m_instant.toLocalTime();
        return std::nullopt;
    }
    // The zone in force now, so that a changed zone moves the reminder to the new local time.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDate from = after.toTimeZone(zone).date();
    // Example: weekday 2 becomes Qt's 1 (Monday), and weekday 1 becomes 7 (Sunday).
    const int qtWeekday = m_weekday == 1 ? 7 : m_weekday - 1; // Qt counts Monday = 1 ... Sunday = 7
    // Fifteen days hold the matching weekday at least twice, so if that weekday is today but its
    // time has passed, the match a week later is still found.
    for (int i = 0; i < 15; ++i) {
        const QDate day = from.addDays(i);
        if (day.dayOfWeek() != qtWeekday)
            continue;
        QDateTime candidate(day, QTime(m_hour, m_minute), zone);
        if (!candidate.isValid()) // skipped by a daylight-saving change: right after the gap
            candidate = day.startOfDay(zone).addSecs(m_hour * 3600 + m_minute * 60);
        // The test is strictly later, so passing a returned firing back in moves on to the
        // following week; deliverDueNotifications walks the weeks this way.
        if (candidate > after)
            return candidate.toLocalTime();
    }
    return std::nullopt;
}

// ---- DesktopNotificationDeliverer ----

DesktopNotificationDeliverer::DesktopNotificationDeliverer(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus) {
    // Listens for ActionInvoked from any sender on the standard path. Without a connected bus
    // nothing is connected, and deliver() only logs.
    if (m_bus.isConnected())
        m_bus.connect(QString(), QStringLiteral("/org/freedesktop/Notifications"),
                      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString)));
}

// Sends Notify asynchronously and records the server's id only from the newest call for the
// identifier. Any failure is logged through logInstead, so the request is never lost silently.
void DesktopNotificationDeliverer::deliver(const NotificationRequest &request) {
    if (!m_bus.isConnected()) {
        logInstead(request, QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1))); // normal
    hints.insert(QStringLiteral("desktop-entry"), appId());
    if (request.defaultSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // The default action: a click on the notification opens the app.
    const QStringList actions{QStringLiteral("default"), QStringLiteral("Open")};
    // Notify's arguments, in order: app name, the id to replace (the id last shown for this
    // identifier, or 0 for a new one), icon, summary, body, actions, hints, and -1 for the
    // server's default timeout.
    call << QStringLiteral("Kelvandor") << m_shown.value(request.identifier, 0u) << appId() << request.title
         << request.body.value_or(QString()) << actions << hints << int(-1);
    // Only the newest call for an identifier may record what it showed: one withdrawn or replaced
    // while it was under way closes its notification when the answer comes.
    const quint64 ticket = ++m_lastTicket;
    // Tickets start at 1. A withdrawn identifier has no entry, so value() gives 0, which matches
    // no ticket and marks the reply as stale.
    m_inFlight.insert(request.identifier, ticket);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request, ticket](QDBusPendingCallWatcher *w) {
                const QDBusPendingReply<uint> reply = *w;
                w->deleteLater();
                const bool current = m_inFlight.value(request.identifier) == ticket;
                if (current)
                    m_inFlight.remove(request.identifier);
                if (reply.isError()) {
                    if (current)
                        logInstead(request, reply.error().message());
                    return;
                }
                if (!current) {
                    // A stale reply closes what it showed, unless that id is the one now recorded
                    // for the identifier, as when the server replaced that notification in place.
                    if (reply.value() != m_shown.value(request.identifier, 0u))
                        close(reply.value());
                    return;
                }
                // Kept so that the next deliver() for this identifier replaces the notification,
                // and so a click can be matched back to it.
                m_shown.insert(request.identifier, reply.value());
                emit presented(request.identifier, reply.value());
            });
}

void DesktopNotificationDeliverer::close(uint id) {
    // Id 0 means nothing was shown; m_shown.take() gives 0 for an unknown identifier, so
    // withdraw() sends nothing then.
    if (id == 0 || !m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("CloseNotification"));
    call << id;
    m_bus.asyncCall(call); // a notification the user already closed answers with an error: fine
}

QString DesktopNotificationDeliverer::appId() {
    return Bundle::bundleIdentifier();
}

void DesktopNotificationDeliverer::onActionInvoked(uint id, const QString &action) {
    // Only the default action is handled. The first identifier whose shown id matches is emitted.
    if (id == 0 || action != QLatin1String("default"))
        return;
    // Only ours: the signal goes to every client of the server.
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
        if (it.value() == id) {
            emit activated(it.key());
            return;
        }
    }
}

// Dropping the ticket makes a reply still under way stale, so it closes its own notification. A
// notification already shown is closed now.
void DesktopNotificationDeliverer::withdraw(const QStringList &identifiers) {
    for (const QString &identifier : identifiers) {
        m_inFlight.remove(identifier); // its answer, when it comes, closes what it showed
        close(m_shown.take(identifier));
    }
}

// Used when there is no bus or the call failed; listeners learn of it through loggedInstead.
void DesktopNotificationDeliverer::logInstead(const NotificationRequest &request, const QString &why) {
    qCInfo(lcPlatform).noquote() << "Notification" << request.identifier << "(" + why + "):" << request.title
                                 << "—" << request.body.value_or(QString());
    emit loggedInstead(request.identifier);
}

// ---- NotificationCenter ----

NotificationCenter::NotificationCenter(const QString &filePath, QObject *parent)
    : QObject(parent),
      m_path(QFileInfo(filePath.isEmpty() ? defaultFilePath() : filePath).absoluteFilePath()) {
    // Single-shot: rearm() starts it for each next firing, and each timeout delivers and then arms
    // it again.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { deliverDueNotifications(); });
    // Repeats, unlike m_timer, so clock jumps and zone changes are noticed even while nothing is
    // armed.
    m_environmentTimer.setInterval(environmentCheckMSecs);
    connect(&m_environmentTimer, &QTimer::timeout, this, &NotificationCenter::checkClockAndZone);
    m_monotonic.start();
    // Taken before the first check, so that check measures drift since construction.
    resetEnvironmentReference();
    // Loading comes before rearm(), because the timer is armed from the loaded pending list.
    load();
    rearm();
    m_environmentTimer.start();
}

NotificationCenter::~NotificationCenter() {
    if (s_override == this)
        s_override = nullptr;
}

QString NotificationCenter::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           "/Kelvandor/notifications.json";
}

// Made on first use and never deleted. C++ ownership keeps a QML engine from deleting it.
NotificationCenter &NotificationCenter::shared() {
    if (s_override)
        return *s_override;
    static NotificationCenter *own = [] {
        auto *center = new NotificationCenter;
        QQmlEngine::setObjectOwnership(center, QQmlEngine::CppOwnership);
        return center;
    }();
    return *own;
}

void NotificationCenter::setShared(NotificationCenter *center) {
    s_override = center;
}

// Rebuilds both lists from the file; a missing file means both lists start empty. A problem with
// the whole file leaves the lists empty and, unless the file could not be opened, sets it aside.
void NotificationCenter::load() {
    m_pending.clear();
    m_delivered.clear();
    const QFileInfo info(m_path);
    if (!info.exists())
        return;
    AtomicFile::tighten(m_path);
    QString problem;
    QJsonObject root;
    QFile file(m_path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPlatform).noquote()
            << "Notification file unreadable, nothing pending:" << m_path << file.errorString();
        return;
    }
    if (file.size() > kMaxFileBytes) {
        problem = QStringLiteral("too large");
    } else {
        const QByteArray bytes = file.readAll();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError)
            problem = "not JSON: " + error.errorString();
        else if (!doc.isObject())
            problem = QStringLiteral("not a JSON object");
        else
            root = doc.object();
    }
    file.close();
    if (problem.isEmpty() && root.value("version") != QJsonValue(kFileVersion))
        problem = QStringLiteral("unknown version");
    if (problem.isEmpty() && (!root.value("pending").isArray() || !root.value("delivered").isArray()))
        problem = QStringLiteral("lists missing");
    if (!problem.isEmpty()) {
        CorruptFile::setAside(m_path, problem);
        return;
    }

    // One bad entry does not cost the others: the file is set aside and the good entries kept.
    int bad = 0;
    const QJsonArray pending = root.value("pending").toArray();
    for (const QJsonValue &v : pending) {
        const auto request = requestFromJson(v);
        const auto after = parseMoment(v.toObject().value("after"));
        if (!request || !after) {
            ++bad;
            continue;
        }
        // A later entry with the same identifier replaces an earlier one, so identifiers stay
        // unique in m_pending.
        m_pending.erase(
            std::remove_if(m_pending.begin(), m_pending.end(),
                           [&](const Pending &p) { return p.request.identifier == request->identifier; }),
            m_pending.end());
        // The stored moment from which the next weekly firing is searched, kept as epoch
        // milliseconds.
        m_pending.append({*request, after->toMSecsSinceEpoch()});
    }
    const QJsonArray delivered = root.value("delivered").toArray();
    for (const QJsonValue &v : delivered) {
        const auto request = requestFromJson(v);
        const auto date = parseMoment(v.toObject().value("deliveredAt"));
        if (!request || !date) {
            ++bad;
            continue;
        }
        m_delivered.append({*request, date->toLocalTime()});
    }
    // Keeps only the newest deliveredLimit entries by dropping the oldest from the front.
    while (m_delivered.size() > deliveredLimit)
        m_delivered.removeFirst();
    // The file is rewritten with only the good entries when setting it aside gave a non-empty
    // result. Otherwise the damaged file stays in place.
    if (bad > 0 && !CorruptFile::setAside(m_path, QString::number(bad) + " damaged entries").isEmpty())
        save();
}

// Writes both lists in the shape load() reads. A failure is logged and returned, and the lists in
// memory stay as they are.
bool NotificationCenter::save() const {
    QJsonArray pending;
    for (const Pending &p : m_pending) {
        QJsonObject o = requestToJson(p.request);
        o.insert("after", isoText(QDateTime::fromMSecsSinceEpoch(p.afterMSecs)));
        pending.append(o);
    }
    QJsonArray delivered;
    for (const DeliveredNotification &d : m_delivered) {
        QJsonObject o = requestToJson(d.request);
        o.insert("deliveredAt", isoText(d.date));
        delivered.append(o);
    }
    const QJsonObject root{{"version", kFileVersion}, {"pending", pending}, {"delivered", delivered}};
    QString error;
    if (!AtomicFile::write(m_path, QJsonDocument(root).toJson(QJsonDocument::Indented), &error)) {
        qCWarning(lcPlatform).noquote() << "Could not write the notification file" << m_path << error;
        return false;
    }
    return true;
}

// Rejects an invalid request and drops one made while notifications are not allowed. Otherwise it
// replaces any pending request with the same identifier. A given completion is posted through
// MainQueue with the error, if any.
void NotificationCenter::add(const NotificationRequest &request, AddCompletion completion) {
    std::optional<NotificationError> error;
    if (request.identifier.isEmpty() || !request.trigger.isValid()) {
        qCWarning(lcPlatform).noquote() << "Notification request" << request.identifier << "is not valid";
        error = NotificationError{QStringLiteral("The notification request is not valid.")};
    } else if (!notificationsAllowed()) {
        qCInfo(lcPlatform).noquote() << "Notification request" << request.identifier
                                     << "dropped: notifications are not allowed";
        error = NotificationError{QStringLiteral("Notifications are not allowed for this application.")};
    } else {
        const QDateTime now = Clock::now();
        m_pending.erase(
            std::remove_if(m_pending.begin(), m_pending.end(),
                           [&](const Pending &p) { return p.request.identifier == request.identifier; }),
            m_pending.end());
        // A trigger with no firing after now, such as a past instant, is not kept. Any older
        // request with its identifier is still removed and the file saved.
        if (request.trigger.nextFireDate(now))
            m_pending.append({request, now.toMSecsSinceEpoch()});
        else
            qCInfo(lcPlatform).noquote() << "Notification request" << request.identifier
                                         << "is for a moment already past; it will not fire";
        save();
        rearm();
        emit pendingRequestsChanged();
    }
    if (completion)
        MainQueue::async([completion = std::move(completion), error] { completion(error); });
}

void NotificationCenter::removePendingNotificationRequests(const QStringList &identifiers) {
    const auto before = m_pending.size();
    m_pending.erase(
        std::remove_if(m_pending.begin(), m_pending.end(),
                       [&](const Pending &p) { return identifiers.contains(p.request.identifier); }),
        m_pending.end());
    // Nothing is saved, re-armed or signalled when no identifier matched.
    if (m_pending.size() == before)
        return;
    save();
    rearm();
    emit pendingRequestsChanged();
}

void NotificationCenter::removeDeliveredNotifications(const QStringList &identifiers) {
    const auto before = m_delivered.size();
    m_delivered.erase(std::remove_if(m_delivered.begin(), m_delivered.end(),
                                     [&](const DeliveredNotification &d) {
                                         return identifiers.contains(d.request.identifier);
                                     }),
                      m_delivered.end());
    // Withdrawn even when nothing matched the delivered list, so a notification still on screen is
    // closed; the file is rewritten only when the list changed.
    deliverer().withdraw(identifiers);
    if (m_delivered.size() != before)
        save();
}

QList<NotificationRequest> NotificationCenter::pendingRequests() const {
    QList<NotificationRequest> out;
    for (const Pending &p : m_pending)
        out.append(p.request);
    return out;
}

QList<DeliveredNotification> NotificationCenter::deliveredNotifications() const {
    return m_delivered;
}

std::optional<QDateTime> NotificationCenter::nextFireDate(const QString &identifier) const {
    for (const Pending &p : m_pending) {
        if (p.request.identifier == identifier)
            return nextFire(p);
    }
    return std::nullopt;
}

// An instant stays at its moment until delivered. A weekly trigger searches from the earlier of
// the stored moment and now.
std::optional<QDateTime> NotificationCenter::nextFire(const Pending &pending) const {
    const NotificationTrigger &trigger = pending.request.trigger;
    if (trigger.kind() == NotificationTrigger::Kind::Instant)
        return trigger.instant().toLocalTime(); // due (perhaps overdue) until delivered
    // A clock moved back must not push the next week further away.
    const qint64 after = std::min(pending.afterMSecs, Clock::now().toMSecsSinceEpoch());
    // Example: `after` is Tuesday noon and the clock is set back to Monday morning. The search
    // starts Monday morning, so a Monday-evening firing is still found.
    return trigger.nextFireDate(QDateTime::fromMSecsSinceEpoch(after));
}

// Delivers every due request and returns how many were shown. Instants leave the pending list,
// while weekly requests stay and move their search point to now.
int NotificationCenter::deliverDueNotifications() {
    const QDateTime now = Clock::now();
    const qint64 nowMSecs = now.toMSecsSinceEpoch();
    const qint64 graceMSecs = missedDeliveryGraceSecs * 1000;
    QList<NotificationRequest> due;
    bool changed = false;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const std::optional<QDateTime> fire = nextFire(*it);
        // Requests not yet due, or with no firing found, stay untouched.
        if (!fire || *fire > now) {
            ++it;
            continue;
        }
        changed = true;
        qint64 late = fire->msecsTo(now);
        if (it->request.trigger.kind() == NotificationTrigger::Kind::Instant) {
            // Instants are removed either way. With a grace of 300 s, one 200 s late is shown and
            // one 400 s late is dropped.
            if (late <= graceMSecs)
                due.append(it->request);
            else
                qCInfo(lcPlatform).noquote()
                    << "Notification" << it->request.identifier << "missed by" << late / 1000 << "s; dropped";
            it = m_pending.erase(it);
            continue;
        }
        // Weekly: what counts is the latest firing that is due, not the first one missed.
        QDateTime latest = *fire;
        // The walk starts no earlier than eight days back, so after a long sleep it steps through
        // at most about two firings instead of every missed week.
        const qint64 from = std::max(fire->toMSecsSinceEpoch(), nowMSecs - 8 * kDayMSecs);
        for (auto next = it->request.trigger.nextFireDate(QDateTime::fromMSecsSinceEpoch(from));
             next && *next <= now; next = it->request.trigger.nextFireDate(*next))
            latest = *next;
        // Example: a Monday 09:00 reminder on a machine asleep from Sunday until Wednesday 09:00
        // is two days late and is skipped unless the grace is that long.
        late = latest.msecsTo(now);
        if (late <= graceMSecs)
            due.append(it->request);
        else
            qCInfo(lcPlatform).noquote() << "Weekly notification" << it->request.identifier << "missed by"
                                         << late / 1000 << "s; waits for its next week";
        // Moving `after` to now makes nextFire() return the following week's firing, whether or
        // not this one was shown.
        it->afterMSecs = nowMSecs;
        ++it;
    }

    // Permission is checked again at delivery. Requests that fall due while delivery is not
    // allowed are still used up, but not shown.
    const bool allowed = notificationsAllowed();
    QList<NotificationRequest> shown;
    for (const NotificationRequest &request : std::as_const(due)) {
        if (!allowed) {
            qCInfo(lcPlatform).noquote()
                << "Notification" << request.identifier << "not shown: notifications are not allowed";
            continue;
        }
        // One delivered entry per identifier: a repeat replaces the old record and moves to the
        // end.
        m_delivered.erase(std::remove_if(m_delivered.begin(), m_delivered.end(),
                                         [&](const DeliveredNotification &d) {
                                             return d.request.identifier == request.identifier;
                                         }),
                          m_delivered.end());
        m_delivered.append({request, now});
        shown.append(request);
    }
    while (m_delivered.size() > deliveredLimit)
        m_delivered.removeFirst();
    // Written before anything is shown: a crash in between loses a notification, never repeats one.
    if (changed)
        save();
    for (const NotificationRequest &request : std::as_const(shown)) {
        if (request.badge)
            Application::shared().setApplicationIconBadgeNumber(*request.badge);
        deliverer().deliver(request);
        emit notificationDelivered(request.identifier);
    }
    // Re-armed after the list changes, so the timer targets the next remaining firing.
    rearm();
    if (changed)
        emit pendingRequestsChanged();
    return int(shown.size());
}

// Arms the timer for the earliest next firing among pending requests, or stops it when there is
// none.
void NotificationCenter::rearm() {
    std::optional<QDateTime> earliest;
    for (const Pending &p : std::as_const(m_pending)) {
        const auto fire = nextFire(p);
        if (fire && (!earliest || *fire < *earliest))
            earliest = fire;
    }
    m_armedFor = earliest;
    if (!earliest) {
        m_timer.stop();
        return;
    }
    // An overdue firing gives 0, so delivery runs on the next timer pass. One more than a day away
    // is armed for a day, and that timeout finds nothing due and arms again. The cap of 86,400,000
    // ms also fits the int cast.
    const qint64 wait = std::clamp<qint64>(Clock::now().msecsTo(*earliest), 0, kMaxArmMSecs);
    m_timer.start(int(wait));
}

void NotificationCenter::resetEnvironmentReference() {
    m_referenceWall = Clock::now().toMSecsSinceEpoch();
    m_referenceMonotonic = m_monotonic.elapsed();
    m_zoneId = QTimeZone::systemTimeZoneId();
}

// Compares how far the wall clock moved with the monotonic time elapsed since the last reference.
// For example, 60,000 ms monotonic against 3,660,000 ms wall is a 3,600,000 ms difference, well
// over 2,000, so it counts as a jump.
void NotificationCenter::checkClockAndZone() {
    const qint64 wall = Clock::now().toMSecsSinceEpoch();
    const qint64 expected = m_referenceWall + (m_monotonic.elapsed() - m_referenceMonotonic);
    const bool jumped = std::abs(wall - expected) > kClockJumpMSecs;
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    const bool zoneChanged = zone != m_zoneId;
    if (jumped)
        qCInfo(lcPlatform) << "Clock jumped by" << (wall - expected) / 1000 << "s; notifications re-armed";
    if (zoneChanged)
        qCInfo(lcPlatform) << "Time zone changed from" << m_zoneId << "to" << zone
                           << "; notifications re-armed";
    // The reference is reset on every check, so drift is measured over one interval only.
    resetEnvironmentReference();
    if (jumped || zoneChanged)
        deliverDueNotifications();
}

NotificationDeliverer &NotificationCenter::deliverer() {
    // Made on first use, with its activated signal forwarded as notificationActivated.
    if (!m_deliverer) {
        auto desktop = std::make_unique<DesktopNotificationDeliverer>();
        connect(desktop.get(), &DesktopNotificationDeliverer::activated, this,
                &NotificationCenter::notificationActivated);
        m_deliverer = std::move(desktop);
    }
    return *m_deliverer;
}

void NotificationCenter::setDeliverer(std::unique_ptr<NotificationDeliverer> deliverer) {
    // Only this type has an activated signal; other deliverers are installed without a connection.
    if (auto *desktop = dynamic_cast<DesktopNotificationDeliverer *>(deliverer.get()))
        connect(desktop, &DesktopNotificationDeliverer::activated, this,
                &NotificationCenter::notificationActivated);
    m_deliverer = std::move(deliverer);
}

// ---- permission ----

NotificationCenter::AuthorizationStatus NotificationCenter::authorizationStatus() const {
    // Stored as a name; a missing or unrecognised value reads as NotDetermined.
    const QString stored = UserDefaults::standard()->value(authorizationStatusKey).toString();
    for (int i = 0; i < int(std::size(kStatusNames)); ++i) {
        if (stored == QLatin1String(kStatusNames[i]))
            return AuthorizationStatus(i);
    }
    return NotDetermined;
}

bool NotificationCenter::notificationsAllowed() const {
    return isAllowed(authorizationStatus());
}

void NotificationCenter::setAuthorizationStatus(AuthorizationStatus status) {
    // Values outside the enum are ignored.
    if (status < NotDetermined || status > Ephemeral)
        return;
    if (status != authorizationStatus()) {
        // NotDetermined is stored by removing the key, which reads back the same way.
        if (status == NotDetermined)
            UserDefaults::standard()->removeObject(authorizationStatusKey);
        else
            UserDefaults::standard()->setValue(authorizationStatusKey, statusName(status));
        emit authorizationStatusChanged();
    }
    // An answer given some other way settles the requests still waiting for the prompt.
    if (status != NotDetermined && m_promptOpen) {
        // Marks the prompt's shared flag, so that the prompter's later callback returns at once
        // and the waiting completions are not answered twice.
        if (m_promptAnswered)
            *m_promptAnswered = true;
        answerPrompt(isAllowed(status));
    }
}

void NotificationCenter::setNotificationsAllowed(bool allowed) {
    const AuthorizationStatus before = authorizationStatus();
    setAuthorizationStatus(allowed ? Authorized : Denied);
    // Emitted only when the stored status actually changed.
    if (authorizationStatus() != before)
        emit authorizationChangedInSettings();
}

void NotificationCenter::setPermissionPrompter(PermissionPrompter prompter) {
    m_prompter = std::move(prompter);
}

// Answers at once when the status is already settled. Otherwise it queues the completion and opens
// at most one prompt. With no prompter, every queued completion fails with an error.
void NotificationCenter::requestAuthorization(AuthorizationOptions options,
                                              AuthorizationCompletion completion) {
    Q_UNUSED(options) // the prompt asks for everything at once; the desktop has no finer settings
    const AuthorizationStatus status = authorizationStatus();
    if (status != NotDetermined) {
        if (completion)
            MainQueue::async(
                [completion = std::move(completion), status] { completion(isAllowed(status), {}); });
        return;
    }
    // Completions queue while a prompt is open, and later calls join the same prompt.
    m_waiting.append(std::move(completion));
    if (m_promptOpen)
        return;
    if (!m_prompter) {
        qCWarning(lcPlatform) << "Notification permission requested, but there is no way to ask the user";
        const NotificationError error{QStringLiteral("Notification permission could not be asked for.")};
        // The whole queue fails, including completions queued by earlier calls.
        const auto waiting = std::exchange(m_waiting, {});
        for (const auto &c : waiting) {
            if (c)
                MainQueue::async([c, error] { c(false, error); });
        }
        return;
    }
    m_promptOpen = true;
    // The flag is shared between the callback and this object. The QPointer lets a callback that
    // arrives after the center is gone do nothing.
    auto answered = std::make_shared<bool>(false);
    m_promptAnswered = answered;
    QPointer<NotificationCenter> self(this);
    m_prompter([self, answered](bool allowed) {
        if (*answered)
            return;
        *answered = true;
        if (self)
            self->answerPrompt(allowed);
    });
}

// A status already settled, for example through setAuthorizationStatus while the prompt was open,
// wins over the prompt's answer. Each waiting completion gets the resulting permission.
void NotificationCenter::answerPrompt(bool allowed) {
    m_promptOpen = false;
    m_promptAnswered.reset();
    if (authorizationStatus() == NotDetermined)
        setAuthorizationStatus(allowed ? Authorized : Denied);
    const bool granted = notificationsAllowed();
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &c : waiting) {
        if (c)
            MainQueue::async([c, granted] { c(granted, {}); });
    }
}

void NotificationCenter::getNotificationSettings(SettingsCompletion completion) {
    if (!completion)
        return;
    // The status is read now and delivered later.
    const AuthorizationStatus status = authorizationStatus();
    MainQueue::async([completion = std::move(completion), status] { completion(status); });
}

NotificationCenter *NotificationCenterForeign::create(QQmlEngine *, QJSEngine *engine) {
    // QML gets the shared instance, marked as C++-owned so the JavaScript engine does not delete
    // it.
    NotificationCenter *center = &NotificationCenter::shared();
    if (engine)
        engine->setObjectOwnership(center, QJSEngine::CppOwnership);
    return center;
}
