#pragma once
#include "CloudKeyValueStore.h"
#include "KLPlan.h"
#include "ManagedObjectContext.h"
#include "Records.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "FetchRequest.h"

// The goal plans sheet's state and actions: the six built-in plans, the stored presets, the editing
// mode and the flag of the preset editor. A chosen plan or preset is written into the target's
// `fastingHours` (the timer view model) and into the cloud key "fastingHours", and closes the sheet
// (isPresented false; the sheet's QML closes itself on that). Main thread only.
class FastPlansVM : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Whatever holds the goal: any object with a writable double `fastingHours`.
    Q_PROPERTY(QObject *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(bool isPresented READ isPresented WRITE setIsPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(QVariantList plans READ plans CONSTANT)
    Q_PROPERTY(bool addPresetViewPresented READ addPresetViewPresented WRITE setAddPresetViewPresented NOTIFY
                   addPresetViewPresentedChanged)
    // The preset the editor works on; null for a new one.
    // (The QML faces of records and stores are plain objects: the module's type information does not
    // reach the app module's types.)
    Q_PROPERTY(QObject *fastPreset READ fastPreset WRITE setFastPresetObject NOTIFY fastPresetChanged)
    Q_PROPERTY(bool isEditing READ isEditing WRITE setIsEditing NOTIFY isEditingChanged)
    // The shared view context unless set (tests set their own); null: the shared one.
    Q_PROPERTY(QObject *context READ context WRITE setContextObject NOTIFY contextChanged)
    // The stored presets (a FetchRequest), oldest first; follows the context live.
    Q_PROPERTY(QObject *presets READ presets NOTIFY contextChanged)
    // The editing button shows only while a preset is stored.
    Q_PROPERTY(bool hasPresets READ hasPresets NOTIFY hasPresetsChanged)
    Q_PROPERTY(QString editButtonTitle READ editButtonTitle NOTIFY isEditingChanged)

public:
    explicit FastPlansVM(QObject *parent = nullptr);
    ~FastPlansVM() override;

    QObject *viewModel() const { return m_viewModel; }
    void setViewModel(QObject *target);
    bool isPresented() const { return m_isPresented; }
    void setIsPresented(bool on);
    QVariantList plans() const;
    bool addPresetViewPresented() const { return m_addPresetViewPresented; }
    void setAddPresetViewPresented(bool on);
    KLFastPreset *fastPreset() const { return m_fastPreset; }
    void setFastPreset(KLFastPreset *preset);
    void setFastPresetObject(QObject *preset) { setFastPreset(qobject_cast<KLFastPreset *>(preset)); }
    bool isEditing() const { return m_isEditing; }
    void setIsEditing(bool on);
    ManagedObjectContext *context() const;
    void setContext(ManagedObjectContext *context);
    void setContextObject(QObject *context) { setContext(qobject_cast<ManagedObjectContext *>(context)); }
    FetchRequest *presets();
    bool hasPresets();
    QString editButtonTitle() const;
    CloudKeyValueStore *keyStore() const { return m_keyStore; }

    // A tile's action: the goal h (whole hours) into the target and the cloud store, then close.
    Q_INVOKABLE void selectHours(int hours);
    // Browsing: chooses the preset's hours. Editing: opens the editor on it.
    Q_INVOKABLE void selectPreset(QObject *preset);
    // Opens the editor for a new preset.
    Q_INVOKABLE void addPreset();
    Q_INVOKABLE void toggleEditing();
    // The editor's sheet went away, whatever closed it: back to browsing.
    Q_INVOKABLE void handleAddPresetDisappear();
    // Cancel: closes without a change.
    Q_INVOKABLE void cancel();

    // The adaptive grid: as many columns of at least 100 points as fit with 16 between them
    // (at least one), stretched to fill the width.
    static constexpr qreal minimumTileWidth = 100;
    static constexpr qreal gridSpacing = 16;
    Q_INVOKABLE static int columnCount(qreal width);
    Q_INVOKABLE static qreal tileWidth(qreal width);

    // The tile title of a preset: its name ("Untitled" when empty) and a line break.
    Q_INVOKABLE static QString presetTitle(QObject *preset);
    // The preset's hours cut toward zero; 0 when they are not a usable number.
    Q_INVOKABLE static int presetHours(QObject *preset);

signals:
    void viewModelChanged();
    void isPresentedChanged();
    void addPresetViewPresentedChanged();
    void fastPresetChanged();
    void isEditingChanged();
    void contextChanged();
    void hasPresetsChanged();

private:
    void watchPresets();

    QPointer<QObject> m_viewModel;
    bool m_isPresented = true;
    bool m_addPresetViewPresented = false;
    QPointer<KLFastPreset> m_fastPreset;
    bool m_isEditing = false;
    mutable QPointer<ManagedObjectContext> m_context;
    mutable bool m_contextResolved = false;
    FetchRequest *m_presets = nullptr;
    bool m_lastHasPresets = false;
    CloudKeyValueStore *m_keyStore; // a new instance per sheet
};
