#pragma once
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <functional>
#include <memory>

class ManagedObjectContext;
class SqliteStore;
class StoreMirror;

// A failure of the store: what went wrong and the details behind it.
struct StoreError {
    QString description;
    QString details;
};

// A cloud-sync event of the container (setup, import, export), raised by its cloud mirror.
struct CloudSyncEvent {
    enum Type { Setup, Import, Export };
    Type type = Setup;
    QDateTime startDate;
    QDateTime endDate; // invalid while the event runs
    bool succeeded = false;
    QString errorDescription;
};

// Owns the one SQLite store of the model "Kelvandor" and its view context.
class PersistentContainer : public QObject {
    Q_OBJECT
public:
    explicit PersistentContainer(const QString &name, QObject *parent = nullptr);
    ~PersistentContainer() override;

    QString name() const { return m_name; }
    // Opens (or creates) the store file; on failure nothing of the file is changed.
    bool loadPersistentStore(const QString &path, StoreError *error);
    QString storePath() const { return m_path; }
    ManagedObjectContext *viewContext() const { return m_viewContext.get(); }

    // At the end of the process: closes the store's file and leaves the records to the process's end
    // instead of freeing them one by one. The container is of no further use.
    void closeAtExit();

    // Mirrors the store through the cloud folder; call after loadPersistentStore(). The mirror imports
    // and writes only once started (the app starts it after its first frame).
    StoreMirror *setUpCloudMirror(const QString &folder, const QString &ledgerPath);
    StoreMirror *cloudMirror() const { return m_mirror.get(); }

    // Seam for the cloud mirror: it reports its events through the container (from any thread).
    void reportSyncEvent(const CloudSyncEvent &event);

    // Calls `handler` on the reporting thread for every sync event from now on, as long as `receiver`
    // lives. The events reported before the first listener came (the mirror's setup while the store
    // loads, long before the sync status exists) are kept and handed to that first listener at once,
    // in order, before any later event.
    void listenToSyncEvents(QObject *receiver, std::function<void(const CloudSyncEvent &)> handler);
    static constexpr int maxHeldSyncEvents = 64; // the oldest go first beyond this

signals:
    void syncEventChanged(const CloudSyncEvent &event);
    void didSave(); // after each successful save of the view context

private:
    QString m_name;
    QString m_path;
    std::unique_ptr<SqliteStore> m_store;
    std::unique_ptr<ManagedObjectContext> m_viewContext;
    std::unique_ptr<StoreMirror> m_mirror;
    QRecursiveMutex m_syncEventMutex; // orders keeping, handing over and reporting
    bool m_holdSyncEvents = true;     // until the first listener
    QList<CloudSyncEvent> m_heldSyncEvents;
};

class PersistenceController {
public:
    static constexpr const char *modelName = "Kelvandor";
    static constexpr const char *appGroup = "group.com.Brannotick.Kelvandor";
    static constexpr const char *cloudContainer = "iCloud.com.Brannotick.Kelvandor";

    // The one instance; the first call opens the store or ends the program with the store's message.
    static PersistenceController &shared();
    // The store file inside the application-group folder ($XDG_DATA_HOME/Kelvandor/<group>/),
    // made when missing; ends the program when it cannot be made.
    static QString storeURL(const QString &appGroup, const QString &name);

    PersistentContainer *container() const { return m_container.get(); }
    ManagedObjectContext *viewContext() const;

    // How the program ends on a fatal store error (the app shows a dialog; the default prints and exits).
    using FatalHandler = std::function<void(const QString &message)>;
    static void setFatalHandler(FatalHandler handler);
    [[noreturn]] static void fatal(const QString &message);

private:
    PersistenceController();
    ~PersistenceController();
    std::unique_ptr<PersistentContainer> m_container;
};
