/*
 * Picks a folder closed to other users and makes nameless files in a given folder. The runtime
 * folder is only tested and taken as it is; the fallback under the temporary folder is made,
 * checked for its owner and tightened, in that order.
 */
#include "Files/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Base/FileSystemError.h"
#include "Base/UUID.h"

namespace ruvel {

namespace {

bool isPrivateFolder(const std::filesystem::path& folder) {
    // lstat does not follow a link, so a link to a private folder is not accepted here.
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

std::filesystem::path ownFolder(const Environment& environment) {
    auto tmp = environmentValue(environment, EnvironmentKey::temporaryFolder);
    std::filesystem::path base = tmp && tmp->front() == '/' ? *tmp : "/tmp";
    std::filesystem::path folder = base / ("ruvel-" + std::to_string(::geteuid()));
    try {
        // EEXIST is the normal case from the second run on; whether the existing folder may be
        // used is decided by the checks below.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw FileSystemError("mkdir", errno);
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0) throw FileSystemError("lstat", errno);
        // Someone else's folder, or a link planted in its place, is never used.
        if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) throw FileSystemError("mkdir", EEXIST);
        // Comes after the owner check, so only this user's own folder is changed. Mode 0755 & 077
        // gives 055, not zero, and becomes 0700.
        if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) throw FileSystemError("chmod", errno);
    } catch (const FileSystemError& error) {
        throw ContextError("cannot use the temporary folder " + folder.string(), error);
    }
    return folder;
}

}  // namespace

std::filesystem::path privateTemporaryFolder(const Environment& environment) {
    auto runtime = environmentValue(environment, EnvironmentKey::runtimeFolder);
    if (runtime && runtime->front() == '/' && isPrivateFolder(*runtime)) return *runtime;
    return ownFolder(environment);
}

FileDescriptor anonymousPrivateFile(const std::filesystem::path& folder, const std::string& prefix) {
    std::filesystem::path path = folder / (prefix + randomUUIDString());
    // O_EXCL makes an existing name an error, so a file already there is never opened.
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) throw FileSystemError("create", errno);
    ::unlink(path.c_str());
    return file;
}

}  // namespace ruvel
