#pragma once
// Takes the addresses of the given schemes that QDesktopServices would hand
// to the desktop, from its making to its end: the way a test sees what the
// program opens without opening anything.

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <vector>

namespace ruvel::test {

class OpenedUrls final : public QObject {
    Q_OBJECT

public:
    explicit OpenedUrls(QStringList schemes);
    ~OpenedUrls() override;

    std::vector<QUrl> urls;

    Q_SLOT void open(const QUrl& url);

private:
    QStringList schemes_;
};

}  // namespace ruvel::test
