// The vocabulary's values, each made on its accessor's first call.
#include "jiralinkprov/cm_xml_vocab.h"

// Each accessor builds its value in a function-local static, so construction happens once, on
// first use, and C++11 makes that first call thread-safe.
#define CM_XML_DEFINE_NAMESPACE(accessor, prefix, uri) \
    const CM_XmlNamespace &accessor() {                \
        static const CM_XmlNamespace value(prefix, uri); \
        return value;                                  \
    }
// The QName calls its namespace accessor inside its own initializer, so the namespace is always
// built first, whatever order the definitions run in across translation units.
#define CM_XML_DEFINE_QNAME(accessor, name_space, local) \
    const CM_XmlQName &accessor() {                      \
        static const CM_XmlQName value(name_space(), local); \
        return value;                                    \
    }
// Both X-macro lists expand here, defining one accessor for each entry the header lists.
CM_XML_NAMESPACES(CM_XML_DEFINE_NAMESPACE)
CM_XML_QNAMES(CM_XML_DEFINE_QNAME)
