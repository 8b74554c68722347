// The element API over Xerces-C's DOM.
#include "sumlib/sum_xml.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

#include <memory>

using namespace xercesc;

namespace {

// Keeps the XML library initialised for one call (the library counts its initialisations).
class XmlLibrary {
public:
    // Initialize can throw. ok_ then stays false, and callers return failure without using the
    // library.
    XmlLibrary() {
        try {
            XMLPlatformUtils::Initialize();
            ok_ = true;
        } catch (...) {
        }
    }
    // Terminate pairs only with an Initialize that succeeded, which keeps the library's count of
    // initialisations balanced.
    ~XmlLibrary() {
        if (ok_) {
            XMLPlatformUtils::Terminate();
        }
    }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// Transcodes UTF-8 bytes into 16-bit units; the casts treat XMLCh and char16_t as the same unit.
std::u16string to_utf16(const std::string &text) {
    TranscodeFromStr from(reinterpret_cast<const XMLByte *>(text.data()), text.size(), "UTF-8");
    return std::u16string(reinterpret_cast<const char16_t *>(from.str()), from.length());
}

// A null DOM string, such as an absent node value, becomes an empty string.
std::string to_utf8(const XMLCh *text) {
    if (text == nullptr) {
        return {};
    }
    TranscodeToStr to(text, "UTF-8");
    return std::string(reinterpret_cast<const char *>(to.str()), to.length());
}

// The pointer borrows the buffer of text, so the u16string must outlive its use. Every caller
// passes a temporary that lives to the end of the full expression.
const XMLCh *xml(const std::u16string &text) { return reinterpret_cast<const XMLCh *>(text.c_str()); }

// Mirrors the element into DOM nodes, depth first. For the root, createDocument has already made
// the document element under the same name, so that element is reused instead of created.
DOMElement *build(DOMDocument *document, const SUM_XmlElement &element, bool root) {
    DOMElement *node = root ? document->getDocumentElement()
                            : document->createElement(xml(to_utf16(element.name())));
    // Empty text adds no text node, so an element without text is written with no content.
    if (!element.text().empty()) {
        node->appendChild(document->createTextNode(xml(to_utf16(element.text()))));
    }
    for (std::size_t i = 0; i < element.child_count(); ++i) {
        node->appendChild(build(document, *element.child(i), false));
    }
    return node;
}

// Converts a DOM element back, depth first. Text and CDATA children are joined in order even when
// child elements come between them; for <a>x<b/>y</a>, a gets the text "xy" and one child b.
SUM_XmlElement read(const DOMElement *node) {
    SUM_XmlElement element(to_utf8(node->getTagName()));
    std::string text;
    for (const DOMNode *child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (child->getNodeType() == DOMNode::TEXT_NODE || child->getNodeType() == DOMNode::CDATA_SECTION_NODE) {
            text += to_utf8(child->getNodeValue());
        } else if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
            element.append(read(static_cast<const DOMElement *>(child)));
        }
    }
    element.set_text(text);
    return element;
}

// Turns every external entity into empty content.
class EmptyEntities : public EntityResolver {
public:
    // Returning an empty source, not null, keeps the parser from falling back to its own
    // resolution of the system identifier. The static byte only gives a non-null buffer for a
    // length of 0.
    InputSource *resolveEntity(const XMLCh *, const XMLCh *) override {
        static const XMLByte nothing[1] = {0};
        return new MemBufInputSource(nothing, 0, "empty", false);
    }
};

}  // namespace

// The reference points into children_; a later append may reallocate the vector and leave it
// dangling.
SUM_XmlElement &SUM_XmlElement::append(const SUM_XmlElement &child) {
    children_.push_back(child);
    return children_.back();
}

const SUM_XmlElement *SUM_XmlElement::child(std::size_t position) const {
    return position < children_.size() ? &children_[position] : nullptr;
}

// out is cleared first, so every failure path leaves it empty.
int sum_xml_serialize(const SUM_XmlElement &element, std::string &out) {
    out.clear();
    XmlLibrary library;
    if (!library.ok()) {
        return 1;
    }
    try {
        // The feature "LS" asks for an implementation with load-and-save support, which the casts
        // to DOMImplementationLS below rely on.
        static const XMLCh ls[] = {'L', 'S', 0};
        DOMImplementation *implementation = DOMImplementationRegistry::getDOMImplementation(ls);
        // The deleters call release(), so every DOM object is freed on each exit, including when
        // an exception is thrown.
        std::unique_ptr<DOMDocument, void (*)(DOMDocument *)> document(
            implementation->createDocument(nullptr, xml(to_utf16(element.name())), nullptr),
            [](DOMDocument *d) { d->release(); });
        build(document.get(), element, true);
        std::unique_ptr<DOMLSSerializer, void (*)(DOMLSSerializer *)> serializer(
            static_cast<DOMImplementationLS *>(implementation)->createLSSerializer(),
            [](DOMLSSerializer *s) { s->release(); });
        std::unique_ptr<DOMLSOutput, void (*)(DOMLSOutput *)> output(
            static_cast<DOMImplementationLS *>(implementation)->createLSOutput(),
            [](DOMLSOutput *o) { o->release(); });
        static const XMLCh utf8[] = {'U', 'T', 'F', '-', '8', 0};
        output->setEncoding(utf8);
        MemBufFormatTarget target;
        output->setByteStream(&target);
        // A failed write leaves out empty, as it was cleared above.
        if (!serializer->write(document.get(), output.get())) {
            return 1;
        }
        out.assign(reinterpret_cast<const char *>(target.getRawBuffer()), target.getLen());
        return 0;
    } catch (...) {
        out.clear();
        return 1;
    }
}

int sum_xml_parse(const std::string &text, SUM_XmlElement &out) {
    // Empty input is refused before the library is initialised; out stays unchanged.
    if (text.empty()) {
        return 1;
    }
    XmlLibrary library;
    if (!library.ok()) {
        return 1;
    }
    try {
        XercesDOMParser parser;
        HandlerBase errors;  // raises on every error
        EmptyEntities entities;
        SecurityManager security;
        // A limit of 1 makes the security manager reject documents whose entity references expand
        // beyond it; the nested-entity test relies on this.
        security.setEntityExpansionLimit(1);
        // The error handler turns every parse error into an exception that the catch below maps to
        // 1.
        parser.setErrorHandler(&errors);
        parser.setEntityResolver(&entities);
        parser.setSecurityManager(&security);
        parser.setValidationScheme(XercesDOMParser::Val_Never);
        parser.setLoadExternalDTD(false);
        parser.setDisableDefaultEntityResolution(true);
        parser.setCreateEntityReferenceNodes(false);
        // The last argument is false, so the source borrows the bytes of text, which outlive parse
        // here.
        MemBufInputSource source(reinterpret_cast<const XMLByte *>(text.data()), text.size(), "sum_xml", false);
        parser.parse(source);
        const DOMDocument *document = parser.getDocument();
        // out is assigned only after this check, so it stays unchanged on every failure path.
        if (document == nullptr || document->getDocumentElement() == nullptr) {
            return 1;
        }
        out = read(document->getDocumentElement());
        return 0;
    } catch (...) {
        return 1;
    }
}
