/*
 * Reads a side file under the shared size bound, giving absence for a missing file and a failed
 * read alike.
 */
#include "Transcript/SideFile.h"

#include "Base/Error.h"
#include "Files/DocumentFile.h"

namespace ruvel {

std::optional<std::string> readSideFile(const std::filesystem::path& folder, std::string_view name) {
    try {
        return readDocumentIfPresent(folder / name, maxSideFileBytes);
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace ruvel
