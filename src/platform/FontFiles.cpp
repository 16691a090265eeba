/*
 * Loads the system font configuration with an extra rule that rejects .woff and .woff2 files, then
 * makes it the process's current configuration.
 */
#include "FontFiles.h"

#include "Logging.h"

#include <fontconfig/fontconfig.h>

namespace FontFiles {
void preferUncompressed() {
    // The static flag makes later calls return at once, even after a failed first attempt.
    static bool done = false;
    if (done)
        return;
    done = true;
    static const char rules[] = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                "<fontconfig><selectfont><rejectfont>"
                                "<glob>*.woff</glob><glob>*.woff2</glob>"
                                "</rejectfont></selectfont></fontconfig>\n";
    FcConfig *config = FcInitLoadConfig();
    if (!config)
        return;
    // If parsing, building or installing the configuration fails, the process keeps the
    // configuration it already had.
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(rules), FcFalse) ||
        !FcConfigBuildFonts(config) || !FcConfigSetCurrent(config)) {
        qCWarning(lcPlatform) << "could not set up the font configuration; the system's is used";
        FcConfigDestroy(config);
        return;
    }
    // The current configuration holds its own reference.
    FcConfigDestroy(config);
}
} // namespace FontFiles
