/*
 * Walks the dictionary at the message's read position and sorts its entries into maps by value
 * type. sd-bus reads strictly in sequence, so an entry is entered, its key read, its variant's
 * type peeked at and its value consumed before the entry is left.
 */
#include "Support/BusOptions.h"

#include <cstring>

namespace ruvel::test {

BusOptions readBusOptions(sd_bus_message* message) {
    BusOptions options;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") <= 0) return options;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(message, "s", &key);
        char type = 0;
        const char* contents = nullptr;
        // Peeking does not move the position; for a variant, contents is the inner signature, such
        // as "u".
        sd_bus_message_peek_type(message, &type, &contents);
        const std::string name = key ? key : "";
        if (contents && std::strcmp(contents, "s") == 0) {
            const char* text = nullptr;
            sd_bus_message_read(message, "v", "s", &text);
            options.strings[name] = text ? text : "";
        } else if (contents && std::strcmp(contents, "u") == 0) {
            std::uint32_t number = 0;
            sd_bus_message_read(message, "v", "u", &number);
            options.numbers[name] = number;
        } else if (contents && std::strcmp(contents, "b") == 0) {
            // sd-bus writes a boolean as an int, so a bool here would be overrun.
            int flag = 0;
            sd_bus_message_read(message, "v", "b", &flag);
            options.flags[name] = flag != 0;
        } else {
            sd_bus_message_skip(message, "v");
        }
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    return options;
}

}  // namespace ruvel::test
