/*
 * Exposes the store registry to the page as named commands. A handler turns the handle argument
 * into the shared Store, runs one operation on it and returns the result as JSON, or null where
 * there is nothing to tell. A page calls store_load first, as the other commands need the handle
 * it returns.
 */
#include "core/store/store_commands.hpp"

#include "core/store/store.hpp"

namespace ardelle::store {

using bridge::ArgSpec;
using bridge::ArgType;
using bridge::CallContext;

namespace {

// Looks the handle up anew for each call and throws StoreError for an unknown one. The returned
// shared_ptr keeps the store alive during the operation, even if the registry forgets it
// meanwhile.
std::shared_ptr<Store> storeOf(const Json& args) {
  return StoreRegistry::instance().store(args.at("handle").get<std::uint32_t>());
}

std::string keyOf(const Json& args) { return args.at("key").get<std::string>(); }

const ArgSpec kHandle{"handle", ArgType::UInt32};
const ArgSpec kKey{"key", ArgType::String};

// A command that only needs the store behind `handle`.
void addHandleCommand(bridge::CommandTable& table, const char* name,
                      std::function<Json(Store&)> body) {
  table.add({name,
             {kHandle},
             [body = std::move(body)](const Json& args, const CallContext&) {
               return body(*storeOf(args));
             },
             bridge::access::kCore});
}

}  // namespace

void registerStoreCommands(bridge::CommandTable& table) {
  using bridge::access::kCore;
  // The path alone is enough; options may be left out, and the handler does not read it.
  table.add({"store_load",
             {{"path", ArgType::String}, {"options", ArgType::Any, true}},
             [](const Json& args, const CallContext&) {
               return Json(StoreRegistry::instance().load(args.at("path").get<std::string>()));
             },
             kCore});
  table.add({"store_get",
             {kHandle, kKey},
             [](const Json& args, const CallContext&) {
               auto v = storeOf(args)->get(keyOf(args));
               // A missing key and a stored null both give a null value; "exists" tells them
               // apart.
               return Json{{"value", v ? *v : Json(nullptr)}, {"exists", v.has_value()}};
             },
             kCore});
  table.add({"store_set",
             {kHandle, kKey, {"value", ArgType::Any}},
             [](const Json& args, const CallContext&) {
               // Answers once the map in memory has changed. The file follows with the automatic
               // save, whose failure is logged and not returned here.
               storeOf(args)->set(keyOf(args), args.at("value"));
               return Json(nullptr);
             },
             kCore});
  table.add(
      {"store_delete",
       {kHandle, kKey},
       [](const Json& args, const CallContext&) { return Json(storeOf(args)->erase(keyOf(args))); },
       kCore});
  table.add(
      {"store_has",
       {kHandle, kKey},
       [](const Json& args, const CallContext&) { return Json(storeOf(args)->has(keyOf(args))); },
       kCore});
  table.add({"store_save",
             {kHandle},
             [](const Json& args, const CallContext&) {
               // Goes through the registry, not straight to Store::save, so the pending automatic
               // save is dropped as well.
               StoreRegistry::instance().save(args.at("handle").get<std::uint32_t>());
               return Json(nullptr);
             },
             kCore});
  addHandleCommand(table, "store_keys", [](Store& s) { return s.keys(); });
  addHandleCommand(table, "store_values", [](Store& s) { return s.values(); });
  addHandleCommand(table, "store_entries", [](Store& s) { return s.entries(); });
  addHandleCommand(table, "store_length", [](Store& s) { return Json(s.length()); });
  // Without defaults, a reset and a clear both leave the map empty.
  addHandleCommand(table, "store_clear", [](Store& s) {
    s.clear();
    return Json(nullptr);
  });
  addHandleCommand(table, "store_reset", [](Store& s) {
    s.clear();
    return Json(nullptr);
  });
  addHandleCommand(table, "store_reload", [](Store& s) {
    s.reload();
    return Json(nullptr);
  });
}

}  // namespace ardelle::store
