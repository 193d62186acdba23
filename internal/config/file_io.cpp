#include "internal/config/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "internal/common/fd.h"
#include "internal/common/syserror.h"

namespace framehold::config {
namespace {

std::string DirName(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A name beside the target that no other writer picks: the process id and
// random letters, created with O_EXCL.
std::string TempName(const std::string& path, std::mt19937_64& rng) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = DirName(path) + "/.config.json." + std::to_string(::getpid()) + ".";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
  for (int i = 0; i < 8; ++i) name += kChars[pick(rng)];
  return name;
}

// Links followed before giving up, as the kernel's own limit for a path.
constexpr int kMaxLinks = 40;

// The file that a chain of symbolic links starting at path ends at. It need
// not exist: the last link may dangle. A relative link text counts from the
// folder of the link that holds it.
common::Result<std::string> FinalTarget(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;
      return std::unexpected(common::SysError("stat", current, errno));
    }
    if (!S_ISLNK(st.st_mode)) return current;
    std::string text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), text.data(), text.size());
    if (n < 0) return std::unexpected(common::SysError("readlink", current, errno));
    // The buffer has room for one byte more than lstat reported, so a link
    // rewritten meanwhile shows as a longer text and is refused.
    if (static_cast<std::size_t>(n) >= text.size()) {
      return std::unexpected(common::SysError("readlink", current, ENAMETOOLONG));
    }
    text.resize(static_cast<std::size_t>(n));
    current = text.front() == '/' ? text : DirName(current) + "/" + text;
  }
  return std::unexpected(common::SysError("open", path, ELOOP));
}

common::Status WriteAll(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(common::SysError("write", name, errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

common::Result<std::optional<std::string>> ReadFileIfExists(const std::string& path) {
  common::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(common::SysError("open", path, errno));
  }
  std::string text;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd.Get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(common::SysError("read", path, errno));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(text));
}

common::Status MakeDirs(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(common::SysError("mkdir", path, ENOTDIR));
  }
  std::string parent = DirName(path);
  if (parent != path) {
    if (auto made = MakeDirs(parent, mode); !made) return made;
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    return std::unexpected(common::SysError("mkdir", path, errno));
  }
  return {};
}

common::Status ReplaceFile(const std::string& path, std::string_view data, mode_t new_mode) {
  auto final_target = FinalTarget(path);
  if (!final_target) return std::unexpected(final_target.error());
  const std::string& target = *final_target;
  struct stat st {};
  std::optional<mode_t> keep_mode;
  if (::stat(target.c_str(), &st) == 0) keep_mode = st.st_mode & 07777;

  std::random_device seed;
  std::mt19937_64 rng((std::uint64_t{seed()} << 32) | seed());
  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    temp = TempName(target, rng);
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_mode);
    if (raw < 0 && errno != EEXIST) break;
  }
  // The temporary file's name means nothing to the user; the folder that
  // cannot be written to does.
  if (raw < 0) return std::unexpected(common::SysError("write in", DirName(target), errno));
  common::Fd fd(raw);

  auto fail = [&temp](common::Error err) -> common::Status {
    ::unlink(temp.c_str());
    return std::unexpected(std::move(err));
  };
  if (keep_mode && ::fchmod(fd.Get(), *keep_mode) != 0) {
    return fail(common::SysError("chmod", temp, errno));
  }
  if (auto written = WriteAll(fd.Get(), data, temp); !written) return fail(written.error());
  if (::fsync(fd.Get()) != 0) return fail(common::SysError("sync", temp, errno));
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return fail(common::SysError("rename", target, errno));
  }
  // Make the rename itself durable; a failure here changes nothing a reader
  // sees, so it is not reported.
  common::Fd dir(::open(DirName(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) ::fsync(dir.Get());
  return {};
}

}  // namespace framehold::config
