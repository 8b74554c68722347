// The XML object layer over the DOM of Xerces-C.
#include "jiralinkprov/cm_xml.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUniDefs.hpp>

#include <cstring>

#include "jiralinkprov/cm_result.h"
#include "jiralinkprov/cm_tls.h"
#include "jiralinkprov/cm_trace.h"

using namespace xercesc;

namespace {

// Message table for every error text this file loads into error_.
const imsg_msg_table_t *tw() { return _cm_tw_CM_Oslc_msg_table_adr(); }

// Makes every external entity empty: nothing is read from a file or the network.
class CM_XmlNoExternalEntities : public EntityResolver {
public:
    InputSource *resolveEntity(const XMLCh *const, const XMLCh *const) override {
        // A one-byte array gives a valid pointer while the length of 0 makes every entity read as
        // empty; the buffer is static, so the source does not adopt it.
        static const XMLByte kNothing[] = {0};
        return new MemBufInputSource(kNothing, 0, "fakeId", false);
    }
};

// One resolver shared by all parsers; as a namespace-scope object it outlives each of them.
CM_XmlNoExternalEntities no_external_entities;

// One security manager for every parser; each parser sets its limit before using it.
SecurityManager &security_manager() {
    // Each CM_XmlParser sets the entity-expansion limit to 1 here, so a document needing more
    // expansions than that fails to parse.
    static SecurityManager manager;
    return manager;
}

// The element's DOM node's text in native form (empty for a null text).
int native(const XMLCh *text, std::string &out) { return cm_xmlch_to_native(text, out); }

bool initialise_library(std::string &error) {
    // Xerces counts Initialize calls, each to be matched by one Terminate; CM_XmlParser and
    // CM_XmlDoc call Terminate in their destructors only when this returned true.
    try {
        XMLPlatformUtils::Initialize();
        return true;
    } catch (const XMLException &exception) {
        cm_load_message(error, tw(), CM_TW_XML_EXCEPTION, static_cast<int>(exception.getCode()),
                        static_cast<int>(exception.getSrcLine()), cm_xmlch_string(exception.getMessage()).c_str());
        return false;
    }
}

// The prefix, namespace URI and local name of node. Nodes made without a namespace have no
// local name: their node name stands in.
int qname_of(const DOMNode *node, CM_XmlQName &out) {
    // getLocalName is null for nodes made by createElement or setAttribute, as PushElem and
    // AddAttr make them, hence the node-name fallback.
    const XMLCh *local_name = node->getLocalName() != nullptr ? node->getLocalName() : node->getNodeName();
    std::string prefix;
    std::string uri;
    std::string local;
    // Each conversion runs only while the earlier ones succeeded; out is changed only when all
    // three did.
    int status = native(node->getPrefix(), prefix);
    if (status == 0) status = native(node->getNamespaceURI(), uri);
    if (status == 0) status = native(local_name, local);
    if (status == 0) out.make(CM_XmlNamespace(prefix, uri), local);
    return status;
}

void dom_error(std::string &error, const DOMException &exception) {
    cm_load_message(error, tw(), CM_TW_DOM_EXCEPTION, static_cast<int>(exception.code),
                    cm_xmlch_string(exception.getMessage()).c_str());
}

}  // namespace

// ---- attributes ----

int CM_XmlAttr::Tag(CM_XmlQName &out) {
    CM_Trace trace("CMOSLC", "CM_XmlAttr", "Tag");
    // A nil attribute yields an empty name and success, not an error.
    out = CM_XmlQName();
    if (attr_ == nullptr) {
        return 0;
    }
    return qname_of(attr_, out);
}

int CM_XmlAttr::Value(std::string &out) {
    CM_Trace trace("CMOSLC", "CM_XmlAttr", "Value");
    out.clear();
    if (attr_ == nullptr) {
        return 0;
    }
    try {
        // A DOMException becomes a message in this attribute's error_ and CM_REST_FAILURE.
        return native(attr_->getValue(), out);
    } catch (const DOMException &exception) {
        dom_error(error_, exception);
        return CM_REST_FAILURE;
    }
}

