#include "core/hub/runs/thread_folder.h"

#include "base/codec/members.h"
#include "base/utf8.h"

#include <string>

namespace mirvane::core {

namespace codec = base::codec;

codec::Value ssh_thread_folder_params(std::uint64_t thread) {
  codec::Value argv = codec::Value::array();
  argv.push_back(codec::Value("sh"));
  argv.push_back(codec::Value("-c"));
  // The id comes in as $0, so nothing of it is ever read as script.
  argv.push_back(codec::Value(std::string("d=\"$HOME/") + ".mirvane/remote" +
                              "/threads/$0\"; mkdir -p \"$d\" && printf %s \"$d\""));
  argv.push_back(codec::Value(std::to_string(thread)));
  codec::Value params = codec::Value::object();
  params.set("argv", std::move(argv));
  params.set("timeout_ms", codec::Value(std::uint64_t{10000}));
  return params;
}

base::Result<std::filesystem::path> thread_folder_from_exec(const codec::Value& reply) {
  const codec::Value* code = reply.is_object() ? reply.find("exit_code") : nullptr;
  const codec::Value* out = codec::string_member(reply, "stdout");
  const std::string_view folder = out ? base::trim_unicode_space(out->as_string()) : std::string_view();
  if (code && code->is_u64() && code->as_u64() == 0 && !folder.empty())
    return std::filesystem::path(std::string(folder));
  const codec::Value* err = codec::string_member(reply, "stderr");
  if (!err) return base::Error("cannot make the thread's folder");
  return base::Error(std::string(base::trim_unicode_space(err->as_string())));
}

}  // namespace mirvane::core
