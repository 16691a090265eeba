/*
 * Counts and logs widget timeline reload requests in one shared instance.
 */
#include "WidgetCenter.h"
#include "Logging.h"

WidgetCenter &WidgetCenter::shared() {
    static WidgetCenter center;
    return center;
}

void WidgetCenter::reloadAllTimelines() {
    ++m_count;
    qCDebug(lcPlatform) << "reloadAllTimelines" << m_count;
}
