#pragma once
// Whole-file reads and crash-safe replacement of small private files.
#include <filesystem>
#include <optional>
#include <string>

namespace ardelle::store {

// Creates `dir` and its missing parents with mode 0700 (existing ones are left
// as they are). Throws StoreError.
void createPrivateDirectories(const std::filesystem::path& dir);

// Replaces `file` with `content`: a temporary file in the same directory,
// written, given `mode`, flushed to disk, renamed over the file, and the
// directory flushed, so a crash leaves either the old or the new content.
// Creates the directory first. Throws StoreError with the reason.
void writeFileAtomically(const std::filesystem::path& file, const std::string& content,
                         unsigned mode = 0600);

// Creates `file` with `content` only if it does not exist yet (safe against a
// concurrent creator). Returns false when the file already existed.
bool createFileExclusively(const std::filesystem::path& file, const std::string& content,
                           unsigned mode = 0600);

// The whole file, nullopt when it does not exist. Throws StoreError when it
// exists but cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

// The same for a file that must stay private to the user (a key): a link, a
// special file or a file of another user is refused with StoreError; group or
// other permissions are removed, through the open descriptor, before anything
// is read, and `tightened` (when given) says whether that happened.
std::optional<std::string> readPrivateFile(const std::filesystem::path& file,
                                           bool* tightened = nullptr);

}  // namespace ardelle::store
