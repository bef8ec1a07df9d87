// Discussions: list, messages, replies, recipients and new discussions.
#include <algorithm>
#include <ctime>

#include "sim/functions/school_access.hpp"
#include "sim/instance.hpp"

namespace pronote_sim {
namespace {

using Kind = FunctionFailure::Kind;

// Builds one list row from a stored discussion. The letter prefixes give one id several roles: for
// id DI5001 the row is LDI5001 and the possession is PODI5001. discussionByPossession rebuilds the
// PO form to find the discussion again, so the prefix must stay the same in both places.
Json discussionWire(const Json& s, const Json& d) {
  Json folders = Json::array();
  // A missing folder and an empty one both leave the label list empty. Otherwise the row carries
  // just the folder's id, and its name and kind come from the list that listeMessagerie adds to
  // the answer.
  if (!d.value("folder", "").empty()) {
    folders.push_back({{"N", d["folder"]}});
  }
  (void)s;
  return {{"N", "L" + d["id"].get<std::string>()},
          {"estUneDiscussion", true},
          {"profondeur", 0},
          {"messagePourParticipants", typed(24, {{"N", d["id"]}})},
          {"listePossessionsMessages",
           listOf(Json::array({{{"N", "PO" + d["id"].get<std::string>()}}}))},
          {"initiateur", d["creator"]},
          {"public", d["public"]},
          {"libelleDate", d["label"]},
          {"nbBrouillons", d["draft"].is_null() ? 0 : 1},
          {"objet", d["subject"]},
          {"nombreMessages", d["messages"].size()},
          {"nbNonLus", d.value("unread", 0)},
          {"ferme", d.value("closed", false)},
          {"listeEtiquettes", listOf(folders)}};
}

// Rows follow the stored order of the discussions. No sorting happens here, because saisieMessage
// puts a new or answered discussion at the front.
Json listeMessagerie(CallContext& c) {
  return c.instance.school().with([&](Json& s) {
    Json list = Json::array();
    for (const auto& d : s["discussions"]) {
      list.push_back(discussionWire(s, d));
      // The list also carries the discussion's messages one level down.
      if (d["messages"].size() > 1) {
        // One row of depth 1 is added however many messages there are, so a discussion of four
        // messages takes two rows. Row positions therefore do not match positions in
        // s["discussions"].
        list.push_back(
            {{"N", "L" + d["id"].get<std::string>() + "-1"},
             {"estUneDiscussion", true},
             {"profondeur", 1},
             {"messagePourParticipants", typed(24, {{"N", d["id"].get<std::string>() + "-1"}})},
             {"objet", d["subject"]},
             {"libelleDate", d["label"]}});
      }
    }
    Json folders = Json::array();
    for (const auto& f : s["folders"]) {
      folders.push_back(ref(f["id"], f["kind"], f["name"]));
    }
    // Json is named here because a lambda cannot deduce its return type from a bare braced list.
    return Json{{"listeEtiquettes", listOf(folders)}, {"listeMessagerie", listOf(list)}};
  });
}

// Tries the possessions in the order sent and returns the first discussion that matches, skipping
// ids it does not know. The pointer leads into s, so it holds only until the discussions array is
// changed, and it must not leave the with() call. It is null when nothing matches, which includes
// an absent list.
Json* discussionByPossession(Json& s, const Json& data) {
  for (const auto& p : plainList(data.value("listePossessionsMessages", Json::array()))) {
    std::string id = p.value("N", "");
    for (auto& d : s["discussions"]) {
      if ("PO" + d["id"].get<std::string>() == id) {
        return &d;
      }
    }
  }
  return nullptr;
}

Json listeMessages(CallContext& c) {
  return c.instance.school().with([&](Json& s) {
    Json* d = discussionByPossession(s, c.data);
    if (d == nullptr) {
      throw FunctionFailure(Kind::Signature, "Discussion introuvable.");
    }
    // Reading can change the state: the unread count is cleared before the answer is built, and
    // the next listeMessagerie call then reports 0.
    if (c.data.value("marquerCommeLu", false)) {
      (*d)["unread"] = 0;
    }
    Json messages = Json::array();
    // Holds the id of the message before the current one. With M1, M2 and M3, M2 gets M1 as its
    // source, M3 gets M2, and after the loop the value is M3, which becomes messagePourReponse.
    std::string previous;
    std::string other = (*d)["public"];
    std::string otherHint = (*d).value("creatorHint", "Professeur");
    for (const auto& m : (*d)["messages"]) {
      bool mine = m.value("fromMe", false);
      bool html = m.value("html", false);
      Json w = {{"N", m["id"]},
                {"estHTML", html},
                {"contenu", html ? typed(21, m["content"]) : m["content"]},
                {"date", typed(7, m["date"])},
                {"public_gauche", mine ? "Moi" : m["author"].get<std::string>()},
                {"hint_gauche", mine ? "Professeur" : m.value("authorHint", "Professeur")},
                {"public_droite", mine ? other : std::string("Moi")},
                {"hint_droite", mine ? otherHint : std::string("Professeur")},
                {"estUnAparte", false},
                {"nbPublic", 1},
                {"listeDocumentsJoints", listOf(Json::array())}};
      if (!previous.empty()) {
        w["messageSource"] = typed(24, {{"N", previous}});
      }
      previous = m["id"];
      messages.push_back(w);
    }
    Json out = {{"listeMessages", listOf(messages)},
                {"messagePourReponse", typed(24, {{"N", previous}})}};
    // A closed discussion still gets a button list, but an empty one. saisieMessage refuses a
    // reply to it as well, so the rule does not depend on the buttons.
    if (!(*d).value("closed", false)) {
      out["listeBoutons"] = listOf(Json::array(
          {{{"L", "Envoyer à tous"}, {"G", 2}}, {{"L", "Enregistrer le brouillon"}, {"G", 5}}}));
    } else {
      out["listeBoutons"] = listOf(Json::array());
    }
    // A null draft means there is none. The member has to exist in the record, since it is read
    // here and in discussionWire without a default.
    if (!(*d)["draft"].is_null()) {
      out["brouillon"] = typed(24, {{"N", "BR" + (*d)["id"].get<std::string>()},
                                    {"estHTML", true},
                                    {"contenu", (*d)["draft"]}});
    }
    return out;
  });
}

// Accepts the content bare or wrapped in {_T, V}. Missing content or a value that is not a string
// gives "", which saisieMessage then refuses as an empty message.
std::string contentOf(const Json& data) {
  Json v = data.value("contenu", Json());
  Json u = unwrap(v);
  return u.is_string() ? u.get<std::string>() : std::string();
}

// Gives local time in one of two forms: a short label such as 14h05, or dd/mm/yyyy hh:mm:ss. The
// longer one takes 19 characters plus the final zero, so it fits the buffer.
std::string nowText(bool label) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the local tm, where localtime would use a static one shared between threads.
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, label ? "%Hh%M" : "%d/%m/%Y %H:%M:%S", &tm);
  return buf;
}

