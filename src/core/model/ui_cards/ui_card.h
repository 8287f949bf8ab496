// Generative UI cards: the records an agent writes as JSON inside a fenced
// reply block, and their strict decoder.
//
// A card is one JSON object whose `type` names the card (anywhere among its
// keys), or an array of the tag followed by the record's values in field
// order. Every value must have its field's JSON type, unknown keys are
// skipped, a duplicate or missing required key fails, and any failure
// discards the whole card.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirvane::core {

namespace ui_codec = mirvane::base::codec;

// ------------------------------------------------------------ choice --

// An option written as an object.
struct ChoiceUiDetailed {
  // Stays empty when the object has no key, so an absent key and an empty one look the same after
  // decoding.
  std::string key;
  std::string text;  // also written as "label"
  bool recommended = false;
  static constexpr auto codec_layout() {
    using namespace ui_codec;
    // Field order is part of the format, since a record may also come as an array of its values in
    // this order. Moving a line changes what such an array means.
    return record("ChoiceUiOption::Detailed", defaulted("key", &ChoiceUiDetailed::key),
                  required("text", &ChoiceUiDetailed::text),
                  defaulted("recommended", &ChoiceUiDetailed::recommended));
  }
  // The layout knows one name per field, so the second spelling "label" needs this reader. With
  // the layout alone, {"label":"y"} would lack its required text.
  static bool codec_read(ui_codec::Value& v, ChoiceUiDetailed& out, ui_codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const ChoiceUiDetailed& r) {
    // write_fields adds only the members and leaves the braces to its caller, which lets
    // UiCard::codec_write put the tag into the same object. An option read with "label" is written
    // back with "text".
    w.begin_object();
    ui_codec::write_fields(w, r);
    w.end_object();
  }
};

// A plain string (the option's text) or a detailed object.
struct ChoiceUiOption {
  // A default-constructed option holds the string alternative, empty. Any other JSON shape fails:
  // neither the number 7 nor the array ["a"] is an option.
  std::variant<std::string, ChoiceUiDetailed> value;
  static bool codec_read(ui_codec::Value& v, ChoiceUiOption& out, ui_codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const ChoiceUiOption& o) {
    // Each alternative goes out in the shape it was read in, so a plain string does not turn into
    // an object with a text key.
    if (const auto* s = std::get_if<std::string>(&o.value)) w.string(*s);
    else ChoiceUiDetailed::codec_write(w, std::get<ChoiceUiDetailed>(o.value));
  }
};

struct ChoiceUiQuestion {
  std::string prompt;  // also written as "question"
  std::vector<ChoiceUiOption> options;
  bool multi_select = false;  // also written as "is_multi_select"
  static constexpr auto codec_layout() {
    using namespace ui_codec;
    // Both spellings of a key fill one field, so a question with "prompt" and "question" together
    // counts as a duplicate and fails the card.
    return record("ChoiceUiQuestion", required("prompt", &ChoiceUiQuestion::prompt),
                  required("options", &ChoiceUiQuestion::options),
                  defaulted("multi_select", &ChoiceUiQuestion::multi_select));
  }
  static bool codec_read(ui_codec::Value& v, ChoiceUiQuestion& out, ui_codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const ChoiceUiQuestion& r) {
    w.begin_object();
    ui_codec::write_fields(w, r);
    w.end_object();
  }
};

struct ChoiceUiCard {
  std::string title;
  // The key must be present but its array may be empty: {"type":"choice","questions":[]} decodes,
  // so code that shows the card has to cope with no questions.
  std::vector<ChoiceUiQuestion> questions;
  static constexpr auto codec_layout() {
    using namespace ui_codec;
    return record("ChoiceUiCard", defaulted("title", &ChoiceUiCard::title),
                  required("questions", &ChoiceUiCard::questions));
  }
};

// ------------------------------------------------------------ secret --

struct SecretField {
  std::string key;
  std::string label;
  std::string placeholder;
  std::string hint;
  // A secret is required unless the card says otherwise, the opposite of FormField::required.
  // {"key":"K"} alone gives a required field.
  bool required = true;
  static constexpr auto codec_layout() {
    using namespace ui_codec;
    // The qualifier is needed: inside this struct the plain name required finds the bool member,
    // which hides the codec function that the using directive brings in.
    return record("SecretField", ui_codec::required("key", &SecretField::key),
                  defaulted("label", &SecretField::label),
                  defaulted("placeholder", &SecretField::placeholder),
                  defaulted("hint", &SecretField::hint),
                  defaulted("required", &SecretField::required));
  }
};