// ---- elements ----

int CM_XmlElem::Tag(CM_XmlQName &out) {
    CM_Trace trace("CMOSLC", "CM_XmlElem", "Tag");
    out = CM_XmlQName();
    if (element_ == nullptr) {
        return 0;
    }
    return qname_of(element_, out);
}

int CM_XmlElem::Data(std::string &out, int) {
    CM_Trace trace("CMOSLC", "CM_XmlElem", "Data");
    out.clear();
    if (element_ == nullptr) {
        return 0;
    }
    try {
        // Only the first child is read: text split into several nodes, such as text followed by a
        // CDATA section, returns its first piece, and an element or comment first gives an empty
        // result with success.
        const DOMNode *first = element_->getFirstChild();
        if (first == nullptr) {
            return 0;
        }
        const auto type = first->getNodeType();
        if (type != DOMNode::TEXT_NODE && type != DOMNode::CDATA_SECTION_NODE) {
            return 0;
        }
        return native(first->getNodeValue(), out);
    } catch (const DOMException &exception) {
        dom_error(error_, exception);
        return CM_REST_FAILURE;
    }
}

int CM_XmlElem::find_attribute(const CM_XmlQName &name, std::string &out) {
    CM_Trace trace("CMOSLC", "CM_XmlElem", "find_attribute");
    out.clear();
    // The attribute is looked up by its qualified form, prefix included, not by namespace URI.
    const std::string qualified = name.GetQualifiedName();
    trace.print(5, "Looking for attribute %s", qualified.c_str());
    if (element_ == nullptr) {
        return 0;
    }
    CM_XmlText wide;
    if (const int status = cm_native_to_xmlch(qualified, wide); status != 0) {
        return status;
    }
    // getAttribute returns an empty string for a missing attribute, so an absent and an empty
    // value both give status 0 and "".
    const int status = native(element_->getAttribute(wide.get()), out);
    if (status == 0) {
        trace.print(5, "Attribute %s = %s", qualified.c_str(), out.c_str());
    }
    return status;
}

int CM_XmlElem::OptChild(const CM_XmlQName &name, CM_XmlElem &out) {
    CM_Trace trace("CMOSLC", "CM_XmlElem", "OptChild");
    if (element_ == nullptr) {
        trace.print(5, "m_parser_elem_node is NULL!");
        // No message is loaded on not-found; Child turns CM_REST_NOT_FOUND into a failure with
        // text.
        return CM_REST_NOT_FOUND;
    }
    // Only direct children are searched; a match needs the same local name and namespace URI, the
    // prefix is ignored, and the first match wins.
    for (DOMNode *node = element_->getFirstChild(); node != nullptr; node = node->getNextSibling()) {
        trace.print(5, "Skip elements");
        if (node->getNodeType() != DOMNode::ELEMENT_NODE) {
            trace.print(5, "Not element");
            continue;
        }
        std::string uri;
        std::string local;
        trace.print(5, "Getting name space URI");
        if (const int status = native(node->getNamespaceURI(), uri); status != 0) {
            trace.print(5, "Error getting child_ns");
            return status;
        }
        trace.print(5, "Found name space URI : %s", uri.c_str());
        trace.print(5, "Getting local name");
        if (const int status = native(node->getLocalName(), local); status != 0) {
            return status;
        }
        trace.print(5, "Found local name : %s", local.c_str());
        if (local == name.GetLocalName() && uri == name.GetNamespaceUri()) {
            out = CM_XmlElem(static_cast<DOMElement *>(node));
            return 0;
        }
    }
    return CM_REST_NOT_FOUND;
}

namespace {

// The first element among node and its following siblings, or null.
DOMElement *first_element_from(DOMNode *node) {
    // Skips text, comment and other non-element nodes.
    while (node != nullptr && node->getNodeType() != DOMNode::ELEMENT_NODE) {
        node = node->getNextSibling();
    }
    return static_cast<DOMElement *>(node);
}

}  // namespace

