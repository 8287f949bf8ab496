/*
 * Pins the codec's behaviour with tables of inputs and expected results: text is parsed into a
 * Value, text or a Value is read into a typed record, enum or tagged union, and the writers turn
 * these back into JSON. The small types near the top describe themselves through codec_layout,
 * codec_enum_names or codec_read, and the reading and writing calls work from those descriptions.
 * Error messages are compared whole, apart from one test that looks for a shared phrase, so a
 * change in wording, or in the column where a fault is noticed, fails here. The tests share no
 * mutable state, so their order does not matter.
 */
#include "base/codec/codec.h"

#include "base/codec/testing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <variant>
#include <vector>

namespace mirvane::base::codec {
namespace {

using testing::check_table;
using testing::From;

// A record shaped like the ones the program reads: required fields first,
// then defaulted and optional ones of every kind.
struct Sample {
  // The tables build expected records by position, as in Sample{"b", 2, "L", true, ...}, so moving
  // a member means changing those initialisers too. Members left out take the defaults given here.
  std::string id;
  uint64_t count = 0;
  std::string label;
  bool flag = false;
  std::optional<std::string> note;
  std::optional<uint64_t> ended;
  std::vector<std::string> tags;
  Value extra;

  // The tables and the round-trip test compare whole records with this, so a member added later is
  // compared without further work, provided its type has ==.
  bool operator==(const Sample&) const = default;

  // The order of entries is part of the format: it gives the place of each field in the array
  // shape, where ["a",1] fills id and count, and the order in which keys are written. The omit
  // rules act on writing; `ended` has none, so an unset one is written as null while an unset
  // `note` disappears.
  static constexpr auto codec_layout() {
    return record("Sample", required("id", &Sample::id), required("count", &Sample::count),
                  defaulted("label", &Sample::label), defaulted("flag", &Sample::flag).omit_if_false(),
                  defaulted("note", &Sample::note).omit_if_none(),
                  defaulted("ended", &Sample::ended),
                  defaulted("tags", &Sample::tags).omit_if_empty(),
                  defaulted("extra", &Sample::extra));
  }
};

// One optional-without-default field before the end, as a parameters record
// has: the array shape must carry it.
struct Params {
  std::vector<std::string> argv;
  std::optional<std::string> command;
  std::map<std::string, std::string> env;
  std::optional<std::string> cwd;

  bool operator==(const Params&) const = default;

  static constexpr auto codec_layout() {
    // In the object shape a missing `command` or `cwd` just reads as unset. In the array shape the
    // defaulted fields may run out, but these two must be present, if only as null.
    return record("Params", defaulted("argv", &Params::argv), optional("command", &Params::command),
                  defaulted("env", &Params::env), optional("cwd", &Params::cwd));
  }
};

enum class Light { Red, Amber, Green };
// The parameter has no name because only its type matters, to pick the overload for Light. The
// names stand in the order of the enumerators, so a new enumerator needs its name at the same
// place and a larger array size.
constexpr std::array<std::string_view, 3> codec_enum_names(Light) {
  return {"Red", "Amber", "Green"};
}

struct Counted {
  uint64_t position = 0;
  Triple session{};
  bool operator==(const Counted&) const = default;
  static constexpr auto codec_layout() {
    // UsizeKind changes the wording of errors: the field is a uint64_t as in Sample, yet a bad
    // value is reported as "expected usize" and not "expected u64".
    return record("Counted", required<UsizeKind>("position", &Counted::position),
                  defaulted("session", &Counted::session));
  }
};

TEST(CodecParse, SyntaxErrorsNameTheirPosition) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trUe", "expected ident at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"{}\n x", "trailing characters at line 2 column 2"},
      {"[]]", "trailing characters at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    // ASSERT leaves the test at once, so error() is not asked of a parse that succeeded; the cases
    // after it are then not run.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
  }
}

