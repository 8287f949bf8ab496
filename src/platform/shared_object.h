// Parts of the program kept in shared objects beside its executable (the
// desktop window, the image decoders), loaded only by the roles that need
// them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::platform {

// A loaded shared object. It stays loaded until the process ends (it is
// never unloaded, so the addresses it gives stay valid); copies name the
// same object. Safe to use from any thread.
class SharedObject {
 public:
  // The address of the exported symbol `name`; null when it has none.
  void* symbol(const char* name) const;

 private:
  friend struct SharedObjectLoader;
  explicit SharedObject(void* handle) : handle_(handle) {}
  void* handle_;
};

// The outcome of a load: the object, or why there is none.
struct SharedObjectLoad {
  std::optional<SharedObject> object;
  // The file that was looked for.
  std::filesystem::path path;
  // No file of that name exists there.
  bool missing = false;
  // Why the object was not loaded (empty when it was): the file cannot be
  // opened or is a link, is not a regular file, it or its folder is owned
  // by another user than this one or root or can be written by its group or
  // others, or it is not a shared object the loader accepts.
  std::string error;
};

// Loads the shared object `file_name` from the folder of the running
// executable (never from the library path or the working folder), after
// the checks above. Loading the same file again gives the same object.
SharedObjectLoad load_beside_executable(std::string_view file_name);

}  // namespace mirvane::platform
