#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct stat;

// Whole-file writes that either replace the file completely or leave the old one untouched.
//
// Every write and the flush to disk are checked before the new file is renamed over the old one
// (QSaveFile can report a commit as done after its last buffered write failed, which empties the
// file on a full disk). The temporary file's name begins with a dot, which file-sync tools leave
// alone. The file is created 0600 and a missing parent folder 0700. A symbolic link
// placed at the path is replaced, never followed; the folder itself may be a link.
namespace AtomicFile {
// False when the file could not be written; `error` (if given) then says why.
bool write(const QString &path, const QByteArray &bytes, QString *error = nullptr);
// The same, and `written` gets the new file's status, taken before it replaced the old one (a later
// look at the path may already see someone else's file).
bool write(const QString &path, const QByteArray &bytes, QString *error, struct stat *written);
// The same with the writer's own mark in the temporary file's name ".<name>.tmp-<mark>-XXXXXX", so
// that it can tell its own leftovers (a killed write) from another writer's.
bool write(const QString &path, const QByteArray &bytes, QString *error, struct stat *written,
           const QString &tempMark);

// For a file the user exports (an image saved where they chose): the same whole-or-nothing write,
// but the file takes the permissions the user's umask gives a new file, and the folder must exist.
bool writeForUser(const QString &path, const QByteArray &bytes, QString *error = nullptr);
// The process's umask, read without changing it where the system allows.
unsigned currentUmask();

// How many syncs to disk (of files, folders or a whole filesystem) the writes here have made in this
// process; benchmarks and tests count them.
quint64 syncCount();

// Many whole-file writes into one folder made durable together. Each file is written under its
// temporary name (as above, with the writer's mark); commit() takes all of them to the disk with one
// sync, renames each over its target and syncs the folder once. A crash shows every file either whole
// or as it was. The folder must exist and is used through one handle opened at the start; a link at
// its own name is not followed.
class FolderBatch {
public:
    FolderBatch(const QString &folder, const QString &tempMark);
    ~FolderBatch(); // removes the temporary files of a batch never committed
    FolderBatch(const FolderBatch &) = delete;
    FolderBatch &operator=(const FolderBatch &) = delete;

    // Why the folder could not be opened; empty once it is.
    QString error() const { return m_error; }
    // The open folder, for reading what is there now; -1 when it could not be opened.
    int folderFd() const { return m_dirFd; }
    // Writes the next content of `fileName` (a name in the folder) under its temporary name; `written`
    // gets that file's status. False when it could not; `error` then says why.
    bool add(const QString &fileName, const QByteArray &bytes, QString *error, struct stat *written);
    qsizetype size() const { return m_files.size(); }
    // Puts every added file in place, in the order they were added. One text per added file: empty
    // when it is in place, else why not (the old file is then untouched).
    QStringList commit();

private:
    struct File {
        QByteArray temp, target;
    };
    QString m_folder;
    QString m_mark;
    QString m_error;
    int m_dirFd = -1;
    QList<File> m_files;
};

// Makes the folder and its missing parents with mode 0700. True when it exists as a folder.
bool makePrivateFolder(const QString &path, QString *error = nullptr);

// Takes read and write away from group and others on an existing file or folder (not following a
// link). True when there was nothing to do or it worked.
bool tighten(const QString &path);
} // namespace AtomicFile