// An integer without a sign is UInt up to 2^64-1, and a negative one is Int down to -2^63. One
// step beyond either end falls back to Float instead of failing, as does any number with a
// fraction or exponent. "-0" is Float because an integer cannot hold the sign of zero. 1e-400 is
// accepted although it is too small for a double, whereas 1e400 is refused in the table above.
TEST(CodecParse, NumberKindsStayApart) {
  struct Case {
    const char* text;
    Type type;
  } cases[] = {
      {"0", Type::UInt},        {"18446744073709551615", Type::UInt},
      {"-1", Type::Int},        {"-9223372036854775808", Type::Int},
      {"-0", Type::Float},      {"1.0", Type::Float},
      {"1e0", Type::Float},     {"18446744073709551616", Type::Float},
      {"-9223372036854775809", Type::Float}, {"1e-400", Type::Float},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
    EXPECT_EQ(r->type(), c.type) << c.text;
  }
  EXPECT_EQ(parse("-9223372036854775808")->as_i64(), INT64_MIN);
  // 2^64 is a power of two and so exact as a double, which makes plain equality fair here.
  EXPECT_EQ(parse("18446744073709551616")->as_f64(), 18446744073709551616.0);
}

TEST(CodecParse, StringsDecodeEscapesAndKeepUtf8) {
  auto r = parse(R"("a\"b\\c\/\b\f\n\r\t\u00e9\ud83d\ude00 é plain-long-run-of-ascii")");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->as_string(),
            "a\"b\\c/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80 \xc3\xa9 plain-long-run-of-ascii");
}

// The string scan steps over plain bytes many at a time; whatever byte
// stops it must be found at its exact place, before, inside and after the
// first blocks of a long string, with the error naming its column.
TEST(CodecParse, StringStopsAreFoundWhereverTheyFallInALongString) {
  // Rows with an error text must fail and the others must parse to `decoded`. The byte 0x7f is
  // among the accepted ones, since the control characters refused in strings end at 0x1f.
  const struct {
    std::string text;    // as written inside the quotes
    std::string decoded; // empty: the string fails
    std::string error;   // without " at line 1 column N"
    size_t column_past;  // the error's column minus the byte offset of `text`
  } stops[] = {
      {"\\n", "\n", "", 0},
      {"\\\"", "\"", "", 0},
      {"\\u00e9", "\xc3\xa9", "", 0},
      {"\xc3\xa9", "\xc3\xa9", "", 0},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "", 0},
      {"\x7f", "\x7f", "", 0},
      {"\x01", "", "control character (\\u0000-\\u001F) found while parsing a string", 1},
      {"\x1f", "", "control character (\\u0000-\\u001F) found while parsing a string", 1},
      {"\xff", "", "invalid unicode code point", 1},
      {"\xc3(", "", "invalid unicode code point", 2},
      {"\\x", "", "invalid escape", 2},
  };
  for (const auto& c : stops) {
    // Steps by one up to 80, so the stopping byte falls at each offset within the early blocks,
    // then by seven, which still shifts the alignment while keeping the number of parses down.
    for (size_t before = 0; before < 160; before += (before < 80 ? 1 : 7)) {
      // With 0 the closing quote follows at once, with 5 a short tail remains, and with 70 the
      // scan has to pick up speed again after the stop.
      for (size_t after : {size_t{0}, size_t{5}, size_t{70}}) {
        const std::string text =
            "\"" + std::string(before, 'a') + c.text + std::string(after, 'b') + "\"";
        auto r = parse(text);
        if (c.error.empty()) {
          ASSERT_TRUE(r.ok()) << r.error().message() << " after " << before;
          EXPECT_EQ(r->as_string(), std::string(before, 'a') + c.decoded + std::string(after, 'b'))
              << "after " << before;
        } else {
          ASSERT_FALSE(r.ok()) << "after " << before;
          // The 1 stands for the opening quote. For "\x01" after ten plain bytes the column is 1 +
          // 10 + 1 = 12, the control byte itself; for "\xc3(" it is 13, the byte that fails to
          // continue the character.
          EXPECT_EQ(r.error().message(), c.error + " at line 1 column " +
                                             std::to_string(1 + before + c.column_past))
              << "after " << before;
        }
      }
    }
  }
  // Strings without a closing quote, at each length: the scan must stop at the end of the input
  // and report the last byte, so three letters after the quote give column 4.
  for (size_t len = 0; len < 160; ++len) {
    auto r = parse("\"" + std::string(len, 'a'));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(),
              "EOF while parsing a string at line 1 column " + std::to_string(1 + len));
  }
}

TEST(CodecParse, RepeatedKeysKeptOrMerged) {
  auto kept = parse(R"({"a":1,"b":2,"a":3})", Keys::keep_repeated);
  ASSERT_TRUE(kept.ok());
  ASSERT_EQ(kept->as_object().size(), 3u);
  // Merging is the default. The repeated key keeps its first place but takes its last value, so
  // "a" stays in front of "b" and holds 3.
  auto merged = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(merged.ok());
  ASSERT_EQ(merged->as_object().size(), 2u);
  EXPECT_EQ(merged->as_object()[0].key, "a");
  EXPECT_EQ(merged->as_object()[0].value, Value(3));
  EXPECT_EQ(merged->as_object()[1].key, "b");
}

