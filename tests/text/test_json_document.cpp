/*
 * Checks JsonDocument end to end: parsing GBK text, reading values by path as plain text, JSON,
 * numbers, types, counts and lists, writing strings, code, numbers and array elements, copying,
 * and rejecting bad input. Paths are resolved against the document's own name "da", which is put
 * in front of any path that does not already resolve with it, and writes do not create missing
 * parents. A default document holds an empty object, a failed parse leaves null, and blank text
 * leaves an empty document.
 */
#include "text/json_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qc {
namespace {

// Test texts are written in UTF-8 and handed over as GBK.
Text G(const char* utf8) { return Utf8ToText(utf8); }

// EXPECT rather than ASSERT, since ASSERT cannot be used in a function returning a value; a failed
// parse is reported with its text and the document is still returned.
JsonDocument Parsed(const Text& json) {
  JsonDocument doc;
  EXPECT_TRUE(doc.Parse(json)) << json;
  return doc;
}

// --- What the push client reads --------------------------------------------

TEST(JsonDocumentPushReply, ReadsNumbersAndMissingMembers) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(R"({"remain":3000,"success":2})"));
  // Numbers read back as their text; an absent member reads as an empty text, not an error.
  EXPECT_EQ(doc.GetText("remain"), "3000");
  EXPECT_EQ(doc.GetText("success"), "2");
  EXPECT_EQ(doc.GetText("not_valid"), "");
  EXPECT_EQ(doc.GetText("not_same_site"), "");
}

TEST(JsonDocumentPushReply, NotValidListJoinsWithCommas) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(R"({"remain":4999,"success":0,"not_valid":["http://a.cn/1","http://a.cn/2"]})"));
  // Plain text of an array is its elements joined by commas; passing true asks for the JSON form.
  EXPECT_EQ(doc.GetText("not_valid"), "http://a.cn/1,http://a.cn/2");
  EXPECT_EQ(doc.GetText("not_valid", true), R"(["http://a.cn/1","http://a.cn/2"])");
  EXPECT_EQ(doc.GetText("success"), "0");
}

TEST(JsonDocumentPushReply, HtmlPageIsNotJson) {
  JsonDocument doc;
  ScriptError error;
  EXPECT_FALSE(doc.Parse(G("<html><head><title>502 错误</title></head><body>网关错误</body></html>"), false, &error));
  for (const char* member : {"remain", "success", "not_valid", "not_same_site"}) {
    EXPECT_EQ(doc.GetText(member), "") << member;
  }
  EXPECT_EQ(doc.ToText(), "null");
  EXPECT_EQ(doc.GetType(), JsonType::Null);
  // The document itself is Null, but a member of null cannot be looked up at all, so its type is
  // Invalid and its count 0.
  EXPECT_EQ(doc.GetType("remain"), JsonType::Invalid);
  EXPECT_EQ(doc.GetCount("remain"), 0);
  EXPECT_NE(error.number, 0);
  EXPECT_EQ(error.line, 1);
  EXPECT_EQ(error.column, 1);
  EXPECT_FALSE(error.description.empty());
}

TEST(JsonDocumentPushReply, ChineseMembersComeBackAsGbk) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(G(R"({"message":"站点未验证","名称":"值"})")));
  EXPECT_EQ(doc.GetText("message"), G("站点未验证"));
  EXPECT_EQ(doc.GetText(G("名称")), G("值"));
  // Output keeps member order and writes Chinese as GBK characters, not as escapes.
  EXPECT_EQ(doc.ToText(), G(R"({"message":"站点未验证","名称":"值"})"));
}

// --- Reading ----------------------------------------------------------------

