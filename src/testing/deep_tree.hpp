// Test-only: trees deeper than any path text can name, built and removed relative to
// descriptors, and a child process with a small limit of open descriptors.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "testing/child.hpp"

namespace orlim::testing {

// Writes a file of `content` as `name` inside the open folder dir_fd.
inline bool put_at(int dir_fd, const std::string& name, const std::string& content) {
  const int fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  return ::close(fd) == 0 && ok;
}

// Makes `levels` folders, each inside the one before, below `root`: level i is named
// name_of(i). Calls fill(fd, i) in each folder from the root (i = 0) down to the
// deepest (i = levels), with the folder open at fd.
inline bool make_chain(const std::string& root, size_t levels, const std::function<std::string(size_t)>& name_of,
                       const std::function<void(int fd, size_t level)>& fill = {}) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t i = 0; fd >= 0; ++i) {
    if (fill) fill(fd, i);
    if (i == levels) return ::close(fd) == 0;
    const std::string name = name_of(i + 1);
    const int next = ::mkdirat(fd, name.c_str(), 0755) == 0 ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    ::close(fd);
    fd = next;
  }
  return false;
}

// The path text below root of the deepest folder of make_chain, and `leaf` inside it.
inline std::string chain_path(const std::string& root, size_t levels, const std::function<std::string(size_t)>& name_of,
                              const std::string& leaf = "") {
  std::string p = root;
  for (size_t i = 1; i <= levels; ++i) {
    p += '/';
    p += name_of(i);
  }
  if (!leaf.empty()) {
    p += '/';
    p += leaf;
  }
  return p;
}

// rm walks by descriptors too, so a tree of any depth goes.
inline void remove_deep(const std::string& path) { (void)std::system(("rm -rf '" + path + "'").c_str()); }

// Runs body in a forked child whose soft and hard limits of open descriptors are
// `limit`; answers what body answered, or why it could not run.
inline std::string with_descriptor_limit(rlim_t limit, const std::function<std::string()>& body) {
  return in_child(
      [limit] {
        const rlimit small{limit, limit};
        return ::setrlimit(RLIMIT_NOFILE, &small) == 0;
      },
      "setrlimit failed", body);
}

}  // namespace orlim::testing
