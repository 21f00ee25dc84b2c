#include "Archive/ManifestCoding.h"

#include "Archive/ManifestEntries.h"

namespace ruvel {

std::string readFileName(const json::In& in) {
    std::string name = in.string();
    if (!isPlainFileName(name)) in.corrupted("a file name outside the recording folder");
    return name;
}

}  // namespace ruvel
