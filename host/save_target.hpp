#pragma once
// Where a downloaded file goes: the name offered in the save dialog, made a
// plain file name whatever the page or Pronote sent, and under automation the
// test folder that stands in for the dialog.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ardelle::host {

// The last path component of `name`, with control characters and leading
// dots and blanks removed, at most 255 bytes (cut on a character boundary,
// the extension kept); "fichier" when nothing is left.
std::string plainFileName(std::string_view name);

// Under automation no dialog can be answered: the file goes to `folder` (the
// ARDELLE_TEST_SAVE_DIR variable) under `fileName`, already plain. Throws
// std::invalid_argument when the folder is unset, empty or not absolute.
std::filesystem::path automationSavePath(const char* folder, const std::string& fileName);

}  // namespace ardelle::host
