/*
 * Registers one object as the QDesktopServices handler of the given schemes while it lives; an
 * address opened meanwhile is appended to `urls`.
 */
#include "Support/OpenedUrls.h"

#include <QDesktopServices>

namespace ruvel::test {

OpenedUrls::OpenedUrls(QStringList schemes) : schemes_(std::move(schemes)) {
    for (const QString& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "open");
}

OpenedUrls::~OpenedUrls() {
    for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
}

void OpenedUrls::open(const QUrl& url) { urls.push_back(url); }

}  // namespace ruvel::test
