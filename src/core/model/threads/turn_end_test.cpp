/*
 * Checks how the two variant bodies are read from JSON text and how a TurnEnd is written back.
 * Each table row goes through read_variant, which parses the text, finds the variant and runs the
 * body reader under test, then turns a failure into a Result error. Rows compare either the value
 * or the exact error text, so rewording a codec message breaks them.
 */
#include "core/model/threads/turn_end.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// Reads {"<name>": content} (or a bare name) the way the owners' readers do.
template <class B>
base::Result<B> read_variant(std::string_view text, std::string_view name,
                             bool (*body)(const codec::External&, B&, codec::Ctx&)) {
  // The text itself must be valid JSON; the failures under test come from the two reading steps
  // below, not from parsing.
  auto v = codec::parse(text).value();
  const std::array<std::string_view, 1> names{name};
  codec::Ctx ctx(codec::Source::parsed);
  codec::External ext;
  B out{};
  // Both steps report into the same `ctx`, and the body runs only once the variant is found, so
  // one error text covers a failure of either.
  if (!codec::read_external(v, names, ext, ctx) || !body(ext, out, ctx))
    return base::Error(ctx.error_text());
  return out;
}

// The good rows show that missing and null members both read as none, that an `at` of 0 stays
// distinct from none, and that the unknown member "x" is ignored.
TEST(TurnEndBody, Table) {
  zorbel::TurnUsage usage;
  usage.input = 5;
  struct Case {
    const char* text;
    // None means the row must fail with `error`; otherwise `error` is null and is not looked at.
    std::optional<TurnEnd> want;
    const char* error;
  } cases[] = {
      {R"({"TurnEnd":{}})", TurnEnd{}, nullptr},
      {R"({"TurnEnd":{"ms":null,"at":0,"usage":null}})", TurnEnd{std::nullopt, 0, std::nullopt}, nullptr},
      {R"({"TurnEnd":{"ms":12,"usage":{"input":5},"x":[1]}})", TurnEnd{12, std::nullopt, usage}, nullptr},
      {R"({"TurnEnd":{"ms":-5}})", std::nullopt, "invalid value: integer `-5`, expected u64"},
      {R"({"TurnEnd":{"ms":1.5}})", std::nullopt, "invalid type: floating point `1.5`, expected u64"},
      {R"({"TurnEnd":{"ms":"5"}})", std::nullopt, "invalid type: string \"5\", expected u64"},
      {R"({"TurnEnd":{"usage":{"input":-1}}})", std::nullopt, "invalid value: integer `-1`, expected u64"},
      {R"({"TurnEnd":{"usage":"x"}})", std::nullopt, "invalid type: string \"x\", expected struct TurnUsage"},
      {R"("TurnEnd")", std::nullopt, "invalid type: unit variant, expected struct variant"},
      {R"({"TurnEnd":null})", std::nullopt, "invalid type: null, expected struct variant"},
      {R"({"TurnEnd":[1,2]})", std::nullopt, "invalid type: sequence, expected struct variant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = read_variant<TurnEnd>(c.text, "TurnEnd", &deserialize_turn_end);
    if (c.want) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
  // An empty record still writes `ms` and `at` as null, while `usage` disappears.
  EXPECT_EQ(codec::to_json(TurnEnd{}).value(), R"({"ms":null,"at":null})");
  TurnEnd full{12, 34, usage};
  auto text = codec::to_json(full).value();
  // Zero counters inside `usage` are written, but its unset optional members are not. Reading the
  // text back must give an equal record.
  EXPECT_EQ(text, R"({"ms":12,"at":34,"usage":{"input":5,"output":0,"cache_read":0}})");
  EXPECT_EQ(codec::from_json<TurnEnd>(text).value(), full);
}

// Unlike the members of TurnEnd, `queued` is required: leaving it out and giving null are both
// errors, with different messages.
TEST(AcceptedBody, Table) {
  struct Case {
    const char* text;
    std::optional<bool> queued;
    const char* error;
  } cases[] = {
      {R"({"Accepted":{"queued":true}})", true, nullptr},
      {R"({"Accepted":{"queued":false,"extra":1}})", false, nullptr},
      {R"({"Accepted":{}})", std::nullopt, "missing field `queued`"},
      {R"({"Accepted":{"queued":null}})", std::nullopt, "invalid type: null, expected a boolean"},
      {R"({"Accepted":{"queued":1}})", std::nullopt, "invalid type: integer `1`, expected a boolean"},
      {R"({"Accepted":{"queued":"true"}})", std::nullopt, "invalid type: string \"true\", expected a boolean"},
      {R"("Accepted")", std::nullopt, "invalid type: unit variant, expected struct variant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = read_variant<PromptAccepted>(c.text, "Accepted", &deserialize_accepted);
    // This asks whether a value is expected, not whether it is true, so the row that wants false
    // also takes the success branch.
    if (c.queued) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(got->queued, *c.queued);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace mirvane::core
