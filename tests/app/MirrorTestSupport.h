/*
 * Each Profile owns one store container with its cloud mirror and records every sync event the
 * container reports. A test opens profiles on separate homes but one cloud folder, and changes
 * data through addSession and save. It drives the mirror with settle or importNow, then inspects
 * the store through all, session and count, or the mirrored files through readRecord. context()
 * and mirror() dereference `container` without a check, so they need a successful open() first;
 * close() drops the container, and open() can reopen the same files.
 */
#pragma once
// Profiles sharing one cloud folder, as two machines would through a file-sync tool.
#include "CloudMirror.h"
#include "CloudRecordFile.h"
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "Records.h"
#include "StoreMirror.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <memory>

namespace MirrorTest {

struct Profile {
    QString home; // store and ledger live here
    QString cloud;
    std::unique_ptr<PersistentContainer> container;
    QList<CloudSyncEvent> events;

    Profile(const QString &home, const QString &cloud) : home(home), cloud(cloud) { QDir().mkpath(home); }
    QString storePath() const { return home + QStringLiteral("/Kelvandor.sqlite"); }
    QString ledgerPath() const { return home + QStringLiteral("/Kelvandor.mirror.sqlite"); }

    // Opens the store and its mirror; `start` also begins importing and writing.
    bool open(bool start = true) {
        container = StoreTest::open(storePath());
        if (!container)
            return false;
        // The container is the receiver, so the connection ends when close() destroys it; `events`
        // is never cleared and so spans reopenings.
        QObject::connect(container.get(), &PersistentContainer::syncEventChanged, container.get(),
                         [this](const CloudSyncEvent &e) { events.append(e); });
        container->setUpCloudMirror(cloud, ledgerPath());
        mirror()->setAvailabilityInterval(50);
        // With `start` false the mirror is set up but idle until mirror()->start() is called.
        if (start)
            mirror()->start();
        return true;
    }
    void close() { container.reset(); }
    ManagedObjectContext *context() const { return container->viewContext(); }
    CloudMirror *mirror() const { return container->cloudMirror()->mirror(); }

    // Lets the mirror run until it has nothing left to do (imports after the debounce included).
    bool settle(int timeoutMs = 20000) {
        QElapsedTimer t;
        t.start();
        int quiet = 0;
        while (t.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QTest::qWait(10);
            // Five idle polls in a row, each after at least a 10 ms wait, count as settled, and
            // any busy poll starts the count again; without that the loop returns false after
            // `timeoutMs`.
            quiet = mirror()->isBusy() ? 0 : quiet + 1;
            if (quiet >= 5)
                return true;
        }
        return false;
    }
    // Reads the folder now instead of waiting for the watcher.
    bool importNow() {
        mirror()->scheduleImport();
        return settle();
    }

    template <typename T> QList<T *> all() const {
        QList<T *> out;
        // Only objects that the view context has registered are returned; the static_cast relies
        // on T::entityName naming T's own entity.
        for (ManagedObject *o : context()->registeredObjects(*EntityDescription::forName(QString::fromLatin1(T::entityName))))
            out.append(static_cast<T *>(o));
        return out;
    }
    KLFastSession *session(const QUuid &id) const {
        for (KLFastSession *s : all<KLFastSession>())
            if (s->id() == id)
                return s;
        return nullptr;
    }
    KLFastSession *addSession(const QString &name, bool active = false) {
        // Inserted with fixed start and creation times and a 16-hour goal; nothing reaches the
        // store until save().
        auto *s = context()->insert<KLFastSession>();
        s->setId(QUuid::createUuid());
        s->setName(name);
        s->setStartedAt(QDateTime::fromSecsSinceEpoch(1765000000, Qt::UTC));
        s->setHourGoal(16);
        s->setIsActive(active);
        s->setCreatedAt(QDateTime::fromSecsSinceEpoch(1765000000, Qt::UTC));
        return s;
    }
    bool save() { return context()->save(); }
    int count(CloudSyncEvent::Type type, bool succeeded) const {
        int n = 0;
        for (const CloudSyncEvent &e : events)
            n += e.type == type && e.endDate.isValid() && e.succeeded == succeeded;
        return n;
    }
};

inline QString recordPath(const QString &cloud, const char *entity, const QUuid &id) {
    return cloud + u'/' + QLatin1StringView(entity) + u'/' + CloudRecordFile::fileName(id);
}

inline std::optional<CloudRecordFile::Record> readRecord(const QString &cloud, const char *entity, const QUuid &id) {
    QFile f(recordPath(cloud, entity, id));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<CloudRecordFile::Entity> schema = StoreMirror::schema();
    // An entity name missing from the mirror's schema yields nullopt, as an unreadable file does.
    for (const CloudRecordFile::Entity &e : schema)
        if (e.name == QLatin1StringView(entity))
            return CloudRecordFile::parse(e, CloudRecordFile::fileName(id), f.readAll(), nullptr);
    return std::nullopt;
}

} // namespace MirrorTest