int CM_XmlElem::OptFirstChild(CM_XmlElem &out) {
    CM_Trace trace("CMOSLC", "CM_XmlElem", "OptFirstChild");
    // A nil element and an element without element children both give CM_REST_NOT_FOUND.
    DOMElement *child = element_ != nullptr ? first_element_from(element_->getFirstChild()) : nullptr;
    if (child == nullptr) {
        return CM_REST_NOT_FOUND;
    }
    out = CM_XmlElem(child);
    return 0;
}

int CM_XmlElem::OptNextSibling(CM_XmlElem &out) {
    CM_Trace trace("CMOSLC", "CM_XmlElem", "OptNextSibling");
    DOMElement *sibling = element_ != nullptr ? first_element_from(element_->getNextSibling()) : nullptr;
    if (sibling == nullptr) {
        return CM_REST_NOT_FOUND;
    }
    out = CM_XmlElem(sibling);
    return 0;
}

int CM_XmlElem::OptNextAttr(CM_XmlAttr &out) {
    CM_Trace trace("CMOSLC", "CM_XmlElem", "OptNextAttr");
    // attr_map_ and attr_index_ hold the walk between calls on this CM_XmlElem: the first call
    // starts at the map's last item, each call moves one item towards index 0, and once the index
    // is below 0 every further call returns CM_REST_NOT_FOUND.
    if (element_ == nullptr || !element_->hasAttributes()) {
        return CM_REST_NOT_FOUND;
    }
    if (attr_map_ == nullptr) {
        attr_map_ = element_->getAttributes();
        attr_index_ = static_cast<int>(attr_map_->getLength()) - 1;
    }
    while (attr_index_ >= 0) {
        DOMNode *node = attr_map_->item(static_cast<XMLSize_t>(attr_index_--));
        const XMLCh *uri = node->getNamespaceURI();
        if (uri != nullptr && XMLString::equals(uri, XMLUni::fgXMLNSURIName)) {
            continue;  // a namespace declaration
        }
        out = CM_XmlAttr(static_cast<DOMAttr *>(node));
        return 0;
    }
    return CM_REST_NOT_FOUND;
}

int CM_XmlElem::not_found(int index, const char *name) {
    // Always a failure, with the message naming the missing item when name is given.
    if (name != nullptr) {
        cm_load_message(error_, tw(), index, name);
    } else {
        cm_load_message(error_, tw(), index);
    }
    return CM_REST_FAILURE;
}

int CM_XmlElem::Child(const CM_XmlQName &name, CM_XmlElem &out) {
    CM_Trace trace("CMOSLC", "CM_XmlElem", "Child");
    const int status = OptChild(name, out);
    // Only not-found becomes a failure with a message; a conversion failure from OptChild is
    // passed on unchanged.
    if (status == CM_REST_NOT_FOUND) {
        const std::string qualified = name.GetQualifiedName();
        trace.print(4, "Did not find %s", qualified.c_str());
        return not_found(CM_TW_NO_CHILD, qualified.c_str());
    }
    return status;
}

int CM_XmlElem::FirstChild(CM_XmlElem &out) {
    CM_Trace trace("CMOSLC", "CM_XmlElem", "FirstChild");
    // The Opt methods return only 0 or CM_REST_NOT_FOUND, so any other result means not found.
    return OptFirstChild(out) == 0 ? 0 : not_found(CM_TW_NO_FIRST_CHILD);
}

int CM_XmlElem::NextSibling(CM_XmlElem &out) {
    CM_Trace trace("CMOSLC", "CM_XmlElem", "NextSibling");
    return OptNextSibling(out) == 0 ? 0 : not_found(CM_TW_NO_SIBLING);
}

int CM_XmlElem::NextAttr(CM_XmlAttr &out) {
    CM_Trace trace("CMOSLC", "CM_XmlElem", "NextAttr");
    return OptNextAttr(out) == 0 ? 0 : not_found(CM_TW_NO_ATTRIBUTE);
}

