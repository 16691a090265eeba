#pragma once
// Helpers of the store tests: opening containers and looking at the file with SQLite itself.
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "Records.h"
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <memory>
#include <sqlite3.h>

namespace StoreTest {

inline std::unique_ptr<PersistentContainer> open(const QString &path, StoreError *error = nullptr) {
    auto container = std::make_unique<PersistentContainer>(QStringLiteral("Kelvandor"));
    StoreError scratch;
    if (!container->loadPersistentStore(path, error ? error : &scratch))
        return nullptr;
    return container;
}

// A connection of its own, as another tool would open the file.
class RawDb {
public:
    explicit RawDb(const QString &path, bool readOnly = false) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db,
                        readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr);
    }
    ~RawDb() { sqlite3_close_v2(m_db); }
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;

    sqlite3 *handle() const { return m_db; }
    QString lastError() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

    // Runs one statement with bound text values; returns false on an error.
    bool exec(const QString &sql, const QStringList &values = {}) {
        QList<QStringList> ignored;
        return query(sql, values, &ignored);
    }
    // Every row as text ("NULL" for NULL), columns joined by '|'.
    QStringList rows(const QString &sql, const QStringList &values = {}) {
        QList<QStringList> result;
        QStringList lines;
        if (!query(sql, values, &result))
            return {QStringLiteral("ERROR: ") + lastError()};
        for (const QStringList &r : result)
            lines << r.join(u'|');
        return lines;
    }
    QString value(const QString &sql, const QStringList &values = {}) {
        const QStringList r = rows(sql, values);
        return r.isEmpty() ? QString() : r.first();
    }

private:
    bool query(const QString &sql, const QStringList &values, QList<QStringList> *out) {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK)
            return false;
        QList<QByteArray> keep;
        for (int i = 0; i < values.size(); ++i) {
            keep << values.at(i).toUtf8();
            sqlite3_bind_text(stmt, i + 1, keep.last().constData(), int(keep.last().size()), SQLITE_STATIC);
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
                    row << QStringLiteral("NULL");
                } else {
                    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                    row << QString::fromUtf8(t, sqlite3_column_bytes(stmt, c));
                }
            }
            out->append(row);
        }
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE;
    }

    sqlite3 *m_db = nullptr;
};

inline QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QStringList folderListing(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace StoreTest

// A fresh profile for a test of a screen's logic: a home of its own with its own settings (haptics
// on) set as the standard ones, a fixed clock, a manual main queue, a store file in the home, and the
// haptics, console and widget-reload recorders emptied. `setUp` in init(), `tearDown` in cleanup().
#include "Clock.h"
#include "Console.h"
#include "Haptics.h"
#include "MainQueue.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "WidgetCenter.h"
#include <QDateTime>
#include <QTemporaryDir>

namespace StoreTest {
struct Profile {
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PersistentContainer> container;
    QString path;

    // False when the home or the store could not be made.
    bool setUp(const QDateTime &now) {
        home = std::make_unique<QTemporaryDir>();
        if (!home->isValid())
            return false;
        TestSupport::useFreshHome(*home);
        defaults = std::make_unique<UserDefaults>(home->path() + "/config/Kelvandor/Kelvandor.conf");
        UserDefaults::setStandard(defaults.get());
        defaults->setValue(Haptics::settingKey, true);
        Clock::setFixed(now);
        MainQueue::setManual(true);
        path = home->path() + "/Kelvandor.sqlite";
        container = open(path);
        WidgetCenter::shared().resetCount();
        Haptics::shared().setRecording(true);
        Haptics::shared().takeRecorded();
        Console::setCapturing(true);
        Console::takeCaptured();
        return container != nullptr;
    }
    void tearDown() {
        Console::setCapturing(false);
        Haptics::shared().setRecording(false);
        MainQueue::clear();
        MainQueue::setManual(false);
        container.reset();
        UserDefaults::setStandard(nullptr);
        defaults.reset();
        Clock::useSystem();
    }
};
} // namespace StoreTest
