// The file-manager tests' fixture tree: a shared scratch folder with helpers for the kinds
// of items these tests need (links, FIFOs, sparse files), and a way to run a body
// without root's power over file modes.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "testing/child.hpp"
#include "testing/files.hpp"

namespace orlim::fm::testing {

class Scratch {
 public:
  Scratch() { ::chmod(dir_.path().c_str(), 0755); }  // reachable by the unprivileged() child
  ~Scratch() {
    // Folders a test closed (mode 0) must be open again to be removed as a plain user.
    std::system(("chmod -R u+rwx '" + dir_.path() + "' 2>/dev/null").c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& root() const { return dir_.path(); }
  std::string at(const std::string& rel) const { return rel.empty() ? root() : dir_.sub(rel); }

  // Missing parent folders are made first.
  std::string file(const std::string& rel, const std::string& content = "", mode_t mode = 0644) const {
    const std::string p = at(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    ::orlim::testing::write_file(p, content, mode);
    return p;
  }
  std::string dir(const std::string& rel) const {
    const std::string p = at(rel);
    std::filesystem::create_directories(p);
    return p;
  }
  std::string link(const std::string& target, const std::string& rel) const {
    const std::string p = at(rel);
    EXPECT_EQ(::symlink(target.c_str(), p.c_str()), 0) << p;
    return p;
  }
  std::string fifo(const std::string& rel) const {
    const std::string p = at(rel);
    EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
    return p;
  }
  // A file of `size` bytes that takes no disk space.
  std::string sparse(const std::string& rel, off_t size) const {
    const std::string p = at(rel);
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return p;
  }

 private:
  ::orlim::testing::ScratchDir dir_{"orlim-fm"};
};

using ::orlim::testing::in_child;

// Runs body without root's power over file modes: as is for an ordinary user, in a
// child switched to "nobody" for root. Answers what body answered.
inline std::string unprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  return in_child([] { return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0; },
                  "could not drop root", body);
}

}  // namespace orlim::fm::testing
