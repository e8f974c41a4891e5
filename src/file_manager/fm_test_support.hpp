// A scratch folder for the file-manager tests, removed afterwards.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace orlim::fm::testing {

// Owns one folder under /tmp for the life of the object. The helpers take paths relative to it and
// return the full path.
class Scratch {
 public:
  Scratch() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/orlim-fm-XXXXXX";
    if (::mkdtemp(tmpl)) root_ = tmpl;
    EXPECT_FALSE(root_.empty());
  }
  ~Scratch() {
    // chmod runs first because a plain user's rm cannot empty a folder that a test left at mode 0.
    if (!root_.empty()) std::system(("chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'").c_str());
  }
  // A copy's destructor would remove the folder while the other object still uses it.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& root() const { return root_; }
  std::string at(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

  // The folder of rel must exist already. The stream is closed before chmod, which sets the exact
  // mode whatever the umask.
  std::string file(const std::string& rel, const std::string& content = "", mode_t mode = 0644) const {
    const std::string p = at(rel);
    { std::ofstream(p, std::ios::binary) << content; }
    ::chmod(p.c_str(), mode);
    return p;
  }
  std::string dir(const std::string& rel) const {
    const std::string p = at(rel);
    std::system(("mkdir -p '" + p + "'").c_str());
    return p;
  }
  // The target is stored as given: a relative one is resolved from the link's own folder, and it
  // need not exist.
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
  std::string root_;
};

}  // namespace orlim::fm::testing
