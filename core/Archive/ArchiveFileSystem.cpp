/*
 * Fills the seam with the real listing and exclusive rename.
 */
#include "Archive/ArchiveFileSystem.h"

namespace ruvel {

ArchiveFileSystem ArchiveFileSystem::live() { return {listNames, renameNoReplace}; }

}  // namespace ruvel
