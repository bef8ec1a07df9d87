#include "core/store/data_directory.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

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

bool within(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) {
      continue;  // trailing separator
    }
    if (i == inner.end() || *i != *o) {
      return false;
    }
  }
  return true;
}

}  // namespace

fs::path dataDirectory() {
  const char* xdg = std::getenv("XDG_DATA_HOME");  // NOLINT(concurrency-mt-unsafe): read only
  // Relative values are to be ignored, as the base-directory rules say.
  fs::path base = (xdg != nullptr && xdg[0] == '/') ? fs::path(xdg)
                                                    : fs::path(homeDirectory()) / ".local/share";
  return base / "com.ardelle.app";
}

fs::path resolveInside(const fs::path& base, const std::string& name) {
  const auto refuse = [&](const char* why) {
    return StoreError("store: refused file name \"" + name + "\": " + why);
  };
  if (name.empty()) {
    throw refuse("it is empty");
  }
  if (name.find('\0') != std::string::npos) {
    throw refuse("it holds a NUL character");
  }
  const fs::path rel(name);
  if (rel.is_absolute() || name.front() == '/') {
    throw refuse("absolute paths are not allowed");
  }
  if (name.back() == '/') {
    throw refuse("it names a directory");
  }
  if (name.find("//") != std::string::npos) {
    throw refuse("empty components are not allowed");
  }
  for (const auto& part : rel) {
    const std::string p = part.string();
    if (p == "..") {
      throw refuse("\"..\" is not allowed");
    }
    if (p == "." || p.empty()) {
      throw refuse("empty or \".\" components are not allowed");
    }
  }
  const fs::path full = base / rel;
  // A symbolic link inside the data directory must not lead the file out of it.
  std::error_code ec;
  const fs::path realBase = fs::weakly_canonical(base, ec);
  if (ec) {
    throw StoreError("store: cannot resolve " + base.string() + ": " + ec.message());
  }
  const fs::path realFull = fs::weakly_canonical(full, ec);
  if (ec) {
    throw StoreError("store: cannot resolve " + full.string() + ": " + ec.message());
  }
  if (!within(realFull, realBase) || realFull == realBase) {
    throw refuse("it leads outside the data directory");
  }
  return full.lexically_normal();
}

}  // namespace ardelle::store