struct SecretCardData {
  std::string title;
  std::string description;
  // Being optional is what makes null acceptable here: "target_env_file":null leaves it unset,
  // while null for a plain string such as a choice card's title fails the card.
  std::optional<std::string> target_env_file;
  std::vector<SecretField> fields;
  static constexpr auto codec_layout() {
    using namespace ui_codec;
    return record("SecretCardData", defaulted("title", &SecretCardData::title),
                  defaulted("description", &SecretCardData::description),
                  defaulted("target_env_file", &SecretCardData::target_env_file),
                  required("fields", &SecretCardData::fields));
  }
};

// ------------------------------------------------------------ widget --

struct WidgetCardData {
  std::string title;
  std::string subtitle;
  std::string description;
  std::string html;
  // Holds 0 to 4294967295. A height of 4294967296, -1, 420.0 or "420" fails the whole card instead
  // of being clamped or converted; null leaves it unset.
  std::optional<std::uint32_t> height;
  static constexpr auto codec_layout() {
    using namespace ui_codec;
    return record("WidgetCardData", defaulted("title", &WidgetCardData::title),
                  defaulted("subtitle", &WidgetCardData::subtitle),
                  defaulted("description", &WidgetCardData::description),
                  required("html", &WidgetCardData::html),
                  defaulted("height", &WidgetCardData::height));
  }
};

// -------------------------------------------------------------- form --

enum class FormFieldKind : std::uint8_t { text, textarea, password, number, select, toggle };

struct FormField {
  std::string name;
  std::string label;
  // Names match exactly, so "Select" fails. The object form {"select":null} gives the same kind as
  // "select".
  FormFieldKind kind = FormFieldKind::text;  // also written as "type"
  std::string placeholder;
  std::string hint;
  // The member cannot carry the key's name because default is a C++ keyword. It is text for every
  // kind, so a number or toggle field's default arrives as a string too.
  std::string default_value;  // the key "default"
  std::vector<std::string> options;
  bool required = false;
  // Only declared here because its body mentions kind, whose Codec specialization comes further
  // down. With a deduced return type it cannot be called before that definition.
  static constexpr auto codec_layout();
  static bool codec_read(ui_codec::Value& v, FormField& out, ui_codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const FormField& r);
};

struct FormCardData {
  std::string title;
  std::string description;
  std::string submit_label;
  std::vector<FormField> fields;
  static constexpr auto codec_layout() {
    using namespace ui_codec;
    return record("FormCardData", defaulted("title", &FormCardData::title),
                  defaulted("description", &FormCardData::description),
                  defaulted("submit_label", &FormCardData::submit_label),
                  required("fields", &FormCardData::fields));
  }
};

// ---------------------------------------------------------- carousel --

struct CardAction {
  std::string label;
  // Neither this nor reply has to be given: {"label":"Go"} is a valid action with both unset, so a
  // caller must handle an action that leads nowhere.
  std::optional<std::string> url;
  std::optional<std::string> reply;  // sent as the user's reply when there is no url
  static constexpr auto codec_layout() {
    using namespace ui_codec;
    return record("CardAction", required("label", &CardAction::label),
                  defaulted("url", &CardAction::url), defaulted("reply", &CardAction::reply));
  }
};

// A quoted reply needs its body. An item with "reply":{"label":"x"} fails the whole card, not just
// the reply.
struct CarouselReply {
  std::string author_name;
  std::string author_handle;
  std::string label;
  std::string body;
  static constexpr auto codec_layout() {
    using namespace ui_codec;
    return record("CarouselReply", defaulted("author_name", &CarouselReply::author_name),
                  defaulted("author_handle", &CarouselReply::author_handle),
                  defaulted("label", &CarouselReply::label),
                  required("body", &CarouselReply::body));
  }
};

// Every field has a default, so {} is a valid item. Keys are case-sensitive: "Body" is skipped as
// unknown and body stays empty.
struct CarouselCardItem {
  std::string author_name;
  std::string author_handle;
  bool verified = false;
  std::string timestamp;
  std::string badge;
  std::string title;
  std::string body;
  // An empty string counts as set: "url":"" gives an optional holding "", which differs from a
  // missing url. Test the text as well as the optional before using it as a link.
  std::optional<std::string> url;
  std::optional<CarouselReply> reply;
  std::optional<std::string> copy_text;
  // A plain vector, so leaving the key out gives an empty list but null fails the card.
  std::vector<CardAction> actions;
  static constexpr auto codec_layout() {
    using namespace ui_codec;
    using I = CarouselCardItem;
    // In array form an item may hold at most these eleven values; a twelfth fails the card.
    return record("CarouselCardItem", defaulted("author_name", &I::author_name),
                  defaulted("author_handle", &I::author_handle),
                  defaulted("verified", &I::verified), defaulted("timestamp", &I::timestamp),
                  defaulted("badge", &I::badge), defaulted("title", &I::title),
                  defaulted("body", &I::body), defaulted("url", &I::url),
                  defaulted("reply", &I::reply), defaulted("copy_text", &I::copy_text),
                  defaulted("actions", &I::actions));
  }
};

