#pragma once
// A status-notifier watcher on a test's own bus, as a desktop's tray runs it:
// owns org.kde.StatusNotifierWatcher, says a host is registered (so Qt's
// tray icon finds a tray there), and keeps every item that registers. It
// plays the host too: clicks an item (Activate) and reads its image. Served
// on a thread of its own (sd-bus), so the program whose tray registers may
// run in this process as well as in another.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/BusServiceThread.h"

namespace ruvel::test {

class FakeStatusNotifierWatcher {
public:
    struct Item {
        std::string service;  // the bus name the item answers on
        std::string path;     // its object
    };

    // Serves on the bus at `address`; when it cannot, failure() says why.
    explicit FakeStatusNotifierWatcher(const std::string& address);

    const std::string& failure() const { return service_.failure(); }
    // In the order they registered.
    std::vector<Item> items() const;

    // A click on the item at the screen point (x, y); false when the item did not answer.
    bool activate(const Item& item, int x, int y);
    // The item's IconPixmap images, each as its width, height and ARGB bytes,
    // joined; none when it cannot be read.
    std::optional<std::string> iconPixmap(const Item& item);

    struct State;

private:
    // Calls the item without holding up the thread that serves the watcher
    // (the item's program may ask the watcher something meanwhile); `read`
    // takes the answer there. False when the call failed.
    bool callItem(const Item& item, const char* interface, const char* method,
                  const std::function<int(sd_bus_message*)>& arguments,
                  const std::function<void(sd_bus_message*)>& read);

    std::shared_ptr<State> state_;
    BusServiceThread service_;
};

}  // namespace ruvel::test
