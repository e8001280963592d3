// The client registry: 1-based server indexes in order of first sight, and the replaced checksum map.
#include "objects/clients.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Exercises the registry through its public functions and compares what comes back with literal
// values. The registry is global state that outlives a test, so the teardown clears it and the
// expected indexes can start at 1.
class ClientsTest : public testing::Test {
 protected:
  void TearDown() override { Client_Clear(); }
};

TEST_F(ClientsTest, ServersKeepTheIndexOfTheirFirstRegistration) {
  // Case counts, so "orders" is a new name, and the empty name takes an index like the others.
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {"Orders", 1}, {"Stock", 2}, {"Orders", 1}, {"orders", 3}, {"", 4}, {"Stock", 2}};
  for (const auto& [name, index] : cases) EXPECT_EQ(index, Client_RegisterServer(name)) << name;
  EXPECT_EQ((std::vector<std::string>{"Orders", "Stock", "orders", ""}), Client_GetServers());
}

TEST_F(ClientsTest, ChecksumsAreReplacedByACopy) {
  std::map<std::string, uint32_t> first = {{"Main", 1}, {"Other", 2}};
  Client_SetInterfaceChecksums(first);
  // Changing the caller's map must not reach the stored one.
  first["Main"] = 99;
  EXPECT_EQ(1u, Client_GetInterfaceChecksums().at("Main"));
  Client_SetInterfaceChecksums({{"Third", 3}});
  EXPECT_EQ((std::map<std::string, uint32_t>{{"Third", 3}}), Client_GetInterfaceChecksums());
}

}  // namespace
