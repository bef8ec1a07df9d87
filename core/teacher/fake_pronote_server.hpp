#pragma once
// Test double for the teacher requests' unit tests: a transport that plays a
// Pronote instance with encryption and compression switched off, so the
// request channel (the real one) carries plain JSON. Each function name is
// answered by a handler returning the answer's data member; every request is
// recorded so tests can compare payloads member by member. Integration tests
// use the loopback Pronote instance instead.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/pronote/session.hpp"
#include "core/pronote/test_fakes.hpp"

namespace ardelle::teacher::testing {

struct SeenRequest {
  std::string function;
  Json data;       // the payload's data member
  Json signature;  // the payload's signature member
};

class FakePronoteServer final : public pronote::Fetcher {
 public:
  using Handler = std::function<Json(const Json& data)>;

  // Answers `function` with the handler's data; a handler may throw
  // ServerRefusal to answer with an Erreur record.
  void on(const std::string& function, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[function] = std::move(handler);
  }
  void onData(const std::string& function, const Json& data) {
    on(function, [data](const Json&) { return data; });
  }

  struct ServerRefusal : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  pronote::FetcherResponse fetch(const pronote::FetcherRequest& request) override {
    const Json envelope = Json::parse(request.content.value_or("{}"));
    const std::string function = envelope.at("id").get<std::string>();
    const Json& payload = envelope.at("dataSec");
    Handler h;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(
          {function, payload.value("data", Json()), payload.value("Signature", Json())});
      auto it = handlers_.find(function);
      if (it != handlers_.end()) {
        h = it->second;
      }
    }
    if (!h) {
      return {
          200, Json{{"Erreur", {{"G", 1}, {"Titre", "Unknown function " + function}}}}.dump(), {}};
    }
    try {
      Json answer{{"id", function}, {"dataSec", {{"data", h(payload.value("data", Json()))}}}};
      return {200, answer.dump(), {}};
    } catch (const ServerRefusal& e) {
      return {200, Json{{"Erreur", {{"G", 1}, {"Titre", e.what()}}}}.dump(), {}};
    }
  }

  [[nodiscard]] std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  [[nodiscard]] std::vector<std::string> functions() const {
    std::vector<std::string> out;
    for (const auto& s : seen()) {
      out.push_back(s.function);
    }
    return out;
  }
  [[nodiscard]] SeenRequest last(const std::string& function) const {
    auto all = seen();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (it->function == function) {
        return *it;
      }
    }
    throw std::logic_error("no request " + function);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::vector<SeenRequest> seen_;
};

// 2025-01-15 (a Wednesday) 10:00 UTC = 11:00 in Paris.
inline std::chrono::system_clock::time_point fixedNow() {
  return std::chrono::sys_days{std::chrono::year{2025} / 1 / 15} + std::chrono::hours{10};
}

inline pronote::LocalTime wallClock(int y, int m, int d, int h = 0, int mi = 0) {
  return pronote::LocalTime{std::chrono::local_days{std::chrono::year{y} / m / d}} +
         std::chrono::hours{h} + std::chrono::minutes{mi};
}

// A signed-in teacher session of a 2025.1.3 instance whose first Monday is
// 2 September 2024, with three trimesters and 10 blocks a day.
inline pronote::SessionPtr fakeSession(
    const std::shared_ptr<FakePronoteServer>& server,
    const std::shared_ptr<pronote::testing::FixedClock>& clock =
        std::make_shared<pronote::testing::FixedClock>(fixedNow())) {
  auto session = pronote::createSessionHandle(server, clock,
                                              std::make_shared<pronote::testing::CountingRandom>());
  pronote::SessionInformation info;
  info.url = "https://pronote.test/pronote";
  info.id = 4242;
  info.skipEncryption = true;
  info.skipCompression = true;
  session->information = info;
  pronote::InstanceParameters instance;
  instance.version = {2025, 1, 3};
  instance.firstMonday = wallClock(2024, 9, 2);
  instance.periods = {
      {"P1", 2, "Trimestre 1", wallClock(2024, 9, 2), wallClock(2024, 11, 30)},
      {"P2", 2, "Trimestre 2", wallClock(2024, 12, 2), wallClock(2025, 3, 8)},
      {"P3", 2, "Trimestre 3", wallClock(2025, 3, 10), wallClock(2025, 7, 4)},
  };
  instance.endings = {"9h00",  "10h00", "11h00", "12h00", "13h00",
                      "14h00", "15h00", "16h00", "17h00", "18h00"};
  instance.blocksPerDay = 10;
  session->instance = instance;
  session->userResource = pronote::UserResource{"T1", 3, "M. Martin", Json()};
  pronote::PronoteUser user;
  user.id = "T1";
  user.kind = 3;
  user.name = "M. Martin";
  session->user = user;
  return session;
}

}  // namespace ardelle::teacher::testing
