#include "host/cas_attempts.hpp"

#include "core/common/errors.hpp"
#include "core/http/url.hpp"

namespace ardelle::host {
namespace {

Json authResult(const Json& html, const Json& ticket, const Json& error) {
  Json j = Json::object();
  j["html"] = html;
  j["ticket"] = ticket;
  j["error"] = error;
  return j;
}

}  // namespace

std::shared_ptr<ResultLatch> CasAttempts::begin(std::uint64_t window) {
  std::lock_guard lock(mutex_);
  if (latch_) {
    latch_->withhold();
  }
  window_ = window;
  latch_ = std::make_shared<ResultLatch>();
  return latch_;
}

std::shared_ptr<ResultLatch> CasAttempts::latchOf(std::uint64_t window) const {
  std::lock_guard lock(mutex_);
  return window != 0 && window == window_ ? latch_ : nullptr;
}

void CasAttempts::end(std::uint64_t window) {
  std::lock_guard lock(mutex_);
  if (window == window_) {
    window_ = 0;
    latch_.reset();
  }
}

std::uint64_t CasAttempts::current() const {
  std::lock_guard lock(mutex_);
  return window_;
}

std::string casStartUrl(std::string_view pronoteUrl) {
  while (!pronoteUrl.empty() && pronoteUrl.back() == '/') {
    pronoteUrl.remove_suffix(1);
  }
  std::string start = std::string(pronoteUrl) + "/professeur.html";
  try {
    (void)http::splitUrl(start);
  } catch (const http::UrlError& e) {
    throw PlainTextError(e.what());
  }
  return start;
}

Json casSessionResult(const std::string& html) { return authResult(html, nullptr, nullptr); }
Json casTicketResult(const std::string& ticket) { return authResult(nullptr, ticket, nullptr); }
Json casCancelledResult() { return authResult(nullptr, nullptr, kCasCancelled); }

}  // namespace ardelle::host
