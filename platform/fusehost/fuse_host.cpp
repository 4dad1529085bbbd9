#include "platform/fusehost/fuse_host.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/fileprovider/paths.h"
#include "platform/fusehost/host_impl.h"
#include "platform/fusehost/host_support.h"
#include "platform/fusehost/operations.h"

namespace fusehost {

FuseHost::FuseHost(HostOptions options, std::unique_ptr<fp::ReplicatedExtension> extension)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(extension))) {}

FuseHost::~FuseHost() {
  stop();
  impl_->sync.stop();
  if (impl_->se) {
    fuse_session_exit(impl_->se);
    impl_->sync.setSession(nullptr);
    fuse_session_destroy(impl_->se);
    impl_->se = nullptr;
  }
  // Temporaries end with the mount.
  if (!impl_->staging.folder().empty()) impl_->staging.rescueStaging(false);
}

void FuseHost::mount() {
  auto& o = impl_->options;
  prepareMountPoint(o.mountPoint);
  fp::paths::ensurePrivateDirectory(o.cacheDirectory);
  impl_->cache = std::make_unique<ContentCache>(o.cacheDirectory / "inhalt", o.cacheLimitBytes);
  impl_->staging.setFolder(o.cacheDirectory / "staging");
  fp::paths::ensurePrivateDirectory(impl_->staging.folder());
  impl_->staging.rescueStaging(true);
  impl_->files.setRemovalFolder(o.cacheDirectory / "entfernen");

  impl_->sync.takeAnchor();
  // Files removed here while their creation was on its way, whose answer a
  // host that ended did not get: they leave the server now.
  impl_->files.removeLeftovers(*impl_->ext);

  const std::string fsname = "fsname=quillbank-" + o.domain.identifier;
  const char* argv[] = {"quillbank-fileprovider", "-o", "subtype=quillbank,auto_unmount,default_permissions", "-o",
                        fsname.c_str()};
  fuse_args args = FUSE_ARGS_INIT(5, const_cast<char**>(argv));
  impl_->se = fuse_session_new(&args, &operations(), sizeof(fuse_lowlevel_ops), impl_.get());
  if (!impl_->se) throw std::runtime_error("Der Dateimanager-Ordner liess sich nicht einrichten (FUSE).");
  if (fuse_session_mount(impl_->se, o.mountPoint.c_str()) != 0) {
    fuse_session_destroy(impl_->se);
    impl_->se = nullptr;
    throw std::runtime_error("Der Ordner „" + o.mountPoint.string() +
                             "“ liess sich nicht einhängen (FUSE nicht verfügbar?).");
  }
  impl_->mountId = mountIdOf(o.mountPoint);
  impl_->sync.setSession(impl_->se);
  impl_->sync.start();
  // The MIME database takes a moment to load: not in the first upload's way.
  std::thread([] { mimeFor("vorab.txt"); }).detach();
}

void FuseHost::run() {
  if (!impl_->se) return;
  fuse_loop_config* config = fuse_loop_cfg_create();
  fuse_loop_cfg_set_clone_fd(config, 1);
  fuse_loop_cfg_set_max_threads(config, 64);
  fuse_session_loop_mt(impl_->se, config);
  fuse_loop_cfg_destroy(config);
  fuse_session_unmount(impl_->se);
}

void FuseHost::stop() {
  if (!impl_->se || impl_->stopped.exchange(true)) return;
  // A close or a change waiting for a server that does not answer is
  // answered now (its bytes kept), and so are reads and listings, so the
  // programs that wait go on and the mount can go. Nothing waits for the
  // kernel meanwhile.
  impl_->sync.quiet();
  impl_->ext->giveUp();
  impl_->files.stop();
  impl_->content.stop();
  impl_->listings.stop();
  // The loop goes on answering what the kernel sends (with the errors of a
  // stopped host): a notice that went out before the stop may wait in the
  // kernel for a folder's lock held by a call not read yet. Detaching the
  // mount ends the connection, and with it the loop's reads (at once, or
  // when the last open file is closed).
  lazyUnmount(impl_->options.mountPoint);
  impl_->sync.waitUntilNoneSent(std::chrono::seconds(3));
}

void FuseHost::invalidate() { impl_->ext->invalidate(); }

void FuseHost::dropContents() {
  const auto& o = impl_->options;
  std::error_code ec;
  if (!impl_->staging.folder().empty()) {
    // Changes not yet sent go to "Nicht gesendet" under their path; the rest
    // of the staging copies go with the contents.
    impl_->staging.rescueStaging(true);
    std::filesystem::remove_all(impl_->staging.folder(), ec);
  }
  std::filesystem::remove_all(o.cacheDirectory / "entfernen", ec);
  std::filesystem::remove_all(o.cacheDirectory / "inhalt", ec);
}

void FuseHost::signal() { impl_->sync.signal(); }

void lazyUnmount(const std::filesystem::path& mountPoint) {
  if (::geteuid() == 0 && ::umount2(mountPoint.c_str(), MNT_DETACH) == 0) return;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, 2);
    ::execlp("fusermount3", "fusermount3", "-u", "-z", mountPoint.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (pid > 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void prepareMountPoint(const std::filesystem::path& mountPoint) {
  struct stat st {};
  if (::lstat(mountPoint.c_str(), &st) != 0) {
    if (errno == ENOTCONN || errno == EIO) {
      // A mount whose host is gone: detach it.
      lazyUnmount(mountPoint);
      if (::lstat(mountPoint.c_str(), &st) != 0 && errno != ENOENT) {
        throw std::runtime_error("Der Ordner „" + mountPoint.string() + "“ ist noch von früher belegt.");
      }
    }
  }
  std::error_code ec;
  struct stat parent {};
  if (::lstat(mountPoint.c_str(), &st) == 0 && ::stat(mountPoint.parent_path().c_str(), &parent) == 0 &&
      st.st_dev != parent.st_dev) {
    // Still mounted from an earlier run (we hold the domain's lock, so no
    // live host of ours serves it).
    lazyUnmount(mountPoint);
  }
  if (::lstat(mountPoint.c_str(), &st) != 0) {
    std::filesystem::create_directories(mountPoint.parent_path(), ec);
    if (::mkdir(mountPoint.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::runtime_error("Der Ordner „" + mountPoint.string() +
                               "“ liess sich nicht anlegen: " + std::strerror(errno));
    }
    ::lstat(mountPoint.c_str(), &st);
  }
  if (!S_ISDIR(st.st_mode)) throw std::runtime_error("„" + mountPoint.string() + "“ ist kein Ordner.");
  if (st.st_uid != ::geteuid())
    throw std::runtime_error("Der Ordner „" + mountPoint.string() + "“ gehört jemand anderem.");
  if (!std::filesystem::is_empty(mountPoint, ec) || ec) {
    throw std::runtime_error("Der Ordner „" + mountPoint.string() + "“ ist nicht leer; dort wird nichts eingehängt.");
  }
  ::chmod(mountPoint.c_str(), 0700);
}

}  // namespace fusehost
