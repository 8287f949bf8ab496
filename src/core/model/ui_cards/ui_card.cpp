/*
 * Decodes card JSON into typed records. decode_ui_card parses the text, and UiCard::codec_read
 * picks a record type by the "type" tag and hands the object to that type's codec. Types with
 * alternative key spellings rename them in the parsed value before the shared field reader sees
 * it. Readers return false on failure, with the error reported through the Ctx, and fill a local
 * record first, so the caller's output changes only on success.
 */
#include "core/model/ui_cards/ui_card.h"

#include <span>

namespace mirvane::core {

namespace codec = ui_codec;

namespace {

struct Alias {
  std::string_view alias;
  std::string_view main;
};

// Gives every alias key of an object its main key, so that the record rules
// take both spellings as one field: the two together, or either one twice,
// are then a duplicate field, reported by the main key.
void rename_aliases(codec::Value& v, std::span<const Alias> aliases) {
  // Other kinds of value pass through unchanged, so that the reader after this one reports the
  // type error.
  if (!v.is_object()) return;
  for (auto& m : v.as_object()) {
    for (const auto& a : aliases) {
      if (m.key == a.alias) {
        m.key = std::string(a.main);
        break;
      }
    }
  }
}

// The renaming must come before read_fields, which is given only the main spellings. It edits `v`
// in place, so the aliases are gone from it afterwards.
template <class R>
bool read_with_aliases(codec::Value& v, R& out, codec::Ctx& ctx, std::span<const Alias> aliases) {
  rename_aliases(v, aliases);
  R rec{};
  if (!codec::read_fields(v, rec, ctx)) return false;
  out = std::move(rec);
  return true;
}

// A name, or an object whose one key is the name and whose value is null or
// an empty object.
bool read_card_enum(codec::Value& v, std::span<const std::string_view> names, int& index,
                    codec::Ctx& ctx) {
  codec::External ext;
  if (!codec::read_external(v, names, ext, ctx)) return false;
  // Both "name" and {"name": {}} are accepted, while {"name": 1} fails as an invalid type.
  if (ext.content && !ext.content->is_null() &&
      !(ext.content->is_object() && ext.content->as_object().empty()))
    return ctx.invalid_type(*ext.content, "unit");
  index = ext.index;
  return true;
}

// Reads one card type into the variant; `out` keeps its old value when the read fails.
template <class T>
bool read_alternative(codec::Value& v, UiCard& out, codec::Ctx& ctx) {
  T rec{};
  if (!codec::Codec<T>::read(v, rec, ctx)) return false;
  out.value = std::move(rec);
  return true;
}

}  // namespace

bool ChoiceUiDetailed::codec_read(codec::Value& v, ChoiceUiDetailed& out, codec::Ctx& ctx) {
  // Checked here so that a value of another kind gets an error that names the variant.
  if (!v.is_object()) return ctx.invalid_type(v, "struct variant ChoiceUiOption::Detailed");
  static constexpr Alias kAliases[] = {{"label", "text"}};
  rename_aliases(v, kAliases);
  ChoiceUiDetailed rec{};
  if (!codec::read_object_fields(v, rec, ctx)) return false;
  out = std::move(rec);
  return true;
}

// An option is either a plain string or an object with details; the kind of the JSON value decides
// which is tried.
bool ChoiceUiOption::codec_read(codec::Value& v, ChoiceUiOption& out, codec::Ctx& ctx) {
  if (v.is_string()) {
    out.value = std::move(v.as_string());
    return true;
  }
  if (v.is_object()) {
    // The attempt runs on a copy of the context, so its own error is not reported; a failed object
    // gets the same general message as a number or an array would.
    codec::Ctx attempt = ctx;
    ChoiceUiDetailed detailed;
    if (ChoiceUiDetailed::codec_read(v, detailed, attempt)) {
      out.value = std::move(detailed);
      return true;
    }
  }
  return ctx.fail("data did not match any variant of untagged enum ChoiceUiOption", v.end());
}

bool ChoiceUiQuestion::codec_read(codec::Value& v, ChoiceUiQuestion& out, codec::Ctx& ctx) {
  static constexpr Alias kAliases[] = {{"question", "prompt"}, {"is_multi_select", "multi_select"}};
  return read_with_aliases(v, out, ctx, kAliases);
}

bool FormField::codec_read(codec::Value& v, FormField& out, codec::Ctx& ctx) {
  static constexpr Alias kAliases[] = {{"type", "kind"}};
  return read_with_aliases(v, out, ctx, kAliases);
}

bool ChartCardData::codec_read(codec::Value& v, ChartCardData& out, codec::Ctx& ctx) {
  // At this level "type" is the card's own tag, so the kind of chart comes under "chart_type" or
  // "kind".
  static constexpr Alias kAliases[] = {{"kind", "chart_type"}};
  return read_with_aliases(v, out, ctx, kAliases);
}

// Takes exactly [latitude, longitude].
bool MapPoint::codec_read(codec::Value& v, MapPoint& out, codec::Ctx& ctx) {
  static constexpr std::string_view kExpected = "a tuple of size 2";
  if (!v.is_array()) return ctx.invalid_type(v, kExpected);
  auto& elems = v.as_array();
  if (elems.size() < 2) return ctx.invalid_length(elems.size(), kExpected, v.end());
  MapPoint p;
  if (!codec::Codec<double>::read(elems[0], p.lat, ctx)) return false;
  if (!codec::Codec<double>::read(elems[1], p.lng, ctx)) return false;
  // Extra elements are refused only after the first two have been read, so a bad number is
  // reported ahead of the length: ["x", 2, 3] fails on "x".
  if (elems.size() > 2) return ctx.too_long(elems.size(), 2, v);
  out = p;
  return true;
}

bool UiCard::codec_read(codec::Value& v, UiCard& out, codec::Ctx& ctx) {
  // Saved before split_tag and put back whatever the outcome, so that reading a card leaves the
  // caller's flag as it was.
  const bool was_buffered = ctx.buffered();
  const int index = codec::split_tag(v, "type", kTags, "internally tagged enum UiCard", ctx);
  bool ok = false;
  // The index is the tag's position in kTags, so the cases must follow the order of that list. The
  // last four tags share one record type. An index without a case leaves `ok` false.
  switch (index) {
    case 0: ok = read_alternative<ChoiceUiCard>(v, out, ctx); break;
    case 1: ok = read_alternative<SecretCardData>(v, out, ctx); break;
    case 2: ok = read_alternative<CarouselCardData>(v, out, ctx); break;
    case 3: ok = read_alternative<FormCardData>(v, out, ctx); break;
    case 4: ok = read_alternative<TableCardData>(v, out, ctx); break;
    case 5: ok = read_alternative<ChartCardData>(v, out, ctx); break;
    case 6: ok = read_alternative<MapCardData>(v, out, ctx); break;
    case 7:
    case 8:
    case 9:
    case 10: ok = read_alternative<WidgetCardData>(v, out, ctx); break;
    default: break;
  }
  ctx.set_buffered(was_buffered);
  return ok;
}

// Success means only that the JSON fits a card type; whether the card has anything to show is a
// separate check, ui_card_is_usable.
base::Result<UiCard> decode_ui_card(std::string_view text) {
  return codec::from_json<UiCard>(text);
}

}  // namespace mirvane::core

namespace mirvane::base::codec {

bool Codec<mirvane::core::FormFieldKind>::read(Value& v, mirvane::core::FormFieldKind& out,
                                               Ctx& ctx) {
  int index = 0;
  if (!mirvane::core::read_card_enum(v, kNames, index, ctx)) return false;
  // The cast relies on kNames listing the names in the order of the enumerators; reordering one
  // without the other would silently change the meaning.
  out = static_cast<mirvane::core::FormFieldKind>(index);
  return true;
}

bool Codec<mirvane::core::ChartType>::read(Value& v, mirvane::core::ChartType& out, Ctx& ctx) {
  int index = 0;
  if (!mirvane::core::read_card_enum(v, kNames, index, ctx)) return false;
  // The same order rule ties kNames to ChartType.
  out = static_cast<mirvane::core::ChartType>(index);
  return true;
}

}  // namespace mirvane::base::codec
