/*
 * Holds one table of tools and derives two things from it: the JSON definitions sent to the model
 * and the status line for a tool's name. Both the table and the JSON are built on first use and
 * then kept for the life of the program. Tool and parameter names must match those ToolExecutor
 * reads, since nothing links the two but the text.
 */
#include "core/assistant/tool_definitions.hpp"

#include <vector>

namespace ardelle::assistant {
namespace {

struct Param {
  const char* name;
  const char* type;
  const char* description;
};

// `required` repeats names from `params`. It only informs the model: the executor checks again for
// missing arguments and answers with an error object.
struct Tool {
  const char* name;
  const char* description;
  std::vector<Param> params;
  std::vector<const char*> required;
  const char* status;
};

// The order here is the order of the definitions. A new tool also needs a branch in
// ToolExecutor::run, or calling it gives "Outil inconnu". The default of 3 announced for `limit`
// is set separately in listDiscussions and has to be changed with it.
const std::vector<Tool>& tools() {
  static const std::vector<Tool> kTools = {
      {"get_timetable",
       "Récupère l'emploi du temps pour une date donnée",
       {{"date", "string", "Date au format YYYY-MM-DD. Par défaut aujourd'hui."}},
       {},
       "Consultation de l'emploi du temps..."},
      {"get_classes",
       "Liste les classes de l'enseignant.",
       {{"period", "string", "Nom du trimestre (ex: 'Trimestre 1')."}},
       {},
       "Récupération des classes..."},
      {"get_grades",
       "Récupère les DEVOIRS, notes, contrôles et évaluations d'une classe.",
       {{"class", "string", "Nom de la classe. Requis."},
        {"service", "string", "Nom de la matière."},
        {"period", "string", "Nom du trimestre."}},
       {"class"},
       "Consultation des notes..."},
      {"get_bulletin",
       "Récupère le bulletin d'un élève.",
       {{"student", "string", "Nom de l'élève. Requis."},
        {"class", "string", "Nom de la classe. Optionnel."},
        {"period", "string", "Nom du trimestre."}},
       {"student"},
       "Consultation du bulletin..."},
      {"get_students",
       "Liste les élèves d'une classe.",
       {{"class", "string", "Nom de la classe. Requis."},
        {"period", "string", "Nom du trimestre."}},
       {"class"},
       "Récupération de la liste des élèves..."},
      {"list_discussions",
       "Liste les discussions/messages Pronote.",
       {{"limit", "number", "Nombre maximum (défaut 3)."}},
       {},
       "Chargement des discussions..."},
      {"read_discussion",
       "Lit les messages d'une discussion",
       {{"subject", "string", "Mots-clés du sujet"},
        {"date", "string", "Date au format YYYY-MM-DD"}},
       {},
       "Lecture de la discussion..."},
      {"send_message",
       "Envoie un message dans une discussion existante",
       {{"subject", "string", "Mots-clés du sujet"}, {"content", "string", "Texte du message"}},
       {"subject", "content"},
       "Envoi du message..."},
      {"get_resources",
       "Récupère le cahier de textes.",
       {{"from", "string", "Date début YYYY-MM-DD"}, {"to", "string", "Date fin YYYY-MM-DD"}},
       {},
       "Consultation du cahier de textes..."},
  };
  return kTools;
}

}  // namespace

// Returns a reference to a static, so callers may keep it. The lambda runs once, on the first
// call.
const Json& toolDefinitions() {
  static const Json kDefinitions = [] {
    Json list = Json::array();
    for (const auto& t : tools()) {
      Json properties = Json::object();
      for (const auto& p : t.params) {
        properties[p.name] = {{"type", p.type}, {"description", p.description}};
      }
      // Starts as an array so that a tool without mandatory parameters gives [] and not null.
      Json required = Json::array();
      for (const char* r : t.required) {
        required.push_back(r);
      }
      list.push_back({{"type", "function"},
                      {"function",
                       {{"name", t.name},
                        {"description", t.description},
                        {"parameters",
                         {{"type", "object"},
                          {"properties", std::move(properties)},
                          {"required", std::move(required)}}}}}});
    }
    return list;
  }();
  return kDefinitions;
}

// Compares the name exactly, case included. An unknown name is no error here and gets the general
// text.
std::string toolStatusText(const std::string& name) {
  for (const auto& t : tools()) {
    if (name == t.name) {
      return t.status;
    }
  }
  return "Traitement en cours...";
}

}  // namespace ardelle::assistant
