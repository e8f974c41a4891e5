/*
 * Opens or makes folders after checking their owner and mode, then does file work relative to the
 * descriptor it holds. open_private_dir handles one name under a given parent and compares what it
 * saw before opening with what it holds afterwards; open_private_path walks down from "/" and
 * opens each step through the folder above. Both return a PrivateDir, which owns the descriptor
 * and passes it to openat, unlinkat and renameat, so a later change of the path does not redirect
 * them.
 */
#include "base/private_dir.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>  // renameat
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "base/rename_noreplace.hpp"

namespace orlim {

bool is_single_component(const std::string& name) {
  // The NUL test matters because names go on through c_str(), which would end at it.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

static Error bad_name(const std::string& name) { return err("not a single file name: " + name); }

// Empty when st describes a folder we may trust, else the reason.
static std::string untrusted_reason(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (st.st_uid != geteuid()) return "owned by another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by group or others";
  return "";
}

Result<PrivateDir> open_private_dir(const std::string& parent, const std::string& name) {
  if (!is_single_component(name)) return bad_name(name);
  std::string path = parent;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  const std::string label = name + ": ";

  // Remembers whether this call made the folder, since the mode is widened below just for that
  // case; an existing 0500 folder keeps its mode.
  bool created = false;
  // mkdir comes before any look at the name, so there is no gap between a test and the creation; a
  // link, even a dangling one, gives EEXIST and goes on to the checks.
  if (::mkdir(path.c_str(), 0700) == 0) {
    created = true;
  } else if (errno != EEXIST) {
    return err(label + os_error_text(errno));
  }
  struct stat before {};
  // lstat describes a link itself, where stat would describe its target.
  if (::lstat(path.c_str(), &before) != 0) return err(label + os_error_text(errno));
  if (std::string why = untrusted_reason(before); !why.empty()) {
    return err(label + "not a private folder (" + why + ")");
  }

  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A link or file present at the lstat was refused above, so these errors mean the name changed
    // since.
    if (errno == ELOOP || errno == ENOTDIR) return err(label + "not a private folder (a symbolic link)");
    return err(label + os_error_text(errno));
  }
  // Hands fd to an owner at once, so the error returns below close it.
  PrivateDir dir(path, fd);
  // The name may have been swapped between lstat and open: check what we really hold.
  struct stat held {};
  if (::fstat(fd, &held) != 0) return err(label + os_error_text(errno));
  if (std::string why = untrusted_reason(held); !why.empty()) {
    return err(label + "not a private folder (" + why + ")");
  }
  // Another folder of the same user could pass the same checks; device and inode together tell
  // whether this is the one lstat saw.
  if (held.st_dev != before.st_dev || held.st_ino != before.st_ino) {
    return err(label + "not a private folder (replaced while opening)");
  }
  // A umask may have narrowed the mode of a folder we made; the owner needs all of it.
  if (created && (held.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0) {
    return err(label + os_error_text(errno));
  }
  return dir;
}

// Empty when a folder on the way to a private one may be trusted, else the reason.
static std::string untrusted_step_reason(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (st.st_uid != 0 && st.st_uid != geteuid()) return "owned by another user";
  // In a sticky folder ordinary users cannot rename or delete the entries of others, so a
  // root-owned 01777 folder passes as a step while 0777 does not.
  const bool shared_sticky = st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !shared_sticky) return "writable by group or others";
  return "";
}

Result<PrivateDir> open_private_path(const std::string& absolute) {
  if (absolute.empty() || absolute[0] != '/' || absolute.find('\0') != std::string::npos) {
    return err("not an absolute folder path: " + absolute);
  }
  const std::string label = absolute + ": ";
  int raw;
  do {
    raw = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return err(label + os_error_text(errno));
  PrivateDir dir("/", raw);

  std::string walked;
  size_t pos = 0;
  bool last = false;
  while (!last) {
    const size_t start = absolute.find_first_not_of('/', pos);
    if (start == std::string::npos) break;
    size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    const std::string name = absolute.substr(start, end - start);
    pos = end;
    // Looks past trailing slashes: in "/a/b//" nothing but slashes follows b, so b is the last
    // name.
    last = absolute.find_first_not_of('/', end) == std::string::npos;
    if (name == ".") continue;
    if (name == "..") return err("not an absolute folder path: " + absolute);
    walked += "/" + name;

    bool created = false;
    auto open_step = [&] {
      int fd;
      do {
        fd = ::openat(dir.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      } while (fd < 0 && errno == EINTR);
      return fd;
    };
    int fd = open_step();
    // Another process may make the folder between the two calls; EEXIST then leads to a second
    // open, and created stays false, so that folder's mode is left alone.
    if (fd < 0 && errno == ENOENT) {
      if (::mkdirat(dir.fd(), name.c_str(), 0700) == 0) {
        created = true;
      } else if (errno != EEXIST) {
        return err(label + os_error_text(errno));
      }
      fd = open_step();
    }
    if (fd < 0) {
      if (errno == ELOOP || errno == ENOTDIR) {
        return err(label + "not a private folder (" + walked + ": a symbolic link or not a folder)");
      }
      return err(label + os_error_text(errno));
    }
    PrivateDir next(walked, fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return err(label + os_error_text(errno));
    // A umask may have narrowed the mode of a folder we made; the owner needs all of it.
    if (created && (st.st_mode & 0777) != 0700) {
      // This must come before the next step: under umask 0277 mkdirat leaves 0500, in which an
      // ordinary owner could not create the folder below.
      if (::fchmod(fd, 0700) != 0) return err(label + os_error_text(errno));
      st.st_mode = (st.st_mode & ~07777) | 0700;
    }
    // The sticky exception is for steps: a root-owned /tmp with mode 01777 passes as one, but is
    // refused where last is set.
    const std::string why = last ? untrusted_reason(st) : untrusted_step_reason(st);
    if (!why.empty()) return err(label + "not a private folder (" + walked + ": " + why + ")");
    // next was opened through dir's descriptor, so dir is replaced only now; the move assignment
    // closes the old one.
    dir = std::move(next);
  }
  // Reached for "/", where no step ran and dir still holds the root folder.
  if (walked.empty()) return err(label + "not a private folder (the root folder)");
  return dir;
}

PrivateDir::PrivateDir(PrivateDir&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
  // -1 marks an object without a descriptor, so the destructor of the moved-from one closes
  // nothing.
  other.fd_ = -1;
}

PrivateDir& PrivateDir::operator=(PrivateDir&& other) noexcept {
  // Without this test, moving an object to itself would close its descriptor and leave -1.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

PrivateDir::~PrivateDir() {
  if (fd_ >= 0) ::close(fd_);
}

Result<int> PrivateDir::open_file(const std::string& name, int flags, mode_t mode) const {
  if (!is_single_component(name)) return bad_name(name);
  int fd;
  do {
    fd = ::openat(fd_, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return err(os_error_text(errno));
  return fd;
}

Result<void> PrivateDir::remove(const std::string& name) const {
  if (!is_single_component(name)) return bad_name(name);
  // Flag 0 removes files but not folders; for a link, the link goes and its target stays.
  if (::unlinkat(fd_, name.c_str(), 0) != 0) return err(os_error_text(errno));
  return {};
}

Result<void> PrivateDir::rename(const std::string& from, const std::string& to) const {
  if (!is_single_component(from)) return bad_name(from);
  if (!is_single_component(to)) return bad_name(to);
  if (::renameat(fd_, from.c_str(), fd_, to.c_str()) != 0) return err(os_error_text(errno));
  return {};
}

Result<void> PrivateDir::rename_noreplace(const std::string& from, const std::string& to) const {
  if (!is_single_component(from)) return bad_name(from);
  if (!is_single_component(to)) return bad_name(to);
  if (const int e = rename_noreplace_at(fd_, from.c_str(), fd_, to.c_str()); e != 0) return err(os_error_text(e));
  return {};
}

Result<std::string> PrivateDir::create_unique(const std::string& prefix, int* fd_out) const {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string stem = prefix;
  if (stem.size() >= 6 && stem.compare(stem.size() - 6, 6, "XXXXXX") == 0) stem.resize(stem.size() - 6);
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[12];
    size_t got = 0;
    while (got < sizeof random) {
      // getrandom may be interrupted or give fewer bytes than asked, so the loop goes on until all
      // twelve are filled.
      const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return err(os_error_text(errno));
      }
      got += static_cast<size_t>(n);
    }
    std::string name = stem;
    // sizeof counts the closing NUL, so the divisor is 62: a byte of 200 picks index 14, 'o'.
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    // Catches a prefix holding "/" or NUL; the added letters already rule out an empty name, "."
    // and "..".
    if (!is_single_component(name)) return bad_name(prefix);
    int fd;
    do {
      fd = ::openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // O_EXCL refuses a taken name, links included, so the next round draws a new one.
      if (errno == EEXIST) continue;
      return err(os_error_text(errno));
    }
    if (fd_out != nullptr) {
      *fd_out = fd;
    } else {
      ::close(fd);
    }
    return name;
  }
  return err(os_error_text(EEXIST));
}

}  // namespace orlim
