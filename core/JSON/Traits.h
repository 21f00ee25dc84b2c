#pragma once
// Recognises the standard containers that the JSON writer and reader handle
// by themselves.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace ruvel::json::detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

// A string-keyed map whose comparator already iterates in byte order.
template <class T>
struct IsByteOrderedStringMap : std::false_type {};
template <class T, class A>
struct IsByteOrderedStringMap<std::map<std::string, T, std::less<std::string>, A>> : std::true_type {};
template <class T, class A>
struct IsByteOrderedStringMap<std::map<std::string, T, std::less<>, A>> : std::true_type {};

template <class T>
struct IsUnorderedStringMap : std::false_type {};
template <class T, class H, class E, class A>
struct IsUnorderedStringMap<std::unordered_map<std::string, T, H, E, A>> : std::true_type {};

}  // namespace ruvel::json::detail
