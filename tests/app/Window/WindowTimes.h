#pragma once
// The moment the window tests take their snapshots at.

#include "Time/Timestamp.h"

namespace ruvel::test {

inline const Timestamp march7(1'741'348'800, 0);

}  // namespace ruvel::test