TEST(JsonDocumentRead, TypeCodes) {
  // An absent member is Null like a stored null, a member of an absent or null value is Invalid,
  // the empty path is the document, .length is a Number on arrays and strings, a member of a
  // number is Null, and text that is not path syntax (a space, a dash, a bare digit, an open
  // bracket) is Invalid.
  const JsonDocument doc =
      Parsed(R"({"t":true,"n":1.5,"o":{},"a":[],"s":"x","z":null,"deep":{"k":{"v":1}}})");
  const struct {
    const char* path;
    JsonType type;
  } cases[] = {
      {"missing", JsonType::Null}, {"z", JsonType::Null},           {"missing.b", JsonType::Invalid},
      {"z.b", JsonType::Invalid},  {"t", JsonType::Boolean},        {"n", JsonType::Number},
      {"o", JsonType::Object},     {"a", JsonType::Array},          {"s", JsonType::String},
      {"", JsonType::Object},      {"deep.k.v", JsonType::Number},  {"a.length", JsonType::Number},
      {"s.length", JsonType::Number}, {"n.x", JsonType::Null},      {"a b", JsonType::Invalid},
      {"a-b", JsonType::Invalid},  {"0", JsonType::Invalid},        {"o[", JsonType::Invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(doc.GetType(c.path), c.type) << c.path;
}

TEST(JsonDocumentRead, TextForms) {
  const JsonDocument doc = Parsed(
      R"({"int":3000,"neg":-12,"half":1.5,"tenth":0.1,"big":1e21,"under":1e20,"small":1e-7,"micro":0.000001,)"
      R"("huge":123456789012345678901,"exact":9007199254740993,"frac":123.456e2,"zero":-0,)"
      R"("t":true,"f":false,"z":null,"o":{"a":1},"s":"a\\b\"c",)"
      R"("list":[1,[2,3],null,"x",{"k":1},true],"empty":[]})");
  // Numbers print as JavaScript prints doubles: exponent form from 1e21 up and below 1e-6, digits
  // otherwise. 123456789012345678901 keeps 17 significant digits padded with zeros,
  // 9007199254740993 rounds to 9007199254740992, and -0 prints as 0. Null's plain text is empty,
  // objects read as [object Object], and nested arrays flatten with null as an empty item.
  const struct {
    const char* path;
    const char* text;
    const char* json;
  } cases[] = {
      {"int", "3000", "3000"},
      {"neg", "-12", "-12"},
      {"half", "1.5", "1.5"},
      {"tenth", "0.1", "0.1"},
      {"big", "1e+21", "1e+21"},
      {"under", "100000000000000000000", "100000000000000000000"},
      {"small", "1e-7", "1e-7"},
      {"micro", "0.000001", "0.000001"},
      {"huge", "123456789012345680000", "123456789012345680000"},
      {"exact", "9007199254740992", "9007199254740992"},
      {"frac", "12345.6", "12345.6"},
      {"zero", "0", "0"},
      {"t", "true", "true"},
      {"f", "false", "false"},
      {"z", "", "null"},
      {"missing", "", ""},
      {"o", "[object Object]", R"({"a":1})"},
      {"s", "a\\b\"c", R"("a\\b\"c")"},
      {"list", "1,2,3,,x,[object Object],true", R"([1,[2,3],null,"x",{"k":1},true])"},
      {"empty", "", "[]"},
      {"list.length", "6", "6"},
      {"s.length", "5", "5"},
      {"s[1]", "\\", R"("\\")"},
  };
  // Every path is read three ways, and GetText with true must agree with GetJson. The stored s
  // decodes to five characters, a\b"c, so its length is 5 and s[1] is the backslash.
  for (const auto& c : cases) {
    EXPECT_EQ(doc.GetText(c.path), c.text) << c.path;
    EXPECT_EQ(doc.GetText(c.path, true), c.json) << c.path;
    EXPECT_EQ(doc.GetJson(c.path), c.json) << c.path;
  }
}

// Brackets take an index padded with spaces, or a name in either quote with escapes; [5] on an
// object reads member "5", ['1'] on an array reads element 1, and an index past the end reads
// empty.
TEST(JsonDocumentRead, PathForms) {
  const JsonDocument doc = Parsed(
      R"({"list":[{"url":"u0"},{"url":"u1"}],"a":{"b":"ab"},"a b":"spaced","da":"member da",)"
      R"("data":"plain","x\"y":"quoted","5":"five"})");
  const struct {
    const char* path;
    const char* text;
  } cases[] = {
      {"list[0].url", "u0"},
      {"list[1]['url']", "u1"},
      {"list[ 1 ].url", "u1"},
      {"list[2].url", ""},
      {"a.b", "ab"},
      {"a['b']", "ab"},
      {"da.a.b", "ab"},
      {"['a b']", "spaced"},
      {"[\"a b\"]", "spaced"},
      {"['x\\\"y']", "quoted"},
      {"[5]", "five"},
      {"da", "[object Object]"},  // the variable name is the whole document
      {"da.da", "member da"},
      {"data", "plain"},          // starts like the name, but is a member
  };
  for (const auto& c : cases) EXPECT_EQ(doc.GetText(c.path), c.text) << c.path;

  const JsonDocument array = Parsed(R"(["a","b",["c"]])");
  EXPECT_EQ(array.GetText("[1]"), "b");
  EXPECT_EQ(array.GetText("[2][0]"), "c");
  EXPECT_EQ(array.GetText("da[0]"), "a");
  EXPECT_EQ(array.GetText("['1']"), "b");
}

