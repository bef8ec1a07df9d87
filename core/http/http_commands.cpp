/*
 * Registers `raw_fetch` with the command table; its handler copies the checked arguments into a
 * RawRequest, runs exchange() and returns the response as JSON.
 */
#include "core/http/http_commands.hpp"

#include "core/http/exchange.hpp"

namespace ardelle::http {

void registerHttpCommands(bridge::CommandTable& table) {
  using bridge::ArgType;
  // A trailing true marks an argument as optional, so only url is required.
  table.add({"raw_fetch",
             {{"url", ArgType::String},
              {"method", ArgType::String, true},
              {"headers", ArgType::HeaderPairs, true},
              {"body", ArgType::String, true},
              {"maxRedirections", ArgType::UInt32, true}},
             [](const Json& args, const bridge::CallContext& /*ctx*/) {
               // The table has checked every type; absent and null read alike.
               RawRequest request;
               request.url = args.at("url").get<std::string>();
               request.method = bridge::optString(args, "method");
               // An absent or null list leaves headers empty, the same as []. Pairs keep their
               // order and repeats.
               if (const auto it = args.find("headers"); it != args.end() && it->is_array()) {
                 for (const auto& pair : *it) {
                   request.headers.emplace_back(pair[0].get<std::string>(),
                                                pair[1].get<std::string>());
                 }
               }
               request.body = bridge::optString(args, "body");
               if (const auto n = bridge::optInt(args, "maxRedirections")) {
                 // The table admits only unsigned 32-bit values, so the cast loses nothing. When
                 // absent, the field keeps its default.
                 request.maxRedirections = static_cast<std::uint32_t>(*n);
               }
               // An ExchangeError is a plain std::exception: it reaches the page
               // as its one-line text.
               return toJson(exchange(request));
             },
             bridge::access::kCore});
}

}  // namespace ardelle::http