int CM_XmlElem::elements_by_tag_name(const CM_XmlQName &name) {
    CM_Trace trace("CMOSLC", "CM_XmlElem", "elements_by_tag_name");
    // Cleared first, so a nil element or a failed conversion leaves an empty list for
    // get_element_list and get_element_from_nodelist.
    node_list_ = nullptr;
    if (element_ == nullptr) {
        return 0;
    }
    const std::string qualified = name.GetQualifiedName();
    CM_XmlText wide;
    if (const int status = cm_native_to_xmlch(qualified, wide); status != 0) {
        return status;
    }
    // Descendants in document order whose tag name equals the qualified name; the list belongs to
    // the document and is not freed here.
    node_list_ = element_->getElementsByTagName(wide.get());
    trace.print(5, "Found %d nodes with tag %s", static_cast<int>(node_list_->getLength()), qualified.c_str());
    return 0;
}

int CM_XmlElem::get_element_list(std::list<CM_XmlElem> &out) {
    CM_Trace trace("CMOSLC", "CM_XmlElem", "get_element_list");
    const XMLSize_t count = node_list_ != nullptr ? node_list_->getLength() : 0;
    // Appends to out without clearing it; with no earlier elements_by_tag_name the count is 0.
    for (XMLSize_t i = 0; i < count; ++i) {
        out.emplace_back(static_cast<DOMElement *>(node_list_->item(i)));
    }
    return 0;
}

int CM_XmlElem::get_element_from_nodelist(const CM_XmlQName &attr_name, const std::string &id, CM_XmlElem &out) {
    CM_Trace trace("CMOSLC", "CM_XmlElem", "get_element_from_nodelist");
    const XMLSize_t count = node_list_ != nullptr ? node_list_->getLength() : 0;
    trace.print(5, "Search %d nodes for id %s", static_cast<int>(count), id.c_str());
    const std::string qualified = attr_name.GetQualifiedName();
    for (XMLSize_t i = 0; i < count; ++i) {
        CM_XmlElem candidate(static_cast<DOMElement *>(node_list_->item(i)));
        std::string value;
        trace.print(5, "Looking for %s", qualified.c_str());
        // A candidate without the attribute reads as "", so an empty id matches the first such
        // element; a conversion failure ends the search.
        if (const int status = candidate.find_attribute(attr_name, value); status != 0) {
            return status;
        }
        trace.print(5, "Attr value is %s", value.c_str());
        if (value == id) {
            trace.print(5, "Found id %s (%s)", id.c_str(), value.c_str());
            out = candidate;
            return 0;
        }
    }
    return CM_REST_NOT_FOUND;
}

int CM_XmlElem::get_body_from_nodelist(const CM_XmlQName &child_name, const CM_XmlQName &attr_name,
                                       const std::string &id, std::string &out) {
    CM_Trace trace("CMOSLC", "CM_XmlElem", "get_body_from_nodelist");
    CM_XmlElem found;
    int status = get_element_from_nodelist(attr_name, id, found);
    CM_XmlElem child;
    if (status == 0) {
        status = found.Child(child_name, child);
        // Child and Data record their messages on their own objects, so the text is copied into
        // this object's error_.
        if (status != 0) error_ = found.GetError();
    }
    if (status == 0) {
        status = child.Data(out);
        if (status != 0) error_ = child.GetError();
    }
    if (status == 0) {
        trace.print(5, "Title %s ", out.c_str());
    }
    return status;
}

// ---- parser ----

CM_XmlParser::CM_XmlParser(const std::string &text) : input_(text) {
    CM_Trace trace("CMOSLC", "CM_XmlParser", "CM_XmlParser");
    // input_ holds its own copy, which the in-memory source in Parse reads without adopting it.
    trace.print(4, "Size of input string = %d (%d)", static_cast<int>(text.size()), static_cast<int>(input_.size()));
    trace.print(4, "Initializing Xerces");
    // The library must be up before a parser exists; on failure parser_ stays null and Parse
    // reports failure with error_ already set.
    initialised_ = initialise_library(error_);
    if (!initialised_) {
        return;
    }
    trace.print(4, "Creating parser handler");
    // No validator, the library's memory manager, no grammar pool.
    parser_ = new XercesDOMParser(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr);
    parser_->setEntityResolver(&no_external_entities);
    // The external DTD subset counts as empty without being asked for, and nothing the resolver
    // leaves unresolved is ever fetched by the library itself.
    parser_->setLoadExternalDTD(false);
    parser_->setDisableDefaultEntityResolution(true);
    // The limit is set on the shared manager at each construction, so every parser uses the same
    // value.
    security_manager().setEntityExpansionLimit(1);
    parser_->setSecurityManager(&security_manager());
    // HandlerBase throws SAXParseException on errors and fatal errors, which Parse catches;
    // warnings are ignored.
    error_handler_ = new HandlerBase();
    trace.print(4, "Created parser error handler");
}

