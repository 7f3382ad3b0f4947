/*
 * Pins the rules that turn stored JSON values into the text and the truth the settings code uses.
 * persisted_text returns strings as they are and dumps every other value in compact form.
 * persisted_truth treats false, null, zero, the empty string and empty containers as false, and
 * everything else as true. section_of, text_member and truth_member apply these rules to a named
 * section or member. They yield an empty object or std::nullopt when the container is not an
 * object or the name is missing.
 */
#include "settings/persisted_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace velloran::settings {
namespace {

using nlohmann::ordered_json;

TEST(PersistedRulesTest, TextRule) {
  struct Case {
    ordered_json value;
    std::string text;
  };
  // Strings keep their spaces, and integers at the edges of the 64-bit range come out in full
  // rather than as floating-point text.
  const std::vector<Case> cases = {
      {"12", "12"},
      {"  DWG To PDF.pc3 ", "  DWG To PDF.pc3 "},  // not trimmed
      {"", ""},
      {"使用当前图层", "使用当前图层"},
      {3, "3"},
      {-7, "-7"},
      {0, "0"},
      {ordered_json(18446744073709551615ULL), "18446744073709551615"},
      {ordered_json::parse("-9223372036854775808"), "-9223372036854775808"},
      {true, "true"},
      {false, "false"},
      {nullptr, "null"},
      {1.5, "1.5"},
      {ordered_json::parse("[1, \"a\"]"), "[1,\"a\"]"},
      {ordered_json::parse("{\"a\": 1}"), "{\"a\":1}"},
  };
  // Dumping the value in the message shows which case failed.
  for (const Case& c : cases) EXPECT_EQ(persisted_text(c.value), c.text) << c.value.dump();
}

TEST(PersistedRulesTest, TruthRule) {
  struct Case {
    ordered_json value;
    bool truth;
  };
  // A string's truth depends only on whether it is empty, so "false", "0" and a lone space are all
  // true; zero of any numeric type, including -0.0, is false.
  const std::vector<Case> cases = {
      {false, false},
      {nullptr, false},
      {ordered_json(0), false},
      {ordered_json(0U), false},
      {0.0, false},
      {-0.0, false},
      {"", false},
      {ordered_json::array(), false},
      {ordered_json::object(), false},
      {true, true},
      {"false", true},
      {"0", true},
      {" ", true},
      {1, true},
      {-1, true},
      {0.5, true},
      {ordered_json::parse("[0]"), true},
      {ordered_json::parse("{\"a\": false}"), true},
  };
  // The dumped value in the message identifies the failing case.
  for (const Case& c : cases) EXPECT_EQ(persisted_truth(c.value), c.truth) << c.value.dump();
}

TEST(PersistedRulesTest, MembersAndSections) {
  const ordered_json doc = ordered_json::parse(R"({
    "cad_to_pdf": ["not", "an", "object"],
    "pdf_to_cad": {"page_number": 3, "rotation_deg": "45"},
    "shared": {"overwrite": "false", "hide_autocad": 0}
  })");
  // A section that is not an object reads as an empty object, just as a missing section does.
  EXPECT_EQ(section_of(doc, "cad_to_pdf"), ordered_json::object());
  EXPECT_EQ(section_of(doc, "missing"), ordered_json::object());
  // Asking a document that is not itself an object also gives an empty object.
  EXPECT_EQ(section_of(ordered_json::array(), "shared"), ordered_json::object());

  const ordered_json pdf = section_of(doc, "pdf_to_cad");
  // Numbers and strings both come back as text under the text rule.
  EXPECT_EQ(text_member(pdf, "page_number"), "3");
  EXPECT_EQ(text_member(pdf, "rotation_deg"), "45");
  EXPECT_EQ(text_member(pdf, "scale_factor"), std::nullopt);
  // A container that is not an object has no members, so the result is std::nullopt.
  EXPECT_EQ(text_member(ordered_json("text"), "page_number"), std::nullopt);

  const ordered_json shared = section_of(doc, "shared");
  // The string "false" is true under the truth rule, while the number 0 is false.
  EXPECT_EQ(truth_member(shared, "overwrite"), true);
  EXPECT_EQ(truth_member(shared, "hide_autocad"), false);
  EXPECT_EQ(truth_member(shared, "close_each_drawing"), std::nullopt);
}

}  // namespace
}  // namespace velloran::settings
