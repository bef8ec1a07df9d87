/*
 * Maps Pronote's discussion answers to records, writes those records as JSON for the screen, and
 * builds the request data for reading and sending. A list answer passes through
 * discussionListFrom, then updateDiscussionCache, which merges it into long-lived records, and
 * discussionListJson, which writes it out; the last two share the cache's mutex. The messages of
 * one discussion are read by discussionMessagesFrom, which links replies to messages met earlier
 * in the same answer. The request builders are plain functions of their arguments, while
 * nextTemporaryId draws on a counter shared by the program.
 */
#include "core/teacher/discussions.hpp"

#include <algorithm>
#include <atomic>
#include <regex>
#include <stdexcept>

#include "core/common/text.hpp"
#include "core/pronote/answer_reader.hpp"
#include "core/pronote/encodings.hpp"

namespace ardelle::teacher {

// The answer readers, used throughout the mappers.
using namespace pronote::answers;
namespace {

// A missing or unknown hint counts as a student, so callers get a kind in all cases.
int hintKind(const Json& hint) {
  if (hint.is_string()) {
    if (hint == "Professeur") {
      return entity_kind::kTeacher;
    }
    if (hint == "Personnel") {
      return entity_kind::kPersonal;
    }
  }
  return entity_kind::kStudent;
}

// HTML content is taken out of its V wrapper when it has one; plain content is returned as it
// stands, and a missing one gives an empty text.
Json contentOf(const Json& element) {
  const Json* c = member(element, "contenu");
  if (c == nullptr) {
    return "";
  }
  if (boolAt(element, "estHTML", false)) {
    const Json* v = member(*c, "V");
    return v != nullptr ? *v : *c;
  }
  return *c;
}

// Builds one message and, by calling itself, the messages transferred with it. Those are read with
// withReply false, so they carry no reply id and no link. The id and the date are required, unlike
// the other members.
DiscussionMessage messageFrom(const Json& e, const AnswerContext& ctx, bool withReply,
                              const std::vector<DiscussionMessage>& earlier) {
  constexpr std::string_view kWhere = "listeMessages";
  DiscussionMessage m;
  m.id = textOf(&require(e, "N", kWhere));
  m.content = contentOf(e);
  m.creationDate = requireDate(ctx, e, "date", kWhere);
  const Json left = passAt(e, "public_gauche");
  // "Moi" is the user, in which case author stays null and to_json leaves it out. The right side
  // below must also be a text to give a receiver.
  if (!(left.is_string() && left == "Moi")) {
    m.author = {{"name", left}, {"kind", hintKind(passAt(e, "hint_gauche"))}};
  }
  const Json right = passAt(e, "public_droite");
  if (right.is_string() && right != "Moi") {
    m.receiver = {{"name", right}, {"kind", hintKind(passAt(e, "hint_droite"))}};
  }
  m.partialVisibility = passAt(e, "estUnAparte");
  // One more than nbPublic: 4 gives 5, and a missing count gives 2.
  m.amountOfRecipients = intAt(e, "nbPublic", 1) + 1;
  for (const auto& f : listOf(e, "listeDocumentsJoints")) {
    m.files.push_back(ctx.fileLink(f));
  }
  for (const auto& t : listOf(e, "listeMessagesPourContexte")) {
    m.transferredMessages.push_back(messageFrom(t, ctx, false, earlier));
  }
  if (withReply) {
    const Json* source = path(e, {"messageSource", "V", "N"});
    m.replyMessageID = source != nullptr ? *source : Json();
    if (source != nullptr) {
      const std::string target = textOf(source);
      // Only messages that came before this one in the answer can be found; otherwise
      // replyMessageID is set without replyingTo. The match is copied, so the link stays valid
      // when the vector it came from grows or is sorted.
      for (const auto& prior : earlier) {
        if (prior.id == target) {
          m.replyingTo = std::make_shared<const DiscussionMessage>(prior);
          break;
        }
      }
    }
  }
  return m;
}

}  // namespace

void to_json(Json& j, const DiscussionFolder& f) {
  j = Json{{"id", f.id}, {"name", f.name}, {"kind", f.kind}};
}

// Null members are left out rather than written as null. Transferred messages and the replied-to
// message come back through this same function, so nested ones get the same form.
void to_json(Json& j, const DiscussionMessage& m) {
  j = Json::object();
  j["id"] = m.id;
  j["content"] = m.content;
  j["creationDate"] = dateToJson(m.creationDate);
  if (!m.author.is_null()) {
    j["author"] = m.author;
  }
  if (!m.receiver.is_null()) {
    j["receiver"] = m.receiver;
  }
  if (!m.partialVisibility.is_null()) {
    j["partialVisibility"] = m.partialVisibility;
  }
  j["amountOfRecipients"] = m.amountOfRecipients;
  Json files = Json::array();
  for (const auto& f : m.files) {
    files.push_back(pronote::toJson(f));
  }
  j["files"] = std::move(files);
  j["transferredMessages"] = m.transferredMessages;
  if (!m.replyMessageID.is_null()) {
    j["replyMessageID"] = m.replyMessageID;
  }
  if (m.replyingTo) {
    j["replyingTo"] = *m.replyingTo;
  }
}

void to_json(Json& j, const DiscussionMessages& m) {
  j = Json::object();
  j["sents"] = m.sents;
  Json drafts = Json::array();
  for (const auto& d : m.drafts) {
    // Unlike in a sent message, a null reply id is written out here.
    drafts.push_back({{"isHTML", d.isHTML},
                      {"content", d.content},
                      {"possessionID", d.possessionID},
                      {"replyMessageID", d.replyMessageID}});
  }
  j["drafts"] = std::move(drafts);
  j["defaultReplyMessageID"] = m.defaultReplyMessageID;
  if (m.sendAction) {
    j["sendAction"] = *m.sendAction;
  }
  j["canIncludeStudentsAndParents"] = m.canIncludeStudentsAndParents;
}

// Reads the record without locking. Records held in the cache can be rewritten by a refresh, so
// discussionListJson calls this with the mutex held. The messages member appears once messages
// have been attached.
void to_json(Json& j, const Discussion& d) {
  j = Json::object();
  j["creator"] = d.creator;
  j["date"] = dateToJson(d.date);
  j["recipientName"] = d.recipientName;
  j["participantsMessageID"] = d.participantsMessageID;
  j["possessions"] = d.possessions;
  j["numberOfDrafts"] = d.numberOfDrafts;
  j["subject"] = d.subject;
  j["numberOfMessages"] = d.numberOfMessages;
  j["numberOfMessagesUnread"] = d.numberOfMessagesUnread;
  j["closed"] = d.closed;
  j["folders"] = d.folders;
  if (d.messages) {
    j["messages"] = *d.messages;
  }
}

DiscussionListAnswer discussionListFrom(const Json& data, const AnswerContext& /*ctx*/,
                                        DateTime now) {
  DiscussionListAnswer out;
  // Folders are read first because the discussions below look up their tags among them.
  for (const auto& f : listOf(data, "listeEtiquettes")) {
    out.folders.push_back({textAt(f, "N"), textAt(f, "L"), passAt(f, "G")});
  }
  for (const auto& e : listOf(data, "listeMessagerie")) {
    if (!boolAt(e, "estUneDiscussion", false)) {
      continue;
    }
    // This id is the key of the record in the cache, so an entry without one is skipped.
    const Json* key = path(e, {"messagePourParticipants", "V", "N"});
    if (key == nullptr) {
      continue;
    }
    // Entries with a depth other than 0 are left out; a missing depth counts as 0.
    if (intAt(e, "profondeur", 0) != 0) {
      continue;
    }
    auto d = std::make_shared<Discussion>();
    d->creator = passAt(e, "initiateur");
    // A label that cannot be read throws, which ends the reading of the whole list and not just of
    // this entry.
    d->date = parseLabelDate(textAt(e, "libelleDate"), now);
    d->recipientName = passAt(e, "public");
    d->participantsMessageID = textOf(key);
    const Json* possessions = path(e, {"listePossessionsMessages", "V"});
    d->possessions = possessions != nullptr ? *possessions : Json::array();
    d->numberOfDrafts = intAt(e, "nbBrouillons", 0);
    d->subject = textAt(e, "objet");
    d->numberOfMessages = intAt(e, "nombreMessages", 0);
    d->numberOfMessagesUnread = intAt(e, "nbNonLus", 0);
    d->closed = boolAt(e, "ferme", false);
    for (const auto& tag : listOf(e, "listeEtiquettes")) {
      const std::string id = textAt(tag, "N");
      auto f = std::find_if(out.folders.begin(), out.folders.end(),
                            [&](const auto& folder) { return folder.id == id; });
      // A tag that matches none of the answer's folders is dropped.
      if (f != out.folders.end()) {
        d->folders.push_back(*f);
      }
    }
    out.discussions.push_back(std::move(d));
  }
  return out;
}

// Merges a fresh list into the cache under its mutex. The records in keyed are updated in place
// and not replaced, so a pointer taken earlier to one of them sees the new values. The answer has
// to hold the complete list, since records it does not mention are removed at the end.
DiscussionList updateDiscussionCache(DiscussionCache& cache, DiscussionListAnswer answer) {
  std::lock_guard lock(cache.mutex);
  // Copied, not moved, because the loop and the clean-up below still read the answer's list.
  cache.list = answer.discussions;
  for (const auto& d : answer.discussions) {
    auto it = cache.keyed.find(d->participantsMessageID);
    if (it == cache.keyed.end()) {
      // On first sight the list and the map share the same record.
      cache.keyed.emplace(d->participantsMessageID, d);
    } else if (it->second != d) {
      // The long-lived record takes every new member but keeps the messages
      // already read, which a fresh list entry does not carry.
      auto kept = std::move(it->second->messages);
      *it->second = *d;
      // Messages brought by the fresh entry win over the kept ones.
      if (!it->second->messages) {
        it->second->messages = std::move(kept);
      }
    }
  }
  // Drops the records whose discussion is gone from the answer. Their shared pointers keep them
  // alive for whoever still holds one.
  std::erase_if(cache.keyed, [&](const auto& kv) {
    return std::none_of(answer.discussions.begin(), answer.discussions.end(),
                        [&](const auto& d) { return d->participantsMessageID == kv.first; });
  });
  // The list is copied while the lock is still held.
  return {std::move(answer.folders), cache.list};
}

Json discussionListJson(const DiscussionCache& cache, const DiscussionList& list) {
  // updateDiscussionCache writes into records in place, so they must not be read while it runs.
  std::lock_guard lock(cache.mutex);
  Json items = Json::array();
  for (const auto& d : list.items) {
    items.push_back(*d);
  }
  return {{"folders", list.folders}, {"items", std::move(items)}};
}

// Splits the answer into sent messages and drafts, then derives the send action from the buttons.
// Drafts can come from two places: flagged entries of the message list, and a separate brouillon
// member that is added last.
DiscussionMessages discussionMessagesFrom(const Json& data, const AnswerContext& ctx) {
  DiscussionMessages out;
  const Json* reply = path(data, {"messagePourReponse", "V", "N"});
  out.defaultReplyMessageID = textOf(reply);
  for (const auto& e : listOf(data, "listeMessages")) {
    // Drafts skip messageFrom and never enter sents, so a reply cannot be linked to one.
    if (boolAt(e, "brouillon", false)) {
      DiscussionDraft d;
      const Json* possession = path(e, {"possessionMessage", "V", "N"});
      const Json* source = path(e, {"messageSource", "V", "N"});
      d.possessionID = possession != nullptr ? *possession : Json();
      d.replyMessageID = source != nullptr ? *source : Json();
      d.content = contentOf(e);
      d.isHTML = boolAt(e, "estHTML", false);
      out.drafts.push_back(std::move(d));
      continue;
    }
    // The messages read so far are passed as the earlier ones, so links follow the order of the
    // answer, before the sort below changes it.
    out.sents.push_back(messageFrom(e, ctx, true, out.sents));
  }
  // Newest first; messages with the same date keep the answer's order.
  std::stable_sort(out.sents.begin(), out.sents.end(),
                   [](const auto& a, const auto& b) { return a.creationDate > b.creationDate; });
  if (const Json* draft = path(data, {"brouillon", "V"})) {
    DiscussionDraft d;
    d.isHTML = boolAt(*draft, "estHTML", false);
    // Pronote has sent this one both wrapped and bare; take whichever came.
    const Json* c = member(*draft, "contenu");
    d.content = c == nullptr ? Json("") : unwrap(*c);
    d.possessionID = passAt(*draft, "N");
    // This draft takes the discussion's default reply target, where the listed drafts carry their
    // own source.
    d.replyMessageID = out.defaultReplyMessageID;
    out.drafts.push_back(std::move(d));
  }
  for (const auto& b : listOf(data, "listeBoutons")) {
    // Searching from position 0 backwards makes this a prefix test. The first such button decides,
    // and without one sendAction stays unset.
    if (textAt(b, "L").rfind("Envoyer", 0) == 0) {
      out.sendAction = static_cast<int>(intAt(b, "G", 0));
      break;
    }
  }
  // An unset sendAction equals neither value, so the result is then false.
  out.canIncludeStudentsAndParents =
      out.sendAction == discussion_send_action::kSendEveryoneExceptParentsAndStudents ||
      out.sendAction == discussion_send_action::kReplyEveryoneExceptParentsAndStudents;
  return out;
}

void to_json(Json& j, const Recipient& r) {
  j = Json{{"id", r.id},
           {"name", r.name},
           {"kind", r.kind},
           {"isPrincipal", r.isPrincipal},
           {"subjects", r.subjects}};
  if (!r.function.is_null()) {
    j["function"] = r.function;
  }
  // An unset class name is left out, while an empty one is written as "".
  if (r.className) {
    j["className"] = *r.className;
  }
}

// The requested kind chooses how the whole list is read: teachers get subjects and no class name,
// others get a class name and no subjects. An entry's own G, when present, still decides its kind.
std::vector<Recipient> recipientsFrom(const Json& list, int requestedKind) {
  std::vector<Recipient> out;
  for (const auto& e : asList(&list)) {
    Recipient r;
    r.id = textAt(e, "N");
    r.name = textAt(e, "L");
    const Json* fn = path(e, {"fonction", "V"});
    if (requestedKind == entity_kind::kTeacher) {
      r.kind = static_cast<int>(intAt(e, "G", requestedKind));
      r.isPrincipal = boolAt(e, "estPrincipal", false);
      const Json& resources = listOf(e, "listeRessources");
      // Subjects and sub-subjects come in one flat list and are joined by label: a sub-subject
      // whose libelleMatiere is "Français" goes under the subject labelled "Français". The outer
      // loop skips sub-subjects, so one whose parent label is not in the list does not appear.
      for (const auto& s : resources) {
        if (boolAt(s, "estUneSousMatiere", false)) {
          continue;
        }
        Json sub = Json::array();
        const std::string label = textAt(s, "L");
        for (const auto& x : resources) {
          if (boolAt(x, "estUneSousMatiere", false) && textAt(x, "libelleMatiere") == label) {
            sub.push_back({{"id", textAt(x, "N")},
                           {"name", textAt(x, "L")},
                           {"from", textAt(x, "libelleMatiere")}});
          }
        }
        r.subjects.push_back({{"id", textAt(s, "N")}, {"name", label}, {"sub", std::move(sub)}});
      }
      if (fn != nullptr) {
        r.function = {{"id", passAt(*fn, "N")}, {"name", passAt(*fn, "L")}};
      }
    } else {
      r.kind = static_cast<int>(intAt(e, "G", requestedKind));
      r.isPrincipal = boolAt(e, "estProfPrincipal", false);
      if (fn != nullptr) {
        r.function = {{"id", textAt(*fn, "N")}, {"name", textAt(*fn, "L")}};
      }
      const Json& classes = listOf(e, "classes");
      // The first class stands for the recipient. With no class the name is set but empty, which
      // differs from the unset name of a teacher.
      r.className = classes.empty() ? std::string() : textAt(classes.front(), "L");
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Tries an hour, then a full date, then a day and month, and throws when none is found. The full
// date must come before the short one, whose pattern would also match the start of "12/03/24" and
// lose the year.
DateTime parseLabelDate(const std::string& label, DateTime now) {
  static const std::regex kHour(
      R"((?:(lundi|mardi|mercredi|jeudi|vendredi|samedi|dimanche))?\s*(\d{1,2})h(\d{2}))",
      std::regex::icase);
  static const std::regex kFull(R"((\d{1,2})/(\d{1,2})/(\d{2,4}))");
  static const std::regex kShort(R"((\d{1,2})/(\d{1,2}))");
  static const char* const kDays[] = {"dimanche", "lundi",    "mardi", "mercredi",
                                      "jeudi",    "vendredi", "samedi"};
  const LocalParts today = partsOf(now);
  std::smatch m;
  if (std::regex_search(label, m, kHour)) {
    int shift = 0;
    if (m[1].matched) {
      const std::string day = text::lowerAscii(m[1].str());
      for (int i = 0; i < 7; ++i) {
        if (day == kDays[i]) {
          // On Wednesday 15 January 2025, "lundi 14h30" gives 1 - 3 = -2, so 13 January at 14:30.
          // Without a day name the shift stays 0 and the hour is today's.
          shift = i - today.weekday;
        }
      }
    }
    // The day may fall below 1 here, and makeDateTime rolls it into the previous month: on
    // Wednesday 1 January 2025, "lundi" becomes day -1, which is 30 December 2024.
    return makeDateTime(today.year, today.month, today.day + shift, std::stoi(m[2]),
                        std::stoi(m[3]), 0);
  }
  if (std::regex_search(label, m, kFull)) {
    int year = std::stoi(m[3]);
    // A year of two digits belongs to this century: 25 gives 2025.
    if (year < 100) {
      year += 2000;
    }
    return makeDateTime(year, std::stoi(m[2]), std::stoi(m[1]));
  }
  if (std::regex_search(label, m, kShort)) {
    DateTime d = makeDateTime(today.year, std::stoi(m[2]), std::stoi(m[1]));
    // With no year given, a day more than 72 hours ahead is taken as last year's. On 15 January
    // 2025, "20/12" becomes 20 December 2024, while "17/01" stays in 2025.
    if (d - now > std::chrono::hours{72}) {
      d = makeDateTime(today.year - 1, std::stoi(m[2]), std::stoi(m[1]));
    }
    return d;
  }
  throw std::runtime_error(
      "Couldn't convert this label to a date, please open an issue with the label to improve "
      "this function.");
}

long nextTemporaryId() {
  static std::atomic<long> counter{-1000};  // one sequence for the whole program
  // The counter is lowered before it is read, so the first id is -1001. The step is atomic, so two
  // threads cannot get the same one.
  return --counter;
}

Json discussionsRequestData() {
  return {{"avecLu", true}, {"avecMessage", true}, {"possessionMessageDiscussionUnique", nullptr}};
}

// Takes the possessions in the form that discussionListFrom stored them, and sends them back
// unchanged.
Json messagesRequestData(const Json& possessions, bool markAsRead) {
  return {{"listePossessionsMessages", possessions},
          {"marquerCommeLu", markAsRead},
          {"nbMessagesVus", 0}};
}

// The counterpart of contentOf for sending: HTML goes out as a typed value, plain text as a bare
// string.
Json messageContent(const std::string& content, bool advancedEditor) {
  if (advancedEditor) {
    return pronote::typedValue(pronote::value_type::kHtml, content);
  }
  return content;
}

// Expects content already shaped by messageContent. The button is the G of a send button, as found
// in sendAction, and the draft id can be a temporary one.
Json sendMessageData(const Json& content, int button, long draftId,
                     const std::string& replyMessageID) {
  return {{"contenu", content},
          {"bouton", {{"N", 0}, {"G", button}}},
          {"brouillon", {{"N", draftId}, {"E", 1}}},
          {"genreDiscussion", 0},
          {"messagePourReponse", {{"G", 0}, {"N", replyMessageID}}},
          {"listeFichiers", Json::array()}};
}

Json newDiscussionData(const Json& content, const std::string& subject,
                       const std::vector<Recipient>& recipients) {
  Json to = Json::array();
  for (const auto& r : recipients) {
    // The kind goes along with the id, so a recipient must keep the kind that recipientsFrom gave
    // it.
    to.push_back({{"E", 2}, {"G", r.kind}, {"N", r.id}});
  }
  return {{"contenu", content},
          {"objet", subject},
          {"estCreationCarnetLiaison", false},
          {"listeFichiers", Json::array()},
          {"listeDestinataires", std::move(to)}};
}

}  // namespace ardelle::teacher
