/*
 * Registers the data_* commands in the bridge's command table. Each entry pairs a name and its
 * argument list with a small body that unpacks the JSON arguments, calls one DataService operation
 * and returns its result as JSON. The bodies hold no logic beyond defaults and conversions;
 * lookups, checks of nested objects and the choice of session are left to the service. An argument
 * list and the body beside it must agree, since the body reads its arguments by the names declared
 * there.
 */
#include "core/data/data_commands.hpp"

#include <memory>

#include "core/data/data_service.hpp"

namespace ardelle::data {

using bridge::ArgSpec;
using bridge::ArgType;
using bridge::optBool;
using bridge::optInt;
using bridge::optString;

namespace {

// For required arguments only: at() throws when the name is absent, where optString yields an
// optional.
std::string str(const Json& args, const char* name) { return args.at(name).get<std::string>(); }

}  // namespace

void registerDataCommands(bridge::CommandTable& table) {
  // The handlers keep this pointer after the function returns, which works because instance()
  // returns a static object.
  DataService* service = &DataService::instance();
  // Wraps a body in the handler form the table wants: it supplies the service, drops the call
  // context and gives every command the same kCore access.
  auto add = [&](std::string name, std::vector<ArgSpec> args,
                 std::function<Json(DataService&, const Json&)> body) {
    table.add({std::move(name), std::move(args),
               [service, body = std::move(body)](const Json& a, const bridge::CallContext&) {
                 return body(*service, a);
               },
               bridge::access::kCore});
  };
  const ArgSpec classArg{"class", ArgType::String};
  // The third field set to true marks an argument that may be left out; the bodies read such
  // arguments through the opt functions.
  const ArgSpec periodArg{"period", ArgType::String, true};

  add("data_fetch_timetable", {{"date", ArgType::String, true}},
      [](DataService& s, const Json& a) { return s.fetchTimetable(optString(a, "date")); });
  add("data_fetch_classes", {}, [](DataService& s, const Json&) { return s.fetchClasses(); });
  add("data_fetch_periods", {}, [](DataService& s, const Json&) { return s.fetchPeriods(); });
  add("data_fetch_services", {classArg, periodArg}, [](DataService& s, const Json& a) {
    return s.fetchServices(str(a, "class"), optString(a, "period"));
  });
  add("data_fetch_students", {classArg, periodArg}, [](DataService& s, const Json& a) {
    return s.fetchStudents(str(a, "class"), optString(a, "period"));
  });
  add("data_fetch_grades", {classArg, {"service", ArgType::String, true}, periodArg},
      [](DataService& s, const Json& a) {
        return s.fetchGrades(str(a, "class"), optString(a, "service"), optString(a, "period"));
      });
  add("data_fetch_bulletin", {{"student", ArgType::String}, classArg, periodArg},
      [](DataService& s, const Json& a) {
        return s.fetchBulletin(str(a, "student"), str(a, "class"), optString(a, "period"));
      });
  add("data_fetch_resources", {{"from", ArgType::String, true}, {"to", ArgType::String, true}},
      [](DataService& s, const Json& a) {
        return s.fetchResources(optString(a, "from"), optString(a, "to"));
      });
  add("data_fetch_resource_by_id", {{"resourceId", ArgType::String}},
      [](DataService& s, const Json& a) { return s.fetchResourceById(str(a, "resourceId")); });
  add("data_fetch_resource_homework", {{"resourceId", ArgType::String}},
      [](DataService& s, const Json& a) { return s.fetchResourceHomework(str(a, "resourceId")); });
  add("data_cahier_load", {{"courseId", ArgType::String}, {"weekNumber", ArgType::Integer}},
      [](DataService& s, const Json& a) {
        // The result of optInt is dereferenced without a fallback, so weekNumber must stay a
        // required argument. The same goes for index in the discussion commands.
        return s.cahierLoad(str(a, "courseId"), static_cast<int>(*optInt(a, "weekNumber")));
      });
  // The object is handed over whole; cahierSave converts it and reports what is invalid.
  add("data_cahier_save", {{"save", ArgType::Object}},
      [](DataService& s, const Json& a) { return s.cahierSave(a.at("save")); });
  add("data_fetch_attendance_sheet", {{"courseId", ArgType::String}, {"date", ArgType::String}},
      [](DataService& s, const Json& a) {
        // The date goes on as JSON and not through str(), because fetchAttendanceSheet takes a
        // JSON value and tells its accepted forms apart itself.
        return s.fetchAttendanceSheet(str(a, "courseId"), a.at("date"));
      });
  add("data_save_attendance_sheet", {{"save", ArgType::Object}}, [](DataService& s, const Json& a) {
    s.saveAttendanceSheet(a.at("save"));
    // The service method returns nothing, while a body has to return Json, so the commands that
    // only act answer null.
    return Json(nullptr);
  });
  add("data_fetch_pending_tasks", {},
      [](DataService& s, const Json&) { return s.fetchPendingTasks(); });
  add("data_fetch_discussions_list", {},
      [](DataService& s, const Json&) { return s.fetchDiscussionsList(); });
  add("data_fetch_discussion_messages_by_index",
      {{"index", ArgType::Integer}, {"markAsRead", ArgType::Boolean, true}},
      [](DataService& s, const Json& a) {
        // Leaving out markAsRead marks the discussion as read; a caller who only wants to look
        // must pass false.
        return s.fetchDiscussionMessagesByIndex(static_cast<long>(*optInt(a, "index")),
                                                optBool(a, "markAsRead").value_or(true));
      });
  add("data_send_discussion_message_by_index",
      {{"index", ArgType::Integer}, {"content", ArgType::String}},
      [](DataService& s, const Json& a) {
        s.sendDiscussionMessageByIndex(static_cast<long>(*optInt(a, "index")), str(a, "content"));
        return Json(nullptr);
      });
  add("data_fetch_recipients", {{"kind", ArgType::Integer, true}},
      [](DataService& s, const Json& a) {
        // Without a kind, the recipients listed are teachers.
        return s.fetchRecipients(
            static_cast<int>(optInt(a, "kind").value_or(teacher::entity_kind::kTeacher)));
      });
  add("data_create_new_discussion",
      {{"subject", ArgType::String}, {"content", ArgType::String}, {"recipients", ArgType::Array}},
      [](DataService& s, const Json& a) {
        s.createNewDiscussion(str(a, "subject"), str(a, "content"), a.at("recipients"));
        return Json(nullptr);
      });
}

}  // namespace ardelle::data
