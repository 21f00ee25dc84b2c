#pragma once
// The test framework and the standard headers that most tests include,
// compiled once for every test program: they were most of a small test's
// compile time. Only the framework's and the standard library's headers belong here.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
