// The XML element API: small element trees written to and read from text. UTF-8 in and out,
// no pretty-printing; a text written by sum_xml_serialize is read back by sum_xml_parse.
#ifndef SUMLIB_SUM_XML_H
#define SUMLIB_SUM_XML_H

#include <string>
#include <vector>

// An element: its name, its text and its child elements in order.
class SUM_XmlElement {
public:
    SUM_XmlElement() = default;
    explicit SUM_XmlElement(std::string name) : name_(std::move(name)) {}
    SUM_XmlElement(std::string name, std::string text) : name_(std::move(name)), text_(std::move(text)) {}

    const std::string &name() const { return name_; }
    const std::string &text() const { return text_; }
    void set_text(const std::string &text) { text_ = text; }

    // Appends a copy of child; returns the appended element.
    SUM_XmlElement &append(const SUM_XmlElement &child);
    std::size_t child_count() const { return children_.size(); }
    // The child at position (0-based), or null past the end.
    const SUM_XmlElement *child(std::size_t position) const;

private:
    std::string name_;
    std::string text_;
    std::vector<SUM_XmlElement> children_;
};

// Writes element as an XML document (declaration, then the element) into out. 0, or non-zero
// (out empty) when a name is not a valid XML name or the writer fails.
int sum_xml_serialize(const SUM_XmlElement &element, std::string &out);

// Reads the document element of text into out: names, the concatenated text and CDATA directly
// inside each element, child elements in order (attributes, comments and processing
// instructions are dropped). No DTD is loaded, no external entity read, no entity expanded more
// than once. 0, or non-zero (out unchanged) when text is not a well-formed document.
int sum_xml_parse(const std::string &text, SUM_XmlElement &out);

#endif
