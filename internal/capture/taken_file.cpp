/*
 * Opens a file once, checks and reads it through that one descriptor, and then removes its name. A
 * failure at any step before the removal leaves the file in place.
 */
#include "internal/capture/taken_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal/common/fd.h"
#include "internal/common/syserror.h"

namespace framehold::capture {

common::Result<std::vector<std::uint8_t>> TakeFile(const std::string& path, uid_t owner) {
  // O_NONBLOCK: a FIFO put there must not hold the capture.
  common::Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.Get() < 0) {
    if (errno == ELOOP) return common::Fail(path + " is a symbolic link");
    return common::Fail(common::SysError("open", path, errno));
  }
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0) return common::Fail(common::SysError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return common::Fail(path + " is not a regular file");
  if (st.st_uid != owner) return common::Fail(path + " belongs to another user");
  // Checked before the buffer is allocated from this size, and again while reading, since the file
  // may still grow.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxTakenFile) {
    return common::Fail(path + " is too large");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (true) {
    // A full buffer must grow before the next read: a read of zero bytes returns 0 and would pass
    // for the end of the file. Even a file of unchanged size takes this step once, to see its end.
    if (done == bytes.size()) bytes.resize(done + 65536);  // grown meanwhile
    ssize_t n = read(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return common::Fail(common::SysError("read", path, errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    if (done > kMaxTakenFile) return common::Fail(path + " is too large");
  }
  bytes.resize(done);
  struct stat now {};
  // Device and inode together identify the file. The bytes are returned even when the name has
  // changed hands or the removal fails.
  if (lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
    unlink(path.c_str());
  }
  return bytes;
}

}  // namespace framehold::capture