CM_XmlParser::~CM_XmlParser() {
    CM_Trace trace("CMOSLC", "CM_XmlParser", "~CM_XmlParser");
    // The parser owns the parsed document, so elements taken from GetRoot are no longer usable
    // after this; both objects go before Terminate, which must come last.
    delete parser_;
    delete error_handler_;
    input_.clear();
    if (initialised_) {
        trace.print(4, "Terminating Xerces");
        XMLPlatformUtils::Terminate();
    }
}

int CM_XmlParser::Parse() {
    CM_Trace trace("CMOSLC", "CM_XmlParser", "Parse");
    if (parser_ == nullptr) {
        return CM_REST_FAILURE;  // the library did not start; error_ says why
    }
    trace.print(4, "Size to parse is %d", static_cast<int>(input_.size()));
    // false: the source does not adopt input_, which lives as long as this object.
    MemBufInputSource source(reinterpret_cast<const XMLByte *>(input_.data()), input_.size(),
                             "CM_XmlParser-fake-system-id", false);
    // Namespaces on, so parsed nodes carry the local names and URIs that OptChild compares; no
    // validation against any grammar.
    parser_->setDoNamespaces(true);
    parser_->setValidationScheme(XercesDOMParser::Val_Never);
    parser_->setErrorHandler(error_handler_);
    try {
        parser_->parse(source);
    } catch (const XMLException &exception) {
        cm_load_message(error_, tw(), CM_TW_XML_EXCEPTION, static_cast<int>(exception.getCode()),
                        static_cast<int>(exception.getSrcLine()), cm_xmlch_string(exception.getMessage()).c_str());
        return CM_REST_FAILURE;
    } catch (const DOMException &exception) {
        dom_error(error_, exception);
        return CM_REST_FAILURE;
    } catch (const SAXParseException &exception) {
        cm_load_message(error_, tw(), CM_TW_SAX_EXCEPTION, static_cast<long>(exception.getLineNumber()),
                        static_cast<long>(exception.getColumnNumber()),
                        cm_xmlch_string(exception.getMessage()).c_str());
        return CM_REST_FAILURE;
    } catch (...) {
        cm_load_message(error_, tw(), CM_TW_UNKNOWN_XML_EXCEPTION);
        return CM_REST_FAILURE;
    }
    return 0;
}

int CM_XmlParser::GetRoot(CM_XmlElem &out) {
    CM_Trace trace("CMOSLC", "CM_XmlParser", "GetRoot");
    // Parsed once; a failed parse leaves parsed_ at 0, so the next GetRoot parses again.
    if (parsed_ == 0) {
        if (const int status = Parse(); status != 0) {
            trace.print(4, "Parse failed with %d", status);
            return status;
        }
        parsed_ = 1;
    }
    DOMDocument *document = parser_->getDocument();
    DOMElement *root = document != nullptr ? document->getDocumentElement() : nullptr;
    // An input with no root element is reported as an empty query response.
    if (root == nullptr) {
        cm_load_message(error_, tw(), CM_TW_EMPTY_QUERY_RESPONSE);
        return CM_REST_FAILURE;
    }
    out = CM_XmlElem(root);
    return 0;
}

// ---- document builder ----

CM_XmlDoc::CM_XmlDoc() { initialised_ = initialise_library(error_); }

CM_XmlDoc::~CM_XmlDoc() {
    // Serializer and document are released before the library is terminated.
    if (serializer_ != nullptr) serializer_->release();
    if (document_ != nullptr) document_->release();
    if (initialised_) XMLPlatformUtils::Terminate();
}

