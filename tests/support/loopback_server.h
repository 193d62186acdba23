// A raw-socket HTTP server on 127.0.0.1 for client tests: it records every
// request byte for byte and answers with canned bytes, which may be
// malformed, truncated or held open on purpose.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace framehold::testutil {

// "HTTP/1.1 <status> Test\r\nContent-Length: <n>\r\nConnection: close\r\n"
// + extraHeaders + "\r\n" + body.
std::string HttpReply(int status, const std::string& body, const std::string& extraHeaders = "");

class LoopbackServer {
 public:
  // Maps one complete request (head and body) to the bytes sent back.
  using Responder = std::function<std::string(const std::string& request)>;

  explicit LoopbackServer(Responder responder);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // After replying, keep the connection open until the client hangs up (at
  // most a few seconds) instead of closing it first.
  void HoldOpenAfterReply() { hold_ = true; }

  // After replying, send `chunk` again and again until the client hangs up
  // (or 1 GiB has gone out): an endless body. Returns at once; the bytes
  // sent are counted in BytesStreamed.
  void StreamAfterReply(std::string chunk) { stream_ = std::move(chunk); }
  // Bytes of streamed chunks sent so far; waits for the connections so far
  // to finish.
  std::size_t BytesStreamed();

  std::vector<std::string> Requests() const;
  int Connections() const;
  // How many held connections the client closed while the server still
  // held them open; waits for the connections so far to finish.
  int ClientHangUps();

 private:
  void Accept();
  void Serve(int fd);

  Responder responder_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  bool hold_ = false;
  std::string stream_;
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::thread> workers_;   // guarded by mu_
  std::vector<std::string> requests_;  // guarded by mu_
  int connections_ = 0;                // guarded by mu_
  int hang_ups_ = 0;                   // guarded by mu_
  std::size_t streamed_ = 0;           // guarded by mu_
};

// Header value of a recorded request (first match, name without regard to
// case), or "" when absent.
std::string HeaderValue(const std::string& request, const std::string& name);
// Header names of a recorded request, in order, lower-cased.
std::vector<std::string> HeaderNames(const std::string& request);
// Everything after the blank line that ends the head.
std::string Body(const std::string& request);
// The request line.
std::string RequestLine(const std::string& request);

}  // namespace framehold::testutil
