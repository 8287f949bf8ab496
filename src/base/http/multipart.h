// A multipart/form-data body built in memory, with a random boundary.
// Field and file names are quoted the way browsers write them: a double
// quote, a carriage return and a line feed are percent-escaped, so no name
// can end its header line or its quoted string early.
#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace mirvane::base::http {

class Multipart {
 public:
  // A writer with a fresh random boundary; fails only when no random bytes
  // can be drawn.
  static mirvane::base::Result<Multipart> create();

  void add_field(std::string_view name, std::string_view value);
  // A file part with the given content type and the data unchanged.
  void add_file(std::string_view name, std::string_view file_name, std::string_view content_type,
                std::string_view data);

  // The Content-Type header value: "multipart/form-data; boundary=...".
  std::string content_type() const;
  const std::string& boundary() const { return boundary_; }
  // Closes the form and returns the body; the writer is empty afterwards.
  std::string finish();

 private:
  Multipart() = default;
  std::string boundary_;
  std::string body_;
};

}  // namespace mirvane::base::http
