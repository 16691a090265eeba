#include "TestSupport.h"
#include <QDir>
#include <ctime>

namespace TestSupport {
void useFreshHome(const QTemporaryDir &dir) {
    const QString data = dir.path() + "/data", config = dir.path() + "/config";
    QDir().mkpath(data);
    QDir().mkpath(config);
    qputenv("XDG_DATA_HOME", data.toUtf8());
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
}

void setTimeZone(const QByteArray &zone) {
    qputenv("TZ", zone);
    tzset();
}
} // namespace TestSupport
