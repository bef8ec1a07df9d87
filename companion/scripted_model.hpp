#pragma once
// A deterministic stand-in for a language model, for tests and the
// demonstration: keywords of the teacher's question choose one of the
// assistant's tools with its arguments, and the tool's result is turned into a
// French answer from templates. No randomness, no clock but the one given.
#include <functional>
#include <optional>
#include <string>

#include "core/common/json.hpp"

namespace ardelle::companion {

struct ScriptedToolCall {
  std::string name;
  Json arguments;  // an object
};

class ScriptedModel {
 public:
  // `today` gives the local date as "YYYY-MM-DD" when the conversation does
  // not state it (the page's system prompt does).
  explicit ScriptedModel(std::function<std::string()> today) : today_(std::move(today)) {}

  // The tool a question calls for, if any. `today` as "YYYY-MM-DD".
  [[nodiscard]] static std::optional<ScriptedToolCall> toolFor(const std::string& question,
                                                               const std::string& today);

  // A chat-completion answer for these messages: a tool call when the last
  // message is the teacher's question and a tool fits, an answer built from
  // the result when the last message is a tool's, a fallback answer otherwise.
  [[nodiscard]] Json complete(const Json& messages) const;

  // The spoken conversation's answer: it has no tools to run.
  [[nodiscard]] static std::string spokenAnswer(const std::string& question);

  // The answer when no tool fits the question.
  [[nodiscard]] static std::string fallbackAnswer();

  // The answer built from a tool's result text (JSON) for that question.
  [[nodiscard]] static std::string answerFromResult(const ScriptedToolCall& call,
                                                    const std::string& result,
                                                    const std::string& question);

 private:
  std::function<std::string()> today_;
};

// "YYYY-MM-DD" of the machine's local date.
std::string localDate();

}  // namespace ardelle::companion
