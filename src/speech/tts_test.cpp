/*
 * Runs the real lookup and process code against a shell script that stands in for the speech
 * client and logs its arguments. The fixture offers one search path with that script and one
 * without, and parses the log back into argument lists. The tests compare those lists to check
 * argument building, the stop before each speech, the length limit, and the blank, missing-engine
 * and failed-start cases.
 */
#include "speech/tts.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_signer.hpp"

namespace orlim {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// Two search paths: one with a recording spd-say, one without any; both can run "which".
class TtsTest : public ::testing::Test {
 protected:
  ::orlim::testing::ScratchDir scratch{"orlim-tts-test"};
  void SetUp() override {
    root = scratch.path();
    with_engine = root + "/with";
    without_engine = root + "/without";
    log = root + "/calls.log";
    for (const auto& dir : {with_engine, without_engine}) {
      fs::create_directory(dir);
      // The search path given to the code replaces PATH, so "which" itself has to be found inside
      // each directory.
      fs::create_symlink(fs::canonical("/usr/bin/which"), dir + "/which");
    }
    // Each call appends its arguments NUL-separated, then byte 1.
    testing::write_file(with_engine + "/spd-say", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> " + log +
                                               "\nprintf '\\001' >> " + log + "\n",
                        0755);
  }

  // Splits the log into one argument list per run: the bytes of "-C", NUL, byte 1 become one call
  // holding "-C". A run whose closing byte 1 is not written yet is left out, so a half-written
  // call is not counted.
  std::vector<Argv> calls() const {
    std::vector<Argv> out;
    Argv current;
    std::string arg;
    for (char c : testing::slurp(log)) {
      if (c == '\0') {
        current.push_back(arg);
        arg.clear();
      } else if (c == '\1') {
        out.push_back(current);
        current.clear();
      } else {
        arg.push_back(c);
      }
    }
    return out;
  }
  // The speaking run is not waited for.
  std::vector<Argv> wait_for_calls(size_t n) const {
    // Polls the log, since the detached speech may write its entry after tts_speak has returned.
    testing::wait_until([&] { return calls().size() >= n; });
    return calls();
  }

  std::string root, with_engine, without_engine, log;
};

// Each row gives a text, language and rate with the exact arguments of the speaking run. Rates
// from 0.1 downwards share "-90" and those from 2.0 upwards share "100", which pins both limits.
// An empty language still sends "-l" with an empty value, while an absent one sends neither.
TEST_F(TtsTest, SpeakArguments) {
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> lang;
    std::optional<float> rate;
    Argv speak;
  };
  const Row rows[] = {
      {"rate absent", "hello", std::nullopt, std::nullopt, {"-r", "0", "--", "hello"}},
      {"rate 1.0", "hello", std::nullopt, 1.0f, {"-r", "0", "--", "hello"}},
      {"rate 0", "hello", std::nullopt, 0.0f, {"-r", "-90", "--", "hello"}},
      {"rate 0.05", "hello", std::nullopt, 0.05f, {"-r", "-90", "--", "hello"}},
      {"rate 0.1", "hello", std::nullopt, 0.1f, {"-r", "-90", "--", "hello"}},
      {"negative rate", "hello", std::nullopt, -3.0f, {"-r", "-90", "--", "hello"}},
      {"rate 0.5", "hello", std::nullopt, 0.5f, {"-r", "-50", "--", "hello"}},
      {"rate 0.75", "hello", std::nullopt, 0.75f, {"-r", "-25", "--", "hello"}},
      {"rate 1.006", "hello", std::nullopt, static_cast<float>(1.006), {"-r", "1", "--", "hello"}},
      {"rate 1.5", "hello", std::nullopt, 1.5f, {"-r", "50", "--", "hello"}},
      {"rate 2.0", "hello", std::nullopt, 2.0f, {"-r", "100", "--", "hello"}},
      {"rate 3", "hello", std::nullopt, 3.0f, {"-r", "100", "--", "hello"}},
      {"lang fa-IR", "salam", "fa-IR", std::nullopt, {"-r", "0", "-l", "fa", "--", "salam"}},
      {"lang en_US", "hi", "en_US", std::nullopt, {"-r", "0", "-l", "en", "--", "hi"}},
      {"lang FA keeps its case", "hi", "FA", std::nullopt, {"-r", "0", "-l", "FA", "--", "hi"}},
      {"lang empty", "hi", "", std::nullopt, {"-r", "0", "-l", "", "--", "hi"}},
      {"lang starting with -", "hi", "-x", std::nullopt, {"-r", "0", "-l", "", "--", "hi"}},
      {"lang starting with _", "hi", "_x", std::nullopt, {"-r", "0", "-l", "", "--", "hi"}},
      {"text starting with -x lands after --", "-x rm", std::nullopt, std::nullopt, {"-r", "0", "--", "-x rm"}},
      {"NUL inside the text becomes a space", std::string("a\0b", 3), std::nullopt, std::nullopt,
       {"-r", "0", "--", "a b"}},
      {"surrounding white space is kept", "  hi \n", std::nullopt, std::nullopt, {"-r", "0", "--", "  hi \n"}},
  };
  for (const auto& row : rows) {
    // Each row starts without a log, so the two calls counted below belong to it alone.
    fs::remove(log);
    auto got = tts_speak(row.text, row.lang, row.rate, with_engine);
    ASSERT_TRUE(got.ok()) << row.name << ": " << got.error();
    // One call for the stop and one for the speech.
    auto seen = wait_for_calls(2);
    ASSERT_EQ(seen.size(), 2u) << row.name;
    EXPECT_EQ(seen[0], Argv{"-C"}) << row.name << ": current speech is stopped first";
    EXPECT_EQ(seen[1], row.speak) << row.name;
  }
}

