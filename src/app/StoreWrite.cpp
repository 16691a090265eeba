/*
 * Runs one save and reports it: widgets reload only after a successful save, and the outcome
 * callback is always queued, never called inline.
 */
#include "StoreWrite.h"
#include "MainQueue.h"
#include "ManagedObjectContext.h"
#include "WidgetCenter.h"

namespace StoreWrite {
bool save(ManagedObjectContext *context, bool reloadWidgets, Outcome outcome) {
    StoreError error;
    const bool saved = context && context->save(&error);
    if (!context)
        error = {QStringLiteral("There is no context to save."), QStringLiteral("{}")};
    if (saved && reloadWidgets)
        WidgetCenter::shared().reloadAllTimelines();
    std::optional<StoreError> result;
    if (!saved)
        result = error;
    MainQueue::async([outcome = std::move(outcome), result = std::move(result)] {
        if (outcome)
            outcome(result);
    });
    return saved;
}
} // namespace StoreWrite
