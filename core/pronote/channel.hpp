#pragma once
// The numbered, encrypted and compressed function requests of one session.
// Every request goes through the session's queue, so the counter and the
// server's expectations stay in step whoever is asking.
#include <exception>
#include <optional>
#include <string>

#include "core/common/json.hpp"
#include "core/pronote/session.hpp"

namespace ardelle::pronote {

// Member names that change with the server version.
struct ProtocolNames {
  const char* data;         // "donnees" / "data"
  const char* signature;    // "_Signature_" / "Signature"
  const char* session;      // "session"
  const char* order;        // "numeroOrdre" / "no"
  const char* requestName;  // "nom" / "id"
  const char* secureData;   // "donneesSec" / "dataSec"
};

ProtocolNames protocolNames(const ServerVersion& version);
// The session's instance version (zero version when there is none yet).
ProtocolNames protocolNames(const PronoteSession& session);

// {data: data, signature: {onglet: tab}} with the session's names; no data
// member when data is null, no signature without a tab.
Json buildPayload(const PronoteSession& session, Json data, std::optional<int> tab = std::nullopt);

// Sends one function request through the session's queue and returns the
// decoded answer payload (the FunctionResponse). Throws the Pronote client
// errors, http::ExchangeError or TransportError.
Json request(PronoteSession& session, const std::string& function, const Json& payload);

// The answer's data member under the session's name (null when absent).
const Json& responseData(const PronoteSession& session, const Json& response);

// "Navigation" to a page, as the server expects before some requests.
Json navigate(PronoteSession& session, int target, int previous);

// "FonctionParametres": the first request of every session. Replaces the
// session's instance record with the result.
InstanceParameters openChannel(PronoteSession& session,
                               const std::optional<std::string>& navigatorIdentifier);

struct FileLink {
  int kind = 0;
  std::string name;
  std::string url;
  std::string id;
};
// Address of an attachment entry {G, N, L, url}; no request is made.
FileLink fileLink(const PronoteSession& session, const Json& entry);
Json toJson(const FileLink& link);

// Lower-level pieces, exposed for tests, fuzzing and benchmarks.
namespace wire {
// The secure-data member for a payload (hex text or the payload itself).
Json encodePayload(const SessionInformation& info, const Json& payload, bool zeroIv);
// Decodes an answer body; does not touch the counter or map errors by text.
Json decodeAnswerBody(const SessionInformation& info, const ProtocolNames& names,
                      const std::string& body);
// The Pronote error a page's text names ("La page a expiré" …), or null.
std::exception_ptr answerFailureNamedBy(const std::string& body);
// Applies the answer-text error mapping to a failure of decodeAnswerBody.
[[noreturn]] void rethrowAnswerFailure(const std::string& body);
}  // namespace wire

}  // namespace ardelle::pronote
