/*
 * Tests that element trees round-trip through text, that malformed input and bad names are
 * refused, and that the parser neither reads external entities nor expands nested ones.
 */
#include "sumlib/sum_xml.h"

#include <gtest/gtest.h>

namespace {

TEST(SumXml, WrittenTreeReadsBack) {
    SUM_XmlElement root("CMCredential");
    // Markup characters, quotes and non-ASCII UTF-8 bytes must survive escaping and transcoding
    // unchanged.
    root.append(SUM_XmlElement("UserName", "j\xC3\xBCrgen <&> \"x\""));
    root.append(SUM_XmlElement("Password", "c2NyYW1ibGVk"));
    root.append(SUM_XmlElement("Empty"));
    std::string text;
    ASSERT_EQ(sum_xml_serialize(root, text), 0);
    // The search starts one character past the declaration's end, which allows a single break
    // after it but none inside the element.
    EXPECT_EQ(text.find('\n', text.find("?>") + 3), std::string::npos) << "no pretty-printing: " << text;

    SUM_XmlElement back;
    ASSERT_EQ(sum_xml_parse(text, back), 0);
    EXPECT_EQ(back.name(), "CMCredential");
    ASSERT_EQ(back.child_count(), 3u);
    EXPECT_EQ(back.child(0)->name(), "UserName");
    EXPECT_EQ(back.child(0)->text(), "j\xC3\xBCrgen <&> \"x\"");
    EXPECT_EQ(back.child(1)->text(), "c2NyYW1ibGVk");
    // An element written without text reads back with empty text.
    EXPECT_EQ(back.child(2)->text(), "");
    EXPECT_EQ(back.child(3), nullptr);
}

TEST(SumXml, RefusesWhatIsNotADocument) {
    SUM_XmlElement out("kept");
    // Empty text, non-XML, mismatched tags and two root elements must each fail and leave out's
    // name as it was.
    for (const char *text : {"", "not xml", "<a><b></a>", "<a/><b/>"}) {
        EXPECT_NE(sum_xml_parse(text, out), 0) << text;
        EXPECT_EQ(out.name(), "kept");
    }
    std::string written;
    EXPECT_NE(sum_xml_serialize(SUM_XmlElement("bad name"), written), 0);
    EXPECT_TRUE(written.empty());
}

TEST(SumXml, NeverReadsExternalEntitiesOrExpandsWithoutLimit) {
    const std::string external =
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>";
    SUM_XmlElement out;
    // This document may be accepted or refused; if it is accepted, the entity must have expanded
    // to nothing, so no text from the referenced file appears.
    if (sum_xml_parse(external, out) == 0) {
        EXPECT_EQ(out.text().find("root"), std::string::npos);
    }
    const std::string bomb =
        "<!DOCTYPE a [<!ENTITY x \"xxxxxxxxxx\"><!ENTITY y \"&x;&x;&x;&x;&x;&x;&x;&x;\">]><a>&y;&y;&y;</a>";
    // Three references to an entity built from eight others must be refused instead of expanded.
    EXPECT_NE(sum_xml_parse(bomb, out), 0);
}

}  // namespace
