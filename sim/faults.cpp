/*
 * Reads faults from text and deals them out to the answers that should show them. The board's
 * list, clearing counter and released flag share one mutex. A stalled answer first gets its fault
 * from take, which stamps it with the counter, then passes it to holdUntilCleared, which waits
 * until the counter differs or the board is released.
 */
#include "sim/faults.hpp"

#include <array>
#include <stdexcept>
#include <utility>

namespace pronote_sim {
namespace {
// Serves both directions of naming. A new kind needs a row and a larger array size; without a row
// it cannot be parsed and is named "unknown".
constexpr std::array<std::pair<FaultKind, const char*>, 11> kNames{{
    {FaultKind::Expired, "expired"},
    {FaultKind::Suspended, "suspended"},
    {FaultKind::Unavailable, "unavailable"},
    {FaultKind::Busy, "busy"},
    {FaultKind::RateLimited, "rate-limit"},
    {FaultKind::AccessDenied, "access-denied"},
    {FaultKind::ServerError, "server-error"},
    {FaultKind::SignatureError, "signature-error"},
    {FaultKind::Slow, "slow"},
    {FaultKind::Cut, "cut"},
    {FaultKind::Stall, "stall"},
}};
}  // namespace

std::optional<FaultKind> faultKindFromName(const std::string& name) {
  for (const auto& [k, n] : kNames) {
    if (name == n) {
      return k;
    }
  }
  return std::nullopt;
}

std::string faultKindName(FaultKind kind) {
  for (const auto& [k, n] : kNames) {
    if (k == kind) {
      return n;
    }
  }
  return "unknown";
}

Fault Fault::parse(const std::string& text) {
  Fault f;
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (true) {
    std::size_t c = text.find(':', pos);
    // Empty parts are kept: "expired::2" gives "expired", "" and "2", so the count stays third and
    // the target keeps its default.
    parts.push_back(text.substr(pos, c == std::string::npos ? c : c - pos));
    if (c == std::string::npos) {
      break;
    }
    pos = c + 1;
  }
  std::string kind = parts[0];
  if (auto eq = kind.find('='); eq != std::string::npos) {
    try {
      f.delayMs = std::stoi(kind.substr(eq + 1));
    } catch (const std::exception&) {
      // Both a non-number and an out-of-range one end up as invalid_argument, the type
      // Fixture::fromJson catches.
      throw std::invalid_argument("fault delay is not a number: " + text);
    }
    kind.resize(eq);
  }
  auto k = faultKindFromName(kind);
  if (!k) {
    throw std::invalid_argument("unknown fault kind: " + kind);
  }
  f.kind = *k;
  // A bare "slow", or one with a zero or negative delay, waits 2000 ms.
  if (f.kind == FaultKind::Slow && f.delayMs <= 0) {
    f.delayMs = 2000;
  }
  if (parts.size() > 1 && !parts[1].empty()) {
    f.target = parts[1];
  }
  if (parts.size() > 2) {
    try {
      f.count = std::stoi(parts[2]);
    } catch (const std::exception&) {
      throw std::invalid_argument("fault count is not a number: " + text);
    }
  }
  if (parts.size() > 3) {
    throw std::invalid_argument("fault reads kind[:target[:count]]: " + text);
  }
  return f;
}

void FaultBoard::add(Fault f) {
  std::lock_guard lock(mu_);
  faults_.push_back(std::move(f));
}

void FaultBoard::clear() {
  {
    std::lock_guard lock(mu_);
    faults_.clear();
    ++clearings_;
  }
  cleared_.notify_all();
}

void FaultBoard::holdUntilCleared(const Fault& stall) {
  std::unique_lock lock(mu_);
  // Testing the counter and not just the wake-up covers spurious wake-ups and a clear that came
  // before the wait.
  cleared_.wait(lock, [&] { return released_ || clearings_ != stall.firedAfterClearings; });
}

void FaultBoard::release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  cleared_.notify_all();
}

std::optional<Fault> FaultBoard::take(bool isPage, const std::string& function) {
  std::lock_guard lock(mu_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    bool match =
        isPage ? it->target == "page" : (it->target == "function" || it->target == function);
    if (!match || it->count == 0) {
      continue;
    }
    // Copied before the count drops, as erase would invalidate the iterator. A count of 1 fires
    // once and leaves the list; a negative one is never lowered.
    Fault f = *it;
    f.firedAfterClearings = clearings_;
    if (it->count > 0 && --it->count == 0) {
      faults_.erase(it);
    }
    return f;
  }
  return std::nullopt;
}

}  // namespace pronote_sim
