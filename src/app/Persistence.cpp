#include "Persistence.h"
#include "AtomicFile.h"
#include "Logging.h"
#include "ManagedObjectContext.h"
#include "SqliteStore.h"
#include "StoreMirror.h"
#include "CloudFolder.h"
#include <QFileInfo>
#include <QDir>
#include <QStandardPaths>
#include <utility>
#include <cstdio>
#include <cstdlib>

PersistentContainer::PersistentContainer(const QString &name, QObject *parent)
    : QObject(parent), m_name(name) {}

PersistentContainer::~PersistentContainer() {
    // The mirror goes first, then the records, then the connection that holds their rows.
    m_mirror.reset();
    m_viewContext.reset();
    m_store.reset();
}

bool PersistentContainer::loadPersistentStore(const QString &path, StoreError *error) {
    if (m_store) {
        if (error)
            *error = {QStringLiteral("The container already has its store."),
                      QStringLiteral("{path: %1}").arg(path)};
        return false;
    }
    auto store = std::make_unique<SqliteStore>();
    if (!store->open(path, error))
        return false;
    m_path = path;
    m_store = std::move(store);
    m_viewContext = std::make_unique<ManagedObjectContext>(m_store.get());
    m_viewContext->loadFromStore();
    connect(m_viewContext.get(), &ManagedObjectContext::didSave, this, &PersistentContainer::didSave);
    return true;
}

void PersistentContainer::closeAtExit() {
    // The mirror's reading thread stops first; nothing of it is left to the process's end.
    m_mirror.reset();
    if (m_store)
        m_store->close();
    (void)m_viewContext.release();
}

void PersistentContainer::reportSyncEvent(const CloudSyncEvent &event) {
    // Reported under the lock, so that a listener coming now on another thread hears each event once,
    // either among the kept ones or through the signal, and the kept ones first.
    QMutexLocker lock(&m_syncEventMutex);
    if (m_holdSyncEvents) {
        if (m_heldSyncEvents.size() >= maxHeldSyncEvents)
            m_heldSyncEvents.removeFirst();
        m_heldSyncEvents.append(event);
    }
    emit syncEventChanged(event);
}

void PersistentContainer::listenToSyncEvents(QObject *receiver,
                                             std::function<void(const CloudSyncEvent &)> handler) {
    if (!receiver || !handler)
        return;
    QMutexLocker lock(&m_syncEventMutex);
    const QList<CloudSyncEvent> held = std::exchange(m_heldSyncEvents, {});
    m_holdSyncEvents = false;
    for (const CloudSyncEvent &event : held)
        handler(event);
    connect(this, &PersistentContainer::syncEventChanged, receiver, handler, Qt::DirectConnection);
}

StoreMirror *PersistentContainer::setUpCloudMirror(const QString &folder, const QString &ledgerPath) {
    if (!m_viewContext || m_mirror)
        return m_mirror.get();
    m_mirror = std::make_unique<StoreMirror>(this, folder, ledgerPath);
    return m_mirror.get();
}

namespace {
PersistenceController::FatalHandler &fatalHandler() {
    static PersistenceController::FatalHandler handler;
    return handler;
}
} // namespace

PersistenceController::PersistenceController()
    : m_container(std::make_unique<PersistentContainer>(QString::fromLatin1(modelName))) {
    const QString path = storeURL(QString::fromLatin1(appGroup), QString::fromLatin1(modelName));
    StoreError error;
    if (!m_container->loadPersistentStore(path, &error))
        fatal(QStringLiteral("Unresolved error ") + error.description + QStringLiteral(", ") + error.details);
    // The ledger is this device's own: next to the store, never in the synced folder.
    m_container->setUpCloudMirror(CloudFolder::path(),
                                  QFileInfo(path).absolutePath() + QStringLiteral("/Kelvandor.mirror.sqlite"));
}

PersistenceController::~PersistenceController() {
#ifndef __SANITIZE_ADDRESS__
    if (m_container)
        m_container->closeAtExit();
    (void)m_container.release();
#endif
    // Under the address sanitizer everything is freed, so that its leak check stays meaningful.
}

PersistenceController &PersistenceController::shared() {
    static PersistenceController instance;
    return instance;
}

QString PersistenceController::storeURL(const QString &appGroup, const QString &name) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = base + QStringLiteral("/Kelvandor/") + appGroup;
    if (base.isEmpty() || appGroup.isEmpty() || !AtomicFile::makePrivateFolder(folder))
        fatal(QStringLiteral("Shared file container could not be created."));
    AtomicFile::tighten(base + QStringLiteral("/Kelvandor"));
    AtomicFile::tighten(folder);
    return folder + u'/' + name + QStringLiteral(".sqlite");
}

ManagedObjectContext *PersistenceController::viewContext() const {
    return m_container->viewContext();
}

void PersistenceController::setFatalHandler(FatalHandler handler) {
    fatalHandler() = std::move(handler);
}

void PersistenceController::fatal(const QString &message) {
    if (const FatalHandler &handler = fatalHandler()) {
        handler(message);
    } else {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    }
    // A handler that returns still ends the program: the store is unusable.
    std::fflush(nullptr);
    std::_Exit(1);
}
