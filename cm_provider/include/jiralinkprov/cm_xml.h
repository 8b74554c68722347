// A small object layer over the XML library's DOM: a parser that never fetches an external
// entity, a document builder, and element and attribute handles found by namespace-qualified
// names. Failures are statuses (0, 20001 with a "cm_tw" text in the object's error text, 20003
// for an optional lookup that found nothing); nothing throws.
#ifndef JIRALINKPROV_CM_XML_H
#define JIRALINKPROV_CM_XML_H

#include <xercesc/util/XercesDefs.hpp>

#include <list>
#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class DOMAttr;
class DOMDocument;
class DOMElement;
class DOMImplementation;
class DOMLSSerializer;
class DOMNamedNodeMap;
class DOMNodeList;
class HandlerBase;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

// A namespace: the prefix the provider writes and the URI. The empty record is no namespace.
class CM_XmlNamespace {
public:
    CM_XmlNamespace() = default;
    CM_XmlNamespace(std::string prefix, std::string uri) : prefix_(std::move(prefix)), uri_(std::move(uri)) {}
    const std::string &GetPrefix() const { return prefix_; }
    const std::string &GetUri() const { return uri_; }
    bool operator==(const CM_XmlNamespace &other) const {
        return this == &other || (prefix_ == other.prefix_ && uri_ == other.uri_);
    }
    bool IsEmpty() const { return prefix_.empty() && uri_.empty(); }

private:
    std::string prefix_;
    std::string uri_;
};

// A local name in a namespace. Equality compares namespace URI and local name, never the prefix.
class CM_XmlQName {
public:
    CM_XmlQName() = default;
    CM_XmlQName(const CM_XmlNamespace &name_space, std::string local_name)
        : namespace_(name_space), local_name_(std::move(local_name)) {}
    void make(const CM_XmlNamespace &name_space, const std::string &local_name) {
        namespace_ = name_space;
        local_name_ = local_name;
    }
    const std::string &GetNamespaceUri() const { return namespace_.GetUri(); }
    const std::string &GetPrefix() const { return namespace_.GetPrefix(); }
    const std::string &GetLocalName() const { return local_name_; }
    const CM_XmlNamespace &GetNamespace() const { return namespace_; }
    // "prefix:local", or the local name alone when the prefix is empty.
    std::string GetQualifiedName() const {
        return GetPrefix().empty() ? local_name_ : GetPrefix() + ":" + local_name_;
    }
    bool operator==(const CM_XmlQName &other) const {
        return this == &other || (GetNamespaceUri() == other.GetNamespaceUri() && local_name_ == other.local_name_);
    }
    bool IsEmpty() const { return local_name_.empty() && namespace_.IsEmpty(); }

private:
    CM_XmlNamespace namespace_;
    std::string local_name_;
};

// A text paired with the qualified name of the property it stands in.
class CM_VersionInfo {
public:
    CM_VersionInfo() = default;
    CM_VersionInfo(std::string text, const CM_XmlQName &qname) : text_(std::move(text)), qname_(qname) {}
    virtual ~CM_VersionInfo() = default;
    CM_VersionInfo(const CM_VersionInfo &) = default;
    CM_VersionInfo &operator=(const CM_VersionInfo &) = default;

    const std::string &GetText() const { return text_; }
    void SetText(const std::string &text) { text_ = text; }
    const CM_XmlQName &GetQName() const { return qname_; }
    void SetQName(const CM_XmlQName &qname) { qname_ = qname; }
    bool operator==(const CM_VersionInfo &other) const { return text_ == other.text_ && qname_ == other.qname_; }
    bool IsEmpty() const { return text_.empty() || qname_.IsEmpty(); }

private:
    std::string text_;
    CM_XmlQName qname_;
};

class CM_XmlAttr {
public:
    CM_XmlAttr() = default;
    explicit CM_XmlAttr(xercesc::DOMAttr *attr) : attr_(attr) {}
    bool IsNil() const { return attr_ == nullptr; }
    // The attribute's prefix, namespace URI and local name (empty for an empty handle).
    int Tag(CM_XmlQName &out);
    // The attribute's value ("" for an empty handle).
    int Value(std::string &out);
    const std::string &GetError() const { return error_; }

private:
    std::string error_;
    xercesc::DOMAttr *attr_ = nullptr;
};

// A handle on an element of a parsed or built document, valid while that document lives.
class CM_XmlElem {
public:
    CM_XmlElem() = default;
    explicit CM_XmlElem(xercesc::DOMElement *element) : element_(element) {}
    bool IsNil() const { return element_ == nullptr; }
    xercesc::DOMElement *GetNode() const { return element_; }
    const std::string &GetError() const { return error_; }

