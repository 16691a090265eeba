/*
 * Defines the categories declared in Logging.h; each can be filtered by its kelvandor.* name.
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(lcPlatform, "kelvandor.platform")
Q_LOGGING_CATEGORY(lcApp, "kelvandor.app")
Q_LOGGING_CATEGORY(lcTimer, "kelvandor.timer")
Q_LOGGING_CATEGORY(lcStats, "kelvandor.stats")
Q_LOGGING_CATEGORY(lcSettings, "kelvandor.settings")
