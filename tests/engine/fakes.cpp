#include "tests/engine/fakes.h"

#include <fstream>

#include "internal/common/log.h"

namespace framehold::engine::testing {
namespace {

class FakeHandle : public hotkey::Handle {
 public:
  explicit FakeHandle(std::shared_ptr<FakeHotkeys::State> s, std::optional<std::string> refuse)
      : s_(std::move(s)), refuse_(std::move(refuse)) {}

  common::Status Register() override {
    // A refused handle returns before registered is set, so State::registered tells a test whether
    // registration went through.
    if (refuse_) return common::Fail(*refuse_);
    std::lock_guard lock(s_->mu);
    s_->registered = true;
    return {};
  }
  bool Wait(std::stop_token stop) override { return s_->queue.Wait(std::move(stop)); }
  common::Status Unregister() override {
    {
      std::lock_guard lock(s_->mu);
      s_->unregistered = true;
    }
    s_->queue.End();
    return {};
  }

 private:
  std::shared_ptr<FakeHotkeys::State> s_;
  std::optional<std::string> refuse_;
};

struct FormPart {
  std::string name, filename, content;
};

// Takes the first match, so `name` also matches inside `filename="`; in `form-data; name="file";
// filename="a.png"` the result is right because name comes first. Without a closing quote, the
// rest of the head is returned.
std::string Attribute(const std::string& head, const std::string& attr) {
  const std::string key = attr + "=\"";
  const auto at = head.find(key);
  if (at == std::string::npos) return "";
  const auto from = at + key.size();
  return head.substr(from, head.find('"', from) - from);
}

// Just enough of multipart/form-data for the client's own bodies.
std::vector<FormPart> ParseForm(const std::string& request) {
  const std::string type = testutil::HeaderValue(request, "Content-Type");
  const auto b = type.find("boundary=");
  if (b == std::string::npos) return {};
  const std::string delimiter = "--" + type.substr(b + 9);
  const std::string body = testutil::Body(request);
  std::vector<FormPart> parts;
  auto pos = body.find(delimiter);
  while (pos != std::string::npos) {
    const auto start = pos + delimiter.size() + 2;  // past CRLF (or "--")
    // The CRLF before a delimiter belongs to the delimiter, not to the content, so the part ends
    // at next and pos = next + 2 lands on the delimiter itself. After the closing delimiter no
    // further match exists and the loop ends.
    const auto next = body.find("\r\n" + delimiter, start);
    if (next == std::string::npos) break;
    const std::string part = body.substr(start, next - start);
    const auto split = part.find("\r\n\r\n");
    if (split != std::string::npos) {
      const std::string head = part.substr(0, split);
      parts.push_back(
          {Attribute(head, "name"), Attribute(head, "filename"), part.substr(split + 4)});
    }
    pos = next + 2;
  }
  return parts;
}

}  // namespace

std::unique_ptr<hotkey::Handle> FakeHotkeys::New(std::span<const std::uint32_t> modifiers,
                                                 std::uint32_t key) {
  auto s = std::make_shared<State>();
  s->modifiers.assign(modifiers.begin(), modifiers.end());
  s->key = key;
  {
    std::lock_guard lock(mu_);
    last_ = s;
  }
  // The handle gets its own copy of refuse, so changing the field later affects only handles made
  // afterwards.
  return std::make_unique<FakeHandle>(s, refuse);
}

std::shared_ptr<FakeHotkeys::State> FakeHotkeys::Last() {
  std::lock_guard lock(mu_);
  return last_;
}

void Recorder::Add(const Progress& p) {
  {
    std::lock_guard lock(mu_);
    steps_.push_back(p);
  }
  cv_.notify_all();
}

// Counts over all steps since the recorder was made, so a second wait in one test must pass the
// running total, not the number of new captures.
bool Recorder::WaitEnds(int ends) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, kPatience, [&] {
    int n = 0;
    for (const Progress& p : steps_) {
      n += p.step == Step::Uploaded || p.step == Step::Failed || p.step == Step::Stopped;
    }
    return n >= ends;
  });
}

std::vector<Progress> Recorder::Steps() {
  std::lock_guard lock(mu_);
  return steps_;
}

int Recorder::Count(Step step) {
  std::lock_guard lock(mu_);
  int n = 0;
  for (const Progress& p : steps_) n += p.step == step;
  return n;
}