    // The element's prefix, namespace URI and local name.
    int Tag(CM_XmlQName &out);
    // The text of the element's first child when it is text or CDATA, else "".
    int Data(std::string &out, int unused = 0);
    // The value of the attribute with name's qualified form; a missing attribute gives "" and 0.
    int find_attribute(const CM_XmlQName &name, std::string &out);

    // The first child element with name's namespace URI and local name (any prefix): 0 or 20003.
    int OptChild(const CM_XmlQName &name, CM_XmlElem &out);
    // The first child element: 0 or 20003.
    int OptFirstChild(CM_XmlElem &out);
    // The next sibling element: 0 or 20003.
    int OptNextSibling(CM_XmlElem &out);
    // The next attribute that is not a namespace declaration, last to first: 0 or 20003.
    int OptNextAttr(CM_XmlAttr &out);
    // The same lookups made mandatory: not found gives 20001 and a text.
    int Child(const CM_XmlQName &name, CM_XmlElem &out);
    int FirstChild(CM_XmlElem &out);
    int NextSibling(CM_XmlElem &out);
    int NextAttr(CM_XmlAttr &out);

    // Keeps the descendants whose tag is name's qualified form for the searches below.
    int elements_by_tag_name(const CM_XmlQName &name);
    // Appends every kept descendant, in document order.
    int get_element_list(std::list<CM_XmlElem> &out);
    // The first kept descendant whose attribute attr_name equals id exactly: 0 or 20003.
    int get_element_from_nodelist(const CM_XmlQName &attr_name, const std::string &id, CM_XmlElem &out);
    // The Data of the child child_name of the descendant found by get_element_from_nodelist.
    int get_body_from_nodelist(const CM_XmlQName &child_name, const CM_XmlQName &attr_name, const std::string &id,
                               std::string &out);

private:
    int not_found(int index, const char *name = nullptr);

    std::string error_;
    xercesc::DOMElement *element_ = nullptr;
    int attr_index_ = 0;
    xercesc::DOMNamedNodeMap *attr_map_ = nullptr;
    xercesc::DOMNodeList *node_list_ = nullptr;
};

// Parses one response text. External entities (an external DTD subset, external parsed
// entities) are always empty and never read; at most one entity expansion is allowed; no
// validation. Handles taken from it are valid while it lives.
class CM_XmlParser {
public:
    explicit CM_XmlParser(const std::string &text);
    ~CM_XmlParser();
    CM_XmlParser(const CM_XmlParser &) = delete;
    CM_XmlParser &operator=(const CM_XmlParser &) = delete;

    // 0, or 20001 with text 19 (XML exception), 13 (DOM exception), 20 (parse exception) or 21.
    int Parse();
    // Parses on first use; the document element, or 20001 (text 18 without one).
    int GetRoot(CM_XmlElem &out);
    const std::string &GetError() const { return error_; }

private:
    std::string error_;
    int parsed_ = 0;
    std::string input_;
    bool initialised_ = false;
    xercesc::XercesDOMParser *parser_ = nullptr;
    xercesc::HandlerBase *error_handler_ = nullptr;
};

// Builds a document element by element and serialises it.
class CM_XmlDoc {
public:
    CM_XmlDoc();
    ~CM_XmlDoc();
    CM_XmlDoc(const CM_XmlDoc &) = delete;
    CM_XmlDoc &operator=(const CM_XmlDoc &) = delete;

    // Creates the document with the root element name (in its namespace); it becomes current.
    int CreateRootElem(const CM_XmlQName &name);
    // Declares name_space ("xmlns:prefix") on the root element.
    int SetNamespace(const CM_XmlNamespace &name_space);
    // Appends a child named by name's qualified form to the current element; it becomes current.
    int PushElem(const CM_XmlQName &name);
    // The current element's parent becomes current.
    int PopElem();
    // Appends a text node to the current element.
    int SetBody(const std::string &text);
    // Sets an attribute named by name's qualified form on the current element.
    int AddAttr(const CM_XmlQName &name, const std::string &value);
    // PushElem, SetBody, PopElem.
    int AddElem(const CM_XmlQName &name, const std::string &text);
    int getCurrElem(CM_XmlElem &out);
    int setCurrElem(const CM_XmlElem &element);
    // The serialised document (UTF-8).
    int Str(std::string &out);
    const std::string &GetError() const { return error_; }

private:
    int no_document();

    std::string error_;
    bool initialised_ = false;
    xercesc::DOMDocument *document_ = nullptr;
    xercesc::DOMElement *current_ = nullptr;
    xercesc::DOMImplementation *implementation_ = nullptr;
    xercesc::DOMLSSerializer *serializer_ = nullptr;
};

#endif
