#pragma once
// Whether the program starts when the user logs in, as the desktop reports
// it: the status is read again on every use, never cached, and reading it
// never fails. Registering and unregistering fail with the desktop's own
// Error, passed on unchanged; a success is logged on the `app` channel.

namespace ruvel {

class LoginItem {
public:
    enum class Status { enabled, notRegistered, requiresApproval, notFound };

    virtual ~LoginItem() = default;
    virtual Status status() const = 0;

    // Each returns the status read again afterwards. Unregistering what was
    // never registered is no failure, and logs nothing.
    Status registerItem();
    Status unregisterItem();
    // Registers an item that is not registered or not found, unregisters one
    // that is enabled or waits for approval, and otherwise does nothing.
    Status set(bool enabled);

protected:
    // The desktop's registration and its removal; both may throw an Error.
    // Removing tells whether there was a registration to remove.
    virtual void add() = 0;
    virtual bool remove() = 0;
};

}  // namespace ruvel
