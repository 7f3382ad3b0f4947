/*
 * Tests read_settings_text and write_settings_text, which turn file text into a StoredSettings and
 * back again. Reading marks text usable only when it is strict JSON with an object at the top, at
 * most kMaxSettingsBytes bytes long and no deeper than kMaxSettingsDepth; unusable text gives an
 * empty document. Values the JSON library cannot hold are read as strings of their literal text.
 * Writing merges the program's document with the stored one, keeping members the program does not
 * set in their original text.
 */
#include "settings/settings_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/persisted_rules.h"

namespace velloran::settings {
namespace {

using nlohmann::ordered_json;

// Levels of empty arrays; for example, nested(3) is "[[[]]]".
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(SettingsTextTest, DepthIsBounded) {
  struct Case {
    const char* label;
    std::string text;
    bool usable;
  };
  // The top-level object is one level; the array inside it adds the rest.
  const std::vector<Case> cases = {
      {"at the limit", "{\"deep\": " + nested(kMaxSettingsDepth - 1) + "}", true},
      {"one beyond", "{\"deep\": " + nested(kMaxSettingsDepth) + "}", false},
      {"objects one beyond",
       "{\"shared\": " + [] {
         // kMaxSettingsDepth objects under shared, plus the top-level one, make one level too
         // many.
         std::string s;
         for (std::size_t i = 0; i < kMaxSettingsDepth; ++i) s += "{\"a\": ";
         s += "1";
         for (std::size_t i = 0; i < kMaxSettingsDepth; ++i) s += "}";
         return s;
       }() + "}",
       false},
      {"twenty thousand levels in a section", "{\"shared\": {\"x\": " + nested(20000) + "}}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case goes through the reader alone, without any file.
    const StoredSettings stored = read_settings_text(c.text);
    EXPECT_EQ(stored.usable, c.usable);
    // Unusable text never keeps a partial document.
    if (!c.usable) EXPECT_EQ(stored.document, ordered_json::object());
  }
}

TEST(SettingsTextTest, SizeIsBounded) {
  const std::string head = "{\"mode\": \"PDF 转 CAD\", \"pad\": \"";
  const std::string tail = "\"}";
  // The padding is sized so that the whole text is exactly kMaxSettingsBytes bytes, counting
  // bytes, so each multi-byte character in head counts several times.
  const std::string at_limit = head + std::string(kMaxSettingsBytes - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(at_limit.size(), kMaxSettingsBytes);
  // Text at exactly the limit is still read.
  EXPECT_EQ(read_settings_text(at_limit).document["mode"], "PDF 转 CAD");
  const std::string beyond = head + std::string(kMaxSettingsBytes - head.size() - tail.size() + 1, 'x') + tail;
  // One byte more than the limit and the text is rejected.
  EXPECT_FALSE(read_settings_text(beyond).usable);
}

TEST(SettingsTextTest, ValuesTheJsonLibraryCannotHoldDoNotSpoilTheFile) {
  struct Case {
    std::string value;     // as written in the file
    ordered_json reading;  // what the program reads
    std::string text;      // by the text rule
  };
  // Out-of-range or over-long numbers become strings of their literal text, while the exact 64-bit
  // extremes stay numbers. 1e-400 underflows to 0.0, whose text is "0.0". Each unpaired surrogate
  // escape is read as the same three-byte sequence, and a valid pair gives one four-byte
  // character.
  const std::vector<Case> cases = {
      {"1e400", "1e400", "1e400"},
      {"-1E+400", "-1E+400", "-1E+400"},
      {"123456789012345678901234567890", "123456789012345678901234567890", "123456789012345678901234567890"},
      {"-9223372036854775809", "-9223372036854775809", "-9223372036854775809"},
      {"18446744073709551616", "18446744073709551616", "18446744073709551616"},
      {"18446744073709551615", ordered_json(18446744073709551615ULL), "18446744073709551615"},
      {"-9223372036854775808", ordered_json::parse("-9223372036854775808"), "-9223372036854775808"},
      {"1e-400", 0.0, "0.0"},
      {"\"\\ud800\"", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"\"a\\uDC00b\"", "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b"},
      {"\"\\ud800\\u0041\"", "\xEF\xBF\xBD" "A", "\xEF\xBF\xBD" "A"},
      {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"[\"x\", {\"k\": 1e999}]", ordered_json::parse(R"(["x", {"k": "1e999"}])"), R"(["x",{"k":"1e999"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Each value appears twice, once in an unknown member and once in a known section member.
    const StoredSettings stored = read_settings_text("{\"mode\": \"PDF 转 CAD\", \"unknown\": " + c.value +
                                                     ", \"pdf_to_cad\": {\"page_number\": " + c.value +
                                                     ", \"rotation_deg\": \"90\"}}");
    // None of these values makes the whole text unusable.
    ASSERT_TRUE(stored.usable);
    EXPECT_EQ(stored.document["mode"], "PDF 转 CAD");
    EXPECT_EQ(stored.document["unknown"], c.reading);
    const ordered_json section = section_of(stored.document, "pdf_to_cad");
    EXPECT_EQ(text_member(section, "page_number"), c.text);
    // A neighbouring member is still read normally.
    EXPECT_EQ(text_member(section, "rotation_deg"), "90");
    // Only the underflowed 0.0 is false; every literal kept as a string is non-empty and therefore
    // true.
    EXPECT_EQ(truth_member(section, "page_number"), c.text != "0.0");
  }
}

TEST(SettingsTextTest, WhatJsonRefusesStaysUnusable) {
  // Trailing commas, leading zeros, raw control characters, short or unknown escapes, mismatched
  // brackets, non-string keys, two top-level values and empty text are all rejected.
  for (const std::string text :
       {"{\"a\": 1,}", "{\"a\" 1}", "{\"a\": [1,]}", "{\"a\": 01}", "{\"a\": 1.}", "{\"a\": \"\x01\"}",
        "{\"a\": \"\\u12\"}", "{\"a\": tru}", "{} {}", "{\"a\": \"\\q\"}", "{\"a\": -}", "{\"a\": [}", "{\"a\"}",
        "{\"a\": 1]", "[1}", "{\"a\": \"open", "{1: 2}", ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_settings_text(text).usable);
  }
}

TEST(SettingsTextTest, ASaveKeepsMembersTheProgramDoesNotReadAsTheyWere) {
  // The stored text has unknown members with unreadable values and odd spacing, an extra member
  // inside a known section, a known section that is not an object, and a duplicated key.
  const std::string stored_text =
      "{\n"
      "  \"mode\": \"PDF 转 CAD\",\n"
      "  \"note\": {\"big\": 1e400,  \"half\": \"\\ud800\",\n"
      "           \"list\": [1, 123456789012345678901234567890]},\n"
      "  \"cad_to_pdf\": {\"plotter\": \"old\", \"extra\":  \"\\u00e9\\ud800\"},\n"
      "  \"pdf_to_cad\": [\"not\", \"an object\"],\n"
      "  \"twice\": 1,\n"
      "  \"twice\": 2,\n"
      "  \"shared\": {\"overwrite\": true}\n"
      "}";
  const StoredSettings stored = read_settings_text(stored_text);
  ASSERT_TRUE(stored.usable);
  ordered_json data = ordered_json::object();
  data["mode"] = "CAD 转 PDF";
  data["cad_to_pdf"] = {{"plotter", "new"}};
  data["pdf_to_cad"] = {{"page_number", "2"}};
  data["shared"] = {{"overwrite", false}};
  // Program members come first, in data's order, with CRLF and two-space indent. The stored
  // "extra" is appended inside its section with its escapes as stored, and the stored array for
  // pdf_to_cad is replaced. Unknown members follow verbatim, their inner line break turned into
  // CRLF, and only the last value of the duplicate key remains.
  const std::string expected =
      "{\r\n"
      "  \"mode\": \"CAD 转 PDF\",\r\n"
      "  \"cad_to_pdf\": {\r\n"
      "    \"plotter\": \"new\",\r\n"
      "    \"extra\": \"\\u00e9\\ud800\"\r\n"
      "  },\r\n"
      "  \"pdf_to_cad\": {\r\n"
      "    \"page_number\": \"2\"\r\n"
      "  },\r\n"
      "  \"shared\": {\r\n"
      "    \"overwrite\": false\r\n"
      "  },\r\n"
      "  \"note\": {\"big\": 1e400,  \"half\": \"\\ud800\",\r\n"
      "           \"list\": [1, 123456789012345678901234567890]},\r\n"
      "  \"twice\": 2\r\n"
      "}";
  // The stored settings go in with the new data, so the writer can keep whatever data leaves out.
  const std::string written = write_settings_text(data, stored);
  EXPECT_EQ(written, expected);
  // Saving again changes nothing.
  EXPECT_EQ(write_settings_text(data, read_settings_text(written)), expected);
  // Nothing stored: the program's document alone.
  EXPECT_EQ(write_settings_text(data, read_settings_text("[]")), write_settings_text(data, StoredSettings{}));
}

}  // namespace
}  // namespace velloran::settings
