#pragma once
// Where the program keeps its per-user files, and how a file name given by the
// page is turned into a path inside that directory.
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/common/errors.hpp"

namespace ardelle::store {

// Raised for anything the store refuses or cannot do; its text goes back to
// the page as the command's rejection.
class StoreError : public PlainTextError {
 public:
  using PlainTextError::PlainTextError;
};

// $XDG_DATA_HOME/com.ardelle.app (default $HOME/.local/share/com.ardelle.app).
// Read from the environment at every call; the directory may not exist yet.
std::filesystem::path dataDirectory();

// The path of the store file `name` in `base`. Only a plain file name ending
// in ".json" (letters, digits, ".", "_", "-"; no folder, no leading dot) is
// accepted, and not one that is already something other than a regular file
// (a link, a folder): the page must not be able to reach the protection key,
// the web engine's data or any other file. StoreError otherwise.
std::filesystem::path storeFileIn(const std::filesystem::path& base, const std::string& name);

// Makes an existing data directory private to the user (0700) when it is
// open to others; called once at start-up. Failures are logged, not thrown.
void tightenDataDirectory(const std::filesystem::path& dir);
void tightenDataDirectory();  // on dataDirectory()

}  // namespace ardelle::store