int CM_XmlDoc::no_document() {
    cm_load_message(error_, tw(), CM_TW_DOM_EXCEPTION, static_cast<int>(DOMException::INVALID_STATE_ERR),
                    "no document");
    return CM_REST_FAILURE;
}

int CM_XmlDoc::CreateRootElem(const CM_XmlQName &name) {
    CM_Trace trace("CMOSLC", "CM_XmlDoc", "CreateRootElem");
    // A document can be created once: a second call, or a failed initialisation, gives the "no
    // document" failure.
    if (!initialised_ || document_ != nullptr) {
        return no_document();
    }
    CM_XmlText qualified;
    CM_XmlText uri;
    if (const int status = cm_native_to_xmlch(name.GetQualifiedName(), qualified); status != 0) return status;
    if (const int status = cm_native_to_xmlch(name.GetNamespaceUri(), uri); status != 0) return status;
    try {
        static const XMLCh kCore[] = {chLatin_C, chLatin_o, chLatin_r, chLatin_e, chNull};
        implementation_ = DOMImplementationRegistry::getDOMImplementation(kCore);
        if (implementation_ == nullptr) {
            return no_document();
        }
        // An empty URI stands for no namespace and is passed as null; the root is the only element
        // this builder makes with a namespace.
        document_ = implementation_->createDocument(uri.get()[0] != 0 ? uri.get() : nullptr, qualified.get(), nullptr);
        serializer_ = implementation_->createLSSerializer();
        // Content the implementation knows to be default, such as defaulted attribute values, is
        // left out of the output.
        serializer_->getDomConfig()->setParameter(XMLUni::fgDOMWRTDiscardDefaultContent, true);
        // The builder's cursor starts at the root; PushElem, PopElem, SetBody and AddAttr all work
        // on current_.
        current_ = document_->getDocumentElement();
    } catch (const DOMException &exception) {
        dom_error(error_, exception);
        return CM_REST_FAILURE;
    }
    return 0;
}

int CM_XmlDoc::SetNamespace(const CM_XmlNamespace &name_space) {
    CM_Trace trace("CMOSLC", "CM_XmlDoc", "SetNamespace");
    // Declarations go on the root, whatever current_ points to.
    if (document_ == nullptr) {
        return no_document();
    }
    CM_XmlText attribute;
    CM_XmlText uri;
    if (const int status = cm_native_to_xmlch("xmlns:" + name_space.GetPrefix(), attribute); status != 0) {
        return status;
    }
    trace.print(5, "Namespace %s converted to xerces", name_space.GetPrefix().c_str());
    if (const int status = cm_native_to_xmlch(name_space.GetUri(), uri); status != 0) {
        return status;
    }
    trace.print(5, "Namespace URL %s converted to xerces", name_space.GetUri().c_str());
    try {
        // Declared in the namespace of declarations, so that the serialiser sees it and does not
        // declare the root's own prefix a second time.
        document_->getDocumentElement()->setAttributeNS(XMLUni::fgXMLNSURIName, attribute.get(), uri.get());
    } catch (const DOMException &exception) {
        dom_error(error_, exception);
        return CM_REST_FAILURE;
    }
    trace.print(5, "Namespace %s added to root element", name_space.GetPrefix().c_str());
    return 0;
}

int CM_XmlDoc::PushElem(const CM_XmlQName &name) {
    CM_Trace trace("CMOSLC", "CM_XmlDoc", "PushElem");
    if (current_ == nullptr) {
        return no_document();
    }
    CM_XmlText qualified;
    if (const int status = cm_native_to_xmlch(name.GetQualifiedName(), qualified); status != 0) {
        return status;
    }
    try {
        // createElement makes an element without namespace, whose null local name qname_of covers
        // with the node name; the new element is appended last and becomes current.
        DOMElement *element = document_->createElement(qualified.get());
        current_->appendChild(element);
        current_ = element;
    } catch (const DOMException &exception) {
        dom_error(error_, exception);
        return CM_REST_FAILURE;
    }
    return 0;
}

