#include "core/links/fs_ops/fs_common.h"

namespace mirvane::core {

base::Result<base::codec::Value> fs_ops_dispatch(std::string_view method,
                                                 const base::codec::Value& params, const FsCaller& caller) {
  using namespace fs_detail;
  if (method == "fs.ls") return fs_ls(params, caller);
  if (method == "fs.read") return fs_read(params, caller);
  if (method == "fs.stat") return fs_stat(params, caller);
  if (method == "fs.write") return fs_write(params, caller);
  if (method == "fs.edit") return fs_edit(params, caller);
  if (method == "fs.mkdir") return fs_mkdir(params, caller);
  if (method == "fs.rm") return fs_rm(params, caller);
  if (method == "fs.search") return fs_search(params, caller);
  return base::make_error("unknown fs method `{}`", method);
}

}  // namespace mirvane::core
