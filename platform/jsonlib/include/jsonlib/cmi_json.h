/* JSON documents of the change-management interface: objects keep their keys in insertion
 * order, values keep their text as written. Parsing is done by nlohmann-json underneath. */
#ifndef JSONLIB_CMI_JSON_H
#define JSONLIB_CMI_JSON_H

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/* One node of a document: an object, an array or a value. */
class CMI_JSON_Node {
public:
    enum Kind { OBJECT, ARRAY, STRING, NUMBER, LITERAL };

    /* Non-zero when the node holds a document: always for nodes built in memory; for an
     * object made from a text, when the text parsed as a JSON object. */
    virtual int parsed() const { return 1; }
    /* A value's text as written: the escaped body of a string (between its quotes), the digits
     * of a number, "true", "false" or "null". Objects and arrays give their serialisation. */
    virtual std::string text() const = 0;
    virtual Kind kind() const = 0;
    /* The node as JSON text, without white space. */
    virtual std::string to_string() const = 0;
    virtual ~CMI_JSON_Node() = default;

    CMI_JSON_Node() = default;
    CMI_JSON_Node(const CMI_JSON_Node &) = delete;
    CMI_JSON_Node &operator=(const CMI_JSON_Node &) = delete;
};

/* A scalar. Made from a text it is a string whose escaped body is that text: a text that is
 * already valid escaped JSON string content is written between quotes exactly as given
 * (escape it first with CMI_JSON_Object::escape_string); any other text is escaped on the way
 * in, so the document always stays valid JSON. */
class CMI_JSON_Value : public CMI_JSON_Node {
public:
    explicit CMI_JSON_Value(const char *text);
    explicit CMI_JSON_Value(const std::string &text);
    /* A value of the given kind whose text is as written (the parser's form). */
    CMI_JSON_Value(Kind kind, std::string text);

    std::string text() const override { return text_; }
    Kind kind() const override { return kind_; }
    std::string to_string() const override;

private:
    Kind kind_;
    std::string text_;
};

class CMI_JSON_Array : public CMI_JSON_Node {
public:
    using Entries = std::vector<std::unique_ptr<CMI_JSON_Node>>;

    CMI_JSON_Array() = default;
    /* Appends entry (null is ignored); the array owns it from now on. */
    void add_entry(CMI_JSON_Node *entry);
    Entries::const_iterator begin() const { return entries_.begin(); }
    Entries::const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }

    std::string text() const override { return to_string(); }
    Kind kind() const override { return ARRAY; }
    std::string to_string() const override;

private:
    Entries entries_;
};

class CMI_JSON_Object : public CMI_JSON_Node {
public:
    using Pairs = std::vector<std::pair<std::string, std::unique_ptr<CMI_JSON_Node>>>;

    /* An empty object. */
    CMI_JSON_Object();
    /* The object that text holds; parsed() is 0 (and the object empty) when text (null reads
     * as empty) is not a JSON object. */
    explicit CMI_JSON_Object(const char *text);
    explicit CMI_JSON_Object(const std::string &text);

    int parsed() const override { return parsed_; }
    /* The node under key (plain text, not escaped), or null. The object keeps ownership. */
    CMI_JSON_Node *get_value(const std::string &key) const;
    /* Sets key to value and takes ownership of value (null is ignored). A new key goes last;
     * an existing key keeps its place and its old value is released. */
    void add_pair(const std::string &key, CMI_JSON_Node *value);
    Pairs::const_iterator begin() const { return pairs_.begin(); }
    Pairs::const_iterator end() const { return pairs_.end(); }

    std::string text() const override { return to_string(); }
    Kind kind() const override { return OBJECT; }
    std::string to_string() const override;

    /* The escaped form of text for use between the quotes of a JSON string: quote and
     * backslash preceded by a backslash, control characters as \uXXXX; other bytes as given. */
    static std::string escape_string(const std::string &text);
    /* The plain text of an escaped string body; a text that is not valid escaped content comes
     * back unchanged. */
    static std::string remove_escape(const std::string &text);

private:
    friend class CMI_JSON_Builder;
    int parsed_ = 1;
    Pairs pairs_;
};

/* A document of any kind parsed from a text. */
class CMI_JSON_Util {
public:
    explicit CMI_JSON_Util(const std::string &text);
    /* The document's root (object or array, or a value), or null when text is not JSON. The
     * Util keeps ownership. */
    CMI_JSON_Node *getParser() const { return root_.get(); }

private:
    std::unique_ptr<CMI_JSON_Node> root_;
};

/* Deepest nesting of objects and arrays a parsed document may have. */
constexpr int CMI_JSON_MAX_DEPTH = 256;

#endif