TEST_F(TtsTest, LongTextIsCutAtFourHundredScalars) {
  std::string word = "سلام ";  // 5 scalars, 9 bytes
  std::string text;
  while (text.size() < 500 * 2) text += word;  // 555 scalars
  auto got = tts_speak(text, "fa-IR", std::nullopt, with_engine);
  ASSERT_TRUE(got.ok()) << got.error();
  auto seen = wait_for_calls(2);
  ASSERT_EQ(seen.size(), 2u);
  // At 5 scalars a word, 400 scalars are exactly 80 words, the last with its space. That is 720
  // bytes, so a limit counted in bytes would cut earlier and fail.
  std::string expected;
  for (int i = 0; i < 80; ++i) expected += word;
  // The spoken text is the last argument, after "--".
  EXPECT_EQ(seen[1].back(), expected);
}

TEST_F(TtsTest, BlankTextStartsNothing) {
  for (const char* blank : {"", "   ", "\t\n", "\xe2\x80\x83"}) {  // the last is EM SPACE
    fs::remove(log);
    auto got = tts_speak(blank, std::nullopt, std::nullopt, with_engine);
    EXPECT_TRUE(got.ok()) << got.error();
    // There is no event to wait for when nothing should happen, so a short pause gives a wrongly
    // started process time to write the log.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(log)) << "no stop, no speech for a blank text";
  }
}

TEST_F(TtsTest, NoEngine) {
  // The blank text fails here too, because the engine is looked up before the text is examined.
  for (const char* text : {"hello", "  "}) {
    auto got = tts_speak(text, std::nullopt, std::nullopt, without_engine);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "no tts backend");
  }
  EXPECT_FALSE(probe_tts_engine(without_engine).has_value());
  EXPECT_EQ(probe_tts_engine(with_engine), "spd-say");
  // Stopping without an engine does nothing and reports nothing.
  tts_stop(without_engine);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(TtsTest, StopRunsOneStop) {
  tts_stop(with_engine);
  // Read without polling, because the stop is waited for before tts_stop returns.
  EXPECT_EQ(calls(), std::vector<Argv>{Argv{"-C"}});
}

TEST_F(TtsTest, SpeakingProcessThatCannotStart) {
  // Found by "which" (it is executable) but refused by the kernel: no interpreter.
  testing::write_file(with_engine + "/spd-say", "#!/nonexistent/interpreter\n", 0755);
  // The stop run meets the same broken script, but its outcome is ignored, so the error comes from
  // starting the speech.
  auto got = tts_speak("hello", std::nullopt, std::nullopt, with_engine);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "No such file or directory (os error 2)");
}

// Each cache is asked a second time with the opposite search path. Both true and false must
// survive that, which shows that the second call does not probe again.
TEST_F(TtsTest, AvailabilityIsProbedOnce) {
  TtsCache cache;
  EXPECT_TRUE(tts_available(cache, with_engine));
  EXPECT_TRUE(tts_available(cache, without_engine)) << "the first answer stays";
  TtsCache other;
  EXPECT_FALSE(tts_available(other, without_engine));
  EXPECT_FALSE(tts_available(other, with_engine));
}

}  // namespace
}  // namespace orlim
