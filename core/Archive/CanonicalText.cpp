#include "Archive/CanonicalText.h"

#include "Base/Text.h"
#include "JSON/In.h"
#include "JSON/ObjectWriter.h"

namespace ruvel {

bool operator==(const CanonicalText& a, std::string_view b) {
    const std::string_view text = a.text_;
    return text.compare(b) == 0 || canonicallyEqual(text, b);
}

void CanonicalText::encode(json::ValueWriter& w) const { w.string(text_); }

CanonicalText CanonicalText::decode(const json::In& in) { return in.string(); }

}  // namespace ruvel
