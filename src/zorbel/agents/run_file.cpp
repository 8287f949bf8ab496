#include "zorbel/agents/run_file.h"

#include "base/files.h"
#include "zorbel/home.h"

namespace zorbel {

namespace fs = std::filesystem;

mirvane::base::Result<fs::path> run_file_write(std::string_view name, std::string_view bytes) {
  // The name often carries an id the agent chose: it must not lead the file
  // out of the run folder.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return mirvane::base::make_error("The name \"{}\" is not a plain file name.", name);
  fs::path dir = zorbel_home_dir() / "run";
  if (auto made = mirvane::base::create_private_dir(dir); !made.ok())
    return std::move(made).error().context("create " + dir.string());
  fs::path file = dir / std::string(name);
  // Instructions and prompts are the user's: other local users must not
  // read them.
  if (auto written = mirvane::base::write_secret_file_atomic(file, bytes); !written.ok())
    return std::move(written).error().context("write " + file.string());
  return file;
}

}  // namespace zorbel