int CM_XmlDoc::PopElem() {
    CM_Trace trace("CMOSLC", "CM_XmlDoc", "PopElem");
    if (current_ == nullptr) {
        return no_document();
    }
    // The root stays current: its parent is the document, not an element.
    DOMNode *parent = current_->getParentNode();
    // Popping at the root is a no-op that still returns 0, so extra pops go unnoticed.
    if (parent != nullptr && parent->getNodeType() == DOMNode::ELEMENT_NODE) {
        current_ = static_cast<DOMElement *>(parent);
    }
    return 0;
}

int CM_XmlDoc::SetBody(const std::string &text) {
    CM_Trace trace("CMOSLC", "CM_XmlDoc", "SetBody");
    if (current_ == nullptr) {
        return no_document();
    }
    CM_XmlText wide;
    if (const int status = cm_native_to_xmlch(text, wide); status != 0) {
        return status;
    }
    try {
        // Each call appends one more text node; Data reads only the first child, so text from a
        // second call is not seen there.
        current_->appendChild(document_->createTextNode(wide.get()));
    } catch (const DOMException &exception) {
        dom_error(error_, exception);
        return CM_REST_FAILURE;
    }
    return 0;
}

int CM_XmlDoc::AddAttr(const CM_XmlQName &name, const std::string &value) {
    CM_Trace trace("CMOSLC", "CM_XmlDoc", "AddAttr");
    if (current_ == nullptr) {
        return no_document();
    }
    CM_XmlText qualified;
    CM_XmlText wide_value;
    if (const int status = cm_native_to_xmlch(name.GetQualifiedName(), qualified); status != 0) return status;
    if (const int status = cm_native_to_xmlch(value, wide_value); status != 0) return status;
    try {
        // The non-namespaced setAttribute replaces an attribute of the same qualified name.
        current_->setAttribute(qualified.get(), wide_value.get());
    } catch (const DOMException &exception) {
        dom_error(error_, exception);
        return CM_REST_FAILURE;
    }
    return 0;
}

int CM_XmlDoc::AddElem(const CM_XmlQName &name, const std::string &text) {
    CM_Trace trace("CMOSLC", "CM_XmlDoc", "AddElem");
    // If SetBody fails, current_ stays on the new element because PopElem is not reached.
    int status = PushElem(name);
    if (status == 0) status = SetBody(text);
    if (status == 0) status = PopElem();
    return status;
}

int CM_XmlDoc::getCurrElem(CM_XmlElem &out) {
    // Gives a nil element before CreateRootElem.
    out = CM_XmlElem(current_);
    return 0;
}

int CM_XmlDoc::setCurrElem(const CM_XmlElem &element) {
    // Only an element of this document may become current; anything else gives the "no document"
    // failure.
    if (document_ == nullptr || element.IsNil() || element.GetNode()->getOwnerDocument() != document_) {
        return no_document();
    }
    current_ = element.GetNode();
    return 0;
}

int CM_XmlDoc::Str(std::string &out) {
    CM_Trace trace("CMOSLC", "CM_XmlDoc", "Str");
    out.clear();
    if (document_ == nullptr) {
        return no_document();
    }
    // 1023 is the initial capacity; the target grows as the serializer writes.
    MemBufFormatTarget target(1023);
    DOMLSOutput *output = implementation_->createLSOutput();
    output->setByteStream(&target);
    int status = 0;
    try {
        serializer_->write(document_, output);
        const auto *bytes = reinterpret_cast<const char *>(target.getRawBuffer());
        // strnlen stops at the buffer's length or the first zero byte, whichever comes first.
        out.assign(bytes, strnlen(bytes, target.getLen()));
    } catch (const DOMException &exception) {
        dom_error(error_, exception);
        status = CM_REST_FAILURE;
    } catch (...) {
        cm_load_message(error_, tw(), CM_TW_UNKNOWN_XML_EXCEPTION);
        status = CM_REST_FAILURE;
    }
    // Reached on success and failure alike, since every exception is caught above.
    output->release();
    return status;
}
