/*
 * Checks the exact text form_answer_text builds from a form and the two maps of entered values,
 * and the cases in which it gives nothing. One form with a mix of field kinds is reused with
 * different entries, then a small untitled form covers the edges.
 */
#include "core/model/ui_cards/form_answer.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

FormField field(std::string name, std::string label, FormFieldKind kind, std::string def,
                bool required) {
  FormField f;
  f.name = std::move(name);
  f.label = std::move(label);
  f.kind = kind;
  f.default_value = std::move(def);
  f.required = required;
  return f;
}

TEST(FormAnswer, LinesFromEnteredTextsTogglesAndDefaults) {
  using K = FormFieldKind;
  FormCardData form;
  form.title = " Deploy ";
  form.fields = {field("env", " Environment ", K::select, "dev", true),
                 field("notes", "", K::textarea, "", false),
                 field("force", "Force", K::toggle, "YES", false),
                 field("dry", "Dry run", K::toggle, "yes", false),
                 field(" tag ", " ", K::text, " v1 ", false)};
  // env takes the entered text, trimmed, over its default dev. notes is empty and optional, so it
  // has no line. force has no entry and reads its default YES regardless of case, while dry is
  // switched off against its default. The blank label of the last field gives way to its trimmed
  // name.
  EXPECT_EQ(form_answer_text(form, {{"env", " prod "}}, {{"dry", false}}),
            "Deploy:\n- Environment (env): prod\n- Force (force): true\n- Dry run (dry): false\n"
            "- tag ( tag ): v1");
  // An empty optional field is left out; a typed text replaces the default.
  EXPECT_EQ(form_answer_text(form, {{"notes", "  "}, {" tag ", "x"}}, {{"force", false}}),
            "Deploy:\n- Environment (env): dev\n- Force (force): false\n- Dry run (dry): true\n"
            "- tag ( tag ): x");
  // A required field left empty gives nothing.
  EXPECT_FALSE(form_answer_text(form, {{"env", " "}}, {}));

  FormCardData untitled;
  untitled.fields = {field("a", "", K::text, "", false), field("b", "", K::toggle, "no", false)};
  // The toggle alone makes an answer, even though it is off, and no title line is written.
  EXPECT_EQ(form_answer_text(untitled, {}, {}), "- b (b): false");
  // Leaves only the empty optional text field, so there is no line to send.
  untitled.fields.pop_back();
  EXPECT_FALSE(form_answer_text(untitled, {}, {}));
  untitled.fields = {field("a", "", K::text, "", true)};
  EXPECT_FALSE(form_answer_text(untitled, {}, {}));
}

}  // namespace
}  // namespace mirvane::core
