// Numbers and JSON as the pages' script writes them (the expected texts are
// what node printed for each).
#include "data/js_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mavo::data {
namespace {

TEST(JsText, NumbersAsStringWritesThem) {
  // Plain digits run from 0.000001 up to just below 1e21. The table has both sides of each switch:
  // 1e20 is written out in full and 1e21 as "1e+21", 0.000001 in full and 0.0000001 as "1e-7".
  // Minus zero loses its sign.
  const std::pair<double, const char*> cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1, "-1"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {9007199254740992.0, "9007199254740992"},
      {9007199254740994.0, "9007199254740994"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {-2.5e-7, "-2.5e-7"},
      {1.0 / 3, "0.3333333333333333"},
      {123.456e10, "1234560000000"},
      {std::nan(""), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (auto [n, text] : cases) EXPECT_EQ(js_number_text(n), text) << text;
}

TEST(JsText, TextAsNumberReadsIt) {
  // Blank text is 0, not NaN, and a no-break or ideographic space is trimmed like a plain one. A
  // sign is allowed before decimals and Infinity but not before a radix prefix, so "-0x10" is NaN.
  const std::pair<const char*, const char*> cases[] = {
      {"", "0"},          {" 12 ", "12"},       {"\t0x1F\n", "31"},    {"0o17", "15"},     {"0b11", "3"},
      {"0b2", "NaN"},     {"+Infinity", "Infinity"}, {"-Infinity", "-Infinity"}, {"infinity", "NaN"},
      {"1e400", "Infinity"}, {"-1e-400", "0"},   {"12abc", "NaN"},      {".5", "0.5"},      {"5.", "5"},
      {"1e", "NaN"},      {"1_000", "NaN"},     {"\u00a0 7 \u3000", "7"}, {"0x", "NaN"},  {"-0x10", "NaN"},
      {"1e+3", "1000"},   {"  ", "0"},          {".", "NaN"},          {"+.5e-2", "0.005"}, {"00012", "12"},
  };
  // Compared as text because NaN never equals itself. The zero that "-1e-400" underflows to
  // therefore shows no sign here.
  for (auto [text, number] : cases) EXPECT_EQ(js_number_text(js_text_number(text)), number) << text;
}

TEST(JsText, ValuesAsStringWritesThem) {
  // Null is "null" as a value of its own but empty inside an array, so [1, [2, 3], null] joins to
  // "1,2,3," with a trailing comma.
  json list = json::parse(R"([1, 1.0, 0.1, -0, 1e21, true, null, {"a": 1}, [1, [2, 3], null], "\u00e9"])");
  std::vector<std::string> texts;
  for (const auto& item : list) texts.push_back(js_string_of(item));
  EXPECT_EQ(texts, (std::vector<std::string>{"1", "1", "0.1", "0", "1e+21", "true", "null", "[object Object]", "1,2,3,",
                                             "\u00e9"}));
}

TEST(JsText, StringsAsJsonStringifyWritesThem) {
  std::string out;
  // The slash, 0x7f, U+2028 and U+2029 must come through unescaped.
  append_json_string(out, "a\"b\\c/d\b\f\n\r\t\x01\x1f\x7f \u2028\u2029 \U0001F33B");
  EXPECT_EQ(out, "\"a\\\"b\\\\c/d\\b\\f\\n\\r\\t\\u0001\\u001f\x7f \u2028\u2029 \U0001F33B\"");
  out.clear();
  // The length of 7 keeps the text from ending at its zero byte.
  append_json_string(out, std::string("nul\0end", 7));
  EXPECT_EQ(out, "\"nul\\u0000end\"");
  out.clear();
  // 0xff never occurs in UTF-8, so U+FFFD (ef bf bd) takes its place.
  append_json_string(out, "bad \xff byte");
  EXPECT_EQ(out, "\"bad \xef\xbf\xbd byte\"");
}

TEST(JsText, LayoutIsThatOfStringifyWithTwoSpaces) {
  std::string out;
  PrettyJson j(out);
  j.open_object();
  j.key("a");
  j.integer(1);
  j.key("empty");
  j.open_array();
  // Closed with nothing inside, a container stays on one line as [] or {}.
  j.close();
  j.key("none");
  j.open_object();
  j.close();
  j.key("list");
  j.open_array();
  j.number(0.5);
  j.open_object();
  j.key("x");
  j.null();
  j.key("y");
  j.boolean(false);
  j.close();
  // JSON has no NaN, so null is written.
  j.number(std::nan(""));
  // 2^53 + 1 has no double of its own and comes out as 9007199254740992, as a script's number
  // would.
  j.integer(std::int64_t{9007199254740993});
  j.close();
  j.close();
  EXPECT_EQ(out,
            "{\n  \"a\": 1,\n  \"empty\": [],\n  \"none\": {},\n  \"list\": [\n    0.5,\n    {\n      \"x\": null,\n"
            "      \"y\": false\n    },\n    null,\n    9007199254740992\n  ]\n}");
}

}  // namespace
}  // namespace mavo::data
