/*
 * Writes files so that their name leads to either the old content or the complete new one, and
 * reads them back. Both writers create the parent directories, fill and flush a temporary file
 * beside the target, give it the final name, by rename to replace or by link to refuse an existing
 * file, and then flush the directory. Small owner objects close descriptors and remove temporary
 * files when a step throws.
 */
#include "core/store/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/store/data_directory.hpp"

namespace ardelle::store {
namespace fs = std::filesystem;

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  [[nodiscard]] int get() const { return fd_; }
  // Closes now, reporting the error a deferred write may only show here.
  int close() {
    const int r = ::close(fd_);
    // Cleared even when close fails, or the destructor would close the number again, by then
    // perhaps another thread's file.
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

std::string errnoText() { return std::strerror(errno); }  // NOLINT(concurrency-mt-unsafe)

StoreError failure(const std::string& what, const fs::path& p) {
  return StoreError("store: cannot " + what + " " + p.string() + ": " + errnoText());
}

// Removes the temporary file unless the rename went through.
class TempFile {
 public:
  explicit TempFile(fs::path p) : path_(std::move(p)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path_.empty()) {
      ::unlink(path_.c_str());
    }
  }
  void release() { path_.clear(); }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Placed in the target's own directory, since rename and link cannot cross file systems. Process
// id and counter keep names apart: the first call, for a.json in process 42, gives
// .a.json.tmp-42-1.
fs::path temporaryName(const fs::path& file) {
  static std::atomic<unsigned> counter{0};
  return file.parent_path() / ("." + file.filename().string() + ".tmp-" +
                               std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

void writeAll(int fd, const std::string& content, const fs::path& p) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw failure("write", p);
    }
    done += static_cast<std::size_t>(n);
  }
}

// Flushing a file does not cover its directory entry, so a new name needs this to survive a crash.
void syncDirectory(const fs::path& dir) {
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() < 0 || ::fsync(d.get()) != 0) {
    throw failure("flush directory", dir);
  }
}

// Writes `content` to a fresh temporary file beside `file`, flushed to disk.
void writeTemporary(const TempFile& tmp, const std::string& content, unsigned mode) {
  // O_EXCL fails on a name that already exists, a symbolic link included, so the content goes only
  // into a file created here; 0600 keeps other users out until the final mode is set.
  Fd fd(::open(tmp.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    throw failure("create", tmp.path());
  }
  // The mode is set explicitly so that the umask cannot widen or narrow it.
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) {
    throw failure("set mode of", tmp.path());
  }
  writeAll(fd.get(), content, tmp.path());
  // Must come before the final name is given, or a crash could leave that name on incomplete
  // content.
  if (::fsync(fd.get()) != 0) {
    throw failure("flush", tmp.path());
  }
  if (fd.close() != 0) {
    throw failure("close", tmp.path());
  }
}

}  // namespace

void createPrivateDirectories(const fs::path& dir) {
  if (dir.empty()) {
    return;
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      throw StoreError("store: " + dir.string() + " exists and is not a directory");
    }
    return;
  }
  // Recurses up to the first existing ancestor and creates downwards from there: with /a present,
  // /a/b/c makes b, then c. The root is its own parent, which ends the recursion.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    createPrivateDirectories(dir.parent_path());
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw failure("create directory", dir);
  }
}

void writeFileAtomically(const fs::path& file, const std::string& content, unsigned mode) {
  createPrivateDirectories(file.parent_path());
  TempFile tmp(temporaryName(file));
  writeTemporary(tmp, content, mode);
  if (::rename(tmp.path().c_str(), file.c_str()) != 0) {
    throw failure("replace", file);
  }
  tmp.release();
  // A throw here comes after the new content has taken the file's name.
  syncDirectory(file.parent_path());
}

bool createFileExclusively(const fs::path& file, const std::string& content, unsigned mode) {
  createPrivateDirectories(file.parent_path());
  TempFile tmp(temporaryName(file));
  writeTemporary(tmp, content, mode);
  // link() never replaces: whoever links first wins, and the loser reads that file.
  if (::link(tmp.path().c_str(), file.c_str()) != 0) {
    if (errno == EEXIST) {
      return false;
    }
    throw failure("create", file);
  }
  // tmp is not released: link gave the content a second name, so dropping the temporary one leaves
  // the file in place.
  syncDirectory(file.parent_path());
  return true;
}

namespace {

std::string readAll(const Fd& fd, const fs::path& file) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw failure("read", file);
    }
    if (n == 0) {
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

std::optional<std::string> readWholeFile(const fs::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      // Only a missing file gives nullopt; an empty one gives an empty string, and other errors
      // throw.
      return std::nullopt;
    }
    throw failure("open", file);
  }
  return readAll(fd, file);
}

std::optional<std::string> readPrivateFile(const fs::path& file, bool* tightened) {
  if (tightened != nullptr) {
    *tightened = false;
  }
  // Checked and changed through the open descriptor, so the file cannot be
  // swapped between the check and the read.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, which the regular-file
  // test below then turns away. O_NOFOLLOW makes a link as the last path component fail with
  // ELOOP.
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      return std::nullopt;
    }
    if (errno == ELOOP) {
      throw StoreError("store: " + file.string() + " is a link; refusing to read it");
    }
    throw failure("open", file);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    throw failure("inspect", file);
  }
  if (!S_ISREG(st.st_mode)) {
    throw StoreError("store: " + file.string() + " is not a regular file");
  }
  if (st.st_uid != ::geteuid()) {
    throw StoreError("store: " + file.string() + " belongs to another user");
  }
  // Group and other bits go, and so does owner execute, while no bit is added: 0644 becomes 0600
  // and 0440 becomes 0400.
  if ((st.st_mode & 077) != 0) {
    if (::fchmod(fd.get(), st.st_mode & 0600) != 0) {
      throw failure("make private", file);
    }
    if (tightened != nullptr) {
      *tightened = true;
    }
  }
  return readAll(fd, file);
}

}  // namespace ardelle::store
