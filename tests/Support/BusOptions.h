#pragma once
// The a{sv} dictionary a D-Bus message (sd-bus) stands at, as the fakes of
// services read the options and hints their callers send: string, number
// (u) and flag (b) values by key; values of other types are skipped. A
// message that holds no such dictionary there gives empty maps.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <map>
#include <string>

namespace ruvel::test {

struct BusOptions {
    std::map<std::string, std::string> strings;
    std::map<std::string, std::uint32_t> numbers;
    std::map<std::string, bool> flags;
};

BusOptions readBusOptions(sd_bus_message* message);

}  // namespace ruvel::test
