#pragma once
// Raw-value enumerations: one constexpr table per enum gives the raw value of
// each case, the exact-match reverse lookup and the cases in declaration order.

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace ruvel {

template <class Enum, class Raw, std::size_t N>
struct EnumTable {
    std::array<std::pair<Enum, Raw>, N> entries;

    constexpr Raw toRaw(Enum value) const {
        for (const auto& [e, raw] : entries) {
            if (e == value) return raw;
        }
        return entries[0].second;  // unreachable for a complete table
    }

    constexpr std::optional<Enum> fromRaw(const Raw& raw) const {
        for (const auto& [e, r] : entries) {
            if (r == raw) return e;
        }
        return std::nullopt;
    }

    constexpr std::array<Enum, N> allCases() const {
        std::array<Enum, N> cases{};
        for (std::size_t i = 0; i < N; ++i) cases[i] = entries[i].first;
        return cases;
    }
};

template <class Enum, class Raw, std::size_t N>
EnumTable(std::array<std::pair<Enum, Raw>, N>) -> EnumTable<Enum, Raw, N>;

}  // namespace ruvel
