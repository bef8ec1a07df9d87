#pragma once
// The one place the screens, the assistant and the non-visual mode read and
// write the teacher's Pronote data. Every operation starts from the active
// session of the registry, resolves names against the lists this service
// caches for that session's registry entry, and returns screen data.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/errors.hpp"
#include "core/common/json.hpp"
#include "core/data/session_caches.hpp"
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

// What one operation works on: the active session and its caches, taken
// together so that a profile switch in the middle cannot mix them.
struct ActiveSession {
  pronote::SessionPtr session;
  std::shared_ptr<SessionCaches> caches;
  teacher::DateTime now() const;
  const pronote::InstanceParameters& instance() const;
};

// A cached discussion's subject and its messages as just read.
struct DiscussionRead {
  std::string subject;
  teacher::DiscussionMessages messages;
};

class DataService {
 public:
  // Owns the caches of `registry`'s sessions; the registry must outlive it.
  explicit DataService(pronote::SessionRegistry& registry = pronote::SessionRegistry::instance());

  // The program's service, over the program's registry: the screens and the
  // assistant share its caches.
  static DataService& instance();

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

  // {pendingAttendance, pendingCahier}: roll calls of the last school days not
  // marked done, and lessons already over with no lesson-book entry, newest
  // first. Reads the timetable of this week and the one before (one request
  // each) and, after one Navigation, the sheet of each started lesson of the
  // last school days not already known done (one request each).
  Json fetchPendingTasks();

  // A file link of the active session (an attachment, a report card), fetched
  // with the session's cookies through its transport and limits and written
  // whole to `path` (a temporary file renamed over it). DataError, before
  // anything is sent, for an address outside the session's instance, whose
  // cookies must never reach another host; Pronote's errors when it answers
  // with its expired or refusal pages; DataError for any other refusal.
  void downloadFile(const std::string& url, const std::filesystem::path& path);
  // The same refusal of an address, without sending anything.
  void checkFileAddress(const std::string& url) const;

  // Messaging.
  Json fetchDiscussionsList();
  Json fetchDiscussionMessagesByIndex(long index, bool markAsRead = true);
  void sendDiscussionMessageByIndex(long index, const std::string& content);
  Json fetchRecipients(int kind = teacher::entity_kind::kTeacher);
  void createNewDiscussion(const std::string& subject, const std::string& content,
                           const Json& recipients);

  // The lookups and caches, shared with the assistant's tools, which reach
  // the caches only through these.
  static Json ensureClassesCache(const ActiveSession& a);
  static Json ensureServicesCache(const ActiveSession& a, const Json& classRef,
                                  const pronote::Period& period);
  static Json ensureStudentsCache(const ActiveSession& a, const Json& classRef,
                                  const pronote::Period& period);
  static std::optional<pronote::Period> resolvePeriod(const ActiveSession& a,
                                                      const std::optional<std::string>& name);
  // DataError "Classe \"…\" introuvable".
  static Json findClass(const ActiveSession& a, const std::string& classText);

  // The discussion list read again from Pronote; the first `limit` records.
  static Json listDiscussions(const ActiveSession& a, std::size_t limit);
  // Reads the discussion list unless one is cached.
  static void ensureDiscussions(const ActiveSession& a);
  // The first cached discussion `matches` accepts (it runs under the cache's
  // lock and must not call this service), or null.
  static teacher::DiscussionPtr findDiscussion(
      const ActiveSession& a, const std::function<bool(const teacher::Discussion&)>& matches);
  static DiscussionRead readDiscussion(const ActiveSession& a, const teacher::DiscussionPtr& d,
                                       bool markAsRead);
  // Posts to a cached discussion, reading its messages first (without marking
  // them read) when they never were, as the send action needs them.
  static void sendToDiscussion(const ActiveSession& a, const teacher::DiscussionPtr& d,
                               const std::string& content);

  // How many registry entries have caches (they go with their entry).
  [[nodiscard]] std::size_t cachedSessionCount() const { return caches_->size(); }

 private:
  pronote::SessionRegistry& registry_;
  std::shared_ptr<SessionCacheStore> caches_;
};

// An argument date as the data service reads it; DataError when unreadable.
teacher::DateTime readDateArgument(const std::string& text);

}  // namespace ardelle::data
