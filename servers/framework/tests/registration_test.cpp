// Broker registrations made while the stand-ins run, through the control interface.
#include <gtest/gtest.h>

#include <string>

#include "standin/fixture.h"
#include "standin/protocol.h"
#include "tbssvclib/tbs_ids.h"
#include "xdrlib/locd.h"

namespace standin {
namespace {

/* The sample program's registrations on a host with the uuid and path. */
u_int count_registrations(const std::string &host, const tbs_uuid_t &uuid, const char *path) {
    locd_handle_t handle = nullptr;
    if (locd_get_handle(host.c_str(), &handle) != TBS_ST_OK) {
        return 0;
    }
    locd_server_list_t list{};
    const tbs_status_t status = locd_list_matching_servers(handle, SAMPLE_PROGRAM, SAMPLE_VERSION, -1, 0, &uuid,
                                                           path, 0, &list);
    locd_free_handle(handle);
    const u_int count = status == TBS_ST_OK ? list.count : 0;
    locd_destroy_server_entry_list(&list);
    return count;
}

class RunTimeRegistration : public StandinTest {};

TEST_F(RunTimeRegistration, AddsAndRemovesUnderEveryHostName) {
    tbs_uuid_t uuid;
    tbs_uuid_gen(&uuid);
    control().register_server(SAMPLE_PROGRAM, uuid, "/stg/one", "sample");
    for (const std::string &host : standins().server_hosts()) {
        EXPECT_EQ(count_registrations(host, uuid, "/stg/one"), 1u) << host;
    }
    control().unregister_server(SAMPLE_PROGRAM, uuid, "/stg/one");
    for (const std::string &host : standins().server_hosts()) {
        EXPECT_EQ(count_registrations(host, uuid, "/stg/one"), 0u) << host;
    }
    EXPECT_THROW(control().unregister_server(SAMPLE_PROGRAM, uuid, "/stg/one"), StandinError);
    EXPECT_THROW(control().register_server(SAMPLE_PROGRAM + 1, uuid, "/stg/one"), StandinError);
}

}  // namespace
}  // namespace standin
