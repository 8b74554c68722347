// Broker registrations made while the stand-ins run, through the control interface.
#include <gtest/gtest.h>

#include <string>

#include "standin/fixture.h"
#include "standin/protocol.h"
#include "tbssvclib/tbs_ids.h"
#include "xdrlib/locd.h"
#include "sample_client.h"

namespace standin {
namespace {

class RunTimeRegistration : public StandinTest {};

// Registers one uuid and path for the sample program and expects exactly one entry under each
// server host name. After unregistering, it expects none. A second unregister of the same entry
// throws StandinError, and so does a registration for program number SAMPLE_PROGRAM + 1.
TEST_F(RunTimeRegistration, AddsAndRemovesUnderEveryHostName) {
    tbs_uuid_t uuid;
    // A freshly generated uuid means no other registration can add to the counts.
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
