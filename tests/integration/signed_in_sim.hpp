#pragma once
// pronote-sim on loopback with its demonstration teacher signed in, in a
// session registry of its own: what the data service's integration tests
// start from.
#include <gtest/gtest.h>

#include <memory>

#include "core/pronote/native_auth.hpp"
#include "core/pronote/session_registry.hpp"
#include "sim/server.hpp"

namespace ardelle::testing {

struct SignedInSim {
  SignedInSim() {
    sim = std::make_unique<pronote_sim::Server>(pronote_sim::Fixture::demo());
    sim->start(0);
    registry = std::make_unique<pronote::SessionRegistry>();
    pronote::NativeAuthOptions o;
    o.registry = registry.get();
    auth = std::make_unique<pronote::NativeAuth>(o);
    auth->nativeLoginCredentials(sim->baseUrl(), "demo", "demo", std::nullopt);
  }
  ~SignedInSim() {
    registry->clearSessions();
    sim->stop();
  }
  SignedInSim(const SignedInSim&) = delete;
  SignedInSim& operator=(const SignedInSim&) = delete;

  std::unique_ptr<pronote_sim::Server> sim;
  std::unique_ptr<pronote::SessionRegistry> registry;
  std::unique_ptr<pronote::NativeAuth> auth;
};

// A test suite whose tests share one signed-in instance.
class SignedInSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signedIn = std::make_unique<SignedInSim>();
    sim = signedIn->sim.get();
    registry = signedIn->registry.get();
  }
  static void TearDownTestSuite() { signedIn.reset(); }

  static inline std::unique_ptr<SignedInSim> signedIn;
  static inline pronote_sim::Server* sim = nullptr;
  static inline pronote::SessionRegistry* registry = nullptr;
};

}  // namespace ardelle::testing
