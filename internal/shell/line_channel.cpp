#include "internal/shell/line_channel.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace framehold::shell {

LineChannel::LineChannel(int fd, OnLine onLine, OnClosed onClosed, std::size_t maxLine)
    : fd_(fd), onLine_(std::move(onLine)), onClosed_(std::move(onClosed)), maxLine_(maxLine) {
  source_ = g_unix_fd_add(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnReadable,
                          this);
}

LineChannel::~LineChannel() {
  if (source_ != 0) g_source_remove(source_);
  if (fd_ >= 0) close(fd_);
}

void LineChannel::Close() {
  if (source_ != 0) {
    g_source_remove(source_);
    source_ = 0;
  }
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  buffer_.clear();
}

bool LineChannel::Send(std::string_view line) {
  if (fd_ < 0) return false;
  if (!Write(line)) {
    // A peer that stopped reading (or went): the stream is over.
    Close();
    if (onClosed_) onClosed_();
    return false;
  }
  return true;
}

bool LineChannel::Write(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 1);
  out.append(line).push_back('\n');
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

gboolean LineChannel::OnReadable(gint, GIOCondition, gpointer data) {
  auto* self = static_cast<LineChannel*>(data);
  char chunk[16384];
  ssize_t n;
  do {
    n = read(self->fd_, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    // What was buffered before holds no line end: only the new bytes are
    // searched, so a long line costs its length once, not once per read.
    std::size_t from = self->buffer_.size();
    self->buffer_.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t nl; (nl = self->buffer_.find('\n', from)) != std::string::npos;
         start = from = nl + 1) {
      // The handler may close the channel (and so end this loop's buffer).
      std::string line = self->buffer_.substr(start, nl - start);
      self->onLine_(line);
      if (self->fd_ < 0) return G_SOURCE_REMOVE;
    }
    self->buffer_.erase(0, start);
    if (self->buffer_.size() <= self->maxLine_) return G_SOURCE_CONTINUE;
  } else if (n < 0 && errno == EAGAIN) {
    return G_SOURCE_CONTINUE;
  }
  // The end of the stream, an error, or a line without end.
  self->source_ = 0;
  self->Close();
  if (self->onClosed_) self->onClosed_();
  return G_SOURCE_REMOVE;
}

}  // namespace framehold::shell