// The 128th open bracket is the one refused, hence column 128; the error comes on the way in,
// before any closing bracket is seen.
TEST(CodecParse, NestingCapIs127Levels) {
  std::string ok(127, '[');
  ok += std::string(127, ']');
  EXPECT_TRUE(parse(ok).ok());
  std::string deep(128, '[');
  deep += std::string(128, ']');
  auto r = parse(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "recursion limit exceeded at line 1 column 128");
  // Objects count as levels too, so 128 of them fail in the same way.
  std::string objs;
  for (int i = 0; i < 128; ++i) objs += "{\"a\":";
  objs += "1" + std::string(128, '}');
  EXPECT_FALSE(parse(objs).ok());
}

// A value of the wrong kind is reported at its last byte: in {"id":"a","count":-1} the number
// fills columns 19 and 20, and the error says 20. A missing field is noticed only at the closing
// bracket, so {"count":"x"} complains about the bad count and not about the absent id. A default
// covers absence, not null: "label":null is refused. A ninth array item is met as trailing
// characters at its first byte.
TEST(CodecRecord, ReadsFromTextTable) {
  std::vector<testing::Case<Sample>> cases = {
      {R"({"id":"a","count":1})", Sample{"a", 1}},
      {R"({"count":2,"zzz":[1,{"x":null}],"id":"b","label":"L","flag":true,"note":null,"ended":7,"tags":["t"],"extra":{"b":1,"a":2}})",
       Sample{"b", 2, "L", true, std::nullopt, 7, {"t"}, parse(R"({"b":1,"a":2})").value()}},
      {R"(["a",1])", Sample{"a", 1}},
      {R"({})", std::nullopt, "missing field `id` at line 1 column 2"},
      {R"({"count":1})", std::nullopt, "missing field `id` at line 1 column 11"},
      {R"({"id":"a","count":1,"id":"b"})", std::nullopt, "duplicate field `id` at line 1 column 24"},
      {R"({"id":null,"count":1})", std::nullopt, "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":"a","count":-1})", std::nullopt, "invalid value: integer `-1`, expected u64 at line 1 column 20"},
      {R"({"id":"a","count":1.0})", std::nullopt, "invalid type: floating point `1.0`, expected u64 at line 1 column 21"},
      {R"({"id":"a","count":"1"})", std::nullopt, "invalid type: string \"1\", expected u64 at line 1 column 21"},
      {R"({"id":"a","count":1,"label":null})", std::nullopt, "invalid type: null, expected a string at line 1 column 32"},
      {R"({"id":"a","count":1,"flag":1})", std::nullopt, "invalid type: integer `1`, expected a boolean at line 1 column 28"},
      {R"({"id":"a","count":1,"tags":{}})", std::nullopt, "invalid type: map, expected a sequence at line 1 column 29"},
      {R"({"id":"a","count":1,"tags":["x",2]})", std::nullopt, "invalid type: integer `2`, expected a string at line 1 column 33"},
      {R"({"count":"x"})", std::nullopt, "invalid type: string \"x\", expected u64 at line 1 column 12"},
      {R"([])", std::nullopt, "invalid length 0, expected struct Sample with 8 elements at line 1 column 2"},
      {R"(["a"])", std::nullopt, "invalid length 1, expected struct Sample with 8 elements at line 1 column 5"},
      {R"(["a",1,"",false,null,null,[],null,9])", std::nullopt, "trailing characters at line 1 column 35"},
      {R"("x")", std::nullopt, "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
      {"{\"id\":\"a\",\n\"count\":true}", std::nullopt, "invalid type: boolean `true`, expected u64 at line 2 column 12"},
  };
  // Reading from text is what gives these messages their line and column; the tables run with
  // From::parsed expect the same kind of message without a position.
  check_table<Sample>(From::text, cases);
}

// The nine-item array that the text table refuses as "trailing characters" gets two other wordings
// here, one from a plain Value and one from a buffered one. All three must stay distinct.
TEST(CodecRecord, TooLongWordingDependsOnSource) {
  const char* text = R"(["a",1,"",false,null,null,[],null,9])";
  auto parsed = from_value<Sample>(parse_value(text).value());
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().message(), "invalid length 9, expected fewer elements in array");
  auto buffered = from_buffered<Sample>(parse_value(text).value());
  ASSERT_FALSE(buffered.ok());
  EXPECT_EQ(buffered.error().message(), "invalid length 9, expected 8 elements in sequence");
}