struct CarouselCardData {
  std::string title;
  std::string subtitle;
  std::vector<CarouselCardItem> items;
  static constexpr auto codec_layout() {
    using namespace ui_codec;
    return record("CarouselCardData", defaulted("title", &CarouselCardData::title),
                  defaulted("subtitle", &CarouselCardData::subtitle),
                  required("items", &CarouselCardData::items));
  }
};

// ------------------------------------------------------------- table --

struct TableCardData {
  std::string title;
  std::string description;
  std::vector<std::string> columns;
  // Cells are strings only, so the row ["1",2] fails. The record does not tie a row's length to
  // columns.size(); check bounds before using a column index on a row.
  std::vector<std::vector<std::string>> rows;
  static constexpr auto codec_layout() {
    using namespace ui_codec;
    return record("TableCardData", defaulted("title", &TableCardData::title),
                  defaulted("description", &TableCardData::description),
                  required("columns", &TableCardData::columns),
                  required("rows", &TableCardData::rows));
  }
};

// ------------------------------------------------------------- chart --

enum class ChartType : std::uint8_t { line, area, bar, pie };

struct ChartSeries {
  std::string name;
  // Integers, fractions and exponents all become doubles: [1,2.5,-3e2] gives 1, 2.5 and -300. A
  // null entry fails the card, so a gap in a series cannot be written that way.
  std::vector<double> values;
  std::optional<std::string> color;
  static constexpr auto codec_layout() {
    using namespace ui_codec;
    return record("ChartSeries", required("name", &ChartSeries::name),
                  required("values", &ChartSeries::values),
                  defaulted("color", &ChartSeries::color));
  }
};

struct ChartCardData {
  std::string title;
  std::string subtitle;
  // Absent means a line chart. Giving both spellings fails as a duplicate even when their values
  // agree.
  ChartType chart_type = ChartType::line;  // also written as "kind"
  std::vector<std::string> labels;
  std::vector<ChartSeries> series;
  std::string unit;
  static constexpr auto codec_layout();
  static bool codec_read(ui_codec::Value& v, ChartCardData& out, ui_codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const ChartCardData& r);
};

// --------------------------------------------------------------- map --

// A position written as an array of exactly two numbers.
struct MapPoint {
  // Latitude comes first, so [48.85,2.35] is lat 48.85 and lng 2.35. Arrays of one or three
  // numbers fail, and so does an object with lat and lng keys.
  double lat = 0;
  double lng = 0;
  static bool codec_read(ui_codec::Value& v, MapPoint& out, ui_codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const MapPoint& p) {
    // The array is the only shape codec_read takes for a point, so writing an object here would
    // give a card that no longer decodes.
    w.begin_array();
    w.f64(p.lat);
    w.f64(p.lng);
    w.end_array();
  }
};

// A zoom level: an integer 0..255 without fraction or exponent.
inline constexpr char kZoomKindName[] = "u8";
using ZoomKind = ui_codec::UnsignedKind<std::uint8_t, kZoomKindName>;

// Unlike MapPoint, a marker is a record and takes both shapes: [1,2.5] and {"lat":1,"lng":2.5} are
// the same marker. A misspelled "lon" is skipped as unknown, and the missing lng then fails the
// card.
struct MapMarker {
  double lat = 0;
  double lng = 0;
  std::string label;
  std::string description;
  std::optional<std::string> color;
  static constexpr auto codec_layout() {
    using namespace ui_codec;
    return record("MapMarker", required("lat", &MapMarker::lat), required("lng", &MapMarker::lng),
                  defaulted("label", &MapMarker::label),
                  defaulted("description", &MapMarker::description),
                  defaulted("color", &MapMarker::color));
  }
};

struct MapCardData {
  std::string title;
  std::string subtitle;
  std::optional<MapPoint> center;
  std::optional<std::uint8_t> zoom;
  std::vector<MapMarker> markers;
  // Each inner list is one route: [[[0,0]],[[1,1],[2,2]]] holds two, the first with a single
  // point.
  std::vector<std::vector<MapPoint>> routes;
  static constexpr auto codec_layout();
};

// ---------------------------------------------------------- the card --

// The card types in tag order; the widget card answers to four tags.
struct UiCard {
  // The position of each type matters, because codec_write looks up the tag by index(). A new type
  // needs its own entry in kTagOf and kTags.
  std::variant<ChoiceUiCard, SecretCardData, CarouselCardData, FormCardData, TableCardData,
               ChartCardData, MapCardData, WidgetCardData>
      value;

  // Entries 0 to 6 line up with the first seven alternatives of value, and 7 to 10 all stand for
  // WidgetCardData. Tags match exactly: "Widget" and " widget" fail.
  static constexpr std::array<std::string_view, 11> kTags = {
      "choice", "secret", "carousel", "form",  "table", "chart",
      "map",    "gui",    "html",     "panel", "widget"};

