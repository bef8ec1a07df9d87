#pragma once
// The small ENT portal on the instance's own port, under /cas/: a CAS login
// form (user name, password, a hidden execution field), the grant cookie that
// signs the browser in again, and, as PortalOptions ask, a profile or
// identity-provider choice page, consent and information pages reached by a
// click, and an identity-provider relay made of a hidden-only form. The way
// out is a redirect to the instance's teacher page with a service ticket.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "sim/portal_options.hpp"

namespace pronote_sim {

struct HttpRequest;
struct HttpAnswer;

class EntPortal {
 public:
  struct Hooks {
    // The Pronote account behind ENT credentials, if they are right.
    std::function<std::optional<std::string>(const std::string& login, const std::string& password)>
        signIn;
    // A fresh single-use service ticket for the account.
    std::function<std::string(const std::string& username)> issueTicket;
  };

  EntPortal(PortalOptions options, Hooks hooks);

  static bool serves(const std::string& path);
  // `origin` is "http://host:port" of the instance; services elsewhere are
  // refused.
  HttpAnswer handle(const HttpRequest& req, const std::string& origin);

  [[nodiscard]] PortalOptions options() const;
  void setOptions(const PortalOptions& options);
  // Every browser's grant cookie stops working: the next sign-in shows the
  // login form again.
  void forgetGrants();

 private:
  struct Grant {
    std::string username;
    bool consented = false;
    bool noticed = false;
  };
  HttpAnswer login(const HttpRequest& req, const std::string& service);
  HttpAnswer choose(const HttpRequest& req, const std::string& origin);
  HttpAnswer relay(const HttpRequest& req, const std::string& origin);
  HttpAnswer interstitial(const HttpRequest& req, const std::string& service, bool consent);
  HttpAnswer control(const HttpRequest& req);
  // What a signed-in browser sees next: an interstitial it has not passed,
  // the relay, or the ticket.
  HttpAnswer onwards(const std::string& grantId, const std::string& service);
  std::optional<std::string> grantOf(const HttpRequest& req) const;

  mutable std::mutex mutex_;
  PortalOptions options_;
  Hooks hooks_;
  std::map<std::string, Grant> grants_;  // grant cookie → who and what was passed
  std::map<std::string, std::pair<std::string, std::string>> assertions_;  // → (user, service)
  std::set<std::string> executions_;  // execution values handed out, single use
};

}  // namespace pronote_sim