TEST(CodecRecord, OptionalWithoutDefaultMustStandInArrayShape) {
  // The length in the message is the index of the field that could not be filled, not the number
  // of items given. For [] argv takes its default at index 0 and command fails at index 1, so it
  // says 1; for [[],null] env is defaulted at index 2 and cwd fails at 3.
  std::vector<testing::Case<Params>> cases = {
      {"{}", Params{}},
      {R"({"command":"ls","env":{"A":"1"}})", Params{{}, "ls", {{"A", "1"}}, {}}},
      {"[]", std::nullopt, "invalid length 1, expected struct Params with 4 elements"},
      {"[[],null]", std::nullopt, "invalid length 3, expected struct Params with 4 elements"},
      {"[[],null,{},null]", Params{}},
      {"[[],null,{},null,1]", std::nullopt, "invalid length 5, expected fewer elements in array"},
      {R"({"argv":null})", std::nullopt, "invalid type: null, expected a sequence"},
      {R"({"env":null})", std::nullopt, "invalid type: null, expected a map"},
      {R"({"env":{"A":1}})", std::nullopt, "invalid type: integer `1`, expected a string"},
  };
  check_table<Params>(From::parsed, cases);
}

// A negative position is an "invalid value", since it is an integer out of range, while 1.5 is an
// "invalid type". A triple that is too short names the length it needs; one that is too long gets
// the general array wording.
TEST(CodecRecord, UsizeAndTripleKinds) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"position":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"position":1.5})", "invalid type: floating point `1.5`, expected usize"},
      {R"({"position":1,"session":[1,2]})", "invalid length 2, expected an array of length 3"},
      {R"({"position":1,"session":[1,2,3,4]})", "invalid length 4, expected fewer elements in array"},
      {R"({"position":1,"session":{}})", "invalid type: map, expected an array of length 3"},
  };
  for (const auto& c : cases) {
    auto r = from_value<Counted>(parse_value(c.text).value());
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
  }
  auto ok = from_value<Counted>(parse_value(R"({"position":3,"session":[1,2,3]})").value());
  ASSERT_TRUE(ok.ok());
  // The parentheses are needed because the macro would otherwise take the commas inside the braces
  // as separating its own arguments.
  EXPECT_EQ(ok->session, (Triple{1, 2, 3}));
}

TEST(CodecEnum, ShapesAndErrors) {
  // A variant may come as a bare string or as a map whose single key is the name and whose value
  // is null. The number of keys is judged before their names: {"A":null,"B":null} is refused for
  // its size, not for unknown variants.
  std::vector<testing::Case<Light>> cases = {
      {R"("Amber")", Light::Amber},
      {R"({"Green":null})", Light::Green},
      {R"("amber")", std::nullopt, "unknown variant `amber`, expected one of `Red`, `Amber`, `Green`"},
      {R"({"A":null,"B":null})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"([])", std::nullopt, "invalid type: sequence, expected string or map"},
      {R"({"Red":1})", std::nullopt, "invalid type: integer `1`, expected unit"},
      {R"(null)", std::nullopt, "invalid type: null, expected string or map"},
  };
  check_table<Light>(From::parsed, cases);
  // Writing uses the bare string form, although reading accepts both.
  EXPECT_EQ(to_json(Light::Green).value(), "\"Green\"");
}

// split_tag returns the variant's index, or -1 with the reason left in the context. A number is
// accepted as a tag only if the context was already buffered: {"kind":1} then picks index 1, and
// otherwise it is a type error.
TEST(CodecTag, SplitTagRules) {
  static constexpr std::array<std::string_view, 3> names{"a", "b", "c"};
  struct Case {
    const char* text;
    bool buffered;
    int want;
    const char* error;
  } cases[] = {
      {R"({"x":1,"kind":"b"})", false, 1},
      {R"(["c",1])", false, 2},
      {R"({"kind":1})", true, 1},
      {R"({"kind":1})", false, -1, "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":3})", true, -1, "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"kind":"d"})", false, -1, "unknown variant `d`, expected one of `a`, `b`, `c`"},
      {R"({"kind":"a","kind":"a"})", false, -1, "duplicate field `kind`"},
      {R"({"x":1})", false, -1, "missing field `kind`"},
      {R"([])", false, -1, "missing field `kind`"},
      {R"("a")", false, -1, "invalid type: string \"a\", expected internally tagged enum T"},
      {R"({"kind":null})", true, -1, "invalid type: null, expected variant identifier"},
  };
  for (const auto& c : cases) {
    // Repeated keys have to be kept, since merging would fold {"kind":"a","kind":"a"} into one
    // member and the duplicate could not be reported.
    auto v = parse(c.text, Keys::keep_repeated).value();
    Ctx ctx(Source::parsed, {}, c.buffered);
    int got = split_tag(v, "kind", names, "internally tagged enum T", ctx);
    EXPECT_EQ(got, c.want) << c.text;
    // Rows that succeed leave `error` out, and aggregate initialisation makes it null, so their
    // message is not checked.
    if (c.error) {
      EXPECT_EQ(ctx.message(), c.error) << c.text;
    }
    if (got >= 0) {
      // The two shapes are treated differently on success. An object keeps its tag member and the
      // context points at it, so that a later read can pass over it; an array loses its first
      // item, leaving ["c",1] with one.
      if (v.is_object()) {
        ASSERT_NE(ctx.tag_member(), nullptr) << c.text;
        EXPECT_EQ(ctx.tag_member()->key, "kind");
      } else {
        EXPECT_EQ(v.as_array().size(), 1u);
      }
      // Success leaves the context buffered even if it was not before, so a caller that goes on to
      // read other values has to put the old setting back.
      EXPECT_TRUE(ctx.buffered());
    }
  }
}

