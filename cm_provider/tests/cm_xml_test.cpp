/*
 * Tests the provider's XML layer: the Xerces-based parser, the element and attribute readers, the
 * document builder, and the vocabulary's name types. To show that parsing never reads external
 * DTDs or entities, this file replaces fopen, fopen64, open and open64 for the whole test process.
 * Each replacement counts paths that contain kMarker, then forwards to the next definition found
 * with dlsym(RTLD_NEXT). Calls answer 0 on success. The Opt calls answer CM_REST_NOT_FOUND when
 * nothing matches, and the plain calls answer CM_REST_FAILURE and leave a message in GetError.
 */
#include "jiralinkprov/cm_xml.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>

#include "jiralinkprov/cm_result.h"
#include "jiralinkprov/cm_xml_vocab.h"

// Counts the attempts of anything in the process to open a file whose name holds kMarker.
namespace {
constexpr const char *kMarker = "hv-no-such-dir";
// Atomic because the replaced open calls can be reached from any thread of the process.
std::atomic<int> marked_opens{0};
void count_open(const char *path) {
    if (path != nullptr && std::strstr(path, kMarker) != nullptr) ++marked_opens;
}
template <typename Function>
Function next_definition(const char *name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" FILE *fopen(const char *path, const char *mode) {
    count_open(path);
    // Looked up once, on the first call, and kept in a function-local static for later calls.
    static auto real = next_definition<FILE *(*)(const char *, const char *)>("fopen");
    return real(path, mode);
}
extern "C" FILE *fopen64(const char *path, const char *mode) {
    count_open(path);
    static auto real = next_definition<FILE *(*)(const char *, const char *)>("fopen64");
    return real(path, mode);
}
extern "C" int open(const char *path, int flags, ...) {
    count_open(path);
    va_list args;
    va_start(args, flags);
    // The mode is read from the variable arguments only when flags hold O_CREAT; otherwise 0 is
    // passed on.
    const int mode = (flags & O_CREAT) != 0 ? va_arg(args, int) : 0;
    va_end(args);
    static auto real = next_definition<int (*)(const char *, int, ...)>("open");
    return real(path, flags, mode);
}
extern "C" int open64(const char *path, int flags, ...) {
    count_open(path);
    va_list args;
    va_start(args, flags);
    const int mode = (flags & O_CREAT) != 0 ? va_arg(args, int) : 0;
    va_end(args);
    static auto real = next_definition<int (*)(const char *, int, ...)>("open64");
    return real(path, flags, mode);
}

namespace {

// Namespaces built here rather than taken from the vocabulary. kCm carries the URI that the
// fixture document binds to prefixes a and b, and kOther's URI appears nowhere in the test
// documents.
const CM_XmlNamespace kCm("oslc_cm", "http://open-services.net/ns/cm#");
const CM_XmlNamespace kOther("x", "urn:other");

TEST(CmXmlParserTest, ExternalDtdAndEntitiesAreNeverRead) {
    // Both the DTD and the external entity point below kMarker, so any attempt to load either one
    // shows up in marked_opens.
    const std::string dtd = std::string("/") + kMarker + "/doc.dtd";
    const std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"" + dtd +
                             "\" [<!ENTITY ext SYSTEM \"file:///" + kMarker + "/ent.xml\">]>\n"
                             "<r><a>&ext;</a><b>text</b></r>";
    marked_opens = 0;
    {
        // The counter sees a direct open of the marked path.
        FILE *probe = std::fopen(dtd.c_str(), "r");
        EXPECT_EQ(nullptr, probe);
        EXPECT_EQ(1, marked_opens.load());
    }
    marked_opens = 0;
    // The parse succeeds even though neither file can be read, and no open of a marked path
    // happens during it.
    CM_XmlParser parser(text);
    CM_XmlElem root;
    ASSERT_EQ(0, parser.GetRoot(root)) << parser.GetError();
    EXPECT_EQ(0, marked_opens.load());
    CM_XmlElem b;
    // Only b is checked: a's content would have come from the entity that was never read.
    ASSERT_EQ(0, root.Child(CM_XmlQName(cm_ns_none(), "b"), b));
    std::string data;
    EXPECT_EQ(0, b.Data(data));
    EXPECT_EQ("text", data);
}

TEST(CmXmlParserTest, ParseFailures) {
    // error_start is only a prefix. The column, and for the empty text even the line, are not
    // compared. The "two expansions" row shows an internal entity being refused on its second use.
    struct Case {
        const char *name;
        std::string text;
        const char *error_start;
    } cases[] = {
        {"two expansions",
         "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;&e;</r>", "Xerces SAXParseException: line: 1, column: "},
        {"not well-formed", "<r><a></r>", "Xerces SAXParseException: line: 1, column: "},
        {"second line", "<r>\n<a></b></r>", "Xerces SAXParseException: line: 2, column: "},
        {"empty", "", "Xerces SAXParseException: line: "},
    };
    for (const Case &c : cases) {
        CM_XmlParser parser(c.text);
        CM_XmlElem root;
        EXPECT_EQ(CM_REST_FAILURE, parser.GetRoot(root)) << c.name;
        // A find result of 0 means GetError starts with error_start.
        EXPECT_EQ(0u, parser.GetError().find(c.error_start)) << c.name << ": " << parser.GetError();
        EXPECT_EQ('\n', parser.GetError().back()) << c.name;
    }
    // One expansion is allowed.
    CM_XmlParser once("<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>");
    CM_XmlElem root;
    EXPECT_EQ(0, once.GetRoot(root)) << once.GetError();
}

// The inner parser is created and destroyed while the outer one exists but has not yet parsed. The
// outer one must still parse and be read afterwards, which checks that the end of one parser does
// not end the XML library under the other.
TEST(CmXmlParserTest, NestedParsersKeepTheLibraryAlive) {
    auto outer = std::make_unique<CM_XmlParser>("<r><c>1</c></r>");
    CM_XmlElem root;
    {
        CM_XmlParser inner("<q/>");
        CM_XmlElem inner_root;
        ASSERT_EQ(0, inner.GetRoot(inner_root));
    }
    ASSERT_EQ(0, outer->GetRoot(root));
    CM_XmlElem child;
    ASSERT_EQ(0, root.OptFirstChild(child));
    std::string data;
    EXPECT_EQ(0, child.Data(data));
    EXPECT_EQ("1", data);
}

// A single parsed document shared by the element tests. It has two "message" children in different
// namespaces, one of them bound through prefix b to the same URI as the root's prefix a. It also
// has a child whose text follows a comment, one that only declares namespaces, one with a plain
// and a prefixed attribute, and a list whose item keys differ only in case or suffix.
class CmXmlElemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Parsing happens in SetUp, so a bad document stops each test with the parser's message.
        // root_ is the a:root element.
        ASSERT_EQ(0, parser_.GetRoot(root_)) << parser_.GetError();
    }
    CM_XmlParser parser_{
        "<a:root xmlns:a=\"http://open-services.net/ns/cm#\" xmlns:b=\"http://open-services.net/ns/cm#\" "
        "xmlns:o=\"http://open-services.net/ns/core#\">"
        "<o:message>core</o:message>"
        "<b:message>cm</b:message>"
        "<plain><!-- note -->after</plain>"
        "<ns xmlns:z=\"urn:z\" xmlns=\"urn:default\"/>"
        "<attrs first=\"1\" a:second=\"2\"/>"
        "<list><item key=\"abc-1\"><a:label>lower</a:label></item><item key=\"ABC-10\"><a:label>ten</a:label></item>"
        "<item key=\"ABC-1\"><a:label>exact</a:label></item></list>"
        "</a:root>"};
    CM_XmlElem root_;
};