LogCapture::LogCapture() {
  // The sink holds its own shared pointers rather than this, so a copy of it that outlives the
  // LogCapture still writes to live memory.
  common::SetLogSink([mu = mu_, lines = lines_](std::string_view line) {
    std::lock_guard lock(*mu);
    lines->emplace_back(line);
  });
}

LogCapture::~LogCapture() { common::SetLogSink({}); }

// Needs the full prefix on each line, since substr throws when a line is shorter than 20 bytes. A
// 23-byte line ending in "hi\n" gives substr(20, 2), "hi".
std::vector<std::string> LogCapture::Messages() {
  std::lock_guard lock(*mu_);
  std::vector<std::string> out;
  // "YYYY/MM/DD HH:MM:SS " is 20 bytes; the line ends with '\n'.
  for (const std::string& l : *lines_) out.push_back(l.substr(20, l.size() - 21));
  return out;
}

FakeMedia::FakeMedia()
    : server_(std::make_unique<testutil::LoopbackServer>(
          [this](const std::string& request) { return Reply(request); })) {}

FakeMedia::~FakeMedia() {
  // Releases requests still held in Reply, which could otherwise keep a server thread waiting for
  // up to kPatience.
  Open();
  server_.reset();
}

void FakeMedia::FailFirst(int n) {
  std::lock_guard lock(mu_);
  failFirst_ = n;
}

void FakeMedia::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
}

void FakeMedia::Open() {
  {
    std::lock_guard lock(mu_);
    closed_ = false;
  }
  cv_.notify_all();
}

bool FakeMedia::WaitArrived(int n) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, kPatience, [&] { return std::ssize(uploads_) >= n; });
}

std::vector<FakeMedia::Upload> FakeMedia::Uploads() {
  std::lock_guard lock(mu_);
  return uploads_;
}

std::string FakeMedia::Reply(const std::string& request) {
  Upload u;
  u.at = std::chrono::steady_clock::now();
  for (const FormPart& part : ParseForm(request)) {
    if (part.name == "file") {
      u.file = part.filename;
      u.size = part.content.size();
    } else if (part.name == "game_name") {
      u.game = part.content;
    } else if (part.name == "captured_at") {
      u.capturedAt = part.content;
    }
  }

  std::unique_lock lock(mu_);
  // Stored before the wait below, so WaitArrived sees requests that are still held back.
  uploads_.push_back(u);
  // Fixed while the lock is held: the wait releases it, and uploads arriving meanwhile would
  // change the size. With FailFirst(2), requests 1 and 2 get 500 and the third gets 201 with id
  // "3".
  const int n = static_cast<int>(uploads_.size());
  cv_.notify_all();
  cv_.wait_for(lock, kPatience, [&] { return !closed_; });
  if (n <= failFirst_) {
    return testutil::HttpReply(500, R"({"message": "disk full #)" + std::to_string(n) + "\"}",
                               "Content-Type: application/json\r\n");
  }
  return testutil::HttpReply(
      201,
      R"({"id": ")" + std::to_string(n) + R"(", "filename": ")" + u.file +
          R"(", "mime_type": "image/png", "media_type": "image", "size_bytes": )" +
          std::to_string(u.size) + R"(, "created_at": "2025-06-01T12:03:08Z"})",
      "Content-Type: application/json\r\n");
}

int ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  // Also the result where /proc cannot be read; Rig's destructor then finds nothing to wait for.
  return 0;
}

Rig::~Rig() {
  // The baseline in threads is taken after media is constructed, and media is still alive here, so
  // threads it started at construction do not hold up the loop. Past the deadline the destructor
  // gives up silently.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (ThreadCount() > threads && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
}

Services Rig::Make(std::vector<std::chrono::milliseconds> attempts) {
  Services s;
  s.hotkeys = hotkeys;
  s.frontmost = [d = desk] {
    std::lock_guard lock(d->mu);
    return d->active;
  };
  s.screen = [d = desk](std::int64_t x, std::int64_t y) -> common::Result<capture::Shot> {
    std::lock_guard lock(d->mu);
    // Recorded before the error check, so failed screenshots appear in screened too.
    d->screened.emplace_back(x, y);
    if (d->screenError) return common::Fail(*d->screenError);
    return capture::Shot{{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, 2, 1};
  };
  s.now = [d = desk] {
    std::lock_guard lock(d->mu);
    return d->now;
  };
  s.attempts = std::move(attempts);
  s.observer = [r = recorder](const Progress& p) { r->Add(p); };
  return s;
}

}  // namespace framehold::engine::testing
