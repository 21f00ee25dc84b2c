#pragma once
// Declarations for headers of stored types that only name the JSON writers
// and reader in their encode and decode functions.

namespace ruvel::json {

class In;
class ObjectWriter;
class ValueWriter;
class ArrayWriter;

}  // namespace ruvel::json
