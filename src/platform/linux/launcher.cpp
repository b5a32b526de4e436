#include "platform/launcher.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <sys/wait.h>

#include "platform/linux/gobject_ptr.h"

extern char** environ;

namespace mavo::platform {
namespace {

class PosixLauncher final : public Launcher {
 public:
  FileKind kind(const std::string& path) const override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return FileKind::Missing;
    return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::Other;
  }

  bool executable(const std::string& path) const override { return ::access(path.c_str(), X_OK) == 0; }

  Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) override {
    std::vector<std::string> owned{program};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: the started server outlives Mavo and gets none of its signals.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &files, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(std::strerror(rc));
    // Reap it in the background so it never lingers as a zombie while Mavo runs.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return {};
  }

  Result<void> open_desktop_entry(const std::string& path) override {
    gtk::GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(path.c_str()));
    if (!info) return fail("That desktop entry can't be opened.");
    GError* err = nullptr;
    if (!g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &err)) {
      gtk::GErrorPtr owned(err);
      return fail(owned ? owned->message : "The app could not be opened.");
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<Launcher> make_launcher() { return std::make_unique<PosixLauncher>(); }

}  // namespace mavo::platform