// A union whose body record has a field named like the tag: the tag, left in
// the body's object, is not read as that field, in a body of its own or in
// one of several bodies read one after the other.
struct KindBody {
  std::string kind;
  uint64_t n = 0;
  bool operator==(const KindBody&) const = default;
  static constexpr auto codec_layout() {
    return record("KindBody", required("kind", &KindBody::kind), required("n", &KindBody::n));
  }
};
struct Tagged {
  static constexpr std::array<std::string_view, 2> kNames{"k", "j"};
  // Both alternatives have the same type, so only the index tells them apart. Comparing variants
  // compares the index first, which means a tag that picked the wrong alternative shows up even
  // when the bodies are equal.
  std::variant<KindBody, KindBody> body;
  bool operator==(const Tagged&) const = default;
  static bool codec_read(Value& v, Tagged& out, Ctx& ctx) {
    // Must be taken before split_tag, which switches buffering on when it succeeds.
    bool was_buffered = ctx.buffered();
    int index = split_tag(v, "kind", kNames, "internally tagged enum Tagged", ctx);
    // An index of -1 means that split_tag has already recorded its error in the context, so
    // returning false is enough. Reading into the alternative by number is needed because the type
    // occurs twice.
    bool ok = index == 0   ? read_alternative<0>(v, out.body, ctx, "struct variant ")
              : index == 1 ? read_alternative<1>(v, out.body, ctx, "struct variant ")
                           : false;
    // Put back on failure and success alike. Without it the next item in a list would start out
    // buffered, and a numeric tag would be accepted there.
    ctx.set_buffered(was_buffered);
    return ok;
  }
};

TEST(CodecTag, TagLeftInTheBodyIsNotReadAsAField) {
  using List = std::vector<Tagged>;
  // Builds the expected union by alternative index, as emplacing by type would be ambiguous.
  auto one = [](size_t i, std::string kind, uint64_t n) {
    Tagged t;
    if (i == 0) t.body.emplace<0>(KindBody{std::move(kind), n});
    else t.body.emplace<1>(KindBody{std::move(kind), n});
    return t;
  };
  // With an object the tag takes the name `kind`, so the field of that name is either missing or,
  // if written a second time, a duplicate; column 31 in the first row is the end of that second
  // key. The array shape has room for both: ["j","x",3] gives tag j, then kind "x" and n 3.
  std::vector<testing::Case<List>> cases = {
      {R"([["k","x",1],{"kind":"j","kind":"y","n":2}])", std::nullopt,
       "duplicate field `kind` at line 1 column 31"},
      {R"([{"kind":"k","n":1}])", std::nullopt, "missing field `kind` at line 1 column 19"},
      {R"([{"n":1,"kind":"j"}])", std::nullopt, "missing field `kind` at line 1 column 19"},
      {R"([["j","x",3],["k","y",4]])", List{one(1, "x", 3), one(0, "y", 4)}},
      {R"([{"kind":"k","n":1,"n":2}])", std::nullopt, "duplicate field `n` at line 1 column 22"},
      // The first body's tag member does not stand for the second's.
      {R"([{"kind":"k","n":1,"kind":"z"},{"kind":"k","n":2}])", std::nullopt,
       "duplicate field `kind` at line 1 column 25"},
      {R"([["k","x",1],{"kind":"k","n":2}])", std::nullopt, "missing field `kind` at line 1 column 31"},
  };
  check_table<List>(From::text, cases);
}

