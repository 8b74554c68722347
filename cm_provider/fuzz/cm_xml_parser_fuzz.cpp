// Parses response texts from outside with the provider's XML parser and walks what it gives:
// elements, their names, texts and attributes.
#include <cstddef>
#include <cstdint>
#include <string>

#include <xercesc/util/PlatformUtils.hpp>

#include "jiralinkprov/cm_xml.h"
#include "jiralinkprov/cm_xml_vocab.h"

namespace {

// Visits at most budget elements below element, depth first.
void walk(CM_XmlElem element, int depth, int &budget) {
    if (depth > 64 || --budget < 0) {
        return;
    }
    CM_XmlQName tag;
    element.Tag(tag);
    std::string text;
    element.Data(text);
    CM_XmlAttr attr;
    while (element.OptNextAttr(attr) == 0) {
        attr.Tag(tag);
        attr.Value(text);
    }
    element.find_attribute(cm_qn_rdf_about(), text);
    CM_XmlElem child;
    element.OptChild(cm_qn_oslc_cm_message(), child);
    for (int status = element.OptFirstChild(child); status == 0; status = child.OptNextSibling(child)) {
        walk(child, depth + 1, budget);
    }
}

}  // namespace

// The library stays initialised for the run, so each parser only counts itself in and out.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    xercesc::XMLPlatformUtils::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CM_XmlParser parser(std::string(reinterpret_cast<const char *>(data), size));
    CM_XmlElem root;
    if (parser.GetRoot(root) != 0) {
        return 0;
    }
    int budget = 2000;
    walk(root, 0, budget);
    root.elements_by_tag_name(cm_qn_rdf_Description());
    std::string body;
    root.get_body_from_nodelist(cm_qn_dcterms_title(), cm_qn_rdf_about(), "x", body);
    return 0;
}
