#pragma once
#include <QByteArray>
#include <QString>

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

// Makes the folder and its missing parents with mode 0700. True when it exists as a folder.
bool makePrivateFolder(const QString &path, QString *error = nullptr);

// Takes read and write away from group and others on an existing file or folder (not following a
// link). True when there was nothing to do or it worked.
bool tighten(const QString &path);
} // namespace AtomicFile