TEST(CodecWrite, KeyOrderOmissionAndRoundTrip) {
  Sample s{"a", 0};
  // `count` is written although it is zero, since it is required, and so are `label`, `ended` and
  // `extra`, which have no omit rule. `flag`, `note` and `tags` are left out.
  EXPECT_EQ(to_json(s).value(), R"({"id":"a","count":0,"label":"","ended":null,"extra":null})");
  s.flag = true;
  s.note = "n";
  s.ended = 5;
  s.tags = {"x", "y"};
  s.extra = parse(R"({"z":1.5,"a":[true,null,-3]})").value();
  auto text = to_json(s).value();
  EXPECT_EQ(text,
            R"({"id":"a","count":0,"label":"","flag":true,"note":"n","ended":5,"tags":["x","y"],"extra":{"z":1.5,"a":[true,null,-3]}})");
  auto back = from_json<Sample>(text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, s);
  EXPECT_EQ(to_json(*back).value(), text);
  // Going through a Value must give the same text as writing directly, key order included.
  auto value = to_value(s).value();
  EXPECT_EQ(to_json(value).value(), text);
  EXPECT_EQ(to_json(s, Style::indented).value(),
            "{\n  \"id\": \"a\",\n  \"count\": 0,\n  \"label\": \"\",\n  \"flag\": true,\n"
            "  \"note\": \"n\",\n  \"ended\": 5,\n  \"tags\": [\n    \"x\",\n    \"y\"\n  ],\n"
            "  \"extra\": {\n    \"z\": 1.5,\n    \"a\": [\n      true,\n      null,\n      -3\n"
            "    ]\n  }\n}");
  // An empty object stays on one line even in the indented style.
  EXPECT_EQ(to_json(Value::object(), Style::indented).value(), "{}");
}

// float_json may switch to an exponent, float_text does not: 1e15 is written out by both, while
// 1e16 stays "1e16" in JSON and becomes 10000000000000000.0 as text. Whole numbers written out
// keep ".0", so they read back as Float and not as UInt. A null `text` skips that check.
TEST(CodecWrite, NumbersAndStrings) {
  struct Case {
    double d;
    const char* json;
    const char* text;
  } cases[] = {
      {1.0, "1.0", "1.0"},       {1.5, "1.5", "1.5"},          {0.1, "0.1", "0.1"},
      {-0.0, "-0.0", "-0.0"},    {1e300, "1e300", nullptr},    {1.5e-7, "1.5e-7", "0.00000015"},
      {123456789012345680000.0, "1.2345678901234568e20", "123456789012345680000.0"},
      {1e16, "1e16", "10000000000000000.0"}, {1e15, "1000000000000000.0", "1000000000000000.0"},
      {0.0001, "0.0001", "0.0001"},
  };
  for (const auto& c : cases) {
    // The sign of -0.0 is held by this comparison of text, because the numeric check below treats
    // -0.0 and 0.0 as equal.
    EXPECT_EQ(float_json(c.d), c.json);
    if (c.text) {
      EXPECT_EQ(float_text(c.d), c.text);
    }
    // Shortest form reads back to the same float.
    EXPECT_EQ(parse(float_json(c.d))->as_f64(), c.d);
  }
  std::string s;
  append_json_string(s, "a\"\\\n\x01\x7f/é");
  EXPECT_EQ(s, "\"a\\\"\\\\\\n\\u0001\x7f/é\"");
}

