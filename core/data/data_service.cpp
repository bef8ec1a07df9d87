#include "core/data/data_service.hpp"

#include <limits>
#include <map>
#include <mutex>

#include "core/common/log.hpp"
#include "core/data/lookups.hpp"
#include "core/data/screen_data.hpp"
#include "core/pronote/answer_reader.hpp"
#include "core/pronote/encodings.hpp"
#include "core/teacher/date_time.hpp"

namespace ardelle::data {

using teacher::DateTime;

std::shared_ptr<teacher::DiscussionCache> discussionCacheFor(
    const std::shared_ptr<pronote::DiscussionCache>& slot) {
  // The registry's slot holds only the list as JSON; the records with their
  // identities (which the keyed members need) live here, one per slot, for
  // as long as the slot's registry entry lives.
  struct Companion {
    std::weak_ptr<pronote::DiscussionCache> slot;
    std::shared_ptr<teacher::DiscussionCache> cache;
  };
  static std::mutex mutex;
  static std::map<const pronote::DiscussionCache*, Companion> companions;
  std::lock_guard lock(mutex);
  std::erase_if(companions, [](const auto& kv) { return kv.second.slot.expired(); });
  auto& c = companions[slot.get()];
  if (!c.cache || c.slot.owner_before(slot) || slot.owner_before(c.slot)) {
    c = {slot, std::make_shared<teacher::DiscussionCache>()};
  }
  return c.cache;
}

DateTime ActiveSession::now() const { return teacher::pronoteNow(*session->clock); }

const pronote::InstanceParameters& ActiveSession::instance() const {
  return teacher::instanceOf(*session);
}

DataService::DataService(pronote::SessionRegistry& registry) : registry_(registry) {}

ActiveSession DataService::active() const {
  auto entry = registry_.activeEntry();
  if (!entry || !entry->session) {
    throw NoActiveSessionError();
  }
  ActiveSession a;
  a.session = entry->session;
  a.grades = entry->gradeCache ? entry->gradeCache : std::make_shared<pronote::GradeCache>();
  a.discussionSlot = entry->discussionCache ? entry->discussionCache
                                            : std::make_shared<pronote::DiscussionCache>();
  a.discussions = discussionCacheFor(a.discussionSlot);
  return a;
}

DateTime readDateArgument(const std::string& text) {
  auto d = teacher::readArgumentDate(text);
  if (!d) {
    throw DataError("Date invalide : \"" + text + "\"");
  }
  return *d;
}

namespace {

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

template <class F>
auto ignoringFailure(const char* what, F&& f) -> std::optional<decltype(f())> {
  try {
    return f();
  } catch (const std::exception& e) {
    log::debug(std::string("[Gradebook] ") + what + " failed: " + e.what());
    return std::nullopt;
  }
}

pronote::Period requirePeriod(const ActiveSession& a, const std::optional<std::string>& name) {
  auto p = DataService::resolvePeriod(a, name);
  if (!p) {
    throw DataError("Aucune période disponible sur cet établissement");
  }
  return *p;
}

}  // namespace

Json DataService::ensureClassesCache(const ActiveSession& a) {
  {
    std::lock_guard lock(a.grades->mutex);
    if (a.grades->classes.is_array() && !a.grades->classes.empty()) {
      return a.grades->classes;
    }
  }
  auto& session = *a.session;
  const auto& periods = a.instance().periods;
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
      auto more = ignoringFailure("listeClassesGroupes", [&] {
        return teacher::teacherClasses(session, found.front(), *first);
      });
      if (more && more->size() > fromTimetable->size()) {
        found = referencesOf(*more);
      }
    }
  } else if (first) {
    auto page = ignoringFailure("PageNotes",
                                [&] { return teacher::teacherGradesDefault(session, *first); });
    if (page) {
      for (const auto& c : page->classes) {
        found.push_back(referenceOf(c.id, c.kind, c.name));
      }
    }
  }
  std::lock_guard lock(a.grades->mutex);
  a.grades->classes = found;
  return found;
}

Json DataService::ensureServicesCache(const ActiveSession& a, const Json& classRef,
                                      const pronote::Period& period) {
  const std::string key = pronote::answers::textAt(classRef, "N");
  {
    std::lock_guard lock(a.grades->mutex);
    if (a.grades->services.contains(key)) {
      return a.grades->services[key];
    }
  }
  Json list = Json::array();
  try {
    for (const auto& s : teacher::teacherServices(*a.session, classRef, period)) {
      list.push_back(referenceOf(s.id, 0, s.name));
    }
  } catch (const std::exception& e) {
    log::warn(std::string("[Gradebook] ListeServices failed: ") + e.what());
    list = Json::array();
  }
  std::lock_guard lock(a.grades->mutex);
  a.grades->services[key] = list;
  return list;
}

