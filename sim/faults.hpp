#pragma once
// Faults the instance can be told to show, for tests of the client's error paths.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pronote_sim {

enum class FaultKind {
  Expired,         // "La page a expiré" page, the session is dropped
  Suspended,       // "Votre adresse IP est provisoirement suspendue"
  Unavailable,     // "Le site n'est pas disponible" (pages) / "La page demandée n'existe pas"
  Busy,            // "Le site est momentanément indisponible"
  RateLimited,     // "Vous avez dépassé le nombre de requêtes autorisées"
  AccessDenied,    // "Accès refusé"
  ServerError,     // JSON answer with Erreur/Titre
  SignatureError,  // decoded answer whose signature carries Erreur/MessageErreur
  Slow,            // answer after delayMs
  Cut,             // connection closed in the middle of the answer
  Stall,  // function requests: no byte of answer until the faults are cleared or the server stops
};

struct Fault {
  FaultKind kind = FaultKind::ServerError;
  // "page" (account pages and infoMobileApp.json), "function" (every numbered
  // request) or one function name.
  std::string target = "function";
  int count = -1;  // times it fires; -1 = until cleared
  int delayMs = 0;
  std::string message;  // Titre / MessageErreur; a default text when empty
  // How many clearings the board had seen when this fault fired: a stall ends
  // at the first clearing after that, even one that comes before it waits.
  std::uint64_t firedAfterClearings = 0;

  // "kind[:target[:count]]", e.g. "expired:PageEmploiDuTemps:1", "slow=1500:function".
  static Fault parse(const std::string& text);
};

std::optional<FaultKind> faultKindFromName(const std::string& name);
std::string faultKindName(FaultKind kind);

class FaultBoard {
 public:
  void add(Fault f);
  // Also ends every stall in progress.
  void clear();
  // The first armed fault matching the page or function, consumed once.
  std::optional<Fault> take(bool isPage, const std::string& function);
  // Blocks a stalled answer until the first clear() after the stall fired,
  // or release().
  void holdUntilCleared(const Fault& stall);
  // Ends every stall, now and later: the server is stopping.
  void release();

 private:
  std::mutex mu_;
  std::condition_variable cleared_;
  std::uint64_t clearings_ = 0;
  bool released_ = false;
  std::vector<Fault> faults_;
};

}  // namespace pronote_sim
