#pragma once
// An instance serving on a free loopback port for the length of one test.
#include <string>
#include <utility>

#include "sim/server.hpp"

namespace pronote_sim::testing {

struct Running {
  explicit Running(Fixture f) : server(std::move(f)) { port = server.start(0); }
  Server server;
  int port = 0;
  [[nodiscard]] std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
  // The teacher page's address as a CAS service parameter.
  [[nodiscard]] std::string service() const {
    return "http%3A%2F%2F127.0.0.1%3A" + std::to_string(port) + "%2Fpronote%2Fprofesseur.html";
  }
};

}  // namespace pronote_sim::testing
