#pragma once
// The events of the spoken conversation's stream, one JSON object per
// "data: " line, and the cutting of an answer into pieces to send.
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"

namespace ardelle::companion {

inline Json statusEvent(const std::string& text) { return {{"type", "status"}, {"text", text}}; }
inline Json tokenEvent(const std::string& text) { return {{"type", "token"}, {"text", text}}; }
inline Json doneEvent() { return {{"type", "done"}}; }
inline Json errorEvent(const std::string& text) { return {{"type", "error"}, {"text", text}}; }

// "data: {json}\n\n"
std::string dataLine(const Json& event);

// Each word with the white space that follows it, so that joining the pieces
// gives the text back.
std::vector<std::string> wordPieces(std::string_view text);

// Cuts a server-sent-event stream into its "data:" payloads as bytes arrive,
// a line split across two chunks being handled once, whole.
class DataLineReader {
 public:
  static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
  // The payloads of the lines completed by this chunk, trimmed. Throws
  // std::length_error when an unfinished line grows past kMaxLineBytes.
  std::vector<std::string> feed(std::string_view chunk);

 private:
  std::string pending_;
};

}  // namespace ardelle::companion
