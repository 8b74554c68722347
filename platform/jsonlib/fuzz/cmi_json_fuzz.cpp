// Parses JSON texts from outside: a document that parses must serialise to a text that parses
// back to the same serialisation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "jsonlib/cmi_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    CMI_JSON_Util document(text);
    if (CMI_JSON_Node *root = document.getParser(); root != nullptr) {
        const std::string written = root->to_string();
        CMI_JSON_Util again(written);
        if (again.getParser() == nullptr || again.getParser()->to_string() != written) {
            std::abort();
        }
        if (root->kind() == CMI_JSON_Node::STRING) {
            CMI_JSON_Object::remove_escape(root->text());
        }
    }
    CMI_JSON_Object object(text);
    object.get_value("status_code");
    return 0;
}