TEST_F(CmXmlElemTest, OptChildMatchesUriAndLocalNameWithAnyPrefix) {
    CM_XmlElem found;
    std::string data;
    ASSERT_EQ(0, root_.OptChild(cm_qn_oslc_cm_message(), found));
    found.Data(data);
    EXPECT_EQ("cm", data);  // written with prefix "b", looked up with "oslc_cm"
    ASSERT_EQ(0, root_.OptChild(CM_XmlQName(CM_XmlNamespace("oslc", "http://open-services.net/ns/core#"), "message"),
                                found));
    found.Data(data);
    EXPECT_EQ("core", data);
    // A URI that no child uses finds nothing, and so does "plain" asked for under kCm: a match
    // needs both the URI and the local name.
    EXPECT_EQ(CM_REST_NOT_FOUND, root_.OptChild(CM_XmlQName(kOther, "message"), found));
    ASSERT_EQ(0, root_.OptChild(CM_XmlQName(cm_ns_none(), "plain"), found));
    EXPECT_EQ(CM_REST_NOT_FOUND, root_.OptChild(CM_XmlQName(kCm, "plain"), found));
    // A default-constructed element has no node, so it answers not found rather than failing.
    EXPECT_EQ(CM_REST_NOT_FOUND, CM_XmlElem().OptChild(cm_qn_oslc_cm_message(), found));

    // Child is the required form of OptChild. It fails and writes the name as asked, prefix
    // included, into the element's error.
    EXPECT_EQ(CM_REST_FAILURE, root_.Child(CM_XmlQName(kCm, "missing"), found));
    EXPECT_EQ("Internal Error: XML parse error: Failed to find expected child element \"oslc_cm:missing\".\n",
              root_.GetError());
}

