#pragma once
#include <QString>

// Where the "cloud container" lives: a folder that a file-sync tool or a network share may keep in
// step between machines. The environment variable KELVANDOR_CLOUD_DIR wins, then the local setting
// "cloudFolderPath", then $XDG_DATA_HOME/Kelvandor/Cloud/iCloud.com.Brannotick.Kelvandor. The
// folder itself may be a symbolic link. The key-value file and the mirrored store live in it.
class CloudFolder {
public:
    static constexpr const char *environmentVariable = "KELVANDOR_CLOUD_DIR";
    static constexpr const char *settingsKey = "cloudFolderPath";

    static QString defaultPath();
    // Absolute, not resolved through links (the link may be pointed elsewhere while we run).
    static QString path();
};
