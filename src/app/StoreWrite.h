#pragma once
#include "Persistence.h"
#include <functional>
#include <optional>

class ManagedObjectContext;

// Steps 2-4 of every record write: save the context at once, reload the widget timelines after a
// successful save when asked, and hand the outcome to the main queue for the writer to log.
namespace StoreWrite {
using Outcome = std::function<void(std::optional<StoreError> error)>; // no error: saved
// Returns whether the save succeeded; the outcome always arrives on a later turn of the main queue.
bool save(ManagedObjectContext *context, bool reloadWidgets, Outcome outcome);
} // namespace StoreWrite
