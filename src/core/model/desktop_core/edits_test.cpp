/*
 * Checks how Edits is read from JSON text, through the helper read, which parses the text and
 * hands the value to from_json_value. One test covers what is accepted in both the object and the
 * array form, one the error text of each kind of failure, and one the exact spelling of thread ids
 * used as keys.
 */
#include "core/model/desktop_core/edits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using base::codec::Value;
using ::testing::HasSubstr;

// A complete thread record; its id 7 is what the object form's test looks for in new_threads.
constexpr const char* kThread =
    R"({"id":7,"title":"t","agent":"codex","access":"full","items":[],"updated_at":1})";

// A parse failure comes back as the same kind of result as a failed read, so a case with broken
// JSON would also count as not ok. Matching the error text tells the two apart.
base::Result<Edits> read(const std::string& json) {
  auto v = base::codec::parse_value(json);
  if (!v.ok()) return std::move(v).error();
  return Edits::from_json_value(std::move(v).value());
}

TEST(Edits, ReadsObjectAndArrayForms) {
  auto empty = read(R"({"prefs":{},"workspaces":{},"threads":{},"new_threads":[]})");
  ASSERT_TRUE(empty.ok()) << empty.error().full();
  EXPECT_EQ(empty->prefs, Value::object());
  EXPECT_TRUE(empty->workspaces.empty() && empty->threads.empty() && empty->new_threads.empty());

  // The fields stand in reverse order after an unknown one, to show that order does not matter in
  // an object. The thread keys include both ends of the range, 0 and UINT64_MAX.
  const std::string full = std::string(R"({"extra":[1,{"x":null}],"new_threads":[)") + kThread +
                           R"(],"threads":{"17":null,"0":5,"18446744073709551615":{"a":1}},)"
                           R"("workspaces":{"w1":null,"w2":3},"prefs":{"b":null,"a":1}})";
  auto e = read(full);
  ASSERT_TRUE(e.ok()) << e.error().full();
  ASSERT_EQ(e->prefs.as_object().size(), 2u);
  EXPECT_EQ(e->prefs.as_object()[0].key, "b");  // keys keep their order
  EXPECT_TRUE(e->prefs.as_object()[0].value.is_null());
  EXPECT_EQ(e->workspaces.at("w2"), Value(3));
  EXPECT_TRUE(e->threads.at(17).is_null());
  EXPECT_EQ(e->threads.at(0), Value(5));
  EXPECT_TRUE(e->threads.count(UINT64_MAX));
  ASSERT_EQ(e->new_threads.size(), 1u);
  EXPECT_EQ(e->new_threads[0].id, 7u);

  auto arr = read(std::string(R"([{},{},{},[)") + kThread + "]]");
  ASSERT_TRUE(arr.ok()) << arr.error().full();
  EXPECT_EQ(arr->new_threads.size(), 1u);

  // A key given twice in the text: the value given last.
  auto twice = read(R"({"prefs":{"a":1,"a":2},"workspaces":{},"threads":{},"new_threads":[]})");
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(*twice->prefs.find("a"), Value(2));
}

TEST(Edits, FailuresFailTheWholeRecord) {
  // Each case expects the first error met. In {"workspaces":5} three fields are missing as well,
  // but values are read during the walk over the members and missing fields are looked for only
  // afterwards, so the type error wins.
  struct Case {
    std::string json;
    const char* error;
  } cases[] = {
      {R"({"prefs":{},"workspaces":{},"threads":{}})", "missing field `new_threads`"},
      {R"({"workspaces":{},"threads":{},"new_threads":[]})", "missing field `prefs`"},
      {R"({"prefs":{},"workspaces":{},"threads":{},"new_threads":null})", "invalid type: null"},
      {R"({"prefs":{},"workspaces":{},"threads":{},"new_threads":{}})", "invalid type: map"},
      {R"({"prefs":null,"workspaces":{},"threads":{},"new_threads":[]})", "invalid type: null"},
      {R"({"prefs":[],"workspaces":{},"threads":{},"new_threads":[]})", "invalid type: sequence"},
      {R"({"workspaces":5})", "invalid type: integer `5`"},
      {R"([{},{},{}])", "invalid length 3, expected struct Edits with 4 elements"},
      {R"([{},{},{},[],1])", "invalid length 5"},
      {R"([[],{},{},[]])", "invalid type: sequence"},
      {R"("edits")", "expected struct Edits"},
      {R"(null)", "expected struct Edits"},
      {R"({"prefs":{},"workspaces":{},"threads":{},"new_threads":[{"id":1}]})",
       "missing field"},
  };
  for (const auto& c : cases) {
    auto e = read(c.json);
    ASSERT_FALSE(e.ok()) << c.json;
    // Matches a part of the text, so the cases do not depend on what else full() includes.
    EXPECT_THAT(e.error().full(), HasSubstr(c.error)) << c.json;
  }
}

TEST(Edits, ThreadKeysMustBeThreadIdTexts) {
  // The last two keys have 20 digits and pass the length check, so they exercise the overflow
  // check; the empty key is stopped by the length check.
  for (const char* key : {"017", "+17", " 17", "17 ", "17.0", "1e1", "-1", "-0", "x", "",
                          "18446744073709551616", "99999999999999999999"}) {
    // All the rest of the record is valid, which leaves the key as the only possible reason for
    // failure.
    std::string json = std::string(R"({"prefs":{},"workspaces":{},"threads":{")") + key +
                       R"(":1},"new_threads":[]})";
    auto e = read(json);
    EXPECT_FALSE(e.ok()) << "key [" << key << "]";
  }
  EXPECT_EQ(parse_thread_id_key("17"), 17u);
  EXPECT_EQ(parse_thread_id_key("0"), 0u);
  EXPECT_EQ(parse_thread_id_key("18446744073709551615"), UINT64_MAX);
}

}  // namespace
}  // namespace mirvane::core