// ResolvePath keeps a path that already resolves with its leading da taken as the document,
// otherwise puts "da." in front, and returns whether the result exists. The document has no
// top-level x but its member da does, so "da.x" becomes "da.da.x" and is found.
TEST(JsonDocumentRead, ResolvePathRewritesToTheVariable) {
  const JsonDocument doc = Parsed(R"({"remain":1,"da":{"x":2}})");
  const struct {
    const char* path;
    const char* resolved;
    bool exists;
  } cases[] = {
      {"remain", "da.remain", true},   {"da.remain", "da.remain", true}, {"", "da", true},
      {"[0]", "da[0]", false},          {"da.newkey", "da.da.newkey", false},
      {"da.x", "da.da.x", true},        {"da.da.y", "da.da.da.y", false},    {"dax", "da.dax", false},
  };
  for (const auto& c : cases) {
    Text path = c.path;
    EXPECT_EQ(doc.ResolvePath(path), c.exists) << c.path;
    EXPECT_EQ(path, c.resolved) << c.path;
  }
}

// GetNodeValues replaces the list's contents. By default it takes only the scalar values at the
// path's own level, here just a; with true it descends into objects and arrays; and a missing path
// empties the list and returns 0.
TEST(JsonDocumentRead, MemberNamesCountsAndNodeValues) {
  const JsonDocument doc = Parsed(R"({"a":1,"b":{"c":"x"},"d":[true]})");
  std::vector<Text> list{"stale"};
  EXPECT_EQ(doc.GetNodeValues(list), 1);
  EXPECT_EQ(list, (std::vector<Text>{"1"}));
  EXPECT_EQ(doc.GetNodeValues(list, "", true), 3);
  EXPECT_EQ(list, (std::vector<Text>{"1", "x", "true"}));
  EXPECT_EQ(doc.GetNodeValues(list, "missing", true), 0);
  EXPECT_TRUE(list.empty());

  EXPECT_EQ(doc.GetMemberNames(list), 3);
  // Comparing "c" with an empty string is false, so the third expected name is "d": only top-level
  // names are listed.
  EXPECT_EQ(list, (std::vector<Text>{"a", "b", "c" == std::string() ? "" : "d"}));
  EXPECT_EQ(doc.GetMemberNames(list, "d"), 0);
  EXPECT_TRUE(list.empty());

  const JsonDocument two = Parsed(R"({"a":1,"b":2})");
  EXPECT_EQ(two.GetMemberNames(list), 2);
  EXPECT_EQ(list, (std::vector<Text>{"a", "b"}));
  // GetCount counts array elements; an object, or a path below a missing member, counts 0.
  EXPECT_EQ(Parsed("[1,2,3]").GetCount(), 3);
  EXPECT_EQ(two.GetCount(), 0);
  EXPECT_EQ(two.GetCount("missing.x"), 0);
}