  // Gives null when the card holds another type. The pointer refers into this card, so it ends
  // with the card or with the next change of alternative.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }

  static bool codec_read(ui_codec::Value& v, UiCard& out, ui_codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const UiCard& card);
};

// Decodes the text of one card block. The error's wording is for logs only.
base::Result<UiCard> decode_ui_card(std::string_view text);

}  // namespace mirvane::core

namespace mirvane::base::codec {

// The two enumerations of the cards are read from their name or from an
// object with that name as its only key and null or {} as its value.
template <>
struct Codec<mirvane::core::FormFieldKind> {
  // Must keep the order of the enumerators, since write uses the enumerator's number as the index:
  // select is 4 and gives "select".
  static constexpr std::array<std::string_view, 6> kNames = {"text",   "textarea", "password",
                                                             "number", "select",   "toggle"};
  static bool read(Value& v, mirvane::core::FormFieldKind& out, Ctx& ctx);
  template <class W>
  static void write(W& w, mirvane::core::FormFieldKind k) {
    // Writes the bare name even when the kind was read from the object form. The value must be one
    // of the enumerators, as the index is not checked.
    w.string(kNames[static_cast<size_t>(k)]);
  }
};

template <>
struct Codec<mirvane::core::ChartType> {
  // Same order as ChartType, so bar, number 2, gives "bar". A new enumerator needs its name here
  // and a larger array size.
  static constexpr std::array<std::string_view, 4> kNames = {"line", "area", "bar", "pie"};
  static bool read(Value& v, mirvane::core::ChartType& out, Ctx& ctx);
  template <class W>
  static void write(W& w, mirvane::core::ChartType t) {
    w.string(kNames[static_cast<size_t>(t)]);
  }
};

}  // namespace mirvane::base::codec

namespace mirvane::core {

// Has to stay below Codec<FormFieldKind>: an explicit specialization must be declared before
// anything would instantiate the general template for that type.
constexpr auto FormField::codec_layout() {
  using namespace ui_codec;
  using F = FormField;
  // Here too the bool member hides the codec's required function, hence the qualifier. The string
  // "default" is the JSON key for default_value.
  return record("FormField", ui_codec::required("name", &F::name), defaulted("label", &F::label),
                defaulted("kind", &F::kind), defaulted("placeholder", &F::placeholder),
                defaulted("hint", &F::hint), defaulted("default", &F::default_value),
                defaulted("options", &F::options), defaulted("required", &F::required));
}

template <class W>
void FormField::codec_write(W& w, const FormField& r) {
  w.begin_object();
  ui_codec::write_fields(w, r);
  w.end_object();
}

// Placed after Codec<ChartType> for the same reason as FormField's layout, since chart_type is
// read and written through that specialization.
constexpr auto ChartCardData::codec_layout() {
  using namespace ui_codec;
  using C = ChartCardData;
  return record("ChartCardData", defaulted("title", &C::title),
                defaulted("subtitle", &C::subtitle), defaulted("chart_type", &C::chart_type),
                defaulted("labels", &C::labels), required("series", &C::series),
                defaulted("unit", &C::unit));
}

// A chart read with "kind" is written with "chart_type", the name in the layout.
template <class W>
void ChartCardData::codec_write(W& w, const ChartCardData& r) {
  w.begin_object();
  ui_codec::write_fields(w, r);
  w.end_object();
}

constexpr auto MapCardData::codec_layout() {
  using namespace ui_codec;
  using M = MapCardData;
  // zoom names its kind explicitly while the other fields leave it to the member's type. ZoomKind
  // keeps the value to one byte: 12 decodes, but 12.0, -1 and 300 fail.
  return record("MapCardData", defaulted("title", &M::title), defaulted("subtitle", &M::subtitle),
                defaulted("center", &M::center),
                defaulted<OptionalKind<ZoomKind>>("zoom", &M::zoom),
                defaulted("markers", &M::markers), defaulted("routes", &M::routes));
}

template <class W>
void UiCard::codec_write(W& w, const UiCard& card) {
  // Maps the alternative's index to its entry in kTags. The first seven match one to one; the
  // widget card, index 7, maps to 10, so a card read as "gui", "html" or "panel" is written as
  // "widget".
  static constexpr size_t kTagOf[] = {0, 1, 2, 3, 4, 5, 6, 10};
  w.begin_object();
  w.key("type");
  w.string(kTags[kTagOf[card.value.index()]]);
  // Calls write_fields and not the record's own codec_write, which would open a second object
  // inside this one. The tag and the fields thus share one level, as the decoder expects.
  std::visit([&](const auto& rec) { ui_codec::write_fields(w, rec); }, card.value);
  w.end_object();
}

}  // namespace mirvane::core
