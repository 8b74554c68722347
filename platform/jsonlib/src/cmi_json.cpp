// JSON documents over nlohmann-json: its SAX parser builds our nodes, so objects keep their
// keys in the order written and values keep their text.
#include "jsonlib/cmi_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace {

using json = nlohmann::json;

// True when body may stand between the quotes of a JSON string as it is.
bool is_escaped_body(const std::string &body) {
    // Wraps the body in quotes and asks the parser whether the result is one JSON string. For
    // example, a backslash followed by n passes, while a body with a bare quote or a raw control
    // byte fails.
    return json::accept("\"" + body + "\"");
}

}  // namespace

// Builds nodes from the parser's events; refuses nesting deeper than CMI_JSON_MAX_DEPTH.
class CMI_JSON_Builder : public nlohmann::json_sax<json> {
public:
    // Set by add when a node arrives while no container is open. parse moves it out only after a
    // successful run.
    std::unique_ptr<CMI_JSON_Node> root;

    bool null() override { return add(new CMI_JSON_Value(CMI_JSON_Node::LITERAL, "null")); }
    bool boolean(bool value) override {
        return add(new CMI_JSON_Value(CMI_JSON_Node::LITERAL, value ? "true" : "false"));
    }
    bool number_integer(number_integer_t value) override {
        return add(new CMI_JSON_Value(CMI_JSON_Node::NUMBER, std::to_string(value)));
    }
    bool number_unsigned(number_unsigned_t value) override {
        return add(new CMI_JSON_Value(CMI_JSON_Node::NUMBER, std::to_string(value)));
    }
    // Floats keep the parser's own text of the number, so 1.50 stays 1.50 and is not rewritten as
    // 1.5. Integers above are rebuilt from their value with std::to_string.
    bool number_float(number_float_t, const string_t &written) override {
        return add(new CMI_JSON_Value(CMI_JSON_Node::NUMBER, written));
    }
    // The parser hands over the decoded string, so it is escaped again. That way text() holds an
    // escaped body, the same as for values built from text.
    bool string(string_t &value) override {
        return add(new CMI_JSON_Value(CMI_JSON_Node::STRING, CMI_JSON_Object::escape_string(value)));
    }
    bool binary(binary_t &) override { return false; }
    bool start_object(std::size_t) override { return open(new CMI_JSON_Object()); }
    // The key is held until the member's value or container arrives, which add then pairs with it.
    bool key(string_t &value) override {
        key_ = value;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(new CMI_JSON_Array()); }
    bool end_array() override { return close(); }
    // Returning false from any handler, including this one and binary, makes sax_parse return
    // false, so parse yields null.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
        return false;
    }

private:
    // Places node into the open container (or as the root); the builder owns it from here.
    bool add(CMI_JSON_Node *node) {
        // With nothing open, the node is the document's root: a bare value or the outermost
        // container.
        if (open_.empty()) {
            root.reset(node);
            return true;
        }
        CMI_JSON_Node *container = open_.back();
        // The open container's kind picks the cast. In an object, a repeated key replaces the
        // earlier value in its first position.
        if (container->kind() == CMI_JSON_Node::OBJECT) {
            static_cast<CMI_JSON_Object *>(container)->add_pair(key_, node);
        } else {
            static_cast<CMI_JSON_Array *>(container)->add_entry(node);
        }
        return true;
    }
    bool open(CMI_JSON_Node *container) {
        // The container is attached to its parent before the depth check, so on refusal it is
        // already owned by the tree. With a limit of 256, the 256th nested opening finds 255 open
        // and is pushed; the 257th finds 256 and stops the parse.
        add(container);
        if (open_.size() >= static_cast<std::size_t>(CMI_JSON_MAX_DEPTH)) {
            return false;
        }
        open_.push_back(container);
        return true;
    }
    bool close() {
        // A refused start pushes nothing and ends the parse, so each end event pops a container
        // that open pushed.
        open_.pop_back();
        return true;
    }

    // Containers still open, innermost last. These pointers do not own; the tree under root does.
    std::vector<CMI_JSON_Node *> open_;
    std::string key_;
};

