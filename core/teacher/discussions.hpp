#pragma once
// Discussions (messagerie): records, the per-session discussion cache that
// lets screens and the assistant address a discussion by its place in the
// list, label dates, and the payloads of replies and new discussions.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/teacher/answer_context.hpp"

namespace ardelle::teacher {

namespace entity_kind {
inline constexpr int kTeacher = 3;
inline constexpr int kStudent = 4;
inline constexpr int kPersonal = 34;
}  // namespace entity_kind

namespace discussion_send_action {
inline constexpr int kSendEveryone = 1;
inline constexpr int kReplyEveryone = 2;
inline constexpr int kSendEveryoneExceptParentsAndStudents = 3;
inline constexpr int kReplyEveryoneExceptParentsAndStudents = 4;
}  // namespace discussion_send_action

struct DiscussionFolder {
  std::string id;
  std::string name;
  Json kind;
};
void to_json(Json& j, const DiscussionFolder& f);

struct DiscussionMessage {
  std::string id;
  Json content;
  DateTime creationDate{};
  Json author;    // {name, kind}; null when the teacher wrote it
  Json receiver;  // {name, kind}; null when it is the teacher
  Json partialVisibility;
  long amountOfRecipients = 2;
  std::vector<FileLink> files;
  std::vector<DiscussionMessage> transferredMessages;
  Json replyMessageID;
  std::shared_ptr<const DiscussionMessage> replyingTo;
};
void to_json(Json& j, const DiscussionMessage& m);

struct DiscussionDraft {
  bool isHTML = false;
  Json content;
  Json possessionID;
  Json replyMessageID;
};

struct DiscussionMessages {
  std::vector<DiscussionMessage> sents;  // newest first
  std::vector<DiscussionDraft> drafts;
  std::string defaultReplyMessageID;
  std::optional<int> sendAction;
  bool canIncludeStudentsAndParents = false;
};
void to_json(Json& j, const DiscussionMessages& m);

struct Discussion {
  Json creator;
  DateTime date{};
  Json recipientName;
  std::string participantsMessageID;
  Json possessions;  // sent back to read the messages; never shown
  long numberOfDrafts = 0;
  std::string subject;
  long numberOfMessages = 0;
  long numberOfMessagesUnread = 0;
  bool closed = false;
  std::vector<DiscussionFolder> folders;
  std::optional<DiscussionMessages> messages;
};
// Includes possessions: the screen-data conversion leaves them out.
void to_json(Json& j, const Discussion& d);

using DiscussionPtr = std::shared_ptr<Discussion>;

// One per session. `list` is the server's order (the "_" member); `keyed`
// holds the long-lived record of each discussion by participantsMessageID,
// which keeps messages already read across list refreshes. Every access to
// the cache or to a discussion reached through it holds `mutex`.
struct DiscussionCache {
  mutable std::mutex mutex;
  std::vector<DiscussionPtr> list;
  std::map<std::string, DiscussionPtr> keyed;
};

struct DiscussionList {
  std::vector<DiscussionFolder> folders;
  std::vector<DiscussionPtr> items;
};

// The answer's data: folders and the discussions to list (top-level ones only).
struct DiscussionListAnswer {
  std::vector<DiscussionFolder> folders;
  std::vector<DiscussionPtr> discussions;
};
DiscussionListAnswer discussionListFrom(const Json& data, const AnswerContext& ctx, DateTime now);
// Takes the new list into the cache (caller holds no lock); returns the list.
DiscussionList updateDiscussionCache(DiscussionCache& cache, DiscussionListAnswer answer);
// JSON of a list under the cache's lock.
Json discussionListJson(const DiscussionCache& cache, const DiscussionList& list);

DiscussionMessages discussionMessagesFrom(const Json& data, const AnswerContext& ctx);

struct Recipient {
  std::string id;
  std::string name;
  int kind = 0;
  bool isPrincipal = false;
  Json subjects = Json::array();
  Json function;  // {id, name}; null when none
  std::optional<std::string> className;
};
void to_json(Json& j, const Recipient& r);
std::vector<Recipient> recipientsFrom(const Json& list, int requestedKind);

// "lundi 14h30", "14h30", "12/01/2025", "12/01/25", "12/01" → a date; throws
// std::runtime_error for anything else.
DateTime parseLabelDate(const std::string& label, DateTime now);

// -1001, -1002 …: ids of items a write creates, unique for the whole program.
long nextTemporaryId();

// Request data of the messaging functions.
Json discussionsRequestData();
Json messagesRequestData(const Json& possessions, bool markAsRead);
Json sendMessageData(const Json& content, int button, long draftId,
                     const std::string& replyMessageID);
Json newDiscussionData(const Json& content, const std::string& subject,
                       const std::vector<Recipient>& recipients);
// The content as sent: an HTML value with the advanced editor, else plain text.
Json messageContent(const std::string& content, bool advancedEditor);

}  // namespace ardelle::teacher
