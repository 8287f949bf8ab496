// The base library's names zorbel's sources use unqualified: its record
// values and its error values. Source files include this instead of
// declaring the names in each.
#pragma once

#include "base/codec/value.h"
#include "base/error.h"
#include "base/result.h"

namespace zorbel {

namespace codec = mirvane::base::codec;
using codec::Value;
using mirvane::base::Error;
using mirvane::base::Result;

}  // namespace zorbel