// Long strings are scanned eight bytes at a time: a byte to escape at any
// place in a word, or in the short tail, comes out escaped, and the rest
// as it was.
TEST(CodecWrite, EveryByteToEscapeIsFoundWhereverItFallsInALongString) {
  const struct {
    // The zero byte is built with a length and a character, because a string made from the literal
    // "\0" would be empty.
    std::string raw;
    std::string escaped;
  } specials[] = {
      {"\"", "\\\""},  {"\\", "\\\\"},  {"\n", "\\n"},      {"\r", "\\r"},
      {"\t", "\\t"},    {"\b", "\\b"},    {"\f", "\\f"},      {std::string(1, '\0'), "\\u0000"},
      {"\x01", "\\u0001"}, {"\x1f", "\\u001f"}, {"\x7f", "\x7f"}, {" ", " "},
      {"\xc3\xa9", "\xc3\xa9"}, {"\xe2\x82\xac", "\xe2\x82\xac"},
  };
  for (const auto& c : specials) {
    // Twenty starting places carry the byte through all eight offsets of a word twice and into a
    // third word; the suffix lengths then decide whether it is met in a full word or in the tail.
    for (size_t before = 0; before < 20; ++before) {
      for (size_t after : {size_t{0}, size_t{3}, size_t{8}, size_t{13}}) {
        const std::string raw = std::string(before, 'a') + c.raw + std::string(after, 'b');
        std::string out;
        append_json_string(out, raw);
        EXPECT_EQ(out, "\"" + std::string(before, 'a') + c.escaped + std::string(after, 'b') + "\"")
            << "byte " << static_cast<int>(static_cast<unsigned char>(c.raw[0])) << " after " << before;
        EXPECT_EQ(parse(out)->as_string(), raw);
      }
    }
  }
  // Two in one word, and one in each of two words.
  std::string out;
  // Counting from the start, the quote and the backslash are bytes 3 and 6 of the first word, the
  // newline is byte 10 in the second, and the tab is byte 18, in the four-byte tail.
  append_json_string(out, "abc\"de\\fgh\nijklmno\tp");
  EXPECT_EQ(out, "\"abc\\\"de\\\\fgh\\nijklmno\\tp\"");
}

TEST(CodecWrite, PathThatIsNotUtf8FailsWriting) {
  struct WithPath {
    // A path can hold bytes that are not UTF-8, while JSON text cannot, so writing one can fail;
    // the message then speaks of a path and not of a string.
    std::filesystem::path cwd;
    static constexpr auto codec_layout() { return record("WithPath", required("cwd", &WithPath::cwd)); }
  };
  EXPECT_EQ(to_json(WithPath{"/tmp/a"}).value(), R"({"cwd":"/tmp/a"})");
  auto bad = to_json(WithPath{std::string("/tmp/\xff")});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "path contains invalid UTF-8 characters");
  EXPECT_FALSE(to_value(WithPath{std::string("/tmp/\xff")}).ok());
}