TEST_F(CmXmlElemTest, TagAndSiblings) {
    CM_XmlQName tag;
    ASSERT_EQ(0, root_.Tag(tag));
    EXPECT_EQ("a:root", tag.GetQualifiedName());
    EXPECT_EQ(kCm.GetUri(), tag.GetNamespaceUri());
    CM_XmlElem child;
    ASSERT_EQ(0, root_.FirstChild(child));
    int count = 1;
    // The walk starts at the first child and follows OptNextSibling until it fails. The six
    // children are message, message, plain, ns, attrs and list, so child ends on list.
    for (CM_XmlElem next; child.OptNextSibling(next) == 0; child = next) ++count;
    EXPECT_EQ(6, count);
    EXPECT_EQ(CM_REST_FAILURE, child.NextSibling(child));
    EXPECT_EQ("Internal Error: XML parse error: Failed to find expected sibling element.\n", child.GetError());
}

// Data gives "" here because the first child of plain is the comment and the text after it is not
// reached. The string passed in is overwritten even so.
TEST_F(CmXmlElemTest, DataIsTheFirstTextNodeOnly) {
    CM_XmlElem plain;
    ASSERT_EQ(0, root_.OptChild(CM_XmlQName(cm_ns_none(), "plain"), plain));
    std::string data = "stale";
    EXPECT_EQ(0, plain.Data(data));
    EXPECT_EQ("", data);
}

TEST_F(CmXmlElemTest, AttributesSkipNamespaceDeclarations) {
    CM_XmlElem ns;
    // ns is found under the empty prefix with its default namespace URI. Its two xmlns attributes
    // are declarations and are not reported, so it has no attributes to step through.
    ASSERT_EQ(0, root_.OptChild(CM_XmlQName(CM_XmlNamespace("", "urn:default"), "ns"), ns));
    CM_XmlAttr attr;
    EXPECT_EQ(CM_REST_NOT_FOUND, ns.OptNextAttr(attr));
    EXPECT_EQ(CM_REST_FAILURE, ns.NextAttr(attr));
    EXPECT_EQ("Internal Error: XML parse error: Failed to find expected attribute.\n", ns.GetError());

    CM_XmlElem attrs;
    ASSERT_EQ(0, root_.OptChild(CM_XmlQName(cm_ns_none(), "attrs"), attrs));
    std::string seen;
    // OptNextAttr yields one attribute per call and answers non-zero after the last. The checks
    // below do not depend on the order.
    while (attrs.OptNextAttr(attr) == 0) {
        CM_XmlQName tag;
        std::string value;
        ASSERT_EQ(0, attr.Tag(tag));
        ASSERT_EQ(0, attr.Value(value));
        seen += tag.GetQualifiedName() + "=" + value + ";";
    }
    EXPECT_NE(std::string::npos, seen.find("first=1;"));
    EXPECT_NE(std::string::npos, seen.find("a:second=2;"));
    EXPECT_EQ(2u, std::count(seen.begin(), seen.end(), ';'));

    std::string value = "stale";
    // find_attribute answers 0 even when the attribute is missing, and then gives an empty value
    // rather than the old one.
    EXPECT_EQ(0, attrs.find_attribute(CM_XmlQName(cm_ns_none(), "missing"), value));
    EXPECT_EQ("", value);
    // A name with prefix a but a URI other than a's still finds a:second, so this lookup does not
    // compare the namespace URI.
    EXPECT_EQ(0, attrs.find_attribute(CM_XmlQName(CM_XmlNamespace("a", "ignored"), "second"), value));
    EXPECT_EQ("2", value);
    EXPECT_TRUE(CM_XmlAttr().IsNil());
}

