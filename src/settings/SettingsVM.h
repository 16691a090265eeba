#pragma once
#include "MailView.h"
#include "SyncMonitor.h"

#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace SettingsView {

// The Settings tab's state: the stored settings it shows and writes, the presentation flags of the
// support mail and the share sheet, the app icons and tint colours offered, and the sync row's texts.
// Stored settings are read from the standard user defaults at every access. Main thread only.
class SettingsVM : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList themeColors READ themeColors NOTIFY themeColorsChanged)
    Q_PROPERTY(int weightUnitTypeIndex READ weightUnitTypeIndex WRITE setWeightUnitTypeIndex NOTIFY
                   weightUnitTypeIndexChanged)
    Q_PROPERTY(bool supportViewPresented READ supportViewPresented WRITE setSupportViewPresented NOTIFY
                   supportViewPresentedChanged)
    Q_PROPERTY(bool shareViewPresented READ shareViewPresented WRITE setShareViewPresented NOTIFY
                   shareViewPresentedChanged)
    Q_PROPERTY(bool hapticFeedbackEnabled READ hapticFeedbackEnabled WRITE setHapticFeedbackEnabled NOTIFY
                   hapticFeedbackEnabledChanged)
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled NOTIFY notificationsEnabledChanged)
    Q_PROPERTY(QStringList appIcons READ appIcons CONSTANT)
    // qrc URLs of the previews, in the order of appIcons.
    Q_PROPERTY(QStringList appIconSources READ appIconSources CONSTANT)
    Q_PROPERTY(bool canSendMail READ canSendMail NOTIFY canSendMailChanged)
    Q_PROPERTY(QString syncSymbolName READ syncSymbolName NOTIFY syncStatusChanged)
    Q_PROPERTY(QString syncTitle READ syncTitle NOTIFY syncStatusChanged)
    Q_PROPERTY(QString syncDateText READ syncDateText NOTIFY syncStatusChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString appStoreURL READ appStoreURL CONSTANT)
    Q_PROPERTY(QString termsOfUseURL READ termsOfUseURL CONSTANT)
    Q_PROPERTY(QString privacyPolicyURL READ privacyPolicyURL CONSTANT)
    // Whether the screen is in view; each time it comes into view runs onAppearAction() once.
    Q_PROPERTY(bool shown READ isShown WRITE setShown NOTIFY shownChanged)

public:
    static constexpr const char *weightUnitTypeKey = "weightUnitType";
    static constexpr const char *hapticFeedbackKey = "hapticFeedback";
    static constexpr const char *notificationsEnabledKey = "notificationsEnabled";

    explicit SettingsVM(QObject *parent = nullptr);

    QVariantList themeColors() const { return m_themeColors; }
    int weightUnitTypeIndex() const;
    void setWeightUnitTypeIndex(int index); // 0 pounds, 1 kilograms; anything else is ignored
    bool supportViewPresented() const { return m_supportViewPresented; }
    // Presenting opens the mail composer (not while no mail program exists); it closes when done.
    void setSupportViewPresented(bool on);
    bool shareViewPresented() const { return m_shareViewPresented; }
    void setShareViewPresented(bool on);
    bool hapticFeedbackEnabled() const;
    void setHapticFeedbackEnabled(bool on);
    bool notificationsEnabled() const;
    QStringList appIcons() const;
    QStringList appIconSources() const;
    // The preview of appIcons at `index` (empty outside the list).
    Q_INVOKABLE QUrl appIconSource(int index) const;
    bool canSendMail() const { return m_canSendMail; }
    QString syncSymbolName() const;
    QString syncTitle() const;
    QString syncDateText() const;
    QString versionText() const;
    QString appStoreURL() const;
    QString termsOfUseURL() const;
    QString privacyPolicyURL() const;
    // The outcome of the last support mail.
    std::optional<MailView::Result> result() const { return m_result; }

    // The sync monitor shown (the shared one unless set; tests and tools set their own).
    SyncMonitor *monitor() const;
    void setMonitor(SyncMonitor *monitor);

    Q_INVOKABLE void changeAppIcon(int index);
    // The screen's actions.
    Q_INVOKABLE void selectAppIcon(int index);
    Q_INVOKABLE void selectTintColor(const QVariant &color);
    Q_INVOKABLE void openReviewPage();
    Q_INVOKABLE bool openURL(const QString &link);
    // The appearance: the notification settings and whether a mail program exists are asked again
    // (both answer later, on the main queue); the theme colours are copied the first time.
    Q_INVOKABLE void onAppearAction();
    bool isShown() const { return m_shown; }
    void setShown(bool on);

    // The sync row's title and date text for an import state.
    static QPair<QString, std::optional<QString>> syncStatusText(const SyncMonitor::SyncState &state);
    // A link that may be opened: a valid absolute http or https URL with a host, or a mailto URL with
    // an address, parsed strictly. Anything else gives an empty URL.
    static QUrl openableLink(const QString &link);

signals:
    void themeColorsChanged();
    void weightUnitTypeIndexChanged();
    void supportViewPresentedChanged();
    void shareViewPresentedChanged();
    void hapticFeedbackEnabledChanged();
    void notificationsEnabledChanged();
    void canSendMailChanged();
    void syncStatusChanged();
    void shownChanged();

private:
    void defaultsChanged(const QString &key);
    bool open(const QString &link);

    QVariantList m_themeColors;
    bool m_supportViewPresented = false;
    bool m_shareViewPresented = false;
    bool m_canSendMail = false;
    bool m_shown = false;
    std::optional<MailView::Result> m_result;
    mutable QPointer<SyncMonitor> m_monitor;
    QMetaObject::Connection m_monitorConnection;
};

} // namespace SettingsView
