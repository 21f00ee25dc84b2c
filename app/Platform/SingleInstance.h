#pragma once
// One running copy of the program per session, through the session bus: the
// first copy owns the name net.tovan.ruvel (without queueing) and serves
// org.freedesktop.Application at /net/tovan/ruvel, whose Activate brings
// it forward; a later copy finds the name owned, calls Activate on the owner
// and ends. Open and ActivateAction are answered and do the same as Activate.
// Used on the GUI thread.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>

namespace ruvel {

class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    enum class Claim {
        first,      // this copy owns the name and serves it
        another,    // another copy owns it and was asked to come forward
        unguarded,  // no session bus: the copy runs without the guard
    };

    static constexpr std::chrono::milliseconds activateDeadline{5000};

    // Claims the name on `bus`; on `first`, each Activate calls `activate`.
    SingleInstance(QDBusConnection bus, std::function<void()> activate);
    ~SingleInstance() override;

    Claim claim() const { return claim_; }

public Q_SLOTS:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& action, const QVariantList& parameter, const QVariantMap& platformData);

private:
    QDBusConnection bus_;
    std::function<void()> activate_;
    Claim claim_ = Claim::unguarded;
};

}  // namespace ruvel
