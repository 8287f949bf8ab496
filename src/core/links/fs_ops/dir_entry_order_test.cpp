/*
 * Sorts small JSON listings with dir_entry_less and compares them with the expected order, then
 * checks that two names differing only in case are left unordered.
 */
#include "core/links/fs_ops/dir_entry_order.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// In the second case the entry without a name sorts as an empty one, ahead of both files but still
// behind the folder.
TEST(DirEntryOrder, FoldersFirstThenCaseInsensitiveNames) {
  struct Case {
    const char* listing;
    const char* sorted;
  } cases[] = {
      {R"([{"kind":"file","name":"b.txt"},{"kind":"dir","name":"A"},{"kind":"file","name":"a.txt"},{"kind":"dir","name":"c"}])",
       R"([{"kind":"dir","name":"A"},{"kind":"dir","name":"c"},{"kind":"file","name":"a.txt"},{"kind":"file","name":"b.txt"}])"},
      // symlinks to folders count as folders; equal lowered names keep their order
      {R"([{"kind":"file","name":"X"},{"kind":"symlink_dir","name":"z"},{"kind":"file","name":"x"},{"kind":"file"}])",
       R"([{"kind":"symlink_dir","name":"z"},{"kind":"file"},{"kind":"file","name":"X"},{"kind":"file","name":"x"}])"},
      // non-ASCII bytes compare as bytes, after ASCII letters
      {R"([{"kind":"file","name":"\u00e9"},{"kind":"file","name":"Z"},{"kind":"symlink","name":"a"}])",
       R"([{"kind":"symlink","name":"a"},{"kind":"file","name":"Z"},{"kind":"file","name":"\u00e9"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listing);
    auto v = codec::parse_value(c.listing);
    ASSERT_TRUE(v.ok());
    auto& arr = v->as_array();
    // Needs the stable sort: "X" and "x" compare as equal, and std::sort could swap them.
    std::stable_sort(arr.begin(), arr.end(), dir_entry_less);
    EXPECT_EQ(*v, *codec::parse_value(c.sorted));
  }
  codec::Value x = *codec::parse_value(R"({"kind":"file","name":"Readme"})");
  codec::Value y = *codec::parse_value(R"({"kind":"file","name":"README"})");
  // False both ways means equivalent, which a strict weak ordering requires here; true both ways
  // would break the sort.
  EXPECT_FALSE(dir_entry_less(x, y));
  EXPECT_FALSE(dir_entry_less(y, x));
}

}  // namespace
}  // namespace mirvane::core
