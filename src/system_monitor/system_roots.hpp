// Where the system monitor finds the kernel's and the system's files, and its clocks.
// Tests point every root at a fixture tree and pass fixed clocks.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace orlim::sysmon {

struct SystemRoots {
  std::string proc = "/proc";
  std::string sys = "/sys";
  std::string dev = "/dev";
  std::string etc = "/etc";
};

// proc, sys, dev and etc all under one folder, as a fixture tree lays them out.
inline SystemRoots roots_under(const std::string& root) {
  return {root + "/proc", root + "/sys", root + "/dev", root + "/etc"};
}

struct Clocks {
  std::function<std::chrono::steady_clock::time_point()> mono = [] { return std::chrono::steady_clock::now(); };
  std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
};

}  // namespace orlim::sysmon
