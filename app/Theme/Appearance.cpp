/*
 * Holds one current colour scheme and turns each change of it into the application palette and a
 * signal. The constructor takes the scheme from the palette in force, subscribes to the portal's
 * changes and then sends one asynchronous read. The reply and the portal's signal both end in
 * apply, which drops a scheme equal to the current one.
 */
#include "Theme/Appearance.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace ruvel {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString schemeKey = QStringLiteral("color-scheme");
const QString notFound = QStringLiteral("org.freedesktop.portal.Error.NotFound");
// A portal that the bus starts on demand may take seconds to answer.
constexpr int readTimeoutMilliseconds = 10'000;

// Read wraps the value in one variant more than SettingChanged does.
ColorScheme schemeOfSetting(QVariant value) {
    // A Read reply, a variant in a variant around the number, takes two passes; the value from
    // settingChanged has lost its wrapper already and takes none. Anything still wrapped after
    // three passes is no number and counts as light.
    for (int depth = 0; depth < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    const bool number =
        value.metaType() == QMetaType::fromType<uint>() || value.metaType() == QMetaType::fromType<int>();
    return number && value.toLongLong() == 1 ? ColorScheme::dark : ColorScheme::light;
}

}  // namespace

Appearance::Appearance(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), scheme_(schemeOf(QGuiApplication::palette())) {
    // Set here directly, because apply does nothing for a scheme that scheme_ already holds.
    QApplication::setPalette(Theme::palette(scheme_));
    // QtDBus matches the slot's parameters by type name, which it knows only
    // once the type is registered: before a first variant arrives, it is not.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the read is sent, so that a change between the two is not missed.
    bus_.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, "Read");
    read << appearanceGroup << schemeKey;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(read, readTimeoutMilliseconds), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (heardChange_) return;
        const QDBusMessage reply = finished->reply();
        if (reply.type() == QDBusMessage::ReplyMessage) {
            apply(reply.arguments().isEmpty() ? ColorScheme::light : schemeOfSetting(reply.arguments().first()));
        } else if (reply.errorName() == notFound) {
            // The portal answered that it has no such setting. Any other error, such as a timeout,
            // keeps the scheme in force.
            apply(ColorScheme::light);
        }
    });
}

void Appearance::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != appearanceGroup || key != schemeKey) return;
    heardChange_ = true;
    apply(schemeOfSetting(value.variant()));
}

void Appearance::apply(ColorScheme scheme) {
    if (scheme == scheme_) return;
    // Stored before the palette and the signal go out, so that whoever reacts to them reads the
    // new value from scheme().
    scheme_ = scheme;
    QApplication::setPalette(Theme::palette(scheme));
    Q_EMIT changed(scheme);
}

}  // namespace ruvel
