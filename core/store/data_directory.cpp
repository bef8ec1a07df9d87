#include "core/store/data_directory.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "core/common/log.hpp"

namespace ardelle::store {
namespace fs = std::filesystem;

namespace {

std::string homeDirectory() {
  const char* home = std::getenv("HOME");  // NOLINT(concurrency-mt-unsafe): read only
  if (home != nullptr && home[0] == '/') {
    return home;
  }
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  throw StoreError("store: no home directory to keep the data in");
}

}  // namespace

fs::path dataDirectory() {
  const char* xdg = std::getenv("XDG_DATA_HOME");  // NOLINT(concurrency-mt-unsafe): read only
  // Relative values are to be ignored, as the base-directory rules say.
  fs::path base = (xdg != nullptr && xdg[0] == '/') ? fs::path(xdg)
                                                    : fs::path(homeDirectory()) / ".local/share";
  return base / "com.ardelle.app";
}

fs::path storeFileIn(const fs::path& base, const std::string& name) {
  const auto refuse = [&](const char* why) {
    return StoreError("store: refused file name \"" + name + "\": " + why);
  };
  // The page names a store file, nothing else in the directory: not the
  // protection key, not the web engine's folders, not a temporary or a kept
  // damaged file. So only a plain name of a few safe characters ending in
  // ".json", which none of those can be.
  constexpr std::string_view kExtension = ".json";
  constexpr std::size_t kMaxLength = 128;
  if (name.size() <= kExtension.size() || !name.ends_with(kExtension)) {
    throw refuse("a store is a file name ending in .json");
  }
  if (name.size() > kMaxLength) {
    throw refuse("it is too long");
  }
  if (name.front() == '.' || name.front() == '-') {
    throw refuse("it must start with a letter, a digit or \"_\"");
  }
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
  if (!plain) {
    throw refuse("only letters, digits, \".\", \"_\" and \"-\" are allowed, no folder");
  }
  fs::path full = base / name;
  // A link planted in the directory must not lead a read or a write elsewhere.
  std::error_code ec;
  const auto status = fs::symlink_status(full, ec);
  if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
    throw refuse("it is not a regular file");
  }
  return full;
}

void tightenDataDirectory(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return;  // missing (created 0700 when first needed), or not ours to change
  }
  if ((st.st_mode & 077) == 0) {
    return;
  }
  if (::chmod(dir.c_str(), 0700) != 0) {
    log::warn("[store] cannot make " + dir.string() + " private to the user");
    return;
  }
  log::warn("[store] " + dir.string() + " was open to other users; now private to the user");
}

void tightenDataDirectory() {
  try {
    tightenDataDirectory(dataDirectory());
  } catch (const StoreError& e) {
    log::warn(std::string("[store] ") + e.what());
  }
}

}  // namespace ardelle::store
