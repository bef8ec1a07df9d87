#pragma once
// A Pronote instance on loopback for the client's integration tests, the
// end-to-end tests and the demonstration. Start it on port 0 and read the
// port back; everything it received can be inspected, and its fixture and
// faults can be changed while it runs.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/faults.hpp"
#include "sim/fixture.hpp"

namespace pronote_sim {

struct LoggedRequest {
  std::string method;
  std::string path;      // without the query
  std::string function;  // numbered requests only
  long order = -1;       // decrypted order number, -1 when unreadable or not a function
  int session = 0;
  bool accepted = false;  // order number and session were valid
};

class Instance;

class Server {
 public:
  explicit Server(Fixture fixture = Fixture::demo());
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds (loopback addresses only) and serves on a thread of its own; returns the
  // bound port. Throws std::runtime_error when the host is not loopback or the
  // port cannot be bound.
  int start(int port = 0, const std::string& host = "127.0.0.1");
  void stop();

  [[nodiscard]] int port() const;
  // "http://127.0.0.1:<port>/pronote/"
  [[nodiscard]] std::string baseUrl() const;

  void updateFixture(const std::function<void(Fixture&)>& change);
  [[nodiscard]] Fixture fixture() const;

  void injectFault(Fault fault);
  void clearFaults();

  [[nodiscard]] std::vector<LoggedRequest> requests() const;
  // Function names of the accepted numbered requests, in arrival order.
  [[nodiscard]] std::vector<std::string> functionNames() const;
  void clearRequests();

  // Every open session answers "La page a expiré" from now on.
  void expireSessions();
  // The saved-token way fails for this account until it signs in again.
  void revokeTokens(const std::string& username);
  // Devices named through the security step, per account.
  [[nodiscard]] std::vector<std::string> registeredDevices(const std::string& username) const;

  [[nodiscard]] Instance& instance();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pronote_sim
