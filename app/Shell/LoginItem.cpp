/*
 * Switches the login registration through add() and remove(), then asks status() again, so callers
 * get the desktop's answer and not an assumed one.
 */
#include "Shell/LoginItem.h"

#include "Base/Log.h"

namespace ruvel {

LoginItem::Status LoginItem::registerItem() {
    // If add() throws, the log line is skipped.
    add();
    Log::app.info("login item registered");
    return status();
}

LoginItem::Status LoginItem::unregisterItem() {
    if (remove()) Log::app.info("login item unregistered");
    return status();
}

LoginItem::Status LoginItem::set(bool enabled) {
    const Status current = status();
    const bool registered = current == Status::enabled || current == Status::requiresApproval;
    if (enabled && !registered) return registerItem();
    if (!enabled && registered) return unregisterItem();
    return status();
}

}  // namespace ruvel
