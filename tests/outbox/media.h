// framehold-media from this repository on loopback, for the outbox suites:
// started on a free port, stopped and started again on the same one (an
// outage), and its index read back. While it is stopped the port stays bound
// (not listening), so connections are refused and no other test's server
// running beside this one can take the port in the meantime.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/media_address.h"
#include "tests/support/process.h"

namespace framehold::outbox::testing {

class Media {
 public:
  Media(std::string root, std::string key, std::vector<std::string> extra = {})
      : root_(std::move(root)), key_(std::move(key)), extra_(std::move(extra)) {
    Start("0");
  }
  ~Media() {
    Stop();
    Release();
  }

  const std::string& URL() const { return url_; }
  void Stop() {
    if (!child_) return;
    child_->Stop();
    child_.reset();
    Hold();
  }
  void Restart() {
    Release();
    Start(std::to_string(port_));
  }
  std::string Log() const { return child_ ? child_->Stderr() : std::string(); }

  // One row per stored upload, in the order they were stored.
  nlohmann::json Entries() const {
    nlohmann::json rows = nlohmann::json::array();
    sqlite3* db = nullptr;
    const std::string path = root_ + "/data/index.db";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT game_name, captured_at, sha256 FROM media ORDER BY rowid",
                             -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
          auto col = [s](int i) {
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
          };
          rows.push_back({{"game", col(0)}, {"captured_at", col(1)}, {"sha256", col(2)}});
        }
      }
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return rows;
  }

 private:
  void Start(const std::string& port) {
    std::vector<std::string> argv = {FRAMEHOLD_MEDIA_BIN, "--data", root_ + "/data", "--port",
                                     port};
    argv.insert(argv.end(), extra_.begin(), extra_.end());
    child_ = std::make_unique<testutil::Child>(
        argv, std::vector<std::string>{"FRAMEHOLD_MEDIA_API_KEY=" + key_}, root_ + "/media.err");
    const auto address = testutil::ParseListening(child_->ReadLine());
    if (!address) throw std::runtime_error("framehold-media did not start: " + child_->Stderr());
    url_ = address->url;
    port_ = address->port;
  }

  void Hold() {
    hold_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (hold_ < 0) return;
    const int on = 1;
    ::setsockopt(hold_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(hold_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) Release();
  }
  void Release() {
    if (hold_ >= 0) ::close(hold_);
    hold_ = -1;
  }

  int hold_ = -1;
  std::string root_, key_;
  std::vector<std::string> extra_;
  std::unique_ptr<testutil::Child> child_;
  std::string url_;
  int port_ = 0;
};

}  // namespace framehold::outbox::testing