// Text the strict reader would refuse is refused when written, in every
// place text goes: a record's string, a list item, a map key, a Value's
// string or key; through both writers. Valid text, "é" and U+10FFFF
// included, still writes.
TEST(CodecWrite, TextThatIsNotUtf8FailsWriting) {
  // One of each kind: a byte that cannot occur in UTF-8, a two-byte character cut short, an
  // overlong form of "/", an encoded surrogate (U+D800), and U+110000, one past the last code
  // point.
  const char* bad_texts[] = {"a\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"};
  for (const char* t : bad_texts) {
    std::string text(t);
    Value in_value = Value::object();
    in_value.set("k", Value(text));
    Value as_key = Value::object();
    as_key.set(text, Value(1u));
    Sample record{text, 0};
    Sample in_list{"a", 0};
    in_list.tags = {"x", text};
    const std::pair<const char*, Result<std::string>> written[] = {
        {"record", to_json(record)},
        {"list item", to_json(in_list)},
        {"map key", to_json(std::map<std::string, int64_t>{{text, 1}})},
        {"value string", to_json(in_value)},
        {"value key", to_json(as_key)},
        {"indented", to_json(record, Style::indented)},
    };
    for (const auto& [what, r] : written) {
      ASSERT_FALSE(r.ok()) << what;
      // Looks only for the shared phrase, since the word in front of it may differ with the place
      // of the text; the full message for a plain string is checked at the end.
      EXPECT_THAT(r.error().message(), ::testing::HasSubstr("contains invalid UTF-8 characters"))
          << what;
    }
    EXPECT_FALSE(to_value(record).ok());
    EXPECT_FALSE(to_value(in_list).ok());
    EXPECT_FALSE(to_value(std::map<std::string, int64_t>{{text, 1}}).ok());
  }
  EXPECT_EQ(to_json(std::string("é\xf4\x8f\xbf\xbf")).value(), "\"é\xf4\x8f\xbf\xbf\"");
  EXPECT_EQ(to_json(std::string("a\xff")).error().message(),
            "string contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace mirvane::base::codec

namespace mirvane::base::codec {
namespace {

TEST(CodecValue, MergeAndEditKeepFirstPlaces) {
  // Past sixteen members the merge goes through a hash map: same rule.
  std::string text = "{";
  // Each of k0 to k19 comes twice, first with i and then with i + 20, so k0 ends as 20 in first
  // place. With "z" that makes 21 members.
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i % 20) + "\":" + std::to_string(i) + ",";
  // Merging reaches into nested values: the second "a" replaces the 1, and the object inside its
  // array keeps only "b":2.
  text += "\"z\":{\"a\":1,\"a\":[{\"b\":1,\"b\":2}]}}";
  auto v = parse(text).value();
  const auto& obj = v.as_object();
  ASSERT_EQ(obj.size(), 21u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(obj[static_cast<size_t>(i)].key, "k" + std::to_string(i));
    EXPECT_EQ(obj[static_cast<size_t>(i)].value, Value(i + 20));
  }
  EXPECT_EQ(to_json(*v.find("z")).value(), R"({"a":[{"b":2}]})");

  Value built;
  // Setting a key on a default Value turns it into an object.
  built.set("b", 1);
  built.set("a", "x");
  // set replaces the value where it stands and returns a reference to the stored one, so push_back
  // adds to the array inside `built`.
  built.set("b", Value::array()).push_back(-1);
  EXPECT_EQ(to_json(built).value(), R"({"b":[-1],"a":"x"})");
  EXPECT_EQ(built.find("missing"), nullptr);
  EXPECT_EQ(Value(-0.0).type(), Type::Float);
  // The kind follows the sign, as in the parser, so values built from int compare equal to parsed
  // ones.
  EXPECT_EQ(Value(5).type(), Type::UInt);
  EXPECT_EQ(Value(-5).type(), Type::Int);
}

TEST(CodecValue, AssignChangedEndsEqualAndKeepsWhatWasEqual) {
  // Long enough to be kept on the heap by the usual string implementations, so that the address
  // compared at the end belongs to the text's own storage.
  const std::string long_text(64, 'x');
  struct Case {
    std::string to, from;
  };
  const std::vector<Case> cases = {
      {R"([1,2,3])", R"([1,2,3,4])"},
      {R"([1,2,3,4])", R"([1,9])"},
      {R"({"a":1,"b":[1,{"c":2}]})", R"({"a":1,"b":[1,{"c":3,"d":4}]})"},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})"},
      {R"({"a":1,"b":2,"c":3})", R"({"a":"text"})"},
      {R"({"a":[1]})", R"([{"a":[1]}])"},
      {R"("text")", R"({"a":null})"},
      {R"([[1],[2]])", R"([[1],"2",null,true,-1.5])"},
      {R"(null)", R"([])"},
  };
  for (const auto& c : cases) {
    Value to = parse(c.to).value();
    const Value from = parse(c.from).value();
    to.assign_changed(from);
    EXPECT_EQ(to, from) << c.to << " <- " << c.from;
    // The text comparison pins member order as well: {"a":1,"b":2} assigned from {"b":2,"a":1} has
    // to end with "b" first.
    EXPECT_EQ(to_json(to).value(), to_json(from).value()) << c.to << " <- " << c.from;
    EXPECT_EQ(to.begin(), from.begin()) << c.to << " <- " << c.from;
    EXPECT_EQ(to.end(), from.end()) << c.to << " <- " << c.from;
  }

  // A message list that grew by one keeps the storage of the ones it had.
  Value list = Value::array();
  for (int i = 0; i < 3; ++i) list.push_back(Value::object()).set("text", Value(long_text + std::to_string(i)));
  Value grown = list;
  // Only the middle message changes and one is added, so the third is equal on both sides and is
  // the one whose storage must stay.
  grown.as_array()[1].set("seen", Value(true));
  grown.push_back(Value::object()).set("text", Value("new"));
  // Taken before the assignment. The array may move its items when it grows, but a moved heap
  // string keeps its address, whereas a copied one would not.
  const char* kept = list.as_array()[2].find("text")->as_string().data();
  list.assign_changed(grown);
  EXPECT_EQ(list, grown);
  EXPECT_EQ(list.as_array()[2].find("text")->as_string().data(), kept);
}

}  // namespace
}  // namespace mirvane::base::codec
