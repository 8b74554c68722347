/*
 * GoogleTest cases for the JSON layer. They check that keys keep insertion order, that a repeated
 * key is replaced in place, and that parsed objects keep their value texts and serialise to text
 * that parses back identically. Other cases cover texts refused as objects, the nesting limit,
 * escaping in both directions, and when a Value escapes its text or keeps it as given.
 */
#include "jsonlib/cmi_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CmiJsonTest, KeysKeepTheirInsertionOrder) {
    CMI_JSON_Object object;
    object.add_pair("zeta", new CMI_JSON_Value("1"));
    object.add_pair("alpha", new CMI_JSON_Value("2"));
    object.add_pair("mid", new CMI_JSON_Value("3"));
    object.add_pair("alpha", new CMI_JSON_Value("4"));  // replaced in place
    EXPECT_EQ(R"({"zeta":"1","alpha":"4","mid":"3"})", object.to_string());
}

TEST(CmiJsonTest, ParsedObjectKeepsOrderAndValueTexts) {
    // 1.50 arrives as a float event carrying its written text, so text() gives 1.50 and not 1.5.
    CMI_JSON_Object object(R"({"b":1.50,"a":"x\"y\n","c":[true,null,{"d":-7}],"e":{}})");
    ASSERT_TRUE(object.parsed());
    std::string keys;
    for (const auto &pair : object) keys += pair.first;
    EXPECT_EQ("bace", keys);
    EXPECT_EQ("1.50", object.get_value("b")->text());
    EXPECT_EQ(CMI_JSON_Node::NUMBER, object.get_value("b")->kind());
    EXPECT_EQ(CMI_JSON_Node::STRING, object.get_value("a")->kind());
    EXPECT_EQ("x\"y\n", CMI_JSON_Object::remove_escape(object.get_value("a")->text()));
    EXPECT_EQ(nullptr, object.get_value("missing"));
    const auto *array = dynamic_cast<CMI_JSON_Array *>(object.get_value("c"));
    ASSERT_NE(nullptr, array);
    ASSERT_EQ(3u, array->size());
    // Literals keep their written form as text.
    EXPECT_EQ("true", (*array->begin())->text());
    // The serialisation parses back to the same text.
    CMI_JSON_Object again(object.to_string());
    ASSERT_TRUE(again.parsed());
    EXPECT_EQ(object.to_string(), again.to_string());
}

TEST(CmiJsonTest, TextsThatAreNotObjects) {
    // Empty text and a trailing value fail to parse; an array and a bare string parse but are not
    // objects; the last case holds an ill-formed UTF-8 byte, which the parser rejects.
    for (const char *text : {"", "[1,2]", "\"s\"", "{\"a\":}", "{\"a\":1} x", "{\"a\":\"\xff\"}"}) {
        CMI_JSON_Object object(text);
        EXPECT_FALSE(object.parsed()) << text;
        // An unparsed object holds no pairs, so it serialises as empty braces.
        EXPECT_EQ("{}", object.to_string());
    }
    EXPECT_FALSE(CMI_JSON_Object(static_cast<const char *>(nullptr)).parsed());
    EXPECT_EQ(nullptr, CMI_JSON_Util("nope").getParser());
    // Util accepts any kind of root, unlike the object constructor.
    ASSERT_NE(nullptr, CMI_JSON_Util("[1,2]").getParser());
    EXPECT_EQ(CMI_JSON_Node::ARRAY, CMI_JSON_Util("[1,2]").getParser()->kind());
}

TEST(CmiJsonTest, NestingBeyondTheLimitIsRefused) {
    const int limit = CMI_JSON_MAX_DEPTH;
    // 256 nested brackets reach the limit exactly. At 257 the innermost opening is refused, and
    // 100000 unclosed brackets are refused at that same point.
    EXPECT_NE(nullptr, CMI_JSON_Util(std::string(limit, '[') + std::string(limit, ']')).getParser());
    EXPECT_EQ(nullptr, CMI_JSON_Util(std::string(limit + 1, '[') + std::string(limit + 1, ']')).getParser());
    EXPECT_EQ(nullptr, CMI_JSON_Util(std::string(100000, '[')).getParser());
}

TEST(CmiJsonTest, EscapeAndRemoveEscape) {
    struct Case {
        std::string plain;
        std::string escaped;
    } cases[] = {
        {"plain", "plain"},
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"line\nfeed\ttab\x01", "line\\u000afeed\\u0009tab\\u0001"},
        {"caf\xc3\xa9/", "caf\xc3\xa9/"},
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.escaped, CMI_JSON_Object::escape_string(c.plain));
        EXPECT_EQ(c.plain, CMI_JSON_Object::remove_escape(c.escaped));
    }
    EXPECT_EQ("a\nb\xe2\x82\xac", CMI_JSON_Object::remove_escape("a\\nb\\u20AC"));
    EXPECT_EQ("bad \\q", CMI_JSON_Object::remove_escape("bad \\q"));  // not escaped content
}

TEST(CmiJsonTest, ValueTextIsWrittenAsGivenOrEscapedWhenItIsNotValidContent) {
    // Text constructors always make STRING values, so "true" is quoted and not a literal.
    EXPECT_EQ("\"true\"", CMI_JSON_Value("true").to_string());
    EXPECT_EQ("\"a\\u000ab\"", CMI_JSON_Value(CMI_JSON_Object::escape_string("a\nb")).to_string());
    EXPECT_EQ("\"a\\nb\"", CMI_JSON_Value("a\\nb").to_string());  // valid content as given
    // A raw quote would end the string early: it is escaped instead.
    EXPECT_EQ("\"say \\\"hi\\\"\"", CMI_JSON_Value("say \"hi\"").to_string());
    EXPECT_EQ("\"\"", CMI_JSON_Value(static_cast<const char *>(nullptr)).to_string());
    CMI_JSON_Array array;
    array.add_entry(new CMI_JSON_Value("x"));
    // The null is dropped, so the array holds two entries.
    array.add_entry(nullptr);
    array.add_entry(new CMI_JSON_Object());
    EXPECT_EQ("[\"x\",{}]", array.to_string());
}

}  // namespace
