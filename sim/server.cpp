/*
 * Puts an HTTP front end on an Instance. A GET or POST becomes an HttpRequest, goes to the
 * instance, and the HttpAnswer comes back through serve(), after a delay or with the connection
 * cut when the answer says so. start() checks the host, binds, then runs the accept loop on its
 * own thread; stop() ends that loop and joins the thread. The port and the ended flag are atomic
 * because that thread or the pool threads use them too. Fixture, faults and request log stay in
 * the instance, and the remaining methods forward to it.
 */
#include "sim/server.hpp"

#include <httplib.h>

#include <arpa/inet.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "sim/instance.hpp"

namespace pronote_sim {
namespace {

constexpr std::size_t kPoolThreads = 16;

bool isLoopback(const std::string& host) {
  if (host == "localhost" || host == "::1") {
    return true;
  }
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) != 1) {
    return false;
  }
  return (ntohl(a.s_addr) >> 24) == 127;
}

// Pairs split at their first equals sign, so "a=1; b=x=y" gives a → 1 and b → x=y. When a name
// comes twice, the later value wins.
std::map<std::string, std::string> parseCookies(const httplib::Request& req) {
  std::map<std::string, std::string> out;
  for (auto [it, end] = req.headers.equal_range("Cookie"); it != end; ++it) {
    const std::string& h = it->second;
    std::size_t pos = 0;
    while (pos < h.size()) {
      std::size_t semi = h.find(';', pos);
      std::string pair = h.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
      pos = semi == std::string::npos ? h.size() : semi + 1;
      auto eq = pair.find('=');
      if (eq == std::string::npos) {
        continue;
      }
      // A blank string is emptied by the first erase; npos + 1 then wraps to 0, a valid position
      // in an empty string.
      auto trim = [](std::string s) {
        s.erase(0, s.find_first_not_of(" \t"));
        s.erase(s.find_last_not_of(" \t") + 1);
        return s;
      };
      std::string name = trim(pair.substr(0, eq));
      if (!name.empty()) {
        out[name] = trim(pair.substr(eq + 1));
      }
    }
  }
  return out;
}

}  // namespace

struct Server::Impl {
  explicit Impl(Fixture f) : instance(std::move(f)) {}
  Instance instance;
  httplib::Server http;
  std::thread thread;
  std::atomic<int> port{0};
  std::string host = "127.0.0.1";
  // Not atomic: start() and stop() must be called from one thread at a time.
  bool running = false;
  std::atomic<bool> ended{false};

  // Runs on several pool threads at once, so the request it builds is local.
  void serve(const httplib::Request& req, httplib::Response& res) {
    HttpRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    for (const auto& [k, v] : req.params) {
      r.query.emplace(k, v);
    }
    r.cookies = parseCookies(req);
    r.body = req.body;
    if (req.method == "POST" &&
        req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
      httplib::Params form;
      httplib::detail::parse_query_text(req.body, form);
      for (const auto& [k, v] : form) {
        r.form[k] = v;
      }
    }
    std::string origin =
        "http://" + (host == "::1" ? "[::1]" : host) + ":" + std::to_string(port.load());
    HttpAnswer a = instance.handle(r, origin);
    // Waits through the instance, not a plain sleep, because stop() calls wake() there before
    // joining.
    if (a.delayMs > 0) {
      instance.sleepFor(a.delayMs);
    }
    res.status = a.status;
    for (const auto& [k, v] : a.headers) {
      res.headers.emplace(k, v);
    }
    if (a.cut) {
      // Promise a body and close the connection before sending it.
      res.set_content_provider(4096, "application/json",
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      // Without this return, set_content would replace the promised body and the answer would
      // arrive whole.
      return;
    }
    res.set_content(a.body, a.contentType.c_str());
  }
};

Server::Server(Fixture fixture) : impl_(std::make_unique<Impl>(std::move(fixture))) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    impl_->serve(req, res);
  };
  // Both patterns match every path, so routing, including 404, is left to the instance.
  impl_->http.Get(R"(/.*)", handler);
  impl_->http.Post(R"(/.*)", handler);
  // Each kept-alive connection holds a pool thread while it waits; the client
  // keeps several sessions and their keep-alives open at once. The library
  // takes ownership of the queue it is handed.
  impl_->http.new_task_queue = [] {
    // The library's factory hands back a raw pointer that it then owns.
    return new httplib::ThreadPool(kPoolThreads);  // NOLINT(cppcoreguidelines-owning-memory)
  };
  impl_->http.set_keep_alive_max_count(1000);
  impl_->http.set_keep_alive_timeout(2);
  impl_->http.set_payload_max_length(std::size_t{8} * 1024 * 1024);
}

Server::~Server() { stop(); }

int Server::start(int port, const std::string& host) {
  if (impl_->running) {
    return impl_->port;
  }
  if (!isLoopback(host)) {
    throw std::runtime_error("pronote-sim binds loopback addresses only: " + host);
  }
  impl_->host = host;
  // Both ways of binding are brought to one convention, the port or -1, so a single check covers
  // them.
  int bound = port == 0 ? impl_->http.bind_to_any_port(host.c_str())
                        : (impl_->http.bind_to_port(host.c_str(), port) ? port : -1);
  if (bound <= 0) {
    throw std::runtime_error("cannot bind " + host + ":" + std::to_string(port));
  }
  // Port and flags are set before the thread exists: serve() needs the port for its origin, and an
  // ended flag left true by an earlier run would let the wait below finish too early.
  impl_->port = bound;
  impl_->running = true;
  impl_->ended = false;
  impl_->thread = std::thread([this] {
    impl_->http.listen_after_bind();
    impl_->ended = true;
  });
  // The socket already listens; wait for the accept loop so that stop() can end it.
  while (!impl_->http.is_running() && !impl_->ended) {
    std::this_thread::yield();
  }
  return bound;
}

// Does nothing when not running, so the destructor may call it again. The instance is woken first
// because the join waits for answers still in progress.
void Server::stop() {
  if (!impl_->running) {
    return;
  }
  impl_->instance.wake();
  impl_->http.stop();
  if (impl_->thread.joinable()) {
    impl_->thread.join();
  }
  impl_->running = false;
}

int Server::port() const { return impl_->port; }

std::string Server::baseUrl() const {
  std::string h = impl_->host == "::1" ? "[::1]" : impl_->host;
  return "http://" + h + ":" + std::to_string(impl_->port.load()) + "/pronote/";
}

void Server::updateFixture(const std::function<void(Fixture&)>& change) {
  impl_->instance.updateFixture(change);
}
Fixture Server::fixture() const { return impl_->instance.fixture(); }
void Server::injectFault(Fault fault) { impl_->instance.faults().add(std::move(fault)); }
void Server::clearFaults() { impl_->instance.faults().clear(); }
std::vector<LoggedRequest> Server::requests() const { return impl_->instance.requests(); }
// Page loads have no function name and refused calls are not accepted, so both are left out.
std::vector<std::string> Server::functionNames() const {
  std::vector<std::string> out;
  for (const auto& r : impl_->instance.requests()) {
    if (r.accepted && !r.function.empty()) {
      out.push_back(r.function);
    }
  }
  return out;
}
void Server::clearRequests() { impl_->instance.clearRequests(); }
void Server::expireSessions() { impl_->instance.expireSessions(); }
void Server::revokeTokens(const std::string& username) { impl_->instance.revokeTokens(username); }
std::vector<std::string> Server::registeredDevices(const std::string& username) const {
  return impl_->instance.registeredDevices(username);
}
Instance& Server::instance() { return impl_->instance; }

}  // namespace pronote_sim
