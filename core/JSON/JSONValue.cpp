#include "JSON/JSONValue.h"

namespace ruvel::json {

JSONValue JSONValue::array(Array elements) { return JSONValue(Storage(std::move(elements))); }

JSONValue JSONValue::object(Object members) { return JSONValue(Storage(std::move(members))); }

bool JSONValue::operator==(const JSONValue& other) const { return storage_ == other.storage_; }

}  // namespace ruvel::json
