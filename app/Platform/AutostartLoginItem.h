#pragma once
// The login item of freedesktop.org desktops: an autostart entry,
// $XDG_CONFIG_HOME/autostart/net.tovan.ruvel.desktop (~/.config unless that
// variable is absolute), that runs the running program's executable. Status:
// enabled while a regular file there, not switched off by Hidden=true or
// X-GNOME-Autostart-enabled=false, runs a program that exists; notRegistered
// when it is absent, switched off or no readable entry; notFound when its
// program is gone or the running executable cannot be found (so registering
// again writes a fresh entry after the program moved). It never requires
// approval. Registering writes the entry atomically; unregistering deletes a
// file or link there, never a folder. Both fail with FileSystemError.

#include <filesystem>
#include <functional>

#include "Base/Environment.h"
#include "Shell/LoginItem.h"

namespace ruvel {

class AutostartLoginItem final : public LoginItem {
public:
    // Gives the running program's executable, or throws FileSystemError.
    using Executable = std::function<std::filesystem::path()>;

    explicit AutostartLoginItem(const Environment& environment, Executable executable = runningExecutable);

    const std::filesystem::path& entry() const { return entry_; }
    Status status() const override;

    // The target of /proc/self/exe, when that is still a regular file.
    static std::filesystem::path runningExecutable();

protected:
    void add() override;
    bool remove() override;

private:
    std::filesystem::path entry_;
    Executable executable_;
};

}  // namespace ruvel
