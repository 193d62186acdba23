/*
 * Starts the page process with one end of a socket pair and serves the calls that arrive on the
 * other. Each line goes from the channel to OnLine, which hands a call to the runner; Dispatch
 * answers it there, and the reply is posted to the main thread to be encoded and sent. The shared
 * alive flag ties this chain to the host: the destructor clears it before the channel goes, so a
 * late reply is dropped instead of reaching a freed channel.
 */
#include "internal/shell/page_host.h"

#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "internal/common/log.h"
#include "internal/glib/gobject_ptr.h"
#include "internal/shell/dispatch.h"
#include "internal/shell/line_channel.h"
#include "internal/shell/page_program.h"
#include "internal/shell/page_protocol.h"

namespace framehold::shell {
namespace {

// The first number after the standard streams; ParsePageProgramArgs refuses anything lower.
constexpr int kChildFd = 3;
// A page process still running this long after its socket closed is stuck.
constexpr guint kExitWaitSeconds = 10;
constexpr time_t kSendTimeoutSeconds = 2;

void Reaped(GObject*, GAsyncResult*, gpointer) {}

gboolean ForceExit(gpointer process) {
  g_subprocess_force_exit(G_SUBPROCESS(process));  // nothing once it has ended
  return G_SOURCE_REMOVE;
}

}  // namespace

struct PageHost::Impl {
  const Binding* binding = nullptr;
  CallRunner* runner = nullptr;
  std::shared_ptr<MainThread> main;
  glib::GObjectPtr<GSubprocess> process;
  std::unique_ptr<LineChannel> channel;
  // Cleared when the host goes; replies still on their way are dropped.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  void OnLine(std::string_view line) {
    const std::optional<PageMessage> message = Decode(line);
    const auto* call = message ? std::get_if<PageCall>(&*message) : nullptr;
    // Only calls are expected in this direction, so a well-formed reply or scheme message is
    // ignored just like an undecodable line.
    if (call == nullptr) {
      common::Log("shell: a message from the page process that is not understood; ignored");
      return;
    }
    // Captures copies, not this, since the call may still be running when the host is gone. The
    // raw channel pointer is used only after the alive check on the main thread, where the host is
    // also destroyed, so destruction cannot fall between the check and the send.
    runner->Start([binding = binding, main = main, alive = alive, channel = channel.get(),
                   id = call->id, text = call->message] {
      CallReply answer = Dispatch(*binding, text);
      main->Post([alive, channel, id, answer = std::move(answer)] {
        if (*alive) channel->Send(Encode(PageReply{id, answer}));
      });
    });
  }
};

std::string ResolvePageProgram(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return std::string(name);
  // If the link cannot be read, the libexec path is used. That path is not tested for existence; a
  // missing program shows up as a spawn error in Start.
  glib::GCharPtr self(g_file_read_link("/proc/self/exe", nullptr));
  if (self) {
    glib::GCharPtr dir(g_path_get_dirname(self.get()));
    std::string beside = std::string(dir.get()) + "/" + std::string(name);
    if (g_file_test(beside.c_str(), G_FILE_TEST_IS_EXECUTABLE)) return beside;
  }
  return std::string(FRAMEHOLD_LIBEXECDIR) + "/" + std::string(name);
}

common::Result<std::unique_ptr<PageHost>> PageHost::Start(const PageHostSetup& setup,
                                                          std::uint64_t socket, bool dark,
                                                          std::function<void()> onEnded) {
  int fds[2];
  // Close-on-exec keeps these descriptors out of other children. A stray copy of fds[0] would stop
  // the page process from seeing its socket end.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return common::Fail(std::string("page: socketpair: ") + std::strerror(errno));
  }
  // A page process that stops reading its replies is taken for stuck and
  // ended, rather than holding up the main thread.
  const timeval sendTimeout{kSendTimeoutSeconds, 0};
  setsockopt(fds[0], SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
  glib::GObjectPtr<GSubprocessLauncher> launcher(
      g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE));
  for (const UserVariable& v : setup.userEnvironment) {
    if (v.value) {
      g_subprocess_launcher_setenv(launcher.get(), v.name.c_str(), v.value->c_str(), TRUE);
    } else {
      g_subprocess_launcher_unsetenv(launcher.get(), v.name.c_str());
    }
  }
  g_subprocess_launcher_take_fd(launcher.get(), fds[1], kChildFd);  // closed here after the spawn

  PageProgramArgs args;
  args.embed = socket;
  args.fd = kChildFd;
  args.assetRoot = setup.assetRoot;
  args.url = setup.url;
  args.dark = dark;
  args.developerExtras = setup.developerExtras;
  std::vector<std::string> argv = args.ToArgv();
  argv.insert(argv.begin(), setup.program);
  std::vector<const gchar*> raw;
  // These pointers lead into argv's strings, so argv must stay unchanged until the spawn.
  for (const std::string& a : argv) raw.push_back(a.c_str());
  raw.push_back(nullptr);

  glib::GErrorOut err;
  glib::GObjectPtr<GSubprocess> process(
      g_subprocess_launcher_spawnv(launcher.get(), raw.data(), err.out()));
  // Drops this process's copy of fds[1]. While it stayed open, the page process's exit would not
  // show as end of file on fds[0].
  launcher.reset();
  if (!process) {
    // No channel owns this end yet, so it is closed by hand.
    close(fds[0]);
    return common::Fail("page: start " + setup.program + ": " + err.Message());
  }
  // Reaped whenever it ends, whatever becomes of the host.
  g_subprocess_wait_async(process.get(), nullptr, Reaped, nullptr);

  auto impl = std::make_unique<Impl>();
  impl->binding = setup.binding;
  impl->runner = setup.runner;
  impl->main = setup.main;
  impl->process = std::move(process);
  // The callback can keep this raw pointer because moving the unique_ptr into the PageHost leaves
  // the Impl at the same heap address.
  Impl* self = impl.get();
  impl->channel = std::make_unique<LineChannel>(
      fds[0], [self](std::string_view line) { self->OnLine(line); },
      [onEnded = std::move(onEnded)] {
        if (onEnded) onEnded();
      });
  return std::unique_ptr<PageHost>(new PageHost(std::move(impl)));
}

PageHost::PageHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PageHost::~PageHost() {
  *impl_->alive = false;
  impl_->channel.reset();  // the page process sees the end of its socket and exits
  // The timer takes over the process reference, and g_object_unref drops it when the source is
  // removed, after ForceExit has run once.
  g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, kExitWaitSeconds, ForceExit,
                             impl_->process.release(), g_object_unref);
}

void PageHost::SetDark(bool dark) { impl_->channel->Send(Encode(PageScheme{dark})); }

}  // namespace framehold::shell
