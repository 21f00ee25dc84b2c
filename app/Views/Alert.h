#pragma once
// An alert bound to an optional request: while `request` holds one, a
// window-modal QMessageBox over the owner's window, opened with open() so that
// nothing waits for it, asks what the content made of the request says. Any
// way it closes (a button, Esc, the owner hidden) clears the request first,
// then runs the action of the button chosen; Esc chooses the cancel button.
// Return never chooses a destructive button: in an alert with one, it
// chooses the cancel button.
// A request cleared or replaced by the program closes the box without an
// action. Owned by the owner widget.

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Base/Published.h"
#include "Views/ViewLink.h"

namespace ruvel {

struct AlertButton {
    std::string title;
    // RejectRole is the cancel button, DestructiveRole a destructive one.
    QMessageBox::ButtonRole role;
    std::function<void()> action = [] {};
};

struct AlertContent {
    std::string title;
    std::string message;
    std::vector<AlertButton> buttons;
};

// The part of every alert that does not depend on the request's type.
class AlertBox : public ViewLink {
public:
    explicit AlertBox(QWidget& owner) : ViewLink(owner) {}
    ~AlertBox() override;

    // The open box; none while closed.
    QMessageBox* box() const { return box_; }

protected:
    // Opens a box of `content`, closing one that is open; `dismissed` runs
    // first whenever the user closes it.
    void open(AlertContent content, std::function<void()> dismissed);
    // Closes the open box without an action.
    void close();

private:
    QPointer<QMessageBox> box_;
};

template <class Request>
class Alert final : public AlertBox {
public:
    using Content = std::function<AlertContent(const Request& request)>;

    Alert(QWidget& owner, Content content) : AlertBox(owner), content_(std::move(content)) {
        hidden = [this] { request.set(std::nullopt); };
        keep(request.subscribe([this](const std::optional<Request>& now) {
            if (now) {
                open(content_(*now), [this] { request.set(std::nullopt); });
            } else {
                close();
            }
        }));
    }

    Published<std::optional<Request>> request;

private:
    Content content_;
};

}  // namespace ruvel
