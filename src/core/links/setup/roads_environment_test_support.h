// The roads to services for a test program that opens services in process,
// as links_init() installs them in the program: without them a link to the
// sync listener, the terminal daemon, the browser host or another device
// fails with "no road to the Mirvane service". A program gets them by
// holding one *_test.cpp with MIRVANE_SERVICE_ROADS_ENVIRONMENT().
#pragma once

#include "core/links/setup/service_roads.h"

#include <gtest/gtest.h>

namespace mirvane::testing {

class ServiceRoadsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { core::service_roads_install(core::links_service_roads()); }
};

}  // namespace mirvane::testing

#define MIRVANE_SERVICE_ROADS_ENVIRONMENT()                                   \
  [[maybe_unused]] static ::testing::Environment* const service_roads_environment = \
      ::testing::AddGlobalTestEnvironment(new ::mirvane::testing::ServiceRoadsEnvironment)
