/*
 * Reads an exec request's params by moving the parsed value into the codec.
 */
#include "zorbel/protocol/exec_params.h"

namespace zorbel {

mirvane::base::Result<ExecParams> exec_params_from_value(mirvane::base::codec::Value params) {
  return mirvane::base::codec::from_value<ExecParams>(std::move(params)).context("exec params");
}

}  // namespace zorbel
