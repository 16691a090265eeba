#pragma once
#include <QString>
#include <QTemporaryDir>

// Small shared pieces of the tests.
namespace TestSupport {
// Points XDG_DATA_HOME and XDG_CONFIG_HOME at fresh folders inside `dir`.
void useFreshHome(const QTemporaryDir &dir);
// Sets TZ for this process (and re-reads it).
void setTimeZone(const QByteArray &zone);
} // namespace TestSupport
