#pragma once
// Small helpers shared by the transfer benchmarks: running a measured child
// process (wall time, peak resident memory, its standard output), medians,
// the high-water mark of this process, and the figure line.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vq::bench {

struct ChildRun {
  double wall_s = 0;     // from start to exit, as the parent sees it
  double peak_mib = 0;   // ru_maxrss of the child
  std::string out;       // its standard output
};

// Runs argv[0] (searched in PATH) with the given arguments and waits for it.
// Throws when it cannot start or does not exit with status 0.
inline ChildRun run_child(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::execvp(args[0], args.data());
    std::_Exit(127);
  }
  ::close(fds[1]);
  ChildRun run;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) run.out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  run.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " " + (argv.size() > 1 ? argv[1] : std::string()) + " failed (status " +
                             std::to_string(status) + "): " + run.out);
  return run;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Peak resident memory of this process so far (VmHWM), in MiB.
inline double own_peak_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return 0;
}

// Points TMPDIR (the test server's file store, the benchmark's own files) at
// memory when /dev/shm can take it, so that write-back of earlier runs' files
// to disk does not slow later runs of the same program.
inline void use_memory_tmpdir() {
  if (::access("/dev/shm", W_OK | X_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
}

inline std::string self_exe() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) throw std::runtime_error("cannot find this program");
  return std::string(path, static_cast<std::size_t>(n));
}

// One figure: name, ours, reference, ratio (the README says which way each
// ratio reads).
inline void print_figure(const char* name, double ours, double reference, double ratio) {
  std::printf("%-32s %14.2f %14.2f %8.2f\n", name, ours, reference, ratio);
  std::fflush(stdout);
}

}  // namespace vq::bench
