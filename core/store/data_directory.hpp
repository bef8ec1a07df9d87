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

// Resolves a relative file name ("credentials.json", "cache/x.json") inside
// `base`. Absolute names, "..", empty components and names that would leave
// `base` through a symbolic link are refused with StoreError: the page must not
// be able to pick an arbitrary file.
std::filesystem::path resolveInside(const std::filesystem::path& base, const std::string& name);

}  // namespace ardelle::store
