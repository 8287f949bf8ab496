/*
 * Pins down how tool results become texts and images, how long output is cut, and which error
 * texts count as a refused key. The tests are tables of input and expected output run through one
 * loop, with the case's name or input printed on failure. The image size limit has a test of its
 * own because its data is built at run time.
 */
#include "zorbel/agents/tool_content.h"

#include <gtest/gtest.h>
#include "json_text.h"

namespace zorbel {
namespace {
using mirvane::testing::json_at;
using mirvane::testing::json_has;
using mirvane::testing::json_int;
using mirvane::testing::json_string_or;
using mirvane::testing::json_strings;
using mirvane::testing::text_of;

struct Collected {
  std::vector<std::string> texts;
  std::vector<ToolImage> images;
};

// Starts from empty lists for each call, since collect_tool_content appends and would otherwise
// mix the results of different cases.
Collected collect(const Value& value) {
  Collected c;
  collect_tool_content(value, c.texts, c.images);
  return c;
}

TEST(CollectToolContent, ContentShapes) {
  struct Case {
    const char* what;
    Value value;
    std::vector<std::string> texts;
    std::vector<ToolImage> images;
  };
  // The rows cover each branch of the walk: scalars, arrays, typed blocks, the spellings of the
  // image fields, wrappers and the JSON fallback. Note the pair of empty texts: a bare empty
  // string yields nothing, an empty text block yields one empty entry. A new block shape needs a
  // row here.
  const Case cases[] = {
      {"null", nullptr, {}, {}},
      {"empty string", "", {}, {}},
      {"bare number", 42, {"42"}, {}},
      {"boolean", true, {"true"}, {}},
      {"strings in order", Value(codec::Array{"a", "b"}), {"a", "b"}, {}},
      {"text and image blocks",
       Value(codec::Array{codec::Object{{"type", "text"}, {"text", "a"}},
                    codec::Object{{"type", "image"}, {"data", "QUJD"}, {"mimeType", "image/jpeg"}}}),
       {"a"},
       {{"image/jpeg", "QUJD", false}}},
      {"empty text block is kept",
       Value(codec::Object{{"content", Value(codec::Array{codec::Object{{"type", "text"}, {"text", ""}}})}}),
       {""},
       {}},
      {"text block without a string text", Value(codec::Object{{"type", "input_text"}, {"text", 1}}), {}, {}},
      {"anthropic image source",
       Value(codec::Object{{"type", "image"}, {"source", codec::Object{{"media_type", "image/gif"}, {"data", "R0lG"}}}}),
       {},
       {{"image/gif", "R0lG", false}}},
      {"snake-case mime type", Value(codec::Object{{"type", "inputImage"}, {"data", "QUJD"}, {"mime_type", "image/webp"}}),
       {},
       {{"image/webp", "QUJD", false}}},
      {"no mime type means png", Value(codec::Object{{"type", "image"}, {"data", "QUJD"}}), {}, {{"image/png", "QUJD", false}}},
      {"data url", Value(codec::Object{{"type", "input_image"}, {"image_url", "data:image/webp;base64,UklG"}}),
       {},
       {{"image/webp", "UklG", false}}},
      {"web address is not fetched",
       Value(codec::Object{{"type", "input_image"}, {"image_url", "https://example.com/a.png"}}),
       {},
       {}},
      {"data url without base64 marker", Value(codec::Object{{"type", "image"}, {"imageUrl", "data:image/png,xyz"}}), {}, {}},
      {"resource", Value(codec::Object{{"type", "resource"}, {"resource", codec::Object{{"uri", "file:///a"}, {"text", "body"}}}}),
       {"body"},
       {}},
      {"resource link", Value(codec::Object{{"type", "resource_link"}, {"uri", "file:///a"}, {"name", "a"}}),
       {"file:///a"},
       {}},
      {"codex content items",
       Value(codec::Object{{"contentItems", Value(codec::Array{codec::Object{{"type", "inputText"}, {"text", "x"}}})}}),
       {"x"},
       {}},
      {"unknown type with text", Value(codec::Object{{"type", "other"}, {"text", "t"}}), {"t"}, {}},
      {"unknown object as json", Value(codec::Object{{"n", 1}}), {"{\"n\":1}"}, {}},
  };
  for (const auto& c : cases) {
    auto got = collect(c.value);
    EXPECT_EQ(got.texts, c.texts) << c.what;
    // Must be an ASSERT: the loop below indexes got.images by the expected count and would read
    // past the end if fewer images came back.
    ASSERT_EQ(got.images.size(), c.images.size()) << c.what;
    for (std::size_t i = 0; i < c.images.size(); ++i) {
      EXPECT_EQ(got.images[i].mime_type, c.images[i].mime_type) << c.what;
      EXPECT_EQ(got.images[i].data, c.images[i].data) << c.what;
      EXPECT_EQ(got.images[i].omitted, c.images[i].omitted) << c.what;
    }
  }
}

TEST(CollectToolContent, ImageDataLimit) {
  // The limit is a multiple of four and 'A' is a base64 character, so this data also passes the
  // encoding check and only the size is on trial.
  std::string at_limit(kToolImageDataLimit, 'A');
  auto kept = collect(Value(codec::Object{{"type", "image"}, {"data", at_limit}}));
  ASSERT_EQ(kept.images.size(), 1u);
  EXPECT_FALSE(kept.images[0].omitted);
  EXPECT_EQ(kept.images[0].data.size(), kToolImageDataLimit);

  // One character more leaves a remainder of 1 modulo 4, which the base64 check alone would drop
  // without trace. The omitted entry therefore also proves that the size is tested first.
  auto over = collect(Value(codec::Object{{"type", "image"}, {"data", at_limit + "A"}, {"mimeType", "image/jpeg"}}));
  ASSERT_EQ(over.images.size(), 1u);
  EXPECT_TRUE(over.images[0].omitted);
  // The type survives but the data does not, so a reader can still say that a JPEG was left out.
  EXPECT_EQ(over.images[0].data, "");
  EXPECT_EQ(over.images[0].mime_type, "image/jpeg");
}

TEST(ToolResultText, JoinsAndCutsAtACharacterBoundary) {
  struct Case {
    Value value;
    std::uint64_t limit;
    std::string text;
  };
  // Ten bytes against a limit of 10 stay untouched, and fifteen lose five. A limit of 0 leaves
  // just the marker, except for null, whose empty text already fits.
  const Case cases[] = {
      {Value(codec::Array{"a", "b"}), 100, "a\nb"},
      {Value::array(), 100, ""},
      {nullptr, 0, ""},
      {"abcdefghijklmno", 10, "abcdefghij\xE2\x80\xA6 [5 bytes truncated]"},
      {"abcdefghij", 10, "abcdefghij"},
      {"abc", 0, "\xE2\x80\xA6 [3 bytes truncated]"},
      // The limit falls inside "é" (two bytes): the cut goes before it.
      {"ab\xC3\xA9z", 3, "ab\xE2\x80\xA6 [3 bytes truncated]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tool_result_text_and_images(c.value, c.limit).text, c.text) << text_of(c.value);
}

TEST(ApiKeyRejected, KnownRefusals) {
  struct Case {
    const char* text;
    bool rejected;
  };
  // Mixed case in the inputs shows that matching ignores case. The two connector rows differ in
  // the "auth source" part: without it the message is not taken for a refusal.
  const Case cases[] = {
      {"Invalid API Key provided", true},
      {"Error: invalid x-api-key", true},
      {"Your credit balance is too low to access the API", true},
      {"Connectors are disabled because of the auth source", true},
      {"connectors are disabled because of policy", false},
      {"rate limited", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(api_key_rejected(c.text), c.rejected) << c.text;
}

}  // namespace
}  // namespace zorbel