TEST_F(CmXmlElemTest, NodeListSearchComparesIdentifiersExactly) {
    const CM_XmlQName key(cm_ns_none(), "key");
    const CM_XmlQName item(cm_ns_none(), "item");
    const CM_XmlQName label(CM_XmlNamespace("a", kCm.GetUri()), "label");
    // elements_by_tag_name keeps the descendants named item inside root_. get_element_list,
    // get_body_from_nodelist and get_element_from_nodelist then search that kept list.
    ASSERT_EQ(0, root_.elements_by_tag_name(item));
    std::list<CM_XmlElem> all;
    ASSERT_EQ(0, root_.get_element_list(all));
    EXPECT_EQ(3u, all.size());
    std::string body;
    // Keys compare exactly. "ABC-1" picks the third item over "abc-1" and "ABC-10", "abc-10"
    // matches no key, and "ABC" is not taken as a prefix.
    ASSERT_EQ(0, root_.get_body_from_nodelist(label, key, "ABC-1", body));
    EXPECT_EQ("exact", body);
    CM_XmlElem found;
    EXPECT_EQ(CM_REST_NOT_FOUND, root_.get_element_from_nodelist(key, "abc-10", found));
    EXPECT_EQ(CM_REST_NOT_FOUND, root_.get_body_from_nodelist(label, key, "ABC", body));
    // A tag with no matches still succeeds and replaces the kept list with an empty one, so the
    // earlier "ABC-1" match is gone.
    ASSERT_EQ(0, root_.elements_by_tag_name(CM_XmlQName(cm_ns_none(), "nothing")));
    EXPECT_EQ(CM_REST_NOT_FOUND, root_.get_element_from_nodelist(key, "ABC-1", found));
}

// Builds a document with the writer, serialises it, and parses the text back to check names and
// escaped values.
TEST(CmXmlDocTest, BuildSerialiseAndReadBack) {
    std::string text;
    {
        CM_XmlDoc doc;
        ASSERT_EQ(0, doc.CreateRootElem(cm_qn_rdf_Description())) << doc.GetError();
        ASSERT_EQ(0, doc.SetNamespace(cm_ns_rdf()));
        ASSERT_EQ(0, doc.SetNamespace(cm_ns_dcterms()));
        ASSERT_EQ(0, doc.SetNamespace(cm_ns_oslc_cm()));
        // The attribute value holds & and quotes, and the title holds < and &. Str must escape
        // these so that the parse below returns them unchanged.
        ASSERT_EQ(0, doc.AddAttr(cm_qn_rdf_about(), "http://t/1?a=b&c=\"d\""));
        ASSERT_EQ(0, doc.AddElem(cm_qn_dcterms_title(), "A <title> & more"));
        ASSERT_EQ(0, doc.PushElem(cm_qn_oslc_cm_tracksChangeSet()));
        CM_XmlElem inner;
        // The element just pushed is saved here. After PopElem, setCurrElem makes it current
        // again, so SetBody writes into tracksChangeSet.
        ASSERT_EQ(0, doc.getCurrElem(inner));
        ASSERT_EQ(0, doc.PopElem());
        ASSERT_EQ(0, doc.setCurrElem(inner));
        ASSERT_EQ(0, doc.SetBody("inside"));
        ASSERT_EQ(0, doc.Str(text)) << doc.GetError();
    }
    EXPECT_NE(std::string::npos, text.find("<rdf:Description"));
    // find and rfind give the same position only when xmlns:rdf appears exactly once.
    EXPECT_EQ(text.find("xmlns:rdf="), text.rfind("xmlns:rdf=")) << text;  // declared once
    CM_XmlParser parser(text);
    CM_XmlElem root;
    ASSERT_EQ(0, parser.GetRoot(root)) << parser.GetError() << text;
    CM_XmlElem title;
    // dcterms and dc name the same namespace.
    ASSERT_EQ(0, root.Child(CM_XmlQName(cm_ns_dc(), "title"), title)) << text;
    std::string data;
    title.Data(data);
    EXPECT_EQ("A <title> & more", data);
    std::string about;
    EXPECT_EQ(0, root.find_attribute(cm_qn_rdf_about(), about));
    EXPECT_EQ("http://t/1?a=b&c=\"d\"", about);
}