TEST(JsonDocumentRead, ValuesComeBackExactlyAsStored) {
  // Separator-like texts, an empty last value, names with line breaks and
  // U+2400 all come back whole.
  const JsonDocument doc =
      Parsed(G(R"({"a":"x[2020年7月20日20时0分0秒]y","n\r\nm":"␀","last":""})"));
  std::vector<Text> list;
  EXPECT_EQ(doc.GetNodeValues(list), 3);
  EXPECT_EQ(list, (std::vector<Text>{G("x[2020年7月20日20时0分0秒]y"), G("␀"), ""}));
  EXPECT_EQ(doc.GetMemberNames(list), 3);
  EXPECT_EQ(list[1], "n\r\nm");
  // A quoted name in a path takes \r\n escapes and so reaches the member whose name holds a real
  // line break.
  EXPECT_EQ(doc.GetText("['n\\r\\nm']"), G("␀"));
}

TEST(JsonDocumentRead, Numbers) {
  // GetNumber converts strings after trimming spaces and true to 1; trailing letters, objects and
  // missing members give 0.
  const JsonDocument doc = Parsed(R"({"n":2.5,"s":" 12.5 ","t":true,"w":"12px","o":{}})");
  EXPECT_EQ(doc.GetNumber("n"), 2.5);
  EXPECT_EQ(doc.GetNumber("s"), 12.5);
  EXPECT_EQ(doc.GetNumber("t"), 1);
  EXPECT_EQ(doc.GetNumber("w"), 0);
  EXPECT_EQ(doc.GetNumber("o"), 0);
  EXPECT_EQ(doc.GetNumber("missing"), 0);
}

// --- Writing ----------------------------------------------------------------

TEST(JsonDocumentWrite, PlainTextIsStoredExactly) {
  JsonDocument doc;
  const Text value = G("C:\\dir\\\"名\"\r\n'q'␀");
  // The text is stored as a JSON string and escaped on output, so a second parse restores it
  // unchanged.
  ASSERT_TRUE(doc.SetValue("name", value));
  EXPECT_EQ(doc.GetText("name"), value);
  EXPECT_EQ(doc.ToText(), G(R"({"name":"C:\\dir\\\"名\"\r\n'q'␀"})"));
  // The written JSON reads back to the same text.
  JsonDocument again;
  ASSERT_TRUE(again.Parse(doc.ToText()));
  EXPECT_EQ(again.GetText("name"), value);
  std::vector<Text> values;
  doc.GetNodeValues(values);
  EXPECT_EQ(values, std::vector<Text>{value});
}

TEST(JsonDocumentWrite, PrefixedPathForANewMemberFails) {
  JsonDocument doc;
  // No existing path matches, so it becomes da.da.newkey, whose parent member da does not exist
  // and is not created.
  EXPECT_FALSE(doc.SetValue("da.newkey", "v"));
  EXPECT_TRUE(doc.SetValue("newkey", "v"));
  EXPECT_EQ(doc.GetText("da.newkey"), "v");
  EXPECT_TRUE(doc.SetValue("da.newkey", "w"));  // exists now: used as written
  EXPECT_EQ(doc.ToText(), R"({"newkey":"w"})");
}