// Handles both new discussions and replies. The message record is built once, then a subject or a
// recipient list in the request selects a new discussion, and anything else is taken as a reply.
Json saisieMessage(CallContext& c) {
  std::string content = contentOf(c.data);
  // The shape of the content decides the flag: an object, meaning a wrapped value, is stored as
  // HTML and a bare string as plain text.
  bool html = c.data.contains("contenu") && c.data["contenu"].is_object();
  if (content.empty()) {
    throw FunctionFailure(Kind::Signature, "Le message est vide.");
  }
  return c.instance.school().with([&](Json& s) {
    Json message = {{"id", newId(s, "M")},        {"fromMe", true},         {"author", "Moi"},
                    {"authorHint", "Professeur"}, {"date", nowText(false)}, {"html", html},
                    {"content", content}};
    // Either member is enough to choose this branch, and each is then checked. A subject without
    // recipients, or recipients without a subject, is refused and does not fall through to the
    // reply path.
    if (c.data.contains("objet") || c.data.contains("listeDestinataires")) {
      std::string subject = c.data.value("objet", "");
      if (subject.empty()) {
        throw FunctionFailure(Kind::Signature, "L'objet de la discussion est obligatoire.");
      }
      Json names = Json::array();
      for (const auto& r : plainList(c.data.value("listeDestinataires", Json::array()))) {
        std::string id = r.value("N", "");
        // Looks for the recipient among colleagues, then staff, then students, and the first match
        // wins. One unknown id refuses the whole request before any discussion is inserted.
        const Json* who = findById(s["colleagues"], id);
        if (who == nullptr) {
          who = findById(s["staff"], id);
        }
        if (who == nullptr) {
          who = findStudent(s, id);
        }
        if (who == nullptr) {
          throw FunctionFailure(Kind::Signature, "Destinataire inconnu : " + id + ".");
        }
        names.push_back((*who)["name"]);
      }
      if (names.empty()) {
        throw FunctionFailure(Kind::Signature, "Choisissez au moins un destinataire.");
      }
      // A single recipient is shown by name, several by their count: three give "3 destinataires".
      std::string pub = names.size() == 1 ? names[0].get<std::string>()
                                          : std::to_string(names.size()) + " destinataires";
      // discussionWire reads most of these members without a default, so a new record has to carry
      // them from the start.
      Json d = {{"id", newId(s, "DI")}, {"subject", subject},
                {"creator", "Moi"},     {"creatorHint", "Professeur"},
                {"public", pub},        {"label", nowText(true)},
                {"unread", 0},          {"closed", false},
                {"folder", ""},         {"messages", Json::array({message})},
                {"draft", nullptr}};
      s["discussions"].insert(s["discussions"].begin(), d);
      return Json::object();
    }
    std::string replyTo = refId(c.data, "messagePourReponse");
    Json& all = s["discussions"];
    // Any message of a discussion may be the one answered, not just the last, so the search goes
    // through the messages of each discussion.
    auto holder = std::find_if(all.begin(), all.end(), [&](const Json& d) {
      const Json& ms = d["messages"];
      return std::any_of(ms.begin(), ms.end(), [&](const Json& m) { return m["id"] == replyTo; });
    });
    if (holder == all.end()) {
      throw FunctionFailure(Kind::Signature, "Message de référence introuvable.");
    }
    if (holder->value("closed", false)) {
      throw FunctionFailure(Kind::Signature, "Cette discussion est fermée.");
    }
    // The discussion is moved out before its emptied place is erased. The erase invalidates
    // holder, so the closed check has to come earlier and later steps work on d.
    Json d = std::move(*holder);
    all.erase(holder);
    d["messages"].push_back(message);
    d["label"] = nowText(true);
    // Sending a reply discards the saved draft, so nbBrouillons goes back to 0 in the list.
    d["draft"] = nullptr;
    // Pronote lists the discussion with the newest message first, so a reply
    // moves its discussion to the top: positions in the list shift.
    all.insert(all.begin(), std::move(d));
    return Json::object();
  });
}

