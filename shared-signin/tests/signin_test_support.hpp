// Test fixtures of the shared sign-in: a private temp folder, a test CA with server
// certificates, and the scripted local HTTPS platform (tests/support/fake_platform.py, the one the end-to-end harness uses).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/files.hpp"

#include "build_config.hpp"

namespace orlim::signin::testing {

// Fake secrets contain this text; the session scripts check no output or file holds it.
inline constexpr const char* kLeakMarker = "LEAKMARK";

// A scratch folder of the shared test support, under the name these tests use.
using TempDir = ::orlim::testing::ScratchDir;

inline std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline int run_shell_command(const std::string& command) { return std::system(command.c_str()); }

// A CA and two server certificates: one for the platform host, one for another name.
struct TestCertificates {
  std::string ca_file, platform_cert, platform_key, other_cert, other_key;
};

inline const TestCertificates& test_certificates() {
  static TempDir dir;
  static const TestCertificates certs = [] {
    const std::string d = dir.path();
    const auto leaf = [&](const std::string& name, const std::string& host) {
      const std::string base = d + "/" + name;
      const std::string cmd =
          "openssl req -newkey rsa:2048 -nodes -keyout " + base + ".key -out " + base + ".csr -subj /CN=" + host +
          " 2>/dev/null && printf 'subjectAltName=DNS:" + host + "\\n' > " + base + ".ext && openssl x509 -req -in " +
          base + ".csr -CA " + d + "/ca.pem -CAkey " + d + "/ca.key -CAcreateserial -days 2 -out " + base +
          ".pem -extfile " + base + ".ext 2>/dev/null";
      EXPECT_EQ(run_shell_command(cmd), 0);
    };
    EXPECT_EQ(run_shell_command("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/ca.key -out " + d +
                                "/ca.pem -days 2 -subj /CN=orlim-signin-test-ca 2>/dev/null"),
              0);
    leaf("platform", build::kPlatformHost);
    leaf("other", "other.example");
    return TestCertificates{d + "/ca.pem", d + "/platform.pem", d + "/platform.key", d + "/other.pem",
                            d + "/other.key"};
  }();
  return certs;
}

// The scripted platform on 127.0.0.1; answers are set per path before the requests.
class FakePlatform {
 public:
  explicit FakePlatform(bool other_name_certificate = false) {
    const auto& certs = test_certificates();
    script_ = dir_.sub("script.json");
    log_ = dir_.sub("requests.jsonl");
    write_text_file(script_, "{}");
    const std::string port_file = dir_.sub("port");
    const std::string server = std::string(ORLIM_SOURCE_DIR) + "/tests/support/fake_platform.py";
    const std::string cert = other_name_certificate ? certs.other_cert : certs.platform_cert;
    const std::string key = other_name_certificate ? certs.other_key : certs.platform_key;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("python3", "python3", server.c_str(), "--cert", cert.c_str(), "--key", key.c_str(), "--script",
               script_.c_str(), "--log", log_.c_str(), "--port-file", port_file.c_str(), "--lifetime", "300",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 200 && !std::filesystem::exists(port_file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    port_ = std::atoi(read_text_file(port_file).c_str());
    EXPECT_GT(port_, 0) << "fake platform did not start";
  }
  ~FakePlatform() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  int port() const { return port_; }
  void answer(const std::string& path, nlohmann::json answer) {
    script_json_[path] = std::move(answer);
    write_text_file(script_, script_json_.dump());
  }
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::istringstream lines(read_text_file(log_));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    }
    return out;
  }

 private:
  TempDir dir_;
  std::string script_, log_;
  nlohmann::json script_json_ = nlohmann::json::object();
  pid_t pid_ = -1;
  int port_ = 0;
};

// Scenarios that need the secret store run only inside keyring_session.sh.
inline bool in_keyring_session() { return std::getenv("ORLIM_KEYRING_SESSION") != nullptr; }

#define ORLIM_REQUIRE_KEYRING_SESSION()                                         \
  do {                                                                          \
    if (!::orlim::signin::testing::in_keyring_session())                       \
      GTEST_SKIP() << "runs in its own secret-store session (keyring_session.sh)"; \
  } while (0)

}  // namespace orlim::signin::testing