// A CM_XmlDoc without a root element rejects both edits and serialisation. The DOM exception code
// is kept at the start of the message.
TEST(CmXmlDocTest, CallsWithoutADocumentFail) {
    CM_XmlDoc doc;
    std::string text;
    EXPECT_EQ(CM_REST_FAILURE, doc.PushElem(cm_qn_rdf_type()));
    EXPECT_EQ(CM_REST_FAILURE, doc.Str(text));
    EXPECT_EQ(0u, doc.GetError().find("Xerces DOMException: code: 11,"));
    // A prefix without a namespace URI is a DOM error.
    EXPECT_EQ(CM_REST_FAILURE, doc.CreateRootElem(CM_XmlQName(CM_XmlNamespace("p", ""), "root")));
    EXPECT_EQ(0u, doc.GetError().find("Xerces DOMException: code: 14,")) << doc.GetError();
}

// QName equality compares only the URI and the local name, while namespace equality also compares
// the prefix.
TEST(CmXmlValueTest, NamesCompareByUriAndLocalName) {
    EXPECT_TRUE(cm_qn_oslc_cm_message() == CM_XmlQName(CM_XmlNamespace("any", cm_ns_oslc_cm().GetUri()), "message"));
    EXPECT_FALSE(cm_qn_oslc_cm_message() == CM_XmlQName(cm_ns_oslc(), "message"));
    EXPECT_TRUE(CM_XmlQName(cm_ns_dc(), "title") == cm_qn_dcterms_title());
    EXPECT_FALSE(cm_ns_dc() == cm_ns_dcterms());  // the prefixes differ
    EXPECT_NE(cm_ns_oslc_cm().GetUri(), cm_ns_oslc_cm_v1().GetUri());
    EXPECT_EQ("name", cm_qn_name().GetQualifiedName());
    EXPECT_EQ("rdf:type", cm_qn_rdf_type().GetQualifiedName());
    EXPECT_EQ("xmls:element", cm_qn_xmls_element().GetQualifiedName());
    EXPECT_EQ("cmapi:display_name", cm_qn_cmapi_display_name().GetQualifiedName());
    // The vocabulary accessors return a reference to the same object on every call.
    EXPECT_EQ(&cm_qn_tw_Headline(), &cm_qn_tw_Headline());
    EXPECT_TRUE(cm_ns_none().IsEmpty());
    EXPECT_TRUE(CM_XmlQName().IsEmpty());
    EXPECT_FALSE(cm_qn_name().IsEmpty());
    // Namespace prefixes and URIs of the change-request product are fixed and distinct.
    EXPECT_EQ("tw", cm_ns_tw().GetPrefix());
    EXPECT_NE(cm_ns_tw().GetUri(), cm_ns_twf().GetUri());
    EXPECT_NE(cm_ns_tw().GetUri(), cm_ns_cmapi().GetUri());

    // A CM_VersionInfo is empty when either its text or its name is empty, and two of them are
    // equal when both parts match.
    CM_VersionInfo info("vob:\\a@@\\main\\1", cm_qn_oslc_cm_tracksChangeSet());
    EXPECT_FALSE(info.IsEmpty());
    EXPECT_TRUE(info == CM_VersionInfo("vob:\\a@@\\main\\1", cm_qn_oslc_cm_tracksChangeSet()));
    EXPECT_FALSE(info == CM_VersionInfo("other", cm_qn_oslc_cm_tracksChangeSet()));
    EXPECT_TRUE(CM_VersionInfo("", cm_qn_name()).IsEmpty());
    EXPECT_TRUE(CM_VersionInfo("x", CM_XmlQName()).IsEmpty());
}

}  // namespace
