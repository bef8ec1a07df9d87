// Teacher data functions not served yet.
#include "sim/functions/function_table.hpp"
#include "sim/instance.hpp"

namespace pronote_sim {

void registerTimetableFunctions(FunctionTable& /*table*/) {}
void registerGradebookFunctions(FunctionTable& /*table*/) {}
void registerLessonBookFunctions(FunctionTable& /*table*/) {}
void registerAttendanceFunctions(FunctionTable& /*table*/) {}
void registerMessagingFunctions(FunctionTable& /*table*/) {}

HttpAnswer attachmentAnswer(Json& /*school*/, const std::string& /*path*/) {
  HttpAnswer a;
  a.status = 404;
  a.body = "<html><body>La page demandée n'existe pas.</body></html>";
  return a;
}

}  // namespace pronote_sim
