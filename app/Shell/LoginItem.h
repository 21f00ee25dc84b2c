#pragma once
// Whether the program starts when the user logs in, as the desktop reports
// it; read again on every use, never cached, never failing.

namespace ruvel {

class LoginItem {
public:
    enum class Status { enabled, notRegistered, requiresApproval, notFound };

    virtual ~LoginItem() = default;
    virtual Status status() const = 0;
};

}  // namespace ruvel
