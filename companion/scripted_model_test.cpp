// The scripted model: which tool each question calls, with which arguments,
// and the French answer it builds from the tool's result.
#include "companion/scripted_model.hpp"

#include <gtest/gtest.h>

#include <set>

#include "companion/scripted_backend.hpp"
#include "companion/stream_events.hpp"
#include "core/assistant/tool_definitions.hpp"
#include "core/common/json_parse.hpp"

namespace ardelle::companion {
namespace {

// Fixed so that words relative to the day resolve the same on any run: "demain" must give
// 2026-12-17 and "après-demain" 2026-12-18.
constexpr const char* kToday = "2026-12-16";

// Tests the choice of tool alone, through the static toolFor(), without building a conversation.
// Each row gives a question, the tool it must select and the complete arguments.
TEST(ScriptedModel, QuestionsChooseToolsWithTheirArguments) {
  struct Case {
    const char* question;
    const char* tool;  // "" when no tool fits
    Json arguments;
  };
  // Some rows guard against near misses. "après-demain" contains "demain", so matching the shorter
  // word first would give the 17th instead of the 18th. "noté" in the cahier de textes question
  // must not select get_grades as "notes" does. A tool question that names no date or class
  // expects an empty object, not null; the nullptr in the last row is not compared.
  const std::vector<Case> cases = {
      {"Quels cours ai-je demain ?", "get_timetable", {{"date", "2026-12-17"}}},
      {"Quels cours ai-je aujourd'hui ?", "get_timetable", {{"date", "2026-12-16"}}},
      {"Mon emploi du temps du 2027-01-04", "get_timetable", {{"date", "2027-01-04"}}},
      {"Mon emploi du temps après-demain", "get_timetable", {{"date", "2026-12-18"}}},
      {"Quels sont mes cours ?", "get_timetable", Json::object()},
      {"Quelle est la moyenne de Léa en 4B ?", "get_grades", {{"class", "4B"}}},
      {"Les notes du dernier contrôle des 3ème A", "get_grades", {{"class", "3ème A"}}},
      {"Montre le bulletin de Léa", "get_bulletin", {{"student", "Léa"}}},
      {"Liste des élèves de 2nde1", "get_students", {{"class", "2nde1"}}},
      {"Quelles sont mes classes ?", "get_classes", Json::object()},
      {"Mes 5 derniers messages", "list_discussions", {{"limit", 5}}},
      {"Lis la discussion sur la sortie au musée",
       "read_discussion",
       {{"subject", "la sortie au musée"}}},
      {"Envoie « Merci, c'est noté » dans la discussion sur la sortie",
       "send_message",
       {{"subject", "la sortie"}, {"content", "Merci, c'est noté"}}},
      {"Qu'ai-je noté dans le cahier de textes ?", "get_resources", Json::object()},
      {"Bonjour, qui es-tu ?", "", nullptr},
  };
  for (const auto& c : cases) {
    const auto call = ScriptedModel::toolFor(c.question, kToday);
    // An empty tool name marks a question that must select nothing. The row ends here because the
    // checks below need a call to look at.
    if (std::string(c.tool).empty()) {
      EXPECT_FALSE(call) << c.question << " → " << (call ? call->name : "");
      continue;
    }
    // ASSERT, not EXPECT: the next lines dereference `call`, which would be undefined on an empty
    // result. A failure therefore also ends the test before the later rows.
    ASSERT_TRUE(call) << c.question;
    EXPECT_EQ(call->name, c.tool) << c.question;
    // Compares the whole JSON value, so an extra argument fails as much as a missing or wrong one.
    // The limit in "Mes 5 derniers messages" has to be the number 5, not the text "5".
    EXPECT_EQ(call->arguments, c.arguments) << c.question;
  }
}

// Compares the two sets for equality, so a difference in either direction fails. `used` is written
// by hand: a tool added to toolDefinitions() breaks this test until its name is listed here as
// well.
TEST(ScriptedModel, OnlyCallsToolsTheProgramDefines) {
  std::set<std::string> defined;
  for (const auto& t : assistant::toolDefinitions()) {
    defined.insert(t["function"]["name"].get<std::string>());
  }
  const std::set<std::string> used = {"get_timetable",   "get_classes",  "get_grades",
                                      "get_bulletin",    "get_students", "list_discussions",
                                      "read_discussion", "send_message", "get_resources"};
  EXPECT_EQ(used, defined);
}

// Runs one completion on a new model whose clock says 2000-01-01. That day is far from the dates
// in the conversations, so an answer about 2026 proves that the date was read from the messages.
// As nothing survives between calls, the second step of a turn can rely only on the messages it is
// given.
Json completionFor(const Json& messages) {
  const ScriptedModel model([] { return std::string("2000-01-01"); });
  return model.complete(messages);
}

// The whole turn as the page runs it: question, tool call, the tool's
// result sent back, answer.
TEST(ScriptedModel, ATurnGoesFromQuestionToToolCallToAnswer) {
  struct Case {
    const char* question;
    const char* tool;
    Json result;
    const char* answer;
  };
  // The lessons are out of order and one falls on another day. For 17/12/2026 the answer must drop
  // Physique, put 08:00 before 10:00, still count the cancelled lesson among the 2, and leave out
  // "salle" where the classroom list is empty.
  const Json timetable = {{"absences", nullptr},
                          {"classes",
                           {{{"is", "lesson"},
                             {"startDate", "17/12/2026 10:00"},
                             {"endDate", "17/12/2026 11:00"},
                             {"subject", {{"name", "Histoire"}}},
                             {"groupNames", {"4B"}},
                             {"classrooms", {"B12"}}},
                            {{"is", "lesson"},
                             {"startDate", "17/12/2026 08:00"},
                             {"endDate", "17/12/2026 09:00"},
                             {"subject", {{"name", "Mathématiques"}}},
                             {"groupNames", {"3A"}},
                             {"classrooms", Json::array()},
                             {"canceled", true}},
                            {{"is", "lesson"},
                             {"startDate", "18/12/2026 08:00"},
                             {"endDate", "18/12/2026 09:00"},
                             {"subject", {{"name", "Physique"}}}}}}};
  // Mixes the forms a value can take: scale and coefficient as text or as number, a decimal comma
  // in "15,5", and "Abs" in place of a grade. The Quiz is out of 10, so Léa's 6 counts as 12 out
  // of 20 before weighting.
  const Json grades = {{"service", {{"name", "Mathématiques"}, {"className", "4B"}}},
                       {"assignments",
                        {{{"name", "Fractions"},
                          {"scale", "20"},
                          {"coefficient", "2"},
                          {"grades",
                           {{{"studentName", "LEFÈVRE Léa"}, {"value", "15,5"}},
                            {{"studentName", "MARTIN Hugo"}, {"value", "9"}}}}},
                         {{"name", "Quiz"},
                          {"scale", 10},
                          {"coefficient", 1},
                          {"grades",
                           {{{"studentName", "LEFÈVRE Léa"}, {"value", "6"}},
                            {{"studentName", "MARTIN Hugo"}, {"value", "Abs"}}}}}}}};
  // Averages are written with a decimal comma and at most two decimals: 43 / 3 gives "14,33" and
  // 61 / 5 gives "12,2". A student who is found appears under the full recorded name, one who is
  // not under the name in the question. The error rows cover both shapes: with `error` true the
  // text comes from `message`, otherwise `error` is itself the text.
  const std::vector<Case> cases = {
      {"Quels cours ai-je demain ?", "get_timetable", timetable,
       "Demain (17/12/2026), vous avez 2 cours :\n"
       "- 08:00–09:00 : Mathématiques, 3A (annulé)\n"
       "- 10:00–11:00 : Histoire, 4B, salle B12"},
      // (15.5 × 2 + 12 × 1) / 3
      {"Quelle est la moyenne de Léa en 4B ?", "get_grades", grades,
       "La moyenne de LEFÈVRE Léa en 4B (Mathématiques) est de 14,33/20 (2 notes)."},
      {"Quelle est la moyenne de Zoé en 4B ?", "get_grades", grades,
       "Je n'ai trouvé aucune note pour Zoé en 4B (Mathématiques)."},
      // (15.5 × 2 + 9 × 2 + 12 × 1) / 5; "Abs" is no grade
      {"Quelle est la moyenne en 4B ?", "get_grades", grades,
       "La moyenne de la classe en 4B (Mathématiques) est de 12,2/20 (3 notes)."},
      {"Quelle est la moyenne de Léa en 5C ?",
       "get_grades",
       {{"error", true}, {"message", "Classe \"5C\" introuvable."}},
       "Je n'ai pas pu obtenir ces informations : Classe \"5C\" introuvable."},
      {"Lis la discussion sur la cantine",
       "read_discussion",
       {{"error", "Discussion introuvable"}},
       "Je n'ai pas pu obtenir ces informations : Discussion introuvable"},
      {"Quelles sont mes classes ?",
       "get_classes",
       {{"classes", {{{"name", "4B"}}, {{"name", "3A"}}}}, {"periods", Json::array()}},
       "Vos classes : 4B, 3A."},
  };
  for (const auto& c : cases) {
    // The system message states the day, which has to win over the model's clock for "demain" to
    // become 17/12/2026.
    Json messages =
        Json::array({{{"role", "system"},
                      {"content", "Enseignant connecté : X\n\nDate du jour : 2026-12-16\n"}},
                     {{"role", "user"}, {"content", c.question}}});
    const Json first = completionFor(messages);
    const Json& choice = first["choices"][0];
    // Must stop the test on failure, because the next line indexes `tool_calls`, a member that a
    // plain answer need not have.
    ASSERT_EQ(choice["finish_reason"], "tool_calls") << c.question;
    const Json& call = choice["message"]["tool_calls"][0];
    EXPECT_EQ(call["function"]["name"], c.tool) << c.question;
    EXPECT_TRUE(call["function"]["arguments"].is_string());  // JSON text, as models send it

    // The order matters: the assistant's message with the call comes first, then the tool message
    // that refers to it by `tool_call_id`. The result travels as JSON text in `content`, not as a
    // nested object.
    messages.push_back(choice["message"]);
    messages.push_back({{"role", "tool"},
                        {"name", c.tool},
                        {"content", c.result.dump()},
                        {"tool_call_id", call["id"]}});
    const Json second = completionFor(messages);
    EXPECT_EQ(second["choices"][0]["finish_reason"], "stop") << c.question;
    EXPECT_EQ(second["choices"][0]["message"]["content"], c.answer) << c.question;
  }
}

TEST(ScriptedModel, WithoutAFittingToolItAnswersWithItsFallback) {
  const Json answer = completionFor(Json::array({{{"role", "user"}, {"content", "Bonjour"}}}));
  EXPECT_EQ(answer["choices"][0]["finish_reason"], "stop");
  EXPECT_EQ(answer["choices"][0]["message"]["content"], ScriptedModel::fallbackAnswer());
  // The date comes from the clock given when the conversation states none.
  const Json call =
      completionFor(Json::array({{{"role", "user"}, {"content", "Quels cours ai-je demain ?"}}}));
  // Compared as text, so the arguments have to be compact JSON without spaces. The clock's
  // 2000-01-01 plus one day gives the date.
  EXPECT_EQ(call["choices"][0]["message"]["tool_calls"][0]["function"]["arguments"],
            R"({"date":"2000-01-02"})");
}

TEST(ScriptedModel, TheStreamSpeaksTheAnswerWordByWord) {
  ScriptedBackend backend("Quels cours ai-je demain ?");
  std::vector<Json> events;
  backend.stream({{"message", "Bonjour"}, {"history", Json::array()}}, [&](const Json& e) {
    events.push_back(e);
    return true;
  });
  // Three events are the least a stream with text can have: status, one token, done. Stopping here
  // also keeps front() and back() off an empty vector.
  ASSERT_GE(events.size(), 3U);
  EXPECT_EQ(events.front()["type"], "status");
  EXPECT_EQ(events.back(), doneEvent());
  std::string text;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["type"], "token");
    text += events[i]["text"].get<std::string>();
  }
  // The joined tokens must equal the answer exactly, so the pieces have to carry their own spaces
  // and line breaks.
  EXPECT_EQ(text, ScriptedModel::fallbackAnswer());
  EXPECT_EQ(backend.transcribe({"bytes", "audio.webm", "audio/webm"}),
            "Quels cours ai-je demain ?");

  // A client that has gone stops the stream at once.
  int written = 0;
  // The writer accepts the first event and refuses the second. A backend that ignored the refusal
  // would write again and leave `written` above 2.
  backend.stream({{"message", "Bonjour"}}, [&](const Json&) { return ++written < 2; });
  EXPECT_EQ(written, 2);
}

// The first chunk ends inside a line, so nothing may come out yet. The second completes it, and
// also shows that blank and "event:" lines yield nothing, that a bare "data:" yields an empty text
// and that outer spaces are trimmed.
TEST(StreamEvents, DataLinesAreReadWholeAcrossChunks) {
  DataLineReader reader;
  EXPECT_TRUE(reader.feed("data: {\"a\"").empty());
  EXPECT_EQ(reader.feed(":1}\n\nevent: x\ndata:\ndata:  [DONE] \n"),
            (std::vector<std::string>{"{\"a\":1}", "", "[DONE]"}));
  // The previous chunk ended with a line break, so nothing is pending and this text alone is one
  // byte over the limit.
  EXPECT_THROW(reader.feed(std::string(DataLineReader::kMaxLineBytes + 1, 'x')), std::length_error);
}

}  // namespace
}  // namespace ardelle::companion
