/*
 * Builds the common HTTP answers and looks up query and form values, telling a missing name from
 * an empty value.
 */
#include "sim/http_message.hpp"

namespace pronote_sim {

// The title is inserted as HTML too, both in the head and in the heading.
HttpAnswer htmlPage(int status, const std::string& title, const std::string& text) {
  HttpAnswer a;
  a.status = status;
  a.body = "<!DOCTYPE html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head>\n<body><div class=\"message\"><h1>" + title + "</h1><p>" + text +
           "</p></div></body></html>\n";
  return a;
}

HttpAnswer redirect(const std::string& location) {
  HttpAnswer a;
  a.status = 302;
  a.headers.emplace_back("Location", location);
  a.body = "<html><body>Redirection…</body></html>";
  return a;
}

HttpAnswer jsonAnswer(const Json& j) {
  HttpAnswer a;
  a.contentType = "application/json; charset=utf-8";
  a.body = j.dump();
  return a;
}

// A name sent with no text gives an empty string, while an absent name gives nullopt. If a name is
// repeated, one of its values is returned.
std::optional<std::string> queryValue(const HttpRequest& req, const std::string& name) {
  auto it = req.query.find(name);
  if (it == req.query.end()) {
    return std::nullopt;
  }
  return it->second;
}

// The form is a plain map, so each name has a single value here.
std::optional<std::string> formValue(const HttpRequest& req, const std::string& name) {
  auto it = req.form.find(name);
  if (it == req.form.end()) {
    return std::nullopt;
  }
  return it->second;
}

}  // namespace pronote_sim
