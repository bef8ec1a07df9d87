/*
 * Sends the signed-in teacher's requests to Pronote and maps the JSON answers to typed results. A
 * request function builds its data, passes it with the tab it belongs to through send or
 * sendForData, and gives the answer to a mapper, often with an AnswerContext drawn from the
 * session. The session must already hold an open channel, and a signed-in teacher where a request
 * names one; instanceOf and sessionResourceRef turn a missing one into std::logic_error. The
 * discussion functions also share a DiscussionCache, whose mutex they release before a request
 * goes out. Reading a discussion's messages has to come before replying in it, since the reply
 * uses the action and message id stored by that read.
 */
#include "core/teacher/requests.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/common/log.hpp"
#include "core/http/url.hpp"
#include "core/pronote/answer_reader.hpp"
#include "core/pronote/channel.hpp"
#include "core/pronote/encodings.hpp"
#include "core/pronote/errors.hpp"

namespace ardelle::teacher {

// The answer readers, used throughout the mappers.
using namespace pronote::answers;

namespace tab = pronote::tab_location;

namespace {

// Returns the whole response, not just its data part. Callers use it directly when they need the
// full response, as teacherCahierSave does, or when only success matters, as in the other saves;
// failure then shows as an exception.
Json send(PronoteSession& session, const std::string& function, Json data, int tab) {
  Json response =
      pronote::request(session, function, pronote::buildPayload(session, std::move(data), tab));
  return response;
}

Json sendForData(PronoteSession& session, const std::string& function, Json data, int tab) {
  Json response = send(session, function, std::move(data), tab);
  return pronote::responseData(session, response);
}

// Some pages want the server to believe the teacher opened them; the page
// request works without it on most servers, so a refusal is not fatal.
void navigateQuietly(PronoteSession& session, int target) {
  // The catch covers anything derived from std::exception, so a failure that is more than a
  // refusal is also only logged here. It can then surface only through the request that follows.
  try {
    pronote::navigate(session, target, tab::kTimetable);
  } catch (const std::exception& e) {
    log::debug(std::string("[RequestFN] Navigation to ") + std::to_string(target) +
               " ignored: " + e.what());
  }
}

// Common part of the timetable requests. It names no week or date, so a caller must add either
// numeroSemaine or dateDebut before sending. Throws std::logic_error when the session has no
// signed-in teacher.
Json timetableData(const PronoteSession& session) {
  Json data = Json::object();
  data["estEDTAnnuel"] = false;
  data["estEDTPermanence"] = false;
  data["avecAbsencesEleve"] = false;
  data["avecRessourcesLibrePiedHoraire"] = false;
  data["avecAbsencesRessource"] = true;
  data["avecInfosPrefsGrille"] = true;
  data["avecConseilDeClasse"] = true;
  data["avecCoursSortiePeda"] = true;
  data["avecDisponibilites"] = true;
  data["avecRetenuesEleve"] = true;
  // Each inner pair begins with a string, which is what makes the JSON library build an object
  // here rather than an array of arrays.
  data["edt"] = {{"G", 16}, {"L", "Emploi du temps"}};
  pronote::setDualCase(data, "ressource", sessionResourceRef(session));
  return data;
}

// The same class goes out twice, alone and as a list of one. Json::array is spelled out because
// plain braces around a single JSON value can be read as a copy of that value instead of a list.
Json classRequestData(const Json& classRef, const Period& period) {
  return {{"ressource", classRef},
          {"listeRessources", Json::array({classRef})},
          {"periode", periodRef(period)},
          {"service", nullptr},
          {"palier", nullptr}};
}

}  // namespace

// Guards the uses of channel parameters in this code, so that a closed channel gives a clear
// exception instead of an empty dereference. The result refers to the session's own object and
// must not be kept longer than it.
const pronote::InstanceParameters& instanceOf(const PronoteSession& session) {
  if (!session.instance) {
    throw std::logic_error("the session's channel is not open");
  }
  return *session.instance;
}

// Gathers what the mappers need from the session to decode dates, week numbers and file links, so
// that they need no session parameter of their own.
AnswerContext answerContext(const PronoteSession& session) {
  const auto& instance = instanceOf(session);
  AnswerContext ctx;
  // The clock handle and, below, the first Monday are captured by value, so those two functions do
  // not reach back into the session object when called.
  auto clock = session.clock;
  ctx.decodeDate = [clock](const Json& v) { return pronote::decodePronoteDate(v, *clock); };
  const DateTime firstMonday = instance.firstMonday;
  ctx.weekNumber = [firstMonday](DateTime d) {
    return pronote::translateToWeekNumber(d, firstMonday);
  };
  // This one does capture the session by reference: the context, and any copy of it, must not be
  // used after the session is gone.
  ctx.fileLink = [&session](const Json& entry) { return pronote::fileLink(session, entry); };
  ctx.endings = instance.endings;
  ctx.blocksPerDay = instance.blocksPerDay;
  return ctx;
}

Json sessionResourceRef(const PronoteSession& session) {
  if (!session.userResource) {
    throw std::logic_error("the session has no signed-in teacher");
  }
  const auto& r = *session.userResource;
  return {{"G", r.kind}, {"L", r.name}, {"N", r.id}};
}

Json periodRef(const Period& period) {
  return {{"N", period.id}, {"G", period.kind}, {"L", period.name}};
}

// The week number is sent as given, without a range check. It counts in Pronote's own weeks, the
// ones translateToWeekNumber derives from the instance's first Monday.
Timetable timetableFromWeek(PronoteSession& session, int weekNumber) {
  Json data = timetableData(session);
  pronote::setDualCase(data, "numeroSemaine", weekNumber);
  return timetableFrom(sendForData(session, "PageEmploiDuTemps", std::move(data), tab::kTimetable),
                       answerContext(session));
}

// Differs from timetableFromWeek only in how the span is named: a typed date replaces the week
// number. Only the start is sent, no end.
Timetable timetableFromIntervals(PronoteSession& session, DateTime start) {
  Json data = timetableData(session);
  pronote::setDualCase(
      data, "dateDebut",
      pronote::typedValue(pronote::value_type::kDate, pronote::encodeRequestDate(start)));
  return timetableFrom(sendForData(session, "PageEmploiDuTemps", std::move(data), tab::kTimetable),
                       answerContext(session));
}

// Makes no request: it adds the instance's blocks per day and leaves the work to the overload
// without a session, which receives the caller's timetable by reference.
void parseTimetable(const PronoteSession& session, Timetable& timetable,
                    std::optional<bool> withCanceledClasses) {
  parseTimetable(timetable, instanceOf(session).blocksPerDay, withCanceledClasses);
}

// Collects the classes and groups from the raw course list of the current week, in order of first
// appearance. Something not taught that week is absent, and a week without courses gives an empty
// list.
std::vector<NamedEntity> teacherClassesFromTimetable(PronoteSession& session) {
  const auto& instance = instanceOf(session);
  const int week = pronote::translateToWeekNumber(pronoteNow(*session.clock), instance.firstMonday);
  Json data = timetableData(session);
  pronote::setDualCase(data, "numeroSemaine", week);
  const Json answer = sendForData(session, "PageEmploiDuTemps", std::move(data), tab::kTimetable);
  std::vector<NamedEntity> out;
  for (const auto& course : listOf(answer, "ListeCours")) {
    for (const auto& e : listOf(course, "ListeContenus")) {
      // A content entry without G reads as -1, so it is skipped like the kinds other than 1 and 2.
      const auto kind = intAt(e, "G", -1);
      if (kind != 1 && kind != 2) {
        continue;
      }
      if (member(e, "N") == nullptr || member(e, "L") == nullptr) {
        continue;
      }
      const std::string id = textAt(e, "N");
      // A class met in several courses is listed once: three courses with the same N give one
      // entry, with the label and kind of the first. Only the id is compared, not the kind.
      if (std::any_of(out.begin(), out.end(), [&](const auto& c) { return c.id == id; })) {
        continue;
      }
      out.push_back({id, textAt(e, "L"), static_cast<int>(kind)});
    }
  }
  return out;
}

// Asks for the class list with all four criteria null, so it needs neither a class nor a period
// beforehand. teacherClasses sends the same request once both are known.
std::vector<NamedEntity> teacherClassesBootstrap(PronoteSession& session) {
  navigateQuietly(session, tab::kGradeEntry);
  const Json data = sendForData(
      session, "listeClassesGroupes",
      {{"palier", nullptr}, {"ressource", nullptr}, {"periode", nullptr}, {"service", nullptr}},
      tab::kGradeEntry);
  return namedEntitiesFrom(data, {"listeClassesGroupes", "listeClasses", "listeRessources"}, 1);
}

std::vector<NamedEntity> teacherClasses(PronoteSession& session, const Json& classRef,
                                        const Period& period) {
  const Json data = sendForData(session, "listeClassesGroupes", classRequestData(classRef, period),
                                tab::kGradeEntry);
  return namedEntitiesFrom(data, {"listeClassesGroupes", "listeClasses", "listeRessources"}, 1);
}

// The keys are capitalised here and the teacher is named as well, so classRequestData cannot
// supply this body.
std::vector<TeacherService> teacherServices(PronoteSession& session, const Json& classRef,
                                            const Period& period) {
  const Json data = sendForData(session, "ListeServices",
                                {{"Professeur", sessionResourceRef(session)},
                                 {"Ressource", classRef},
                                 {"Periode", periodRef(period)},
                                 {"Eleve", nullptr},
                                 {"Pilier", nullptr}},
                                tab::kGradeEntry);
  return teacherServicesFrom(data);
}

// Uses the same body as teacherClasses but is sent from the gradebook tab, not the grade entry
// tab.
std::vector<NamedEntity> classStudents(PronoteSession& session, const Json& classRef,
                                       const Period& period) {
  const Json data =
      sendForData(session, "ListeEleves", classRequestData(classRef, period), tab::kGradebook);
  return namedEntitiesFrom(data, {"listeEleves", "ListeEleves"}, 4);
}

GradePage teacherGrades(PronoteSession& session, const Json& classRef, const Period& period,
                        const Json& serviceRef) {
  const Json data = sendForData(
      session, "PageNotes",
      {{"ressource", classRef}, {"periode", periodRef(period)}, {"service", serviceRef}},
      tab::kGradeEntry);
  GradePage page = gradePageFrom(data);
  // Runs on the mapped page and is given the period's name, not its id, so the name in the
  // caller's Period has to match the one Pronote uses.
  keepPeriodAssignments(page, period.name);
  return page;
}

// Asks for grades without a chosen class or service by trying up to three forms of ressource: an
// empty object, then the teacher's own reference, then no such key at all. The first answer with
// enough content is returned. Failed attempts are logged, and if none succeeds the caller gets
// emptyGradePage() instead of an exception.
GradePage teacherGradesDefault(PronoteSession& session, const Period& period) {
  navigateQuietly(session, tab::kGradeEntry);
  for (int attempt = 0; attempt < 3; ++attempt) {
    Json data = Json::object();
    if (attempt == 0) {
      data["ressource"] = Json::object();
    }
    if (attempt == 1) {
      // Built outside the try block, so a session with no signed-in teacher ends the function with
      // std::logic_error instead of moving on to the third form.
      data["ressource"] = sessionResourceRef(session);
    }
    data["periode"] = periodRef(period);
    data["service"] = Json::object();
    try {
      const Json answer = sendForData(session, "PageNotes", std::move(data), tab::kGradeEntry);
      // An answer with at most two top-level members counts as having no grades: two members lead
      // to the next attempt, three are accepted.
      if (!answer.is_object() || answer.size() <= 2) {
        continue;
      }
      GradePage page = gradePageFrom(answer);
      std::vector<std::string> keys;
      for (const auto& [k, v] : answer.items()) {
        keys.push_back(k);
      }
      // Records the top-level member names of the accepted answer, which the mapped page would not
      // otherwise show.
      page.rawKeys = std::move(keys);
      return page;
    } catch (const std::exception& e) {
      log::debug(std::string("[Gradebook] PageNotes attempt failed: ") + e.what());
    }
  }
  return emptyGradePage();
}

ReportCard gradebook(PronoteSession& session, Period period, const Json& studentRef,
                     const Json& classRef) {
  // The period was taken by value, so the caller's copy keeps its kind. The changed copy serves
  // both the report request and the PDF request below, which keeps the two consistent.
  period.kind = 2;
  try {
    // A failed navigation is only a warning; the page request is still made and decides the
    // outcome.
    pronote::navigate(session, tab::kGradebook, tab::kTimetable);
    log::info("[Gradebook] Navigation to onglet 13 OK");
  } catch (const std::exception& e) {
    log::warn(std::string("[Gradebook] Navigation to onglet 13 failed: ") + e.what());
  }
  // A null class or student is sent as an empty object, never as JSON null.
  const Json data = sendForData(session, "PageBulletins",
                                {{"classe", classRef.is_null() ? Json::object() : classRef},
                                 {"eleve", studentRef.is_null() ? Json::object() : studentRef},
                                 {"periode", periodRef(period)}},
                                tab::kGradebook);
  const Json* message = member(data, "message");
  // A non-empty text in message means Pronote answered with an explanation instead of a report. A
  // message that is absent, empty or not a string does not block the mapping.
  if (!data.is_object() || data.empty() ||
      (message != nullptr && message->is_string() && !message->get<std::string>().empty())) {
    throw pronote::PageUnavailableError();
  }
  ReportCard card = reportCardFrom(data);
  // The PDF is requested only after the card has been read. An exception from that request leaves
  // this function too, so a card is never returned without its link.
  card.url = gradebookPDF(session, period);
  return card;
}

// Has Pronote generate the PDF with a fixed layout and returns its address; nothing is downloaded
// here. The period's kind is sent as given, so a direct caller does not get the value 2 that
// gradebook sets.
std::string gradebookPDF(PronoteSession& session, const Period& period) {
  Json options = {{"adapterHauteurService", false},
                  {"desEleves", false},
                  {"gererRectoVerso", false},
                  {"hauteurServiceMax", 15},
                  {"hauteurServiceMin", 10},
                  {"piedMonobloc", true},
                  {"portrait", true},
                  {"taillePolice", 6.5},
                  {"taillePoliceMin", 5},
                  {"taillePolicePied", 6.5},
                  {"taillePolicePiedMin", 5}};
  const Json data = sendForData(session, "GenerationPDF",
                                {{"avecCodeCompetences", false},
                                 {"genreGenerationPDF", 2},
                                 {"options", std::move(options)},
                                 {"periode", periodRef(period)}},
                                tab::kGradebook);
  const Json* url = path(data, {"url", "V"});
  if (url == nullptr || !url->is_string()) {
    throw MalformedAnswerError("GenerationPDF.url.V");
  }
  if (!session.information) {
    throw std::logic_error("the session page has not been read");
  }
  // The answer holds a path relative to the session's page, so it is encoded and joined to that
  // page's address with one slash.
  return session.information->url + "/" + http::encodeUri(url->get<std::string>());
}

// Works in two passes: the server is asked for whole weeks, then the entries are cut down to the
// requested days.
std::vector<LessonResource> resourcesFromIntervals(PronoteSession& session, DateTime from,
                                                   DateTime to) {
  const auto& instance = instanceOf(session);
  // Both dates are already wall-clock readings, so the week is taken as is.
  const int first = pronote::translateToWeekNumber(from, instance.firstMonday);
  const int last = pronote::translateToWeekNumber(to, instance.firstMonday);
  // The range includes both ends and is written as text: weeks 5 to 7 become [5..7], and two dates
  // in the same week give something like [5..5].
  const Json data = sendForData(
      session, "PageCahierDeTexte",
      {{"domaine",
        pronote::typedValue(pronote::value_type::kNumberList,
                            "[" + std::to_string(first) + ".." + std::to_string(last) + "]")}},
      tab::kResources);
  const AnswerContext ctx = answerContext(session);
  // Times of day in the arguments do not matter. With to on the 14th at 10:00, the upper bound is
  // the 15th at 00:00, so an entry starting on the 14th at 23:00 is kept and one starting at
  // midnight on the 15th is dropped.
  const DateTime lower = startOfDay(from);
  const DateTime upper = startOfDay(to) + std::chrono::hours{24};  // end of that day, excluded
  std::vector<LessonResource> out;
  for (const auto& e : listOf(data, "ListeCahierDeTextes")) {
    LessonResource r = lessonResourceFrom(e, ctx);
    if (r.startDate >= lower && r.startDate < upper) {
      out.push_back(std::move(r));
    }
  }
  return out;
}

namespace {
// Shared by resource and resourceAssignments, which ask for one lesson book by id. An empty list
// is an error here because the callers need an entry. The entry is returned as a copy, since the
// answer it sits in ends with this function.
Json firstLessonBook(PronoteSession& session, Json data) {
  const Json answer = sendForData(session, "donneesContenusCDT", std::move(data), tab::kResources);
  const Json& list = listOf(answer, "ListeCahierDeTextes");
  if (list.empty()) {
    throw MalformedAnswerError("donneesContenusCDT.ListeCahierDeTextes");
  }
  return list.front();
}
}  // namespace

LessonResource resource(PronoteSession& session, const std::string& resourceId) {
  const Json first = firstLessonBook(session, {{"cahierDeTextes", {{"N", resourceId}}}});
  return lessonResourceFrom(first, answerContext(session));
}

std::vector<Homework> resourceAssignments(PronoteSession& session, const std::string& resourceId) {
  // The pourTAF flag is the only difference from the request in resource; the homework is then
  // read from the returned entry's own list.
  const Json first =
      firstLessonBook(session, {{"pourTAF", true}, {"cahierDeTextes", {{"N", resourceId}}}});
  const AnswerContext ctx = answerContext(session);
  std::vector<Homework> out;
  for (const auto& h : listOf(first, "ListeTravailAFaire")) {
    out.push_back(homeworkFrom(h, ctx));
  }
  return out;
}

Json teacherCahierLoad(PronoteSession& session, const std::string& courseId, int weekNumber) {
  navigateQuietly(session, tab::kCahierDeTextesSaisie);
  const Json data = sendForData(session, "PageSaisieCahierDeTextes",
                                {{"cours", {{"N", courseId}, {"G", 0}}},
                                 {"numeroSemaine", weekNumber},
                                 {"avecJoursPresence", true},
                                 {"avecCDT", true}},
                                tab::kCahierDeTextesSaisie);
  const AnswerContext ctx = answerContext(session);
  // The mapper needs only the address, so the file link is reduced to its url. The lambda refers
  // to the local ctx and is therefore valid only during this call.
  return lessonBookPageFrom(data, [&ctx](const Json& entry) { return ctx.fileLink(entry).url; });
}

// Uses send rather than sendForData because the result mapper needs both the full response and its
// data part.
LessonBookSaveResult teacherCahierSave(PronoteSession& session, const LessonBookSave& save) {
  const Json response =
      send(session, "SaisieCahierDeTextes", lessonBookSaveData(save), tab::kCahierDeTextesSaisie);
  return lessonBookSaveResultFrom(response, pronote::responseData(session, response));
}

namespace {
// Ressource carries the course's id here, not a class. Navigation is left to the callers, so that
// teacherRollCallsDone can navigate once for a whole series of sheets.
Json attendanceSheetData(PronoteSession& session, const std::string& courseId, DateTime date) {
  return sendForData(
      session, "PageSaisieAbsences",
      {{"Professeur", sessionResourceRef(session)},
       {"Ressource", {{"N", courseId}}},
       {"Date", pronote::typedValue(pronote::value_type::kDate, dayRequestText(date))}},
      tab::kAttendanceSheet);
}
}  // namespace

Json teacherAttendanceSheet(PronoteSession& session, const std::string& courseId, DateTime date) {
  navigateQuietly(session, tab::kAttendanceSheet);
  return attendanceSheetFrom(attendanceSheetData(session, courseId, date));
}

// Gives one entry per course, in the order received, so the caller can match them by position. An
// entry without a value means that the state could not be obtained, which is different from false.
// An empty input returns before any request.
std::vector<std::optional<bool>> teacherRollCallsDone(PronoteSession& session,
                                                      const std::vector<CourseDay>& courses) {
  std::vector<std::optional<bool>> out;
  if (courses.empty()) {
    return out;
  }
  navigateQuietly(session, tab::kAttendanceSheet);
  for (const auto& c : courses) {
    // Only a refusal by the server or an unreadable sheet is confined to its course. Exceptions of
    // other types end the loop, and the entries gathered so far are lost. Both handlers must add
    // an entry, or the later ones would shift to the wrong course.
    try {
      out.push_back(rollCallDoneFrom(attendanceSheetData(session, c.courseId, c.day)));
    } catch (const pronote::ServerSideError& e) {
      // This course's sheet only (a course the server no longer knows).
      log::debug(std::string("[RequestFN] roll-call state of a course refused: ") + e.what());
      out.emplace_back(std::nullopt);
    } catch (const MalformedAnswerError& e) {
      log::debug(std::string("[RequestFN] roll-call state of a course unreadable: ") + e.what());
      out.emplace_back(std::nullopt);
    }
  }
  return out;
}

// The answer is not examined: returning without an exception is the only sign of success. A closed
// channel or a missing teacher is detected while the data is being built, before anything is sent.
void teacherAttendanceSave(PronoteSession& session, const AttendanceSave& save) {
  send(session, "SaisieAbsences",
       attendanceSaveData(save, instanceOf(session).blocksPerDay, sessionResourceRef(session)),
       tab::kAttendanceSheet);
}

// The cache is touched only once the answer has been received and mapped, so a failed request
// leaves it as it was.
DiscussionList discussions(PronoteSession& session, DiscussionCache& cache) {
  const Json data =
      sendForData(session, "ListeMessagerie", discussionsRequestData(), tab::kDiscussions);
  return updateDiscussionCache(
      cache, discussionListFrom(data, answerContext(session), pronoteNow(*session.clock)));
}

// Copies the possessions under the lock, releases it for the request, then takes it again to store
// the result, so a slow server does not hold up other users of the cache. If two reads of one
// discussion overlap, the last to finish is the one kept.
DiscussionMessages discussionMessages(PronoteSession& session, DiscussionCache& cache,
                                      const DiscussionPtr& discussion, bool markAsRead) {
  Json possessions;
  {
    std::lock_guard lock(cache.mutex);
    possessions = discussion->possessions;
  }
  const Json data = sendForData(session, "ListeMessages",
                                messagesRequestData(possessions, markAsRead), tab::kDiscussions);
  DiscussionMessages messages = discussionMessagesFrom(data, answerContext(session));
  std::lock_guard lock(cache.mutex);
  // The discussion gets its own copy, so the caller can read the returned messages without holding
  // the lock.
  discussion->messages = messages;
  return messages;
}

// Replies in an existing discussion. Its messages must have been read first, because the send
// action and the default message to answer come from them. Throws before sending if the messages
// are missing or offer no send action.
void discussionSendMessage(PronoteSession& session, DiscussionCache& cache,
                           const DiscussionPtr& discussion, const std::string& content,
                           bool includeParentsAndStudents,
                           const std::optional<std::string>& replyMessageID) {
  int button = 0;
  std::string replyTo;
  {
    std::lock_guard lock(cache.mutex);
    if (!discussion->messages) {
      throw pronote::DiscussionMessagesMissingError();
    }
    if (!discussion->messages->sendAction) {
      throw pronote::DiscussionActionError();
    }
    // Both values are copied out so that the message can be sent without the lock. An explicit
    // reply id takes precedence over the discussion's default.
    button = *discussion->messages->sendAction;
    replyTo = replyMessageID.value_or(discussion->messages->defaultReplyMessageID);
  }
  // Only the two actions that leave out parents and students have a wider counterpart. With any
  // other action the flag changes nothing.
  if (includeParentsAndStudents) {
    if (button == discussion_send_action::kSendEveryoneExceptParentsAndStudents) {
      button = discussion_send_action::kSendEveryone;
    } else if (button == discussion_send_action::kReplyEveryoneExceptParentsAndStudents) {
      button = discussion_send_action::kReplyEveryone;
    }
  }
  // A session without user data counts as lacking the advanced editor.
  const bool advanced = session.user && session.user->authorizations.hasAdvancedDiscussionEditor;
  send(session, "SaisieMessage",
       sendMessageData(messageContent(content, advanced), button, nextTemporaryId(), replyTo),
       tab::kDiscussions);
  // The message is in Pronote now: a failure to read the lists back must not report the send
  // as failed, or the teacher would send it again. The discussion's messages are dropped so
  // that the next read asks Pronote for them.
  try {
    // The mutex must not be held here, since discussionMessages takes it itself. The final false
    // keeps this refresh from asking to mark the discussion as read.
    discussions(session, cache);
    discussionMessages(session, cache, discussion, false);
  } catch (const std::exception& e) {
    log::warn(std::string("[Messagerie] message sent; reading the discussion back failed: ") +
              e.what());
    // Until the messages are read again, another reply in this discussion throws
    // DiscussionMessagesMissingError.
    std::lock_guard lock(cache.mutex);
    discussion->messages.reset();
  }
}

// Teachers come from a different request than the other kinds: theirs is filtered by the signed-in
// teacher's reference, while the rest are asked for by kind alone. Both lists go through the same
// mapper.
std::vector<Recipient> newDiscussionRecipients(PronoteSession& session, int kind) {
  if (kind == entity_kind::kTeacher) {
    if (!session.userResource) {
      throw std::logic_error("the session has no signed-in teacher");
    }
    const auto& r = *session.userResource;
    const Json data = sendForData(session, "ListeRessourcesPourCommunication",
                                  {{"filtreElement", {{"G", r.kind}, {"L", r.name}, {"N", r.id}}},
                                   {"onglet", {{"N", 0}, {"G", 3}}}},
                                  tab::kDiscussions);
    return recipientsFrom(listOf(data, "listeRessourcesPourCommunication"), kind);
  }
  // The kind is sent as a list of one in text form, so kind 3 becomes [3].
  const Json data = sendForData(session, "ListePublics",
                                {{"genres", pronote::typedValue(pronote::value_type::kKindList,
                                                                "[" + std::to_string(kind) + "]")},
                                 {"pourMessagerie", true}},
                                tab::kDiscussions);
  return recipientsFrom(listOf(data, "listePublics"), kind);
}

// Starts a discussion without updating any cache or returning its id; the caller has to call
// discussions again to pick it up.
void newDiscussion(PronoteSession& session, const std::string& subject, const std::string& content,
                   const std::vector<Recipient>& recipients) {
  const bool advanced = session.user && session.user->authorizations.hasAdvancedDiscussionEditor;
  send(session, "SaisieMessage",
       newDiscussionData(messageContent(content, advanced), subject, recipients),
       tab::kDiscussions);
}

}  // namespace ardelle::teacher
