#include "core/pronote/presence.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/common/log.hpp"
#include "core/pronote/channel.hpp"
#include "core/pronote/encodings.hpp"

namespace ardelle::pronote {

struct PresenceTimer::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool stop = false;
  bool ticking = false;  // a presence request is on its way
  std::atomic<unsigned long long> ticks{0};
  std::thread thread;
};

PresenceTimer::PresenceTimer(const SessionPtr& session, std::chrono::milliseconds interval)
    : state_(std::make_shared<State>()) {
  // The thread holds the session weakly: a dropped session ends its timer
  // instead of being kept alive by it.
  std::weak_ptr<PronoteSession> weak = session;
  std::shared_ptr<State> state = state_;
  state_->thread = std::thread([state, weak, interval] {
    std::unique_lock lock(state->mutex);
    while (!state->cv.wait_for(lock, interval, [&] { return state->stop; })) {
      state->ticking = true;
      lock.unlock();
      if (SessionPtr s = weak.lock()) {
        try {
          sendPresence(*s);
        } catch (const std::exception& e) {
          log::warn(std::string("[nativeAuth] keep-alive failed: ") + e.what());
        }
        state->ticks.fetch_add(1);
      } else {
        lock.lock();
        break;
      }
      lock.lock();
      state->ticking = false;
    }
  });
}

PresenceTimer::~PresenceTimer() {
  bool ticking = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
    ticking = state_->ticking;
  }
  state_->cv.notify_all();
  if (ticking || state_->thread.get_id() == std::this_thread::get_id()) {
    // A tick may wait behind a stuck request (or be this very thread, whose
    // last session owner let go): signing out must not wait for it. The
    // thread ends on its own once the tick returns, touching only the shared
    // state and its own hold on the session.
    state_->thread.detach();
  } else if (state_->thread.joinable()) {
    state_->thread.join();
  }
}

unsigned long long PresenceTimer::ticks() const { return state_->ticks.load(); }

void sendPresence(PronoteSession& session) {
  const ServerVersion version = session.instance ? session.instance->version : ServerVersion{};
  if (version.atLeast(2024, 3, 9)) {
    Json payload = Json::object();
    payload["Signature"] = {{"onglet", tab_location::kPresence}};
    payload["data"] = {{"onglet", tab_location::kPresence},
                       {"ongletPrec", tab_location::kPresence}};
    request(session, "Navigation", payload);
  } else {
    Json payload = Json::object();
    payload["_Signature_"] = {{"onglet", tab_location::kPresence}};
    request(session, "Presence", payload);
  }
}

void startPresenceInterval(const SessionPtr& session, std::chrono::milliseconds interval) {
  auto timer = std::make_unique<PresenceTimer>(session, interval);
  std::unique_ptr<PresenceTimer> previous;
  {
    std::lock_guard lock(session->presenceMutex);
    previous = std::move(session->presence);
    session->presence = std::move(timer);
  }
  // `previous` stops here, outside the lock, as it may wait for a tick.
}

void clearPresenceInterval(PronoteSession& session) noexcept {
  std::unique_ptr<PresenceTimer> previous;
  {
    std::lock_guard lock(session.presenceMutex);
    previous = std::move(session.presence);
  }
}

}  // namespace ardelle::pronote
