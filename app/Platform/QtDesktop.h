#pragma once
// The desktop's programs (Shell/Desktop.h) through Qt, never through a
// shell: addresses, folders and files open with QDesktopServices (xdg-open),
// a file is shown selected by the file manager's D-Bus interface
// (org.freedesktop.FileManager1.ShowItems) on the given session bus, and text
// goes to QClipboard. An address opens as it is written, a folder or file as
// a file address of its path's bytes as they are, UTF-8 or not; only a
// regular file opens, never a symbolic link. The file manager is asked
// without blocking; when it refuses or does not answer within 5 s, the
// item's folder opens instead. Refusals are logged. A page
// opens through xdg-open run here rather than by QDesktopServices, which
// starts it detached and never hears its answer: xdg-open that cannot start,
// ends abnormally or exits with a status (no browser, no handler of the
// address) fails the page. Only http and https pages open: any other scheme
// would hand the sign-in's address to whatever handles it. Its output goes
// nowhere; one still running when the sign-in ends, or when the desktop
// goes, is ended (a browser it started runs on).

#include <QDBusConnection>
#include <QObject>

#include "Shell/Desktop.h"

namespace ruvel {

class QtDesktop final : public Desktop {
public:
    explicit QtDesktop(QDBusConnection bus);

    ~QtDesktop() override;
    QtDesktop(const QtDesktop&) = delete;
    QtDesktop& operator=(const QtDesktop&) = delete;

    void openUrl(const std::string& url) override;
    void openPage(const std::string& url, std::function<void(const std::string& why)> failed,
                  std::stop_token ended) override;
    void openFolder(const std::filesystem::path& folder) override;
    void openFile(const std::filesystem::path& file) override;
    void reveal(const std::filesystem::path& item) override;
    void copy(const std::string& text) override;

private:
    QDBusConnection bus_;
    // Holds the questions to the file manager and the page openers: none is
    // answered once the desktop is gone.
    QObject context_;
};

}  // namespace ruvel
