#pragma once
#include "CloudKeyValueStore.h"
#include "FetchRequest.h"
#include "ManagedObjectContext.h"
#include "Records.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The "Log Weight" form: a body weight and a goal weight in the unit of the "weightUnitType" setting
// (0 pounds, 1 kilograms). Done writes the goal to the cloud key "weightGoal" and inserts one KLWeight
// in the shown unit; on opening, the newest entry and the goal are shown converted into the current
// unit. isPresented false closes the form (its QML closes itself on that). Main thread only.
class LogWeightVM : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isPresented READ isPresented WRITE setIsPresented NOTIFY isPresentedChanged)
    // The fields' values; undefined while empty.
    Q_PROPERTY(QVariant weight READ weightValue WRITE setWeightValue NOTIFY weightChanged)
    Q_PROPERTY(QVariant goal READ goalValue WRITE setGoalValue NOTIFY goalChanged)
    // The fields' texts. Writing one reads it as a number of the current locale (not a number: empty).
    Q_PROPERTY(QString weightText READ weightText WRITE setWeightText NOTIFY weightTextChanged)
    Q_PROPERTY(QString goalText READ goalText WRITE setGoalText NOTIFY goalTextChanged)
    Q_PROPERTY(int weightUnitTypeIndex READ weightUnitTypeIndex NOTIFY weightUnitTypeIndexChanged)
    Q_PROPERTY(QString unitText READ unitText NOTIFY weightUnitTypeIndexChanged)
    Q_PROPERTY(QString weightPlaceholder READ weightPlaceholder NOTIFY weightPlaceholderChanged)
    Q_PROPERTY(QString goalPlaceholder READ goalPlaceholder NOTIFY goalPlaceholderChanged)
    Q_PROPERTY(bool confirmEnabled READ confirmEnabled NOTIFY confirmEnabledChanged)
    // The shared view context unless set (tests set their own); null: the shared one.
    Q_PROPERTY(QObject *context READ context WRITE setContextObject NOTIFY contextChanged)

public:
    static inline const QString goalKey = QStringLiteral("weightGoal");
    static inline const QString unitSettingKey = QStringLiteral("weightUnitType");

    // A stored value in the shown unit: unchanged in its own unit, else converted by the exact
    // pound factor and rounded to 2 decimals.
    static double inShownUnit(double value, int storedUnit, int shownUnit);
    // "kg" for 1, else "lb".
    static QString unitText(int unit);
    // A field's text as a number of `locale`; empty, not a number or not finite: none.
    static std::optional<double> parseNumber(const QString &text, const QLocale &locale);
    // A value as a field shows it in `locale` (72 → "72", 1234.5 → "1,234.5" in English).
    static QString numberText(double value, const QLocale &locale);

    explicit LogWeightVM(QObject *parent = nullptr);
    ~LogWeightVM() override;

    bool isPresented() const { return m_isPresented; }
    void setIsPresented(bool on);
    std::optional<double> weight() const { return m_weight; }
    void setWeight(std::optional<double> value);
    QVariant weightValue() const;
    void setWeightValue(const QVariant &value);
    std::optional<double> goal() const { return m_goal; }
    void setGoal(std::optional<double> value);
    QVariant goalValue() const;
    void setGoalValue(const QVariant &value);
    QString weightText() const { return m_weightText; }
    void setWeightText(const QString &text);
    QString goalText() const { return m_goalText; }
    void setGoalText(const QString &text);
    int weightUnitTypeIndex() const;
    QString unitText() const { return unitText(weightUnitTypeIndex()); }
    QString weightPlaceholder() const { return m_weightPlaceholder; }
    QString goalPlaceholder() const { return m_goalPlaceholder; }
    // A weight above 0 and below RecordRules::maximumWeight, and a goal of at least 0; an empty or
    // unreadable field keeps Done disabled.
    bool confirmEnabled() const;
    ManagedObjectContext *context() const;
    void setContext(ManagedObjectContext *context);
    void setContextObject(QObject *context) { setContext(qobject_cast<ManagedObjectContext *>(context)); }
    CloudKeyValueStore *keyStore() const { return m_keyStore; }
    // Every stored weight, newest first; follows the context live.
    FetchRequest *loggedWeights();

    // The newest entry in the shown unit; 0 without an entry.
    Q_INVOKABLE double currentWeight();
    // The cloud goal, read in the unit of the newest entry, in the shown unit; 0 without an entry.
    Q_INVOKABLE double currentGoal();
    // The list's appearance: fills the goal field and the placeholders, prints the entry count.
    Q_INVOKABLE void handleAppear();
    // Done: saveWeight() while both fields hold a number and no save is on its way.
    Q_INVOKABLE void confirm();
    // The goal to the cloud store, then one new KLWeight saved; the outcome on the main queue.
    Q_INVOKABLE void saveWeight();
    // Cancel: closes without a write.
    Q_INVOKABLE void cancel();

signals:
    void isPresentedChanged();
    void weightChanged();
    void goalChanged();
    void weightTextChanged();
    void goalTextChanged();
    void weightUnitTypeIndexChanged();
    void weightPlaceholderChanged();
    void goalPlaceholderChanged();
    void confirmEnabledChanged();
    void contextChanged();

private:
    const KLWeight *newestWeight();
    void setField(std::optional<double> &field, std::optional<double> value, void (LogWeightVM::*changed)());
    void setText(QString &field, const QString &text, void (LogWeightVM::*changed)());
    void setPlaceholder(QString &field, const QString &text, void (LogWeightVM::*changed)());
    void refreshConfirmEnabled();
    void handleSaveResult(const std::optional<StoreError> &error);
    void watchUnitSetting();

    bool m_isPresented = true;
    std::optional<double> m_weight;
    std::optional<double> m_goal;
    QString m_weightText;
    QString m_goalText;
    QString m_weightPlaceholder = QStringLiteral("0");
    QString m_goalPlaceholder = QStringLiteral("0");
    CloudKeyValueStore *m_keyStore; // a new instance per form
    mutable QPointer<ManagedObjectContext> m_context;
    mutable bool m_contextResolved = false;
    FetchRequest *m_loggedWeights = nullptr;
    // An entry whose save failed: a retry writes this one again instead of a second record.
    QPointer<KLWeight> m_unsavedInsert;
    bool m_saving = false; // a save's outcome is still to come
    QMetaObject::Connection m_unitConnection;
    bool m_lastConfirmEnabled = false;
    // The goal of the save in flight; written to the cloud store once the entry is saved.
    std::optional<double> m_savingGoal;
};
