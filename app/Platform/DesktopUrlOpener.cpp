/*
 * Hands addresses and folders to Qt's desktop services and logs those that could not be opened.
 */
#include "Platform/DesktopUrlOpener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "Base/Log.h"

namespace ruvel {

void DesktopUrlOpener::openUrl(const std::string& url) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    // Strict parsing leaves a malformed address invalid instead of repairing it. A relative one
    // such as "page.html" has no scheme to choose a program by, so neither is handed over.
    if (!address.isValid() || address.isRelative() || !QDesktopServices::openUrl(address)) {
        Log::app.error("cannot open the address %s", url);
    }
}

void DesktopUrlOpener::openFolder(const std::filesystem::path& folder) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())))) {
        Log::app.error("cannot open the folder %s", folder.string());
    }
}

}  // namespace ruvel