Json listeRessourcesPourCommunication(CallContext& c) {
  return c.instance.school().with([&](Json& s) {
    Json out = Json::array();
    for (const auto& t : s["colleagues"]) {
      Json subjects = Json::array();
      int i = 0;
      for (const auto& name : t["subjects"]) {
        // Subject numbers restart at 1 for each colleague, and the colleague's id in front keeps
        // them distinct: the second subject of T4 is T4-M2.
        subjects.push_back({{"N", t["id"].get<std::string>() + "-M" + std::to_string(++i)},
                            {"L", name},
                            {"estUneSousMatiere", false}});
      }
      out.push_back({{"N", t["id"]},
                     {"L", t["name"]},
                     {"G", 3},
                     {"estPrincipal", t.value("principal", false)},
                     {"listeRessources", listOf(subjects)}});
    }
    return Json{{"listeRessourcesPourCommunication", listOf(out)}};
  });
}

Json listePublics(CallContext& c) {
  Json g = unwrap(c.data.value("genres", Json()));
  std::string genres = g.is_string() ? g.get<std::string>() : "";
  return c.instance.school().with([&](Json& s) {
    Json out = Json::array();
    // "34" has to be tested before '4', because the text "34" also contains a 4 and would
    // otherwise return students. A request naming both kinds gets staff alone, and one naming
    // neither gets an empty list.
    if (genres.find("34") != std::string::npos) {
      int i = 0;
      for (const auto& p : s["staff"]) {
        // Function ids come from the position in the staff list (F1, F2 and so on), so they shift
        // if that list is reordered.
        out.push_back(
            {{"N", p["id"]},
             {"L", p["name"]},
             {"G", 34},
             {"fonction", typed(24, {{"N", "F" + std::to_string(++i)}, {"L", p["function"]}})}});
      }
    } else if (genres.find('4') != std::string::npos) {
      for (const auto& st : s["students"]) {
        // A student whose class is not found stays in the list with an empty class label.
        const Json* cl = findById(s["classes"], st["classId"]);
        out.push_back({{"N", st["id"]},
                       {"L", st["name"]},
                       {"G", 4},
                       {"estProfPrincipal", false},
                       {"classes", listOf(Json::array({{{"L", cl ? (*cl)["name"] : Json("")}}}))}});
      }
    }
    return Json{{"listePublics", listOf(out)}};
  });
}

}  // namespace

// The handlers sit in an unnamed namespace, so other files reach them through this table and not
// by name.
void registerMessagingFunctions(FunctionTable& table) {
  table.add("ListeMessagerie", {listeMessagerie});
  table.add("ListeMessages", {listeMessages});
  table.add("SaisieMessage", {saisieMessage});
  table.add("ListeRessourcesPourCommunication", {listeRessourcesPourCommunication});
  table.add("ListePublics", {listePublics});
}

}  // namespace pronote_sim
