#pragma once
// Small things every part of the host uses: the kernel's cache time, the
// bound on a silent server, the log, MIME types, file copies.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "platform/fileprovider/types.h"

namespace fusehost {

// The kernel keeps names and attributes this long; changes reach it through
// notifications instead.
inline constexpr double kTimeout = 24 * 3600.0;
// A server that gives nothing for this long: the call waiting for it gets
// EIO (the core's own time-outs are longer); a later call asks again.
inline constexpr std::chrono::seconds kStallBound{10};

void log(const std::string& text);
fp::ItemFields fieldBits(std::initializer_list<fp::Field> f);
std::string mimeFor(const std::string& name);
// 0 or the errno of the failed copy (the target is overwritten).
int copyFile(const std::filesystem::path& from, const std::filesystem::path& to);
// The kernel's id of the mount at mountPoint (the last one there), or -1.
int mountIdOf(const std::filesystem::path& mountPoint);
// Whether process (or thread) pid, or a process it descends from (a shell
// whose commands write to a descriptor it keeps), has a descriptor open
// for writing on inode ino of mount mountId.
bool holdsForWriting(pid_t pid, int mountId, std::uint64_t ino);

}  // namespace fusehost
