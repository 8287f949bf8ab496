#include "desktop/projects/device_folders.h"

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "core/links/exec/device_exec.h"

#include <algorithm>
#include <limits>

namespace mirvane::desktop {

namespace codec = base::codec;

namespace {

std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (j > i) out.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

}  // namespace

DeviceServiceCall device_service_call_default() {
  return [](const std::string& device, std::string method, codec::Value params) {
    return core::device_zorbel_call(device, std::move(method), std::move(params));
  };
}

std::string device_path_join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && !out.ends_with('/')) out += '/';
  out += name;
  return out;
}

std::optional<std::string> device_path_parent(std::string_view folder) {
  while (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
  if (folder.empty() || folder == "/") return std::nullopt;
  const size_t slash = folder.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view parent = folder.substr(0, slash);
  while (parent.size() > 1 && parent.ends_with('/')) parent.remove_suffix(1);
  return parent.empty() ? std::string("/") : std::string(parent);
}

bool device_paths_equal(std::string_view a, std::string_view b) {
  return a.starts_with('/') == b.starts_with('/') && components(a) == components(b);
}

codec::Value list_folder_params(const std::string& path) {
  codec::Value params = codec::Value::object();
  params.set("argv", codec::Value(codec::Array{codec::Value("ls"), codec::Value("-1Ap"), codec::Value("--"),
                                               codec::Value(path)}));
  params.set("timeout_ms", codec::Value(uint64_t{10000}));
  return params;
}

void sort_folder_names(std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> keyed;
  for (auto& n : names) keyed.emplace_back(base::unicode_lower(n), std::move(n));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const bool ha = a.second.starts_with('.'), hb = b.second.starts_with('.');
    if (ha != hb) return hb;
    return a.first < b.first;
  });
  names.clear();
  for (auto& [key, n] : keyed) names.push_back(std::move(n));
}

base::Result<std::vector<std::string>> folder_names_from_listing(const codec::Value& reply) {
  const codec::Value* code = reply.is_object() ? reply.find("exit_code") : nullptr;
  bool ok = false;
  if (code && code->type() == codec::Type::UInt) ok = code->as_u64() == 0;
  if (code && code->type() == codec::Type::Int) ok = code->as_i64() == 0;
  if (!ok) {
    const codec::Value* err = reply.is_object() ? reply.find("stderr") : nullptr;
    if (err && err->is_string()) return base::Error(trimmed(err->as_string()));
    return base::Error("cannot list the folder");
  }
  const codec::Value* out = reply.find("stdout");
  const std::string_view text = out && out->is_string() ? std::string_view(out->as_string()) : std::string_view();
  std::vector<std::string> names;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    std::string_view line = text.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    if (j != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > 1 && line.ends_with('/')) names.emplace_back(line.substr(0, line.size() - 1));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  sort_folder_names(names);
  return names;
}

base::Result<std::string> device_home_folder(const DeviceServiceCall& call, const std::string& device) {
  auto reply = call(device, "machine.info", codec::Value::object());
  if (!reply.ok()) return std::move(reply).error();
  const codec::Value* home = reply->is_object() ? reply->find("home") : nullptr;
  if (home && home->is_string() && !home->as_string().empty()) return home->as_string();
  return base::Error("Mirvane there is too old to report its home folder");
}

base::Result<std::vector<std::string>> list_device_folder(const DeviceServiceCall& call, const std::string& device,
                                                          const std::string& path) {
  auto reply = call(device, "exec", list_folder_params(path));
  if (!reply.ok()) return base::Error(reply.error().full());
  return folder_names_from_listing(*reply);
}

base::Status make_device_folder(const DeviceServiceCall& call, const std::string& device, const std::string& parent,
                                const std::string& name) {
  const std::vector<std::string> argv{"mkdir", "--", name};
  auto reply = call(device, "exec", core::device_exec_params(parent, argv, {}));
  if (!reply.ok()) return base::Error(reply.error().full());
  auto out = core::device_exec_read_reply(*reply, "mkdir");
  if (!out.ok()) return base::Error(out.error().full());
  if (out->exit_code && *out->exit_code == 0) return base::ok_status();
  return base::Error(trimmed(out->stderr_text));
}

}  // namespace mirvane::desktop
