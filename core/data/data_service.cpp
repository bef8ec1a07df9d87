/*
 * Carries out the data operations of the active session and shapes their results for the screens.
 * A public operation first takes an ActiveSession, which holds the session and its caches, then
 * resolves class, period, service or student from the caller's text, calls the teacher functions
 * and converts the answer. Classes, services, students, discussions and finished roll calls are
 * cached per session entry, each cache behind its own mutex. The locks are released before a
 * teacher call and taken again to store or read the result. Problems with the caller's input
 * surface as DataError with a French message.
 */
#include "core/data/data_service.hpp"

#include <limits>
#include <map>
#include <mutex>

#include "core/common/log.hpp"
#include "core/data/lookups.hpp"
#include "core/data/pending_tasks.hpp"
#include "core/data/screen_data.hpp"
#include "core/pronote/answer_reader.hpp"
#include "core/pronote/encodings.hpp"
#include "core/teacher/date_time.hpp"

namespace ardelle::data {

using teacher::DateTime;

// Default dates, and the time handed to resolvePeriod, come from the session's clock through this
// method.
DateTime ActiveSession::now() const { return teacher::pronoteNow(*session->clock); }

const pronote::InstanceParameters& ActiveSession::instance() const {
  return teacher::instanceOf(*session);
}

DataService::DataService(pronote::SessionRegistry& registry)
    : registry_(registry), caches_(SessionCacheStore::create(registry)) {}

// A function-local static is built on first use, and C++ makes that initialisation thread-safe.
DataService& DataService::instance() {
  static DataService service;
  return service;
}

// An operation calls this once and passes the result on, so it keeps to one session and the caches
// of that same entry even if another entry becomes active meanwhile. A missing entry and an entry
// without a session are reported alike.
ActiveSession DataService::active() const {
  auto entry = registry_.activeEntry();
  if (!entry || !entry->session) {
    throw NoActiveSessionError();
  }
  ActiveSession a;
  a.session = entry->session;
  a.caches = caches_->forEntry(entry->id);
  return a;
}

// Turns text that can't be read as a date into a DataError quoting it, so callers needn't handle
// an empty optional.
DateTime readDateArgument(const std::string& text) {
  auto d = teacher::readArgumentDate(text);
  if (!d) {
    throw DataError("Date invalide : \"" + text + "\"");
  }
  return *d;
}

namespace {

// Builds the form in which classes, services and students are cached: N is the id, G the kind, L
// the name. The same object is later passed back to the teacher functions as the class, service or
// student reference, so the keys must stay as they are.
Json referenceOf(const std::string& id, int kind, const std::string& name) {
  return {{"N", id}, {"G", kind}, {"L", name}};
}

Json referencesOf(const std::vector<teacher::NamedEntity>& list) {
  Json out = Json::array();
  for (const auto& e : list) {
    out.push_back(referenceOf(e.id, e.kind, e.name));
  }
  return out;
}

// Lets one source fail without ending the search: an exception is logged and becomes nullopt, so
// the caller can move on to the next source. Only exceptions derived from std::exception are
// caught.
template <class F>
auto ignoringFailure(const char* what, F&& f) -> std::optional<decltype(f())> {
  try {
    return f();
  } catch (const std::exception& e) {
    log::debug(std::string("[Gradebook] ") + what + " failed: " + e.what());
    return std::nullopt;
  }
}

// For operations that can't go on without a period: an empty result of resolvePeriod becomes a
// DataError.
pronote::Period requirePeriod(const ActiveSession& a, const std::optional<std::string>& name) {
  auto p = DataService::resolvePeriod(a, name);
  if (!p) {
    throw DataError("Aucune période disponible sur cet établissement");
  }
  return *p;
}

}  // namespace

// Returns the cached classes, or tries up to three sources in turn: the bootstrap list, the
// timetable and the default grades page. A source that fails or is empty gives way to the next. An
// empty list doesn't count as cached, so the next call searches again. Two threads that both find
// the cache empty may both search, and the later one's list stays.
Json DataService::ensureClassesCache(const ActiveSession& a) {
  GradeCache& grades = a.caches->grades;
  {
    std::lock_guard lock(grades.mutex);
    if (grades.classes.is_array() && !grades.classes.empty()) {
      return grades.classes;
    }
  }
  auto& session = *a.session;
  const auto& periods = a.instance().periods;
  // Calling front() on an empty vector is undefined, so the missing period is kept as nullopt and
  // the steps that need one are skipped.
  const std::optional<pronote::Period> first =
      periods.empty() ? std::nullopt : std::optional(periods.front());
  Json found = Json::array();
  auto boot = ignoringFailure("listeClassesGroupes",
                              [&] { return teacher::teacherClassesBootstrap(session); });
  if (boot && !boot->empty()) {
    found = referencesOf(*boot);
  } else if (auto fromTimetable =
                 ignoringFailure("PageEmploiDuTemps",
                                 [&] { return teacher::teacherClassesFromTimetable(session); });
             fromTimetable && !fromTimetable->empty()) {
    found = referencesOf(*fromTimetable);
    if (first) {
      // The timetable may show only part of the classes. Its first class serves as the reference
      // for asking for the full list, which replaces the timetable's only if longer: 5 against 3
      // is taken, 3 against 3 is not.
      auto more = ignoringFailure("listeClassesGroupes", [&] {
        return teacher::teacherClasses(session, found.front(), *first);
      });
      if (more && more->size() > fromTimetable->size()) {
        found = referencesOf(*more);
      }
    }
  } else if (first) {
    // Reached only when neither earlier source gave a class. If this fails too, found stays an
    // empty array.
    auto page = ignoringFailure("PageNotes",
                                [&] { return teacher::teacherGradesDefault(session, *first); });
    if (page) {
      for (const auto& c : page->classes) {
        found.push_back(referenceOf(c.id, c.kind, c.name));
      }
    }
  }
  std::lock_guard lock(grades.mutex);
  grades.classes = found;
  return found;
}

// Returns a class's services as references, from the cache when the class id is known there. A
// failed lookup is logged as a warning and gives an empty array, so callers see no exception from
// it.
Json DataService::ensureServicesCache(const ActiveSession& a, const Json& classRef,
                                      const pronote::Period& period) {
  GradeCache& grades = a.caches->grades;
  const std::string key = pronote::answers::textAt(classRef, "N");
  {
    std::lock_guard lock(grades.mutex);
    if (grades.services.contains(key)) {
      return grades.services[key];
    }
  }
  Json list = Json::array();
  try {
    for (const auto& s : teacher::teacherServices(*a.session, classRef, period)) {
      // Services are stored with kind 0, and fetchServices leaves the kind out of its result.
      list.push_back(referenceOf(s.id, 0, s.name));
    }
  } catch (const std::exception& e) {
    log::warn(std::string("[Gradebook] ListeServices failed: ") + e.what());
    // Drops entries added before the exception, so that no partial list is stored.
    list = Json::array();
  }
  std::lock_guard lock(grades.mutex);
  grades.services[key] = list;
  return list;
}

// Works like ensureServicesCache, but keeps the kind that classStudents reports. fetchGrades may
// also fill this cache from a grades page.
Json DataService::ensureStudentsCache(const ActiveSession& a, const Json& classRef,
                                      const pronote::Period& period) {
  GradeCache& grades = a.caches->grades;
  const std::string key = pronote::answers::textAt(classRef, "N");
  {
    std::lock_guard lock(grades.mutex);
    if (grades.students.contains(key)) {
      return grades.students[key];
    }
  }
  Json list = Json::array();
  try {
    list = referencesOf(teacher::classStudents(*a.session, classRef, period));
  } catch (const std::exception& e) {
    log::warn(std::string("[Gradebook] ListeEleves failed: ") + e.what());
    list = Json::array();
  }
  std::lock_guard lock(grades.mutex);
  grades.students[key] = list;
  return list;
}

std::optional<pronote::Period> DataService::resolvePeriod(const ActiveSession& a,
                                                          const std::optional<std::string>& name) {
  // The data:: prefix is needed: inside the class, the plain name finds this method and hides the
  // free function.
  return data::resolvePeriod(a.instance().periods, name, a.now());
}

// Accepts an id or a name. Ids are tried first, so a text that matches one class's id and
// another's name picks the first of these.
Json DataService::findClass(const ActiveSession& a, const std::string& classText) {
  const Json classes = ensureClassesCache(a);
  if (auto byId = findClassById(classes, classText)) {
    return *byId;
  }
  if (auto byName = findEntityByName(classes, classText)) {
    return *byName;
  }
  throw DataError("Classe \"" + classText + "\" introuvable");
}

// A day stands for its whole week: the date, or now when none is given, is turned into a week
// number counted from the instance's first Monday.
Json DataService::fetchTimetable(const std::optional<std::string>& date) {
  const ActiveSession a = active();
  const DateTime when = date ? readDateArgument(*date) : a.now();
  const int week = pronote::translateToWeekNumber(when, a.instance().firstMonday);
  // The timetable is loaded first and then parsed in place, so toScreen has to come last.
  teacher::Timetable t = teacher::timetableFromWeek(*a.session, week);
  teacher::parseTimetable(*a.session, t, true);
  return toScreen(t);
}

Json DataService::fetchClasses() {
  const ActiveSession a = active();
  Json out = Json::array();
  for (const auto& r : ensureClassesCache(a)) {
    out.push_back({{"id", pronote::answers::textAt(r, "N")},
                   {"name", pronote::answers::textAt(r, "L")},
                   {"kind", pronote::answers::intAt(r, "G", 0)}});
  }
  return out;
}

Json DataService::fetchPeriods() {
  const ActiveSession a = active();
  Json out = Json::array();
  for (const auto& p : a.instance().periods) {
    out.push_back({{"name", p.name},
                   {"start", teacher::isoUtc(teacher::parisInstant(p.startDate))},
                   {"end", teacher::isoUtc(teacher::parisInstant(p.endDate))}});
  }
  return out;
}

Json DataService::fetchServices(const std::string& classText,
                                const std::optional<std::string>& period) {
  const ActiveSession a = active();
  const Json cls = findClass(a, classText);
  const pronote::Period p = requirePeriod(a, period);
  Json out = Json::array();
  for (const auto& s : ensureServicesCache(a, cls, p)) {
    out.push_back(
        {{"id", pronote::answers::textAt(s, "N")}, {"name", pronote::answers::textAt(s, "L")}});
  }
  return out;
}

// The class is resolved before the period, so with both unusable the error is about the class.
Json DataService::fetchStudents(const std::string& classText,
                                const std::optional<std::string>& period) {
  const ActiveSession a = active();
  const Json cls = findClass(a, classText);
  const pronote::Period p = requirePeriod(a, period);
  Json out = Json::array();
  for (const auto& s : ensureStudentsCache(a, cls, p)) {
    out.push_back({{"id", pronote::answers::textAt(s, "N")},
                   {"name", pronote::answers::textAt(s, "L")},
                   {"kind", pronote::answers::intAt(s, "G", 4)}});
  }
  return out;
}

// Finds class, period and service, then loads the grade page and uses what it lists to fill the
// caches.
Json DataService::fetchGrades(const std::string& classText,
                              const std::optional<std::string>& service,
                              const std::optional<std::string>& period) {
  const ActiveSession a = active();
  const Json cls = findClass(a, classText);
  const pronote::Period p = requirePeriod(a, period);
  const Json services = ensureServicesCache(a, cls, p);
  Json serviceRef;
  // An empty service name counts as none given. Without a name, the service is picked only if the
  // class has exactly one; otherwise the caller must choose.
  if (service && !service->empty()) {
    auto found = findEntityByName(services, *service);
    if (!found) {
      throw DataError("Service \"" + *service + "\" introuvable");
    }
    serviceRef = *found;
  } else if (services.size() == 1) {
    serviceRef = services.front();
  } else {
    throw DataError("Paramètre service requis (plusieurs services disponibles)");
  }
  teacher::GradePage page = teacher::teacherGrades(*a.session, cls, p, serviceRef);
  GradeCache& grades = a.caches->grades;
  {
    std::lock_guard lock(grades.mutex);
    // Classes from the page only fill a gap: a list already found by ensureClassesCache is kept.
    if (!page.classes.empty() && (!grades.classes.is_array() || grades.classes.empty())) {
      Json classes = Json::array();
      for (const auto& c : page.classes) {
        classes.push_back(referenceOf(c.id, c.kind, c.name));
      }
      grades.classes = std::move(classes);
    }
    // Students are replaced whenever the page has some, but an empty page never wipes a known
    // list. A later fetchBulletin for this class then finds them without a lookup of its own.
    if (!page.students.empty()) {
      Json students = Json::array();
      for (const auto& s : page.students) {
        // Kind 4 matches the fallback fetchStudents uses for a student without a kind.
        students.push_back(referenceOf(s.id, 4, s.name));
      }
      grades.students[pronote::answers::textAt(cls, "N")] = std::move(students);
    }
  }
  return toScreen(page);
}

// The student is looked up by name within the given class, so the class must be right even when
// the name is unique.
Json DataService::fetchBulletin(const std::string& student, const std::string& classText,
                                const std::optional<std::string>& period) {
  const ActiveSession a = active();
  const Json cls = findClass(a, classText);
  const pronote::Period p = requirePeriod(a, period);
  const Json students = ensureStudentsCache(a, cls, p);
  auto found = findEntityByName(students, student);
  if (!found) {
    throw DataError("Élève \"" + student + "\" introuvable");
  }
  return toScreen(teacher::gradebook(*a.session, p, *found, cls));
}

// Collects lesson summaries over whole weeks, both ends included. Without `to`, the range is the
// week of the start; without either, the current week. Days in weeks 10 and 12 load weeks 10, 11
// and 12, and lessons aren't filtered by day within them. An end in an earlier week than the start
// gives an empty array.
Json DataService::fetchResources(const std::optional<std::string>& from,
                                 const std::optional<std::string>& to) {
  const ActiveSession a = active();
  const DateTime start = from ? readDateArgument(*from) : a.now();
  const DateTime end = to ? readDateArgument(*to) : start;
  const auto& firstMonday = a.instance().firstMonday;
  const int firstWeek = pronote::translateToWeekNumber(start, firstMonday);
  const int lastWeek = pronote::translateToWeekNumber(end, firstMonday);
  Json out = Json::array();
  for (int week = firstWeek; week <= lastWeek; ++week) {
    teacher::Timetable t = teacher::timetableFromWeek(*a.session, week);
    teacher::parseTimetable(*a.session, t, false);
    for (const auto& item : t.classes) {
      // Cancelled lessons are left out of the result.
      if (item.isCancelledLesson()) {
        continue;
      }
      out.push_back(toScreen(teacher::lessonSummaryFrom(item)));
    }
  }
  return out;
}

Json DataService::fetchResourceById(const std::string& resourceId) {
  const ActiveSession a = active();
  return toScreen(teacher::resource(*a.session, resourceId));
}

Json DataService::fetchResourceHomework(const std::string& resourceId) {
  const ActiveSession a = active();
  return toScreen(teacher::resourceAssignments(*a.session, resourceId));
}

Json DataService::cahierLoad(const std::string& courseId, int weekNumber) {
  const ActiveSession a = active();
  return serializeForScreens(teacher::teacherCahierLoad(*a.session, courseId, weekNumber));
}

// The record is converted before anything is sent. Only std::invalid_argument from that step
// becomes a DataError; a failure of the save itself passes through unchanged.
Json DataService::cahierSave(const Json& save) {
  const ActiveSession a = active();
  teacher::LessonBookSave record;
  try {
    teacher::from_json(save, record);
  } catch (const std::invalid_argument& e) {
    throw DataError(std::string("Enregistrement du cahier de textes invalide : ") + e.what());
  }
  return Json(teacher::teacherCahierSave(*a.session, record));
}

Json DataService::fetchAttendanceSheet(const std::string& courseId, const Json& date) {
  const ActiveSession a = active();
  DateTime day{};
  // Takes either the JSON date form or plain text, and refuses anything else, null included.
  if (teacher::isDateJson(date)) {
    day = teacher::dateFromJson(date);
  } else if (date.is_string()) {
    day = readDateArgument(date.get<std::string>());
  } else {
    throw DataError("Date invalide");
  }
  return serializeForScreens(teacher::teacherAttendanceSheet(*a.session, courseId, day));
}

void DataService::saveAttendanceSheet(const Json& save) {
  const ActiveSession a = active();
  teacher::AttendanceSave record;
  try {
    teacher::from_json(save, record);
  } catch (const std::invalid_argument& e) {
    throw DataError(std::string("Enregistrement de l'appel invalide : ") + e.what());
  }
  // The week is derived from the record's date and overrides whatever the conversion left there,
  // so the two agree.
  record.weekNumber = pronote::translateToWeekNumber(record.date, a.instance().firstMonday);
  // The cache is touched only after this returns: if the save throws, the roll call keeps its
  // earlier state.
  teacher::teacherAttendanceSave(*a.session, record);
  // The pending roll calls follow what was just saved, undone included.
  RollCallCache& known = a.caches->rollCalls;
  std::lock_guard lock(known.mutex);
  if (record.appelFait) {
    // Inserting and erasing must build the key from the same course and date, or an undone roll
    // call would stay marked as done.
    known.done.insert(rollCallKey(record.courseId, record.date));
  } else {
    known.done.erase(rollCallKey(record.courseId, record.date));
  }
}

namespace {

// The index is a position in the discussion list as last loaded, so a list must have been fetched
// before. This doesn't load one: with an empty cache, every index is refused.
teacher::DiscussionPtr cachedDiscussion(const ActiveSession& a, long index) {
  const auto& cache = a.caches->discussions;
  std::lock_guard lock(cache.mutex);
  // The negative case is tested before the cast to size_t, which would turn -1 into a huge
  // position.
  if (index < 0 || index >= static_cast<long>(cache.list.size())) {
    throw DataError("Discussion introuvable dans le cache");
  }
  return cache.list[static_cast<std::size_t>(index)];
}

}  // namespace

// Loads the list anew on each call and returns at most `limit` discussions as JSON, in the list's
// order.
Json DataService::listDiscussions(const ActiveSession& a, std::size_t limit) {
  auto& cache = a.caches->discussions;
  const teacher::DiscussionList list = teacher::discussions(*a.session, cache);
  Json items = Json::array();
  // The items are pointers to discussions, so the lock is held while their contents are copied
  // into JSON.
  std::lock_guard lock(cache.mutex);
  for (std::size_t i = 0; i < list.items.size() && i < limit; ++i) {
    items.push_back(*list.items[i]);
  }
  return items;
}

// Loads the list only if the cache holds none. The lock covers just the test, because
// discussions() is given the same cache to work on.
void DataService::ensureDiscussions(const ActiveSession& a) {
  auto& cache = a.caches->discussions;
  bool empty = false;
  {
    std::lock_guard lock(cache.mutex);
    empty = cache.list.empty();
  }
  if (empty) {
    teacher::discussions(*a.session, cache);
  }
}

// Returns the first match in list order, or nullptr where cachedDiscussion would throw. The
// predicate runs with the cache locked, so it must not call anything that takes this lock again.
teacher::DiscussionPtr DataService::findDiscussion(
    const ActiveSession& a, const std::function<bool(const teacher::Discussion&)>& matches) {
  const auto& cache = a.caches->discussions;
  std::lock_guard lock(cache.mutex);
  for (const auto& d : cache.list) {
    if (matches(*d)) {
      return d;
    }
  }
  return nullptr;
}

DiscussionRead DataService::readDiscussion(const ActiveSession& a, const teacher::DiscussionPtr& d,
                                           bool markAsRead) {
  auto& cache = a.caches->discussions;
  DiscussionRead read;
  read.messages = teacher::discussionMessages(*a.session, cache, d, markAsRead);
  // The subject belongs to the cached discussion, so it is read under the lock, once the message
  // call has returned.
  std::lock_guard lock(cache.mutex);
  read.subject = d->subject;
  return read;
}

void DataService::sendToDiscussion(const ActiveSession& a, const teacher::DiscussionPtr& d,
                                   const std::string& content) {
  auto& cache = a.caches->discussions;
  bool read = false;
  {
    std::lock_guard lock(cache.mutex);
    // Tests whether messages were loaded at all; a loaded but empty list counts as read.
    read = d->messages.has_value();
  }
  if (!read) {
    // The messages are loaded before sending, with markAsRead false so that this extra step
    // doesn't ask to mark the discussion as read.
    teacher::discussionMessages(*a.session, cache, d, false);
  }
  teacher::discussionSendMessage(*a.session, cache, d, content);
}

Json DataService::fetchDiscussionsList() {
  const ActiveSession a = active();
  const teacher::DiscussionList list = teacher::discussions(*a.session, a.caches->discussions);
  return serializeForScreens(teacher::discussionListJson(a.caches->discussions, list));
}

// The discussion is taken from the cache before readDiscussion runs, so a bad index fails without
// a request for messages.
Json DataService::fetchDiscussionMessagesByIndex(long index, bool markAsRead) {
  const ActiveSession a = active();
  return toScreen(readDiscussion(a, cachedDiscussion(a, index), markAsRead).messages);
}

void DataService::sendDiscussionMessageByIndex(long index, const std::string& content) {
  const ActiveSession a = active();
  sendToDiscussion(a, cachedDiscussion(a, index), content);
}

Json DataService::fetchRecipients(int kind) {
  const ActiveSession a = active();
  Json out = Json::array();
  for (const auto& r : teacher::newDiscussionRecipients(*a.session, kind)) {
    out.push_back(toScreen(r));
  }
  return out;
}

// All recipients are checked and converted before the one call that creates the discussion, so a
// single invalid entry means nothing is sent.
void DataService::createNewDiscussion(const std::string& subject, const std::string& content,
                                      const Json& recipients) {
  const ActiveSession a = active();
  if (!recipients.is_array() || recipients.empty()) {
    throw DataError("Aucun destinataire pour la nouvelle discussion");
  }
  std::vector<teacher::Recipient> list;
  for (const auto& r : recipients) {
    const Json* id = pronote::answers::member(r, "id");
    const Json* kind = pronote::answers::member(r, "kind");
    // The null tests come first because the later ones read through the pointer. The value is
    // compared as 64 bits: get<int>() would narrow silently, whereas here 2147483648 is refused
    // and 2147483647 passes.
    if (id == nullptr || kind == nullptr || !kind->is_number_integer() ||
        kind->get<std::int64_t>() < 0 ||
        kind->get<std::int64_t>() > std::numeric_limits<int>::max()) {
      throw DataError("Destinataire invalide : id et kind sont requis");
    }
    teacher::Recipient rec;
    rec.id = pronote::answers::textOf(id);
    rec.kind = kind->get<int>();
    // The name isn't part of the check above; only id and kind are required.
    rec.name = pronote::answers::textAt(r, "name");
    list.push_back(std::move(rec));
  }
  teacher::newDiscussion(*a.session, subject, content, list);
}

}  // namespace ardelle::data