namespace {

// The root of text, or null when text is not JSON.
std::unique_ptr<CMI_JSON_Node> parse(const std::string &text) {
    CMI_JSON_Builder builder;
    // Fails on bad syntax, on text after the value, or when a handler refuses, e.g. nesting past
    // the limit or binary data.
    if (!json::sax_parse(text, &builder)) {
        return nullptr;
    }
    return std::move(builder.root);
}

}  // namespace

CMI_JSON_Value::CMI_JSON_Value(const char *text) : CMI_JSON_Value(std::string(text != nullptr ? text : "")) {}

CMI_JSON_Value::CMI_JSON_Value(const std::string &text)
    : kind_(STRING), text_(is_escaped_body(text) ? text : CMI_JSON_Object::escape_string(text)) {}

CMI_JSON_Value::CMI_JSON_Value(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

std::string CMI_JSON_Value::to_string() const {
    // Only strings get quotes; numbers and literals are written as their text.
    return kind_ == STRING ? "\"" + text_ + "\"" : text_;
}

void CMI_JSON_Array::add_entry(CMI_JSON_Node *entry) {
    // Owned from here, so that a failed append releases it.
    std::unique_ptr<CMI_JSON_Node> owned(entry);
    if (owned != nullptr) {
        entries_.push_back(std::move(owned));
    }
}

std::string CMI_JSON_Array::to_string() const {
    std::string out = "[";
    for (const auto &entry : entries_) {
        // A comma goes before an entry once anything follows the opening bracket.
        if (out.size() > 1) out += ',';
        out += entry->to_string();
    }
    return out + "]";
}

CMI_JSON_Object::CMI_JSON_Object() = default;

CMI_JSON_Object::CMI_JSON_Object(const char *text) : CMI_JSON_Object(std::string(text != nullptr ? text : "")) {}

CMI_JSON_Object::CMI_JSON_Object(const std::string &text) {
    std::unique_ptr<CMI_JSON_Node> root = parse(text);
    // Valid JSON that is not an object, such as an array or a bare string, also leaves the object
    // empty and marks it unparsed.
    if (root == nullptr || root->kind() != OBJECT) {
        parsed_ = 0;
        return;
    }
    // Takes the parsed object's pairs; the emptied root is freed on return.
    pairs_ = std::move(static_cast<CMI_JSON_Object *>(root.get())->pairs_);
}

// Linear search by the decoded key; keys are stored unescaped and escaped only when written out.
CMI_JSON_Node *CMI_JSON_Object::get_value(const std::string &key) const {
    const auto found =
        std::find_if(pairs_.begin(), pairs_.end(), [&key](const auto &pair) { return pair.first == key; });
    return found != pairs_.end() ? found->second.get() : nullptr;
}

void CMI_JSON_Object::add_pair(const std::string &key, CMI_JSON_Node *value) {
    // Owned from here, so that a failed append releases it.
    std::unique_ptr<CMI_JSON_Node> owned(value);
    if (owned == nullptr) {
        return;
    }
    const auto found =
        std::find_if(pairs_.begin(), pairs_.end(), [&key](const auto &pair) { return pair.first == key; });
    if (found != pairs_.end()) {
        found->second = std::move(owned);
    } else {
        pairs_.emplace_back(key, std::move(owned));
    }
}

std::string CMI_JSON_Object::to_string() const {
    std::string out = "{";
    for (const auto &[key, value] : pairs_) {
        if (out.size() > 1) out += ',';
        out += "\"" + escape_string(key) + "\":" + value->to_string();
    }
    return out + "}";
}

std::string CMI_JSON_Object::escape_string(const std::string &text) {
    std::string out;
    // Reserving the input size covers text without escapes; escapes only make the result longer.
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char code[7];
            std::snprintf(code, sizeof code, "\\u%04x", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

std::string CMI_JSON_Object::remove_escape(const std::string &text) {
    // With exceptions off, a failed parse gives a discarded value, which is not a string. Invalid
    // content such as \q therefore comes back unchanged.
    const json plain = json::parse("\"" + text + "\"", nullptr, false);
    return plain.is_string() ? plain.get<std::string>() : text;
}

// root_ stays null when the text does not parse.
CMI_JSON_Util::CMI_JSON_Util(const std::string &text) : root_(parse(text)) {}
