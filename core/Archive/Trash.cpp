/*
 * Builds a Trash whose move function carries its own copy of the FreedesktopTrash set up here.
 */
#include "Archive/Trash.h"

namespace ruvel {

Trash Trash::system(const Environment& environment, TimeZone zone) {
    FreedesktopTrash trash(homeTrashFolder(environment), std::move(zone));
    return Trash([trash](const std::filesystem::path& item) { trash.move(item); });
}

}  // namespace ruvel
