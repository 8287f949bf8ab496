/*
 * Decodes manifest text through the layouts declared by the records.
 */
#include "zorbel/machine/release_manifest.h"

namespace zorbel {

mirvane::base::Result<Feed> Feed::from_json(std::string_view text) {
  return mirvane::base::codec::from_json<Feed>(text);
}

}  // namespace zorbel
