/*
 * Relays reported changes through one published value; it starts empty, and an empty value is
 * never passed on to an observer.
 */
#include "Shell/SleepMonitor.h"

#include <utility>

namespace ruvel {

Observation SleepMonitor::observe(Observer observer) const {
    return last_.subscribe([observer = std::move(observer)](const std::optional<Change>& change) {
        if (change) observer(*change);
    });
}

void SleepMonitor::report(Change change) {
    if (!last_.set(change)) last_.forceNotify();
}

}  // namespace ruvel
