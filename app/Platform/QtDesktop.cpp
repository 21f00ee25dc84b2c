#include "Platform/QtDesktop.h"

#include <sys/stat.h>

#include <QClipboard>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QStringList>

#include "Base/Log.h"

namespace ruvel {

namespace {

constexpr int fileManagerMilliseconds = 5000;

QUrl fileUrl(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

}  // namespace

QtDesktop::QtDesktop(QDBusConnection bus) : bus_(std::move(bus)) {}

void QtDesktop::openUrl(const std::string& url) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() || address.isRelative() || !QDesktopServices::openUrl(address)) {
        Log::app.error("cannot open the address %s", url);
    }
}

void QtDesktop::openFolder(const std::filesystem::path& folder) {
    if (!QDesktopServices::openUrl(fileUrl(folder))) Log::app.error("cannot open the folder %s", folder.string());
}

void QtDesktop::openFile(const std::filesystem::path& file) {
    struct stat status {};
    if (lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        Log::app.error("not opening %s: not a regular file", file.string());
        return;
    }
    if (!QDesktopServices::openUrl(fileUrl(file))) Log::app.error("cannot open the file %s", file.string());
}

void QtDesktop::reveal(const std::filesystem::path& item) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    // Percent-encoded file addresses; no start-up notification to hand over.
    call << QStringList{QString::fromUtf8(fileUrl(item).toEncoded())} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, fileManagerMilliseconds), &context_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_,
                     [this, item](QDBusPendingCallWatcher* answered) {
                         answered->deleteLater();
                         if (!answered->isError()) return;
                         Log::app.notice("no file manager shows %s (%{public}s); opening its folder", item.string(),
                                         answered->error().name().toStdString());
                         openFolder(item.parent_path());
                     });
}

void QtDesktop::copy(const std::string& text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); }

}  // namespace ruvel
