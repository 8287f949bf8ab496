/*
 * Reads an error's message chain, outermost first: the front entry alone, or all joined.
 */
#include "base/error.h"

namespace mirvane::base {

const std::string& Error::message() const {
  // Never freed, so the returned reference stays valid.
  static const auto& empty = *new std::string;
  return chain_.empty() ? empty : chain_.front();
}

std::string Error::full() const {
  std::string out;
  for (size_t i = 0; i < chain_.size(); ++i) {
    if (i) out += ": ";
    out += chain_[i];
  }
  return out;
}

}  // namespace mirvane::base
