// One end of a stream socket carrying lines of text, served by the GLib main
// loop: each whole line read is handed on, and the end of the stream (or an
// error reading it) is reported once. Main thread only. The line handler
// must not destroy the channel; the closed handler may.
#pragma once

#include <glib.h>

#include <functional>
#include <string>
#include <string_view>

namespace framehold::shell {

class LineChannel {
 public:
  using OnLine = std::function<void(std::string_view line)>;
  using OnClosed = std::function<void()>;

  // Takes the descriptor (closed with the channel). Lines longer than
  // maxLine end the stream: the peer is not speaking this protocol.
  LineChannel(int fd, OnLine onLine, OnClosed onClosed, std::size_t maxLine = 64u << 20);
  ~LineChannel();
  LineChannel(const LineChannel&) = delete;
  LineChannel& operator=(const LineChannel&) = delete;

  // Writes the line and its newline, waiting while the socket is full (as
  // long as the socket's send timeout allows, SO_SNDTIMEO). A write that
  // fails ends the stream: the closed handler runs, and Send returns false,
  // as it does once the stream has ended.
  bool Send(std::string_view line);
  bool Open() const { return fd_ >= 0; }

 private:
  static gboolean OnReadable(gint fd, GIOCondition condition, gpointer self);
  bool Write(std::string_view line);
  void Close();

  int fd_;
  guint source_ = 0;
  OnLine onLine_;
  OnClosed onClosed_;
  std::size_t maxLine_;
  std::string buffer_;
};

}  // namespace framehold::shell
