// Process groups of started children: the whole group is killed, and its end can be told apart
// from the zombies it leaves (a zombie has let go of its sockets and files already).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "shell/process.hpp"

namespace brisel {

namespace {

#ifdef __linux__
// Reads /proc/<pid>/stat: "pid (comm) state ppid pgrp ...". The name may hold spaces and
// parentheses, so the fields are counted from the last ')'.
bool live_member(const char* pid_text, pid_t pgid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid_text);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // ended meanwhile
  char buffer[512];
  ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return false;
  std::string_view stat(buffer, static_cast<size_t>(n));
  auto close = stat.rfind(')');
  if (close == std::string_view::npos || close + 2 >= stat.size()) return false;
  char state = stat[close + 2];
  if (state == 'Z' || state == 'X') return false;
  buffer[n] = '\0';
  char* rest = buffer + close + 3;
  (void)std::strtol(rest, &rest, 10);  // ppid
  return std::strtol(rest, nullptr, 10) == pgid;
}
#endif

}  // namespace

bool process_group_running(pid_t pgid) {
  if (pgid <= 0) return false;
#ifdef __linux__
  DIR* proc = ::opendir("/proc");
  if (!proc) return ::kill(-pgid, 0) == 0 || errno == EPERM;
  bool found = false;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    if (live_member(entry->d_name, pgid)) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
#else
  // Without a process table to read, zombies of the group count as running.
  return ::kill(-pgid, 0) == 0 || errno == EPERM;
#endif
}

void ChildProcess::kill_group() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(own_group_ ? -pid_ : pid_, SIGKILL);
}

bool ChildProcess::group_running() const { return own_group_ && process_group_running(pid_); }

}  // namespace brisel
