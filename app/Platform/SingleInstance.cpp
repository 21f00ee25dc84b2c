/*
 * Settles in the constructor which copy this is, by trying to take the bus name. The claim starts
 * as unguarded and changes only on a clear reply from the bus: first when the name was granted,
 * another when it was not. The three slots, called over the bus, all run the same activate
 * function.
 */
#include "Platform/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <utility>

#include "Base/Log.h"

namespace ruvel {

namespace {

const QString serviceName = QStringLiteral("net.tovan.ruvel");
const QString instancePath = QStringLiteral("/net/tovan/ruvel");
const QString interfaceName = QStringLiteral("org.freedesktop.Application");

}  // namespace

SingleInstance::SingleInstance(QDBusConnection bus, std::function<void()> activate)
    : bus_(std::move(bus)), activate_(std::move(activate)) {
    if (!bus_.isConnected() || !bus_.interface()) {
        Log::app.notice("running without the single-instance guard: no session bus");
        return;
    }
    // Exported before the name is taken, so an Activate that comes at once finds it.
    bus_.registerObject(instancePath, this, QDBusConnection::ExportAllSlots);
    // Without queueing, a refused copy does not inherit the name later, when the owner quits;
    // without replacement, a newer copy cannot take it from the owner.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        bus_.unregisterObject(instancePath);
        Log::app.error("running without the single-instance guard: %{public}s", reply.error().message().toStdString());
        return;
    }
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        claim_ = Claim::first;
        return;
    }
    // This copy serves nothing, so its object goes before the owner is called.
    bus_.unregisterObject(instancePath);
    claim_ = Claim::another;
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, instancePath, interfaceName, "Activate");
    call << QVariantMap();
    // Blocks this thread for at most 5000 ms. A failure is only logged: the claim stays another,
    // since the name is still owned.
    const QDBusMessage answer = bus_.call(call, QDBus::Block, static_cast<int>(activateDeadline.count()));
    if (answer.type() == QDBusMessage::ErrorMessage) {
        Log::app.error("the running copy did not come forward: %{public}s", answer.errorMessage().toStdString());
    }
}

SingleInstance::~SingleInstance() {
    // With any other claim the object is already withdrawn or was never exported, and the name is
    // not this copy's to release.
    if (claim_ != Claim::first) return;
    bus_.unregisterObject(instancePath);
    bus_.interface()->unregisterService(serviceName);
}

void SingleInstance::Activate(const QVariantMap&) { activate_(); }

void SingleInstance::Open(const QStringList&, const QVariantMap&) { activate_(); }

void SingleInstance::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) { activate_(); }

}  // namespace ruvel