Json DataService::ensureStudentsCache(const ActiveSession& a, const Json& classRef,
                                      const pronote::Period& period) {
  const std::string key = pronote::answers::textAt(classRef, "N");
  {
    std::lock_guard lock(a.grades->mutex);
    if (a.grades->students.contains(key)) {
      return a.grades->students[key];
    }
  }
  Json list = Json::array();
  try {
    list = referencesOf(teacher::classStudents(*a.session, classRef, period));
  } catch (const std::exception& e) {
    log::warn(std::string("[Gradebook] ListeEleves failed: ") + e.what());
    list = Json::array();
  }
  std::lock_guard lock(a.grades->mutex);
  a.grades->students[key] = list;
  return list;
}

std::optional<pronote::Period> DataService::resolvePeriod(const ActiveSession& a,
                                                          const std::optional<std::string>& name) {
  return data::resolvePeriod(a.instance().periods, name, a.now());
}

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

Json DataService::fetchTimetable(const std::optional<std::string>& date) {
  const ActiveSession a = active();
  const DateTime when = date ? readDateArgument(*date) : a.now();
  const int week = pronote::translateToWeekNumber(when, a.instance().firstMonday);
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

Json DataService::fetchGrades(const std::string& classText,
                              const std::optional<std::string>& service,
                              const std::optional<std::string>& period) {
  const ActiveSession a = active();
  const Json cls = findClass(a, classText);
  const pronote::Period p = requirePeriod(a, period);
  const Json services = ensureServicesCache(a, cls, p);
  Json serviceRef;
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
  {
    std::lock_guard lock(a.grades->mutex);
    if (!page.classes.empty() && (!a.grades->classes.is_array() || a.grades->classes.empty())) {
      Json classes = Json::array();
      for (const auto& c : page.classes) {
        classes.push_back(referenceOf(c.id, c.kind, c.name));
      }
      a.grades->classes = std::move(classes);
    }
    if (!page.students.empty()) {
      Json students = Json::array();
      for (const auto& s : page.students) {
        students.push_back(referenceOf(s.id, 4, s.name));
      }
      a.grades->students[pronote::answers::textAt(cls, "N")] = std::move(students);
    }
  }
  return toScreen(page);
}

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
  record.weekNumber = pronote::translateToWeekNumber(record.date, a.instance().firstMonday);
  teacher::teacherAttendanceSave(*a.session, record);
}

namespace {

void mirrorList(const ActiveSession& a) {
  // Keep the registry's slot readable on its own: the list as screen data.
  Json list = Json::array();
  {
    std::lock_guard lock(a.discussions->mutex);
    for (const auto& d : a.discussions->list) {
      list.push_back(toScreen(*d));
    }
  }
  std::lock_guard lock(a.discussionSlot->mutex);
  a.discussionSlot->list = std::move(list);
}

teacher::DiscussionPtr cachedDiscussion(const ActiveSession& a, long index) {
  std::lock_guard lock(a.discussions->mutex);
  if (index < 0 || index >= static_cast<long>(a.discussions->list.size())) {
    throw DataError("Discussion introuvable dans le cache");
  }
  return a.discussions->list[static_cast<std::size_t>(index)];
}

}  // namespace

Json DataService::fetchDiscussionsList() {
  const ActiveSession a = active();
  const teacher::DiscussionList list = teacher::discussions(*a.session, *a.discussions);
  mirrorList(a);
  return serializeForScreens(teacher::discussionListJson(*a.discussions, list));
}

Json DataService::fetchDiscussionMessagesByIndex(long index, bool markAsRead) {
  const ActiveSession a = active();
  const teacher::DiscussionPtr d = cachedDiscussion(a, index);
  return toScreen(teacher::discussionMessages(*a.session, *a.discussions, d, markAsRead));
}

void DataService::sendDiscussionMessageByIndex(long index, const std::string& content) {
  const ActiveSession a = active();
  const teacher::DiscussionPtr d = cachedDiscussion(a, index);
  bool read = false;
  {
    std::lock_guard lock(a.discussions->mutex);
    read = d->messages.has_value();
  }
  if (!read) {
    teacher::discussionMessages(*a.session, *a.discussions, d, false);
  }
  teacher::discussionSendMessage(*a.session, *a.discussions, d, content);
  mirrorList(a);
}

Json DataService::fetchRecipients(int kind) {
  const ActiveSession a = active();
  Json out = Json::array();
  for (const auto& r : teacher::newDiscussionRecipients(*a.session, kind)) {
    out.push_back(toScreen(r));
  }
  return out;
}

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
    if (id == nullptr || kind == nullptr || !kind->is_number_integer() ||
        kind->get<std::int64_t>() < 0 ||
        kind->get<std::int64_t>() > std::numeric_limits<int>::max()) {
      throw DataError("Destinataire invalide : id et kind sont requis");
    }
    teacher::Recipient rec;
    rec.id = pronote::answers::textOf(id);
    rec.kind = kind->get<int>();
    rec.name = pronote::answers::textAt(r, "name");
    list.push_back(std::move(rec));
  }
  teacher::newDiscussion(*a.session, subject, content, list);
}

}  // namespace ardelle::data