// With true the value is parsed as JSON. An object merges member by member into an existing
// object, recursing into objects and appending arrays, while other members replace. A non-object
// target is replaced, an empty value leaves an object unchanged but removes any other member and
// reports false, and a missing parent fails.
TEST(JsonDocumentWrite, JsonValuesMergeOrReplace) {
  const struct {
    const char* start;
    const char* path;
    const char* value;
    bool ok;
    const char* after;
  } cases[] = {
      {R"({"a":"x"})", "", R"({"b":2})", true, R"({"a":"x","b":2})"},
      {R"({"o":{"a":"x"}})", "o", R"({"b":2})", true, R"({"o":{"a":"x","b":2}})"},
      {R"({})", "m", R"({"b":2})", true, R"({"m":{"b":2}})"},
      {R"({"o":{"s":"old","t":true,"k":{"x":1},"l":[1]}})", "o",
       R"({"s":"new","t":false,"k":{"y":2},"l":[2,3],"u":null})", true,
       R"({"o":{"s":"new","t":false,"k":{"x":1,"y":2},"l":[1,2,3],"u":null}})"},
      // A number member stops the merge, and nothing is changed.
      {R"({"o":{"s":"old","n":1}})", "o", R"({"s":"new","n":2})", false, R"({"o":{"s":"old","n":1}})"},
      // Members cannot be merged into null.
      {R"({"o":{"z":null}})", "o", R"({"z":{"a":1}})", false, R"({"o":{"z":null}})"},
      {R"({"o":{"a":"x"}})", "o", "", true, R"({"o":{"a":"x"}})"},
      {R"({"o":"text"})", "o", "[1,2]", true, R"({"o":[1,2]})"},
      {R"({"o":1})", "o", "not json", false, R"({"o":1})"},
      {R"({"o":1})", "o", "", false, R"({})"},
      {R"({})", "a.b", "1", false, R"({})"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh parse, so a failed merge is checked against its unchanged
    // start.
    JsonDocument doc = Parsed(c.start);
    EXPECT_EQ(doc.SetValue(c.path, c.value, true), c.ok) << c.start << " <- " << c.value;
    EXPECT_EQ(doc.ToText(), c.after) << c.start << " <- " << c.value;
  }
}

TEST(JsonDocumentWrite, FalsyValuesAreStoredAndReported) {
  JsonDocument doc;
  EXPECT_TRUE(doc.SetValue("e", ""));
  // SetCode writes its text as JSON code, so 0, false and null are stored as those values rather
  // than as strings.
  EXPECT_TRUE(doc.SetCode("z", "0"));
  EXPECT_TRUE(doc.SetCode("f", "false"));
  EXPECT_TRUE(doc.SetCode("n", "null"));
  EXPECT_TRUE(doc.SetNumber("x", 0));
  EXPECT_EQ(doc.ToText(), R"({"e":"","z":0,"f":false,"n":null,"x":0})");
  EXPECT_FALSE(doc.SetCode("x", ""));  // no value: the member goes
  EXPECT_EQ(doc.ToText(), R"({"e":"","z":0,"f":false,"n":null})");
}

TEST(JsonDocumentWrite, ArrayOperations) {
  JsonDocument doc = Parsed(R"({"list":"not an array","keep":1})");
  // AddElement turns a non-array member into an array. The fourth argument puts the element first,
  // the third parses it as JSON, and invalid JSON leaves the array unchanged.
  EXPECT_TRUE(doc.AddElement("b", "list"));
  EXPECT_TRUE(doc.AddElement("a'quote\"", "list", false, true));
  EXPECT_TRUE(doc.AddElement(R"({"k":[1]})", "list", true));
  EXPECT_FALSE(doc.AddElement("{broken", "list", true));
  EXPECT_EQ(doc.GetText("list", true), R"(["a'quote\"","b",{"k":[1]}])");
  EXPECT_EQ(doc.GetCount("list"), 3);

  EXPECT_EQ(doc.GetElementText(0, "list"), "a'quote\"");
  EXPECT_EQ(doc.GetElementText(2, "list"), "");  // only strings as plain text
  EXPECT_EQ(doc.GetElementText(2, "list", true), R"({"k":[1]})");
  EXPECT_EQ(doc.GetElementText(9, "list", true), "");

  EXPECT_TRUE(doc.SetElement(1, "list", "it's"));
  // Index 4 on three elements fills index 3 with null.
  EXPECT_TRUE(doc.SetElement(4, "list", "true", true));  // past the end pads with null
  EXPECT_FALSE(doc.SetElement(-1, "list", "x"));
  EXPECT_FALSE(doc.SetElement(2000000000, "list", "x"));
  EXPECT_EQ(doc.GetText("list", true), R"(["a'quote\"","it's",{"k":[1]},null,true])");

  EXPECT_TRUE(doc.RemoveElement(0, "list"));
  EXPECT_TRUE(doc.RemoveElement(-1, "list"));  // counts from the end
  EXPECT_FALSE(doc.RemoveElement(7, "list"));
  EXPECT_FALSE(doc.RemoveElement(0, "keep"));
  EXPECT_EQ(doc.GetText("list", true), R"(["it's",{"k":[1]},null])");

  // Removing a missing member succeeds, as there is nothing to do; a missing parent or the whole
  // document fails.
  EXPECT_TRUE(doc.Remove("list[0]"));  // an element leaves a hole
  EXPECT_TRUE(doc.Remove("keep"));
  EXPECT_TRUE(doc.Remove("gone"));
  EXPECT_FALSE(doc.Remove("gone.deeper"));
  EXPECT_FALSE(doc.Remove(""));
  EXPECT_EQ(doc.ToText(), R"({"list":[null,{"k":[1]},null]})");

  JsonDocument object;
  EXPECT_TRUE(object.SetElement(3, "", "three"));  // on an object: member "3"
  EXPECT_EQ(object.ToText(), R"({"3":"three"})");
}

TEST(JsonDocumentWrite, NumbersAndClear) {
  JsonDocument doc;
  EXPECT_TRUE(doc.SetNumber("pi", 3.25));
  EXPECT_TRUE(doc.SetNumber("big", 1e21));
  EXPECT_TRUE(doc.SetNumber("count", 42));
  EXPECT_EQ(doc.ToText(), R"({"pi":3.25,"big":1e+21,"count":42})");
  EXPECT_EQ(doc.GetNumber("pi"), 3.25);
  // Clear resets to an empty object rather than null.
  EXPECT_TRUE(doc.Clear());
  EXPECT_EQ(doc.ToText(), "{}");
  EXPECT_TRUE(doc.SetNumber("", 7));  // the whole document
  EXPECT_EQ(doc.ToText(), "7");
}

// --- Documents as values ----------------------------------------------------

TEST(JsonDocumentCopies, SubDocumentsAreIndependent) {
  JsonDocument doc = Parsed(R"({"o":{"a":1},"list":["s",{"b":2}],"z":null})");
  // GetSubDocument returns a copy: writing to it leaves the original's o.a at 1. A null value
  // copies as null and a missing one as an empty document.
  JsonDocument sub = doc.GetSubDocument("o");
  EXPECT_EQ(sub.ToText(), R"({"a":1})");
  EXPECT_TRUE(sub.SetNumber("a", 5));
  EXPECT_EQ(doc.GetText("o.a"), "1");

  EXPECT_EQ(doc.GetElementDocument(1, "list").ToText(), R"({"b":2})");
  EXPECT_EQ(doc.GetElementDocument(0, "list").GetText(), "s");
  EXPECT_EQ(doc.GetSubDocument("z").ToText(), "null");
  EXPECT_EQ(doc.GetSubDocument("missing").ToText(), "");
  EXPECT_EQ(doc.GetSubDocument().ToText(), doc.ToText());
}

TEST(JsonDocumentCopies, CopiesShareTheValueUntilParse) {
  JsonDocument a = Parsed(R"({"x":1})");
  // Copy construction shares one value, so b's write shows through a; Parse gives b a value of its
  // own, after which the two differ.
  JsonDocument b = a;
  EXPECT_TRUE(b.SetNumber("x", 2));
  EXPECT_EQ(a.GetText("x"), "2");
  EXPECT_TRUE(b.Parse(R"({"x":3})"));
  EXPECT_EQ(a.GetText("x"), "2");
  EXPECT_EQ(b.GetText("x"), "3");
  // A copy's paths start with the document's name, as the original's do.
  Text path = "x";
  EXPECT_TRUE(b.ResolvePath(path));
  EXPECT_EQ(path, "da.x");
}

// --- Bad input --------------------------------------------------------------

TEST(JsonDocumentBadInput, TextsThatAreNotJson) {
  const char* cases[] = {
      R"({"remain":30)", R"({"a":)", "[1,2", R"("open)", "{", "tru",     "NaN",  "Infinity", "-Infinity",
      "undefined",       "{a:1}",    "['x']", "[1,]", "01",   "1 2", "function(){}", "alert(1)", "\"\\u12\"",
      "1e400",           R"({"x":-1e999})",
  };
  for (const char* text : cases) {
    JsonDocument doc;
    ScriptError error;
    EXPECT_FALSE(doc.Parse(text, false, &error)) << text;
    EXPECT_EQ(doc.ToText(), "null") << text;
    EXPECT_NE(error.number, 0) << text;
    EXPECT_GE(error.column, 1) << text;
  }
  // Blank input also fails but leaves an empty document and error number 0, which tells missing
  // input apart from bad input.
  for (const char* blank : {"", "  \r\n\t"}) {
    JsonDocument doc;
    ScriptError error;
    EXPECT_FALSE(doc.Parse(blank, false, &error));
    EXPECT_EQ(doc.ToText(), "");
    EXPECT_EQ(doc.GetType(), JsonType::Null);
    EXPECT_EQ(error.number, 0);
  }
  JsonDocument null;
  // Parse reports false for a literal null, even though the document then holds null.
  EXPECT_FALSE(null.Parse("null"));
  EXPECT_EQ(null.ToText(), "null");
}

TEST(JsonDocumentBadInput, AStringIsNeverReadAgainAsCode) {
  JsonDocument doc;
  // The string's contents are not parsed again, it has no members, and writes that would need
  // members or code fail without changing its type.
  EXPECT_TRUE(doc.Parse(R"("{\"remain\":1}")"));
  EXPECT_EQ(doc.GetType(), JsonType::String);
  EXPECT_EQ(doc.GetText(), R"({"remain":1})");
  EXPECT_EQ(doc.GetText("remain"), "");
  EXPECT_FALSE(doc.SetCode("x", "new Date()"));
  EXPECT_FALSE(doc.SetValue("", "eval('1')", true));
  EXPECT_EQ(doc.GetType(), JsonType::String);
}

TEST(JsonDocumentBadInput, ErrorPositionIsLineAndColumn) {
  JsonDocument doc;
  ScriptError error;
  // Columns count characters, not bytes: the two-byte 名 is column 4, so the bare x is column 8,
  // and error.text is the whole line holding it.
  EXPECT_FALSE(doc.Parse(G("{\n  \"名\": x\n}"), false, &error));
  EXPECT_EQ(error.line, 2);
  EXPECT_EQ(error.column, 8);
  EXPECT_EQ(error.text, G("  \"名\": x"));
  EXPECT_NE(error.description.find("invalid literal"), Text::npos) << error.description;

  // A successful parse clears the error left by the failed one.
  ASSERT_TRUE(doc.Parse("{}", false, &error));
  EXPECT_EQ(error.number, 0);
  EXPECT_EQ(error.description, "");
}

TEST(JsonDocumentBadInput, NestingIsBounded) {
  JsonDocument doc;
  // 512 nested arrays is the limit; one more fails with 512 in the description.
  EXPECT_TRUE(doc.Parse(std::string(512, '[') + std::string(512, ']')));
  ScriptError error;
  EXPECT_FALSE(doc.Parse(std::string(513, '[') + std::string(513, ']'), false, &error));
  EXPECT_NE(error.description.find("512"), Text::npos);
  EXPECT_FALSE(doc.Parse(std::string(1000000, '[')));
  EXPECT_FALSE(doc.Parse(std::string(1000000, '{')));
  // Brackets inside strings do not count.
  EXPECT_TRUE(doc.Parse("[\"" + std::string(100000, '[') + "\"]"));

  // Writes cannot build a deeper tree either.
  const Text deep = std::string(511, '[') + std::string(511, ']');
  ASSERT_TRUE(doc.Parse("{}"));
  // 511 levels under member a make 512 with the root object, still allowed; one more level, or
  // adding them inside a[0], exceeds the limit, and the failed SetCode leaves b absent.
  EXPECT_TRUE(doc.SetCode("a", deep));
  EXPECT_FALSE(doc.SetCode("b", "[" + deep + "]"));
  EXPECT_FALSE(doc.AddElement(deep, "a[0]", true));
  EXPECT_EQ(doc.GetType("b"), JsonType::Null);
}

TEST(JsonDocumentBadInput, HugeStrings) {
  const std::string big(10 * 1024 * 1024, 'x');
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse("{\"s\":\"" + big + "\"}"));
  EXPECT_EQ(doc.GetText("s").size(), big.size());
  // The output is the string plus the 8 characters of {"s":""}.
  EXPECT_EQ(doc.ToText().size(), big.size() + 8);

  ScriptError error;
  // The error's description and quoted line stay short instead of carrying the megabytes of the
  // open string.
  EXPECT_FALSE(doc.Parse("{\"s\":\"" + big, false, &error));  // never closed
  EXPECT_LE(error.description.size(), 200u);
  EXPECT_LE(error.text.size(), 200u);
}

TEST(JsonDocumentBadInput, MalformedBytesInsideStrings) {
  // Bytes that are neither GBK nor UTF-8 are replaced on the way in; the
  // document stays readable and writes valid JSON.
  JsonDocument doc;
  // Only the round trip is checked: whatever the bad bytes become, writing and parsing again give
  // the same text.
  ASSERT_TRUE(doc.Parse("{\"s\":\"a\xC3\x28\xFF\xFE z\",\"t\":\"\x80\"}"));
  EXPECT_EQ(doc.GetType("s"), JsonType::String);
  EXPECT_EQ(doc.GetType("t"), JsonType::String);
  JsonDocument again;
  EXPECT_TRUE(again.Parse(doc.ToText()));
  EXPECT_EQ(again.GetText("s"), doc.GetText("s"));
}

TEST(JsonDocumentBadInput, ControlCharactersAreEscapedOnOutput) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(R"({"c":"\u0001\b\f\n\r\t\u001f/"})"));
  EXPECT_EQ(doc.GetText("c"), "\x01\b\f\n\r\t\x1f/");
  EXPECT_EQ(doc.ToText(), R"({"c":"\u0001\b\f\n\r\t\u001f/"})");
}

TEST(JsonDocumentBadInput, MovedFromDocumentFailsQuietly) {
  JsonDocument a;
  JsonDocument b = std::move(a);
  // A moved-from document holds no value: it prints empty, paths read as Invalid and writes fail,
  // until Parse gives it a new value; the target keeps the default empty object.
  EXPECT_EQ(a.ToText(), "");                   // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(a.GetType("x"), JsonType::Invalid);  // NOLINT(bugprone-use-after-move)
  EXPECT_FALSE(a.SetValue("x", "1"));           // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(a.Parse("[1]"));                  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(a.GetText("[0]"), "1");
  EXPECT_EQ(b.ToText(), "{}");
}

}  // namespace
}  // namespace qc
