#pragma once
// The core's texts, UTF-8, as Qt's.

#include <QString>
#include <string_view>

namespace ruvel {

inline QString qt(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace ruvel
