/*
 * Loads the built module and checks its dynamic symbol table. The C entry points and both
 * message-table accessors must resolve, and the tw table must report 46 messages. Mangled symbols
 * of the provider's C++ internals must not resolve.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "kssvclib/imsg.h"

namespace {

TEST(CmModuleTest, ExportsOnlyItsCInterface) {
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here rather
    // than at a later call.
    void *module = dlopen(JIRALINKPROV_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, module) << dlerror();
    for (const char *name : {"jiralinkprov_print_verid", "_cm_tw_CM_Oslc_msg_table_adr",
                             "_cm_oslc_CM_Oslc_msg_table_adr", "cm_getfunction"}) {
        EXPECT_NE(nullptr, dlsym(module, name)) << name;
    }
    using table_adr = const imsg_msg_table_t *(*)();
    auto tw = reinterpret_cast<table_adr>(dlsym(module, "_cm_tw_CM_Oslc_msg_table_adr"));
    ASSERT_NE(nullptr, tw);
    EXPECT_EQ(46, tw()->count);
    // The provider's C++ code stays inside.
    for (const char *name : {"_Z16cm_base64_encodePKc", "_Z17cm_trace_open_logPKci", "_ZN12CM_XmlParser5ParseEv"}) {
        EXPECT_EQ(nullptr, dlsym(module, name)) << name;
    }
    dlclose(module);
}

}  // namespace
