#pragma once
// The one place the screens, the assistant and the non-visual mode read and
// write the teacher's Pronote data. Every operation starts from the active
// session of the registry, resolves names against the lists cached on that
// session's registry entry, and returns screen data.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/errors.hpp"
#include "core/common/json.hpp"
#include "core/pronote/session_registry.hpp"
#include "core/teacher/requests.hpp"

namespace ardelle::data {

// A failure the teacher reads: a French message ("Classe \"3B\" introuvable").
class DataError : public KindedError {
 public:
  explicit DataError(const std::string& message) : KindedError(errors::kDataError, message) {}
};

// Nobody is signed in; the assistant's tool loop stops on this one.
class NoActiveSessionError : public KindedError {
 public:
  static constexpr const char* kMessage = errors::kNoActiveSessionError.message.data();
  NoActiveSessionError() : KindedError(errors::kNoActiveSessionError) {}
};

// The discussion cache that goes with a registry entry's cache slot; made on
// first use and dropped with the entry.
std::shared_ptr<teacher::DiscussionCache> discussionCacheFor(
    const std::shared_ptr<pronote::DiscussionCache>& slot);

// What one operation works on: the active session and its entry's caches,
// taken together so that a profile switch in the middle cannot mix them.
struct ActiveSession {
  pronote::SessionPtr session;
  std::shared_ptr<pronote::GradeCache> grades;
  std::shared_ptr<pronote::DiscussionCache> discussionSlot;
  std::shared_ptr<teacher::DiscussionCache> discussions;
  teacher::DateTime now() const;
  const pronote::InstanceParameters& instance() const;
};

class DataService {
 public:
  explicit DataService(pronote::SessionRegistry& registry = pronote::SessionRegistry::instance());

  // NoActiveSessionError when nobody is signed in.
  [[nodiscard]] ActiveSession active() const;

  // Timetable, classes, periods and gradebook.
  Json fetchTimetable(const std::optional<std::string>& date = std::nullopt);
  Json fetchClasses();
  Json fetchPeriods();
  Json fetchServices(const std::string& classText, const std::optional<std::string>& period);
  Json fetchStudents(const std::string& classText, const std::optional<std::string>& period);
  Json fetchGrades(const std::string& classText, const std::optional<std::string>& service,
                   const std::optional<std::string>& period);
  Json fetchBulletin(const std::string& student, const std::string& classText,
                     const std::optional<std::string>& period);

  // Lesson book and attendance.
  Json fetchResources(const std::optional<std::string>& from, const std::optional<std::string>& to);
  Json fetchResourceById(const std::string& resourceId);
  Json fetchResourceHomework(const std::string& resourceId);
  Json cahierLoad(const std::string& courseId, int weekNumber);
  Json cahierSave(const Json& save);
  Json fetchAttendanceSheet(const std::string& courseId, const Json& date);
  void saveAttendanceSheet(const Json& save);

  // Messaging.
  Json fetchDiscussionsList();
  Json fetchDiscussionMessagesByIndex(long index, bool markAsRead = true);
  void sendDiscussionMessageByIndex(long index, const std::string& content);
  Json fetchRecipients(int kind = teacher::EntityKind::Teacher);
  void createNewDiscussion(const std::string& subject, const std::string& content,
                           const Json& recipients);

  // The lookups and caches, shared with the assistant's tools.
  static Json ensureClassesCache(const ActiveSession& a);
  static Json ensureServicesCache(const ActiveSession& a, const Json& classRef,
                                  const pronote::Period& period);
  static Json ensureStudentsCache(const ActiveSession& a, const Json& classRef,
                                  const pronote::Period& period);
  static std::optional<pronote::Period> resolvePeriod(const ActiveSession& a,
                                                      const std::optional<std::string>& name);
  // DataError "Classe \"…\" introuvable".
  static Json findClass(const ActiveSession& a, const std::string& classText);

 private:
  pronote::SessionRegistry& registry_;
};

// An argument date as the data service reads it; DataError when unreadable.
teacher::DateTime readDateArgument(const std::string& text);

}  // namespace ardelle::data
