#pragma once
// The desktop's light or dark appearance, which the whole interface follows.
// It reads the colour scheme from the desktop portal's settings on the given
// session bus (1 is dark; 0, 2 or no value is light) and follows the portal's
// changes, heard only from the portal's own name. Until the portal answers,
// and for good when no portal is on the bus, the application palette it
// finds at construction decides (the platform's when nothing set one before).
// Each scheme becomes the application palette (Theme::palette), so every
// widget repaints in it; no window reopens. The portal is asked without
// blocking; nothing here fails. Lives on the GUI thread.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include "Theme/Theme.h"

namespace ruvel {

class Appearance final : public QObject {
    Q_OBJECT

public:
    explicit Appearance(QDBusConnection bus, QObject* parent = nullptr);

    ColorScheme scheme() const { return scheme_; }

    // The portal's signal; public because QtDBus delivers only to public slots.
    Q_SLOT void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

Q_SIGNALS:
    void changed(ColorScheme scheme);

private:
    void apply(ColorScheme scheme);

    QDBusConnection bus_;
    ColorScheme scheme_;
    bool heardChange_ = false;  // a change outdates the first read still in flight
};

}  // namespace ruvel
