// Files of the active Pronote session (lesson-book attachments, report cards)
// saved to disk: fetched the way the session fetches everything, then written
// whole so that a cut download never leaves half a file under the name.
#include <string>

#include "core/common/text.hpp"
#include "core/data/data_service.hpp"
#include "core/http/url.hpp"
#include "core/pronote/channel.hpp"
#include "core/pronote/fetcher.hpp"
#include "core/store/atomic_file.hpp"

namespace ardelle::data {
namespace {

// The session's cookies go only to its own instance: scheme, host and port of
// the address it signed in at.
void requireInstanceOrigin(const pronote::PronoteSession& session, const std::string& url) {
  if (!session.information) {
    throw DataError("La session Pronote n'est pas ouverte");
  }
  std::optional<http::Url> target;
  try {
    target = http::Url::parse(url);
  } catch (const http::UrlError&) {
    throw DataError("Adresse de fichier invalide");
  }
  const http::Url instance = http::Url::parse(session.information->url);
  if (!target->sameOrigin(instance)) {
    throw DataError(
        "Ce fichier n'est pas sur l'établissement Pronote de la session : il n'est pas "
        "téléchargé");
  }
}

bool isHtml(const pronote::ResponseHeaders& headers) {
  const auto type = headers.get("content-type");
  return type && text::startsWithIgnoringAsciiCase(text::trim(*type), "text/html");
}

}  // namespace

void DataService::checkFileAddress(const std::string& url) const {
  requireInstanceOrigin(*active().session, url);
}

void DataService::downloadFile(const std::string& url, const std::filesystem::path& path) {
  const ActiveSession a = active();
  requireInstanceOrigin(*a.session, url);
  pronote::FetcherRequest request;
  request.url = url;
  request.method = "GET";
  request.textBody = false;  // a file: its bytes as they are
  const pronote::FetcherResponse answer = a.session->fetcher->fetch(request);
  const bool ok = answer.status >= 200 && answer.status <= 299;
  // Pronote answers a link it no longer honours (expired session, suspended
  // address) with one of its own pages, sometimes with success: that page is
  // never saved as the teacher's file.
  if (!ok || isHtml(answer.headers)) {
    if (auto named = pronote::wire::answerFailureNamedBy(answer.content)) {
      std::rethrow_exception(named);
    }
  }
  if (!ok) {
    throw DataError("Pronote refuse le téléchargement (HTTP " + std::to_string(answer.status) +
                    ")");
  }
  store::writeFileAtomically(path, answer.content, 0600);
}

}  // namespace ardelle::data
