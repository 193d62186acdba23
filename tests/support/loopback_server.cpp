/*
 * Accepts loopback connections on one thread and hands each to a worker thread, which reads a
 * request, records it, sends the responder's bytes and may then stream or hold the connection.
 * Workers and callers share the lists and counters under mu_, while stream_ and hold_ are read
 * without it and so must be set before a client connects. The destructor wakes the acceptor and
 * any held worker through a pipe. The free functions at the end pick recorded requests apart.
 */
#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace framehold::testutil {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Reads one request: the head up to the blank line, then Content-Length
// bytes of body. Returns what arrived when the peer stops early.
std::string ReadRequest(int fd) {
  std::string data;
  char buf[65536];
  // npos means the head is not complete yet. After that it is the full request size: a 60-byte
  // head with Content-Length 5 needs 65 bytes.
  std::size_t need = std::string::npos;
  for (;;) {
    if (need == std::string::npos) {
      if (auto end = data.find("\r\n\r\n"); end != std::string::npos) {
        const std::string length = HeaderValue(data.substr(0, end + 4), "content-length");
        need = end + 4 + (length.empty() ? 0 : std::stoul(length));
      }
    }
    if (need != std::string::npos && data.size() >= need) return data;
    pollfd p{fd, POLLIN, 0};
    // The ten seconds apply to each wait, not to the whole request, so a slow client that keeps
    // sending is still read.
    if (poll(&p, 1, 10000) <= 0) return data;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return data;
    data.append(buf, static_cast<std::size_t>(n));
  }
}

// Returns how many bytes went out before the peer stopped taking them.
std::size_t SendAll(int fd, std::string_view data) {
  std::size_t sent = 0;
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a closed peer an error return; a SIGPIPE would by default end the whole
    // test program.
    const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return sent;
    sent += static_cast<std::size_t>(n);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return sent;
}

}  // namespace

// Content-Length always counts the body given here. Each extra header must bring its own "\r\n",
// since only the blank line is added after them.
std::string HttpReply(int status, const std::string& body, const std::string& extraHeaders) {
  return "HTTP/1.1 " + std::to_string(status) +
         " Test\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
         extraHeaders + "\r\n" + body;
}

LoopbackServer::LoopbackServer(Responder responder) : responder_(std::move(responder)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the kernel picks a free one at bind and getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error("loopback server: cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, because Accept uses both the listening socket and the wake pipe at once.
  acceptor_ = std::thread([this] { Accept(); });
}

LoopbackServer::~LoopbackServer() {
  (void)!write(wake_[1], "x", 1);
  // With the acceptor gone no new worker can be added, so the swap below takes the last of them.
  // The descriptors are closed only after the joins, as held workers still poll wake_[0].
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  close(listen_fd_);
  close(wake_[0]);
  close(wake_[1]);
}

void LoopbackServer::Accept() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    // The wake byte is never read, so the pipe stays readable and one write reaches this loop and
    // every held worker.
    if (p[1].revents != 0) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The count and the worker change under one lock, so a caller that sees the connection counted
    // can also find its thread to join.
    std::lock_guard lock(mu_);
    ++connections_;
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void LoopbackServer::Serve(int fd) {
  const std::string request = ReadRequest(fd);
  {
    std::lock_guard lock(mu_);
    // Recorded before the reply goes out, so a client that has its answer finds its request in
    // Requests().
    requests_.push_back(request);
  }
  // Called without mu_, so the responder can run on several workers at once and must guard any
  // state it shares.
  SendAll(fd, responder_(request));
  if (!stream_.empty()) {
    constexpr std::size_t kStreamLimit = std::size_t{1} << 30;
    std::size_t total = 0;
    // The limit is checked between chunks: 64 KiB chunks stop after 16384 rounds. A short send
    // means the client hung up.
    while (total < kStreamLimit) {
      const std::size_t sent = SendAll(fd, stream_);
      total += sent;
      if (sent < stream_.size()) break;
    }
    std::lock_guard lock(mu_);
    streamed_ += total;
  }
  if (hold_) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    char c;
    // Only an end of stream or an error from the client counts. A wake-up, five quiet seconds or a
    // further byte of data does not.
    if (poll(p, 2, 5000) > 0 && p[0].revents != 0 && recv(fd, &c, 1, 0) <= 0) {
      std::lock_guard lock(mu_);
      ++hang_ups_;
    }
  }
  close(fd);
}

std::vector<std::string> LoopbackServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

int LoopbackServer::Connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}

int LoopbackServer::ClientHangUps() {
  // Wait until every connection so far is done, so that a hang-up the
  // client already made has been counted.
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    // Taken out under the lock but joined without it, because Serve needs mu_ to finish and would
    // otherwise deadlock with the join.
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  std::lock_guard lock(mu_);
  return hang_ups_;
}

std::size_t LoopbackServer::BytesStreamed() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  std::lock_guard lock(mu_);
  return streamed_;
}

std::string HeaderValue(const std::string& request, const std::string& name) {
  // Keeps the last header's "\r\n", so every line has an end to find. "GET / HTTP/1.1\r\nHost:
  // x\r\n" is 25 long: the search starts at 14, reads "Host: x" from 16, and stops at 23 because
  // 23 + 2 is the size.
  const std::string head = request.substr(0, request.find("\r\n\r\n") + 2);
  // The colon is part of the match, so "content" does not find "Content-Length".
  const std::string want = Lower(name) + ":";
  std::size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    const std::size_t start = pos + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end - start);
    if (Lower(line.substr(0, want.size())) == want) {
      std::string v = line.substr(want.size());
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      return v;
    }
    pos = end;
  }
  return "";
}

std::vector<std::string> HeaderNames(const std::string& request) {
  std::vector<std::string> names;
  const std::string head = request.substr(0, request.find("\r\n\r\n") + 2);
  std::size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    const std::size_t start = pos + 2;
    const std::size_t end = head.find("\r\n", start);
    names.push_back(Lower(head.substr(start, head.find(':', start) - start)));
    pos = end;
  }
  return names;
}

std::string Body(const std::string& request) {
  const auto end = request.find("\r\n\r\n");
  return end == std::string::npos ? "" : request.substr(end + 4);
}

std::string RequestLine(const std::string& request) {
  return request.substr(0, request.find("\r\n"));
}

}  // namespace framehold::testutil
