#pragma once
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "Records.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The app's one alert model: shown while an editor holds one.
struct AlertItem {
    Q_GADGET
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString message MEMBER message CONSTANT)
    Q_PROPERTY(QString dismissButton MEMBER dismissButton CONSTANT)
public:
    QUuid id;
    QString title;
    QString message;
    QString dismissButton; // a default-style button that only closes the alert

    QString idText() const { return id.toString(QUuid::WithoutBraces); }
};

// The preset editor: a name, a duration of 1 to 168 whole hours and, for a stored preset, its
// deletion. Every write goes to the view context at once; a failed save keeps the editor open with
// what the user entered and shows the "Error" alert. isPresented false closes the editor (its QML
// closes itself on that). Main thread only.
class AddPresetVM : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The preset being edited; null while a new one is made. Set once, before the editor appears.
    // (The QML faces of the record and the context are plain objects: the module's type information
    // does not reach the app module's types.)
    Q_PROPERTY(QObject *fastPreset READ fastPreset WRITE setFastPresetObject NOTIFY fastPresetChanged)
    Q_PROPERTY(bool isPresented READ isPresented WRITE setIsPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY placeholderChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    // The picker's selection; undefined when empty.
    Q_PROPERTY(
        QVariant selectedHour READ selectedHourValue WRITE setSelectedHourValue NOTIFY selectedHourChanged)
    // The picker's options: empty until the first appearance.
    Q_PROPERTY(QVariantList hours READ hoursValue NOTIFY hoursChanged)
    // The picker's identity: a new value rebuilds it.
    Q_PROPERTY(QString scrollViewID READ scrollViewIDText NOTIFY scrollViewIDChanged)
    // {id, title, message, dismissButton} while an alert is up, else undefined.
    Q_PROPERTY(QVariant alertItem READ alertItemValue NOTIFY alertItemChanged)
    Q_PROPERTY(bool editsStoredPreset READ editsStoredPreset NOTIFY fastPresetChanged)
    Q_PROPERTY(QString title READ title NOTIFY fastPresetChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY fastPresetChanged)
    Q_PROPERTY(bool confirmEnabled READ confirmEnabled NOTIFY confirmEnabledChanged)
    // The shared view context unless set (tests set their own); null: the shared one.
    Q_PROPERTY(QObject *context READ context WRITE setContextObject NOTIFY contextChanged)

public:
    static constexpr int minimumHour = 1;
    static constexpr int maximumHour = 168;
    static bool isValidHour(std::optional<int> hour);

    explicit AddPresetVM(QObject *parent = nullptr);
    ~AddPresetVM() override;

    KLFastPreset *fastPreset() const { return m_fastPreset; }
    void setFastPreset(KLFastPreset *preset);
    void setFastPresetObject(QObject *preset) { setFastPreset(qobject_cast<KLFastPreset *>(preset)); }
    bool isPresented() const { return m_isPresented; }
    void setIsPresented(bool on);
    QString placeholder() const { return m_placeholder; }
    QString name() const { return m_name; }
    void setName(const QString &name);
    std::optional<int> selectedHour() const { return m_selectedHour; }
    void setSelectedHour(std::optional<int> hour);
    QVariant selectedHourValue() const;
    void setSelectedHourValue(const QVariant &value); // undefined, null or not a whole number: empty
    QList<int> hours() const { return m_hours; }
    QVariantList hoursValue() const;
    QUuid scrollViewID() const { return m_scrollViewID; }
    QString scrollViewIDText() const { return m_scrollViewID.toString(QUuid::WithoutBraces); }
    std::optional<AlertItem> alertItem() const { return m_alertItem; }
    QVariant alertItemValue() const;
    bool editsStoredPreset() const { return m_fastPreset != nullptr; }
    QString title() const;
    QString confirmTitle() const;
    bool confirmEnabled() const;
    ManagedObjectContext *context() const;
    void setContext(ManagedObjectContext *context);
    void setContextObject(QObject *context) { setContext(qobject_cast<ManagedObjectContext *>(context)); }

    // Fills the options, then on the next turn of the main queue loads the edited preset.
    Q_INVOKABLE void handleAppear();
    // The picker's change callback: a rigid haptic and the placeholder for the new hour.
    Q_INVOKABLE void selectHour(const QVariant &hour);
    Q_INVOKABLE bool isSelected(int hour) const { return m_selectedHour == hour; }
    // The confirming button: update a stored preset, else create one. Nothing while it is disabled.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void createPreset();
    Q_INVOKABLE void updatePreset();
    Q_INVOKABLE void deletePreset(QObject *preset);
    // Cancel: closes without a write.
    Q_INVOKABLE void cancel();
    // The outcome of a write, on the main queue.
    void handleSaveResult(const std::optional<StoreError> &error, const QString &message);

signals:
    void fastPresetChanged();
    void isPresentedChanged();
    void placeholderChanged();
    void nameChanged();
    void selectedHourChanged();
    void hoursChanged();
    void scrollViewIDChanged();
    void alertItemChanged();
    void confirmEnabledChanged();
    void contextChanged();

private:
    void setPlaceholder(const QString &text);
    void setAlertItem(std::optional<AlertItem> item);
    void updateConfirmEnabled();
    void save(bool reloadWidgets, const QString &message);

    QPointer<KLFastPreset> m_fastPreset;
    bool m_isPresented = true;
    QString m_placeholder = QStringLiteral("14-Hour Fast");
    QString m_name;
    std::optional<int> m_selectedHour = 14;
    QList<int> m_hours;
    QUuid m_scrollViewID = QUuid::createUuid();
    std::optional<AlertItem> m_alertItem;
    mutable QPointer<ManagedObjectContext> m_context;
    mutable bool m_contextResolved = false;
    // A new preset whose save failed: a retry writes this one again instead of a second record.
    QPointer<KLFastPreset> m_unsavedInsert;
    bool m_lastConfirmEnabled = false;
};
