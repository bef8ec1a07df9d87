#pragma once
// One HTTP exchange as the instance's handlers see it, apart from the server
// library, and the few answers every page handler builds.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/wire.hpp"

namespace pronote_sim {

struct HttpRequest {
  std::string method;
  std::string path;
  std::string target;  // path and query as received
  std::multimap<std::string, std::string> query;
  std::map<std::string, std::string> cookies;
  std::map<std::string, std::string> form;  // url-encoded POST body
  std::string body;
};

struct HttpAnswer {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool cut = false;
  int delayMs = 0;
};

// A small French page with a title and one paragraph (`text` is HTML).
HttpAnswer htmlPage(int status, const std::string& title, const std::string& text);
HttpAnswer redirect(const std::string& location);
HttpAnswer jsonAnswer(const Json& j);
std::optional<std::string> queryValue(const HttpRequest& req, const std::string& name);
std::optional<std::string> formValue(const HttpRequest& req, const std::string& name);

}  // namespace pronote_sim
