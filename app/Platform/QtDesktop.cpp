#include "Platform/QtDesktop.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QClipboard>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <functional>
#include <stop_token>
#include <string>

#include "Base/Log.h"

namespace ruvel {

namespace {

constexpr int fileManagerMilliseconds = 5000;
// How long a killed opener may take to be reaped.
constexpr int openerEndMilliseconds = 5000;

// The path's bytes as they are, percent-encoded: a folder renamed on a system
// with another encoding holds bytes that are no UTF-8, which a QString of the
// path would turn into U+FFFD, naming another file. The characters an address
// allows in a path stay, as QUrl::fromLocalFile leaves them.
QUrl fileUrl(const std::filesystem::path& path) {
    const QByteArray bytes(path.c_str(), static_cast<qsizetype>(path.native().size()));
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/!$&'()*+,;=:@"), QUrl::StrictMode);
}

// Kills an opener still running and reaps it; its end is no failure of the page.
void end(QProcess& opener) {
    opener.disconnect();
    opener.kill();
    opener.waitForFinished(openerEndMilliseconds);
}

// Ends its opener, its parent, once the sign-in has ended: `ended` stops on
// the sign-in's thread, the opener is ended on its own.
class OpenerEnding final : public QObject {
public:
    OpenerEnding(QProcess& opener, std::stop_token ended)
        : QObject(&opener), stopped_(std::move(ended), [this] {
              QMetaObject::invokeMethod(this, [this] { endOpener(); }, Qt::QueuedConnection);
          }) {}

private:
    void endOpener() {
        auto& opener = static_cast<QProcess&>(*parent());
        // One that answered is already on its way out.
        if (opener.state() == QProcess::NotRunning) return;
        Log::app.notice("ending xdg-open, still running when the sign-in ended");
        end(opener);
        opener.deleteLater();
    }

    // Going, it waits for a callback under way on the sign-in's thread, which only posts.
    std::stop_callback<std::function<void()>> stopped_;
};

}  // namespace

QtDesktop::QtDesktop(QDBusConnection bus) : bus_(std::move(bus)) {}

QtDesktop::~QtDesktop() {
    for (QProcess* opener : context_.findChildren<QProcess*>()) end(*opener);
}

void QtDesktop::openUrl(const std::string& url) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() || address.isRelative() || !QDesktopServices::openUrl(address)) {
        Log::app.error("cannot open the address %s", url);
    }
}

void QtDesktop::openPage(const std::string& url, std::function<void(const std::string& why)> failed,
                         std::stop_token ended) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() || address.isRelative()) {
        Log::app.error("cannot open the address %s", url);
        failed("not an address");
        return;
    }
    if ((address.scheme() != "http" && address.scheme() != "https") || address.host().isEmpty()) {
        Log::app.error("not opening %s: not an http or https address", url);
        failed("not an http or https address");
        return;
    }
    if (ended.stop_requested()) return;
    auto* opener = new QProcess(&context_);
    new OpenerEnding(*opener, std::move(ended));
    opener->setProgram("xdg-open");
    opener->setArguments({QString::fromUtf8(address.toEncoded())});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    const auto fail = [opener, url, failed = std::move(failed)](const std::string& why) {
        Log::app.error("cannot open the address %s: %{public}s", url, why);
        failed(why);
        opener->deleteLater();
    };
    QObject::connect(opener, &QProcess::errorOccurred, &context_, [opener, fail](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail("xdg-open cannot be started (" + opener->errorString().toStdString() + ")");
    });
    QObject::connect(opener, &QProcess::finished, &context_, [opener, fail](int code, QProcess::ExitStatus status) {
        if (status == QProcess::CrashExit) {
            fail("xdg-open ended abnormally");
        } else if (code != 0) {
            fail("xdg-open exited with status " + std::to_string(code));
        } else {
            opener->deleteLater();
        }
    });
    opener->start();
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
