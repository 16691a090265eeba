/*
 * Connects the Settings screen to the user defaults, the sync monitor, the mail composer, the app
 * icon and theme services and the link opener. Stored settings are read at each access and written
 * straight to the defaults, and their change signals come only through defaultsChanged, routed by
 * key. Showing the screen runs onAppearAction, which starts the asynchronous notification-settings
 * and mail-availability queries; the mail answer gates setSupportViewPresented. Callbacks that may
 * arrive after this object is gone hold it through a QPointer.
 */
#include "SettingsVM.h"
#include "Analytics.h"
#include "Application.h"
#include "Bundle.h"
#include "Console.h"
#include "Formatters.h"
#include "Haptics.h"
#include "Links.h"
#include "Logging.h"
#include "NotificationCenter.h"
#include "NotificationManager.h"
#include "ThemeManager.h"
#include "UserDefaults.h"

namespace SettingsView {

namespace {
const QStringList kAppIcons = {"Icon-1", "Icon-2", "Icon-3", "Icon-4", "Icon-5",
                               "Icon-6", "Icon-7", "Icon-8", "Icon-9"};
}

SettingsVM::SettingsVM(QObject *parent) : QObject(parent) {
    connect(UserDefaults::standard(), &UserDefaults::valueChanged, this, &SettingsVM::defaultsChanged);
    setMonitor(&SyncMonitor::shared());
}

void SettingsVM::defaultsChanged(const QString &key) {
    // Other keys are ignored; the setters emit nothing themselves and rely on this route.
    if (key == QLatin1String(weightUnitTypeKey))
        emit weightUnitTypeIndexChanged();
    else if (key == QLatin1String(hapticFeedbackKey))
        emit hapticFeedbackEnabledChanged();
    else if (key == QLatin1String(notificationsEnabledKey))
        emit notificationsEnabledChanged();
}

int SettingsVM::weightUnitTypeIndex() const {
    return UserDefaults::standard()->valueOr(QLatin1String(weightUnitTypeKey), 0).toInt();
}

void SettingsVM::setWeightUnitTypeIndex(int index) {
    // Any other index is dropped without writing or signalling.
    if (index != 0 && index != 1)
        return;
    UserDefaults::standard()->setValue(QLatin1String(weightUnitTypeKey), index);
}

void SettingsVM::setSupportViewPresented(bool on) {
    if (on == m_supportViewPresented)
        return;
    // The row is disabled until the appearance's query has found a mail program.
    if (on && !m_canSendMail) {
        emit supportViewPresentedChanged(); // a binding that set it true reads false again
        return;
    }
    m_supportViewPresented = on;
    emit supportViewPresentedChanged();
    if (!on)
        return;
    QPointer<SettingsVM> self(this);
    // The first callback clears the flag once the composer reports it is no longer presented,
    // unless it was already cleared; the second keeps the mail's result. Both do nothing once this
    // object is destroyed.
    MailView::present(MailView::Coordinator(
        [self](bool presented) {
            if (self && !presented && self->m_supportViewPresented) {
                self->m_supportViewPresented = false;
                emit self->supportViewPresentedChanged();
            }
        },
        [self](const MailView::Result &result) {
            if (self)
                self->m_result = result;
        }));
}

void SettingsVM::setShareViewPresented(bool on) {
    if (on == m_shareViewPresented)
        return;
    m_shareViewPresented = on;
    emit shareViewPresentedChanged();
}

bool SettingsVM::hapticFeedbackEnabled() const {
    return UserDefaults::standard()->valueOr(QLatin1String(hapticFeedbackKey), true).toBool();
}

void SettingsVM::setHapticFeedbackEnabled(bool on) {
    // No equality check; any change signal comes back through defaultsChanged, not from here.
    UserDefaults::standard()->setValue(QLatin1String(hapticFeedbackKey), on);
}

bool SettingsVM::notificationsEnabled() const {
    return UserDefaults::standard()->valueOr(QLatin1String(notificationsEnabledKey), true).toBool();
}

QStringList SettingsVM::appIcons() const {
    return kAppIcons;
}

QStringList SettingsVM::appIconSources() const {
    QStringList sources;
    for (const QString &name : kAppIcons)
        sources << QStringLiteral("qrc:/assets/%1.svg").arg(name);
    return sources;
}

QUrl SettingsVM::appIconSource(int index) const {
    const QStringList sources = appIconSources();
    // An index outside 0 to 8 gives an empty URL rather than failing.
    return index >= 0 && index < sources.size() ? QUrl(sources.at(index)) : QUrl();
}

SyncMonitor *SettingsVM::monitor() const {
    return m_monitor;
}

void SettingsVM::setMonitor(SyncMonitor *monitor) {
    // Dropping the old connection first stops a replaced monitor from refreshing these texts;
    // syncStatusChanged is sent even for the same or a null monitor.
    disconnect(m_monitorConnection);
    m_monitor = monitor;
    if (monitor)
        m_monitorConnection = connect(monitor, &SyncMonitor::changed, this, &SettingsVM::syncStatusChanged);
    emit syncStatusChanged();
}

QString SettingsVM::syncSymbolName() const {
    // Without a monitor the row shows the account-not-available symbol and the not-started texts.
    return SyncMonitor::symbolName(m_monitor ? m_monitor->syncSummaryStatus() : SyncMonitor::AccountNotAvailable);
}

QString SettingsVM::syncTitle() const {
    return syncStatusText(m_monitor ? m_monitor->importState() : SyncMonitor::SyncState()).first;
}

QString SettingsVM::syncDateText() const {
    return syncStatusText(m_monitor ? m_monitor->importState() : SyncMonitor::SyncState()).second.value_or(QString());
}

QString SettingsVM::versionText() const {
    return QStringLiteral("v") + Bundle::shortVersion();
}

QString SettingsVM::appStoreURL() const {
    return Bundle::appStoreURL();
}

QString SettingsVM::termsOfUseURL() const {
    return Bundle::termsOfUseURL();
}

QString SettingsVM::privacyPolicyURL() const {
    return Bundle::privacyPolicyURL();
}

QPair<QString, std::optional<QString>> SettingsVM::syncStatusText(const SyncMonitor::SyncState &state) {
    switch (state.kind) {
    case SyncMonitor::SyncState::InProgress:
        return {QStringLiteral("iCloud sync in progress."), Formatters::shortDateTime(state.started)};
    case SyncMonitor::SyncState::Succeeded:
        return {QStringLiteral("iCloud sync was successful."), Formatters::shortDateTime(state.ended)};
    case SyncMonitor::SyncState::Failed:
        return {QStringLiteral("iCloud sync failed."), Formatters::shortDateTime(state.ended)};
    case SyncMonitor::SyncState::NotStarted:
        break;
    }
    // NotStarted falls through to the only text that has no date.
    return {QStringLiteral("iCloud sync did not start."), std::nullopt};
}

void SettingsVM::changeAppIcon(int index) {
    Application &app = Application::shared();
    // Without alternate icon support nothing happens, not even the analytics event.
    if (!app.supportsAlternateIcons())
        return;
    const QString name = QStringLiteral("AppIcon-") + QString::number(index);
    // Index 0 clears the alternate name with no completion; any other index asks for "AppIcon-"
    // plus the index, so 3 gives "AppIcon-3", and the completion only logs the outcome.
    if (index == 0) {
        app.setAlternateIconName(QString());
    } else {
        app.setAlternateIconName(name, [](const QString &error) {
            if (error.isEmpty())
                Console::print(QStringLiteral("App icon changed successfully"));
            else
                Console::print(QStringLiteral("App icon failed to change due to ") + error);
        });
    }
    // Sent once the change is requested, before its completion and whatever its result.
    Analytics::send(QStringLiteral("changedAppIcon"));
}

void SettingsVM::selectAppIcon(int index) {
    changeAppIcon(index);
    Haptics::shared().lightImpact();
}

void SettingsVM::selectTintColor(const QVariant &color) {
    ThemeManager::shared()->setColor(color);
    Haptics::shared().lightImpact();
}

void SettingsVM::openReviewPage() {
    open(Bundle::reviewURL());
}

bool SettingsVM::openURL(const QString &link) {
    return open(link);
}

bool SettingsVM::open(const QString &link) {
    const QUrl url = openableLink(link);
    if (url.isEmpty()) {
        qCWarning(lcSettings).noquote() << "Link not opened, not an http, https or mailto URL:" << link;
        return false;
    }
    return Links::open(url);
}

QUrl SettingsVM::openableLink(const QString &link) {
    // A link with leading or trailing whitespace is replaced by an empty string, which is invalid,
    // so it is rejected rather than trimmed.
    const QUrl url(link.trimmed() == link ? link : QString(), QUrl::StrictMode);
    if (link.isEmpty() || !url.isValid() || url.isRelative())
        return QUrl();
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.host().isEmpty() ? QUrl() : url;
    if (scheme == QLatin1String("mailto"))
        return url.path().isEmpty() ? QUrl() : url;
    return QUrl();
}

void SettingsVM::setShown(bool on) {
    if (on == m_shown)
        return;
    m_shown = on;
    emit shownChanged();
    // Only a change from hidden to shown runs the appearance work; setting true again does
    // nothing.
    if (on)
        onAppearAction();
}

void SettingsVM::onAppearAction() {
    NotificationCenter::shared().getNotificationSettings([](NotificationCenter::AuthorizationStatus status) {
        NotificationManager::shared().notificationSettingsHandler(status);
    });
    // Copied once per object, so later changes to the theme list are not picked up here.
    if (m_themeColors.isEmpty()) {
        m_themeColors = ThemeManager::shared()->themeColorList();
        emit themeColorsChanged();
    }
    // The desktop's query takes a moment: asked off the main thread, applied on the main queue.
    QPointer<SettingsVM> self(this);
    MailComposer::askCanSendMail([self](bool canSend) {
        // An unchanged answer sends no signal, and an answer arriving after this object is gone is
        // dropped.
        if (!self || canSend == self->m_canSendMail)
            return;
        self->m_canSendMail = canSend;
        emit self->canSendMailChanged();
    });
}

} // namespace SettingsView
