// Lines for the terminal under a Japanese locale: the sound library's own
// reason, already in the locale's encoding, reaches standard error byte for
// byte; the game's text (CP932) is converted once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <memory>
#include <string>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/debug_output.h"
#include "platform/desktop/desktop_backend.h"
#include "tests/support/japanese_locale.h"
#include "tests/support/stderr_capture.h"

namespace {

class JapaneseTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = test_support::MakeJapaneseLocaleAvailable();
    if (!why.empty()) GTEST_SKIP() << why;
    m_locale = std::setlocale(LC_ALL, nullptr);
    setenv("LANG", "ja_JP.UTF-8", 1);
    ASSERT_NE(std::setlocale(LC_ALL, "ja_JP.UTF-8"), nullptr);
  }
  void TearDown() override {
    if (!m_locale.empty()) std::setlocale(LC_ALL, m_locale.c_str());
  }
  std::string m_locale;
};

TEST_F(JapaneseTerminalTest, TheSoundLibrarysReasonAsItIsTheGamesTextConvertedOnce) {
  // The library's messages are in Japanese here (UTF-8), else the test shows nothing.
  const std::string reason = std::strerror(ENOENT);
  ASSERT_NE(static_cast<unsigned char>(reason[0]) & 0x80, 0) << reason;

  // An output that does not exist: the sound library says why in the locale's words.
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  setenv("AUDIODEV", "petallamp_no_such_output", 1);
  platform::RegisterDesktopBackend();
  ASSERT_TRUE(platform::StartBackend("desktop"));
  test_support::StderrCapture err;
  EXPECT_EQ(platform::audio::Device::Open(), nullptr);
  const std::string said = err.Take();
  platform::StopBackend();
  unsetenv("AUDIODEV");
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_EQ(said.rfind("audio: no sound output (", 0), 0u) << said;
  EXPECT_NE(said.find(reason + "); playing without sound\n"), std::string::npos) << said;

  // サウンド, from the game (CP932).
  platform::TerminalNotice("\x83\x54\x83\x45\x83\x93\x83\x68");
  EXPECT_EQ(err.Take(), "\xE3\x82\xB5\xE3\x82\xA6\xE3\x83\xB3\xE3\x83\x89\n");
}

}  // namespace
