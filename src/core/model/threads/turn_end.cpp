/*
 * Fills a turn's closing record or a prompt's accepted state from variant content already found,
 * leaving the error of a failed read in `ctx`.
 */
#include "core/model/threads/turn_end.h"

namespace mirvane::core {

bool deserialize_turn_end(const base::codec::External& variant, TurnEnd& out,
                          base::codec::Ctx& ctx) {
  return base::codec::external_struct(variant, out, ctx);
}

bool deserialize_accepted(const base::codec::External& variant, PromptAccepted& out,
                          base::codec::Ctx& ctx) {
  return base::codec::external_struct(variant, out, ctx);
}

}  // namespace mirvane::core
