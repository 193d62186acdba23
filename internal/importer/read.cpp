/*
 * Reads a whole regular file into memory and returns it only if the file stayed the same for the
 * length of the read. ReadStable stats the open descriptor before and after reading and lets
 * SameVersion compare the two. A mismatch starts over with a fresh open, while an error ends the
 * call at once. Sha256Hex then works on the bytes alone, without going back to the file.
 */
#include "internal/importer/read.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "internal/common/fd.h"
#include "internal/common/syserror.h"
#include "internal/common/text.h"

namespace framehold::importer {

bool SameVersion(const struct stat& a, const struct stat& b) {
  // The change time counts too, so a rewrite that puts the old modification time back is still a
  // new version, and so is a mere chmod.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

common::Result<Snapshot> ReadStable(const std::string& path, std::size_t maxBytes, int attempts) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // With five attempts the waits are 100, 200, 300 and 400 ms, one second in all.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    // O_NONBLOCK: a pipe put in place of the file must not hang the read.
    common::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0) return common::Fail(common::SysError("open", path, errno));
    Snapshot snap;
    if (::fstat(fd.Get(), &snap.st) != 0)
      return common::Fail(common::SysError("stat", path, errno));
    if (!S_ISREG(snap.st.st_mode)) return common::Fail(path + ": not a regular file");
    const auto size = static_cast<std::size_t>(snap.st.st_size);
    if (size > maxBytes) {
      return common::Fail("larger than " + std::to_string(maxBytes >> 20) + " MiB",
                          std::string(kCodeTooLarge));
    }
    // One byte more than the size, to see growth during the read.
    snap.bytes.resize(size + 1);
    std::size_t got = 0;
    while (got < snap.bytes.size()) {
      const ssize_t n = ::read(fd.Get(), snap.bytes.data() + got, snap.bytes.size() - got);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        return common::Fail(common::SysError("read", path, errno));
      }
      got += static_cast<std::size_t>(n);
    }
    struct stat after {};
    if (::fstat(fd.Get(), &after) != 0) return common::Fail(common::SysError("stat", path, errno));
    // For a file of 10 bytes the buffer holds 11: got is 10 when all is well, 11 when the file
    // grew and less than 10 when it shrank.
    if (got == size && SameVersion(snap.st, after)) {
      snap.bytes.resize(size);
      return snap;
    }
  }
  return common::Fail(path + ": changed while being read", std::string(kCodeUnstable));
}

std::string Sha256Hex(const std::vector<std::uint8_t>& bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), d);
  return common::Hex(d);
}

}  // namespace framehold::importer
