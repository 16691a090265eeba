#pragma once
#include <QString>

// Damaged files are never deleted or overwritten: they are renamed to
// "<path>.corrupt-<UTC time>" (with "-2", "-3", ... when that name is taken) so that a person can
// look at them later.
namespace CorruptFile {
// Returns the new path, or an empty text when the file could not be moved.
QString setAside(const QString &path, const QString &reason);
} // namespace CorruptFile
