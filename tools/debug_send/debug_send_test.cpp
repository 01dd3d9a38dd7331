/*
 * Runs the built sender tool as a child process against a receiver window registered in this
 * process. Each test gets a fresh folder set as XDG_RUNTIME_DIR and a fresh window system.
 * Payloads the link delivers through PollDebugLink arrive as WM_COPYDATA at ReceiverProc, which
 * collects them in g_received for the tests to compare byte for byte.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/debug_link.h"
#include "platform/window.h"
#include "tools/debug_send/debug_send.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Global because the window procedure has no other place to put what it receives; SetUp clears it.
std::vector<std::string> g_received;

LRESULT ReceiverProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == platform::WM_COPYDATA) {
    const platform::COPYDATASTRUCT* cds = platform::GetCopyData(lParam);
    // The bytes are taken by cbData, not up to a NUL, so the payload is kept exactly as sent.
    if (cds != nullptr) g_received.emplace_back(static_cast<const char*>(cds->lpData), cds->cbData);
    return 1;
  }
  return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

class DebugSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::path(test_support::TestHome()) / "debug_send" / info->name();
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // Must come before the link is opened, since the tests expect the link's socket path to follow
    // this per-test folder.
    setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    platform::ResetWindowSystem();
    WNDCLASSEXA wc{};
    wc.lpfnWndProc = ReceiverProc;
    wc.lpszClassName = "DebugSendReceiver";
    platform::RegisterWindowClass(wc);
    m_hwnd = platform::CreateWindowEx(0, "DebugSendReceiver", "game", 0, 0, 0, 100, 100, 0, 0, 0);
    g_received.clear();
  }
  void TearDown() override {
    platform::CloseDebugLink();
    platform::ResetWindowSystem();
    fs::remove_all(m_dir);
  }
  int Send(const std::string& args) {
    // Standard error goes to err.txt so a test can read the tool's message afterwards.
    const std::string command = std::string(DEBUG_SEND_TOOL) + " " + args + " 2>" + (m_dir / "err.txt").string();
    const int status = std::system(command.c_str());
    // A child ended by a signal answers -1, which no test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path m_dir;
  HWND m_hwnd = 0;
};

TEST_F(DebugSendTest, PayloadsReachTheWaitingWindow) {
  std::string error;
  ASSERT_TRUE(platform::OpenDebugLink(m_hwnd, &error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(platform::DebugLinkPath().c_str(), &st), 0);
  // The socket file must be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::ofstream(m_dir / "rows.csv", std::ios::binary) << "%line%,%seq%,%text%\r\n1,,hello";
  ASSERT_EQ(Send("exec_this " + (m_dir / "rows.csv").string()), 0);
  ASSERT_EQ(Send("exec_from main.csv 12"), 0);
  // Both tools have exited before this poll, which hands both payloads to the window and returns
  // how many it delivered.
  EXPECT_EQ(platform::PollDebugLink(), 2);
  ASSERT_EQ(g_received.size(), 2u);
  EXPECT_EQ(g_received[0],
            "###AVG_DEBUG_EXCEL_DATA_BEGIN###\r\nexec_this\r\nbegin\r\n%line%,%seq%,%text%\r\n1,,hello\r\nend\r\n"
            "###AVG_DEBUG_EXCEL_DATA_END###\r\n");
  // The ".csv" of "main.csv" is stripped by the sender.
  EXPECT_EQ(g_received[1],
            "###AVG_DEBUG_EXCEL_DATA_BEGIN###\r\nexec_from,main,12\r\n###AVG_DEBUG_EXCEL_DATA_END###\r\n");

  // A payload over the limit is dropped whole; the next one still arrives.
  std::string big(platform::kDebugLinkMaxPayload + 1, 'x');
  // Sent from this process, the oversized payload is refused outright.
  EXPECT_FALSE(platform::SendDebugPayload(big, &error));
  EXPECT_EQ(Send("exec_from main 1"), 0);
  EXPECT_EQ(platform::PollDebugLink(), 1);

  platform::CloseDebugLink();
  EXPECT_FALSE(fs::exists(platform::DebugLinkPath()));
}

// Connections that send nothing neither keep a sender out (the one silent
// longest makes room) nor stay open for long.
TEST_F(DebugSendTest, SilentConnectionsNeitherBlockASenderNorLinger) {
  // The virtual clock makes AdvanceClock the only thing that moves time, so the idle limits are
  // tested without real waits.
  platform::SetVirtualClock(true);
  std::string error;
  ASSERT_TRUE(platform::OpenDebugLink(m_hwnd, &error)) << error;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", platform::DebugLinkPath().c_str());
  std::vector<int> silent;
  // Nine connections that never send, 100 ms apart, each polled with nothing delivered; the sender
  // must still get through afterwards.
  for (int i = 0; i < 9; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    silent.push_back(fd);
    EXPECT_EQ(platform::PollDebugLink(), 0);
    platform::AdvanceClock(100);
  }
  std::ofstream(m_dir / "rows.csv", std::ios::binary) << "%line%,%seq%,%text%\r\n1,,hello";
  ASSERT_EQ(Send("exec_this " + (m_dir / "rows.csv").string()), 0);
  EXPECT_EQ(platform::PollDebugLink(), 1);
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_NE(g_received[0].find("1,,hello"), std::string::npos);

  // A few seconds on, every silent one has been hung up on.
  platform::AdvanceClock(5000);
  EXPECT_EQ(platform::PollDebugLink(), 0);
  for (int fd : silent) {
    char c = 0;
    // recv answering 0 means the link closed its end; a still-open socket with no data would
    // answer -1 under MSG_DONTWAIT.
    EXPECT_EQ(recv(fd, &c, 1, MSG_DONTWAIT), 0) << "still open";
    close(fd);
  }
  platform::SetVirtualClock(false);
}

TEST_F(DebugSendTest, NoGameWaitingOrBadArguments) {
  // No link is open in this test, so the tool must fail and say no game waits.
  EXPECT_EQ(Send("exec_from main 3"), 1);
  std::ifstream err(m_dir / "err.txt");
  std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(message.find("no game waits"), std::string::npos) << message;
  EXPECT_EQ(Send("exec_from main x"), 1);
  EXPECT_EQ(Send("exec_this /no/such/file.csv"), 1);
  // No arguments at all get the usage message and exit 1.
  EXPECT_EQ(Send(""), 1);

  // A socket file left by a game that ended is taken over; a live one is not.
  const std::string path = platform::DebugLinkPath();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
  const int other = socket(AF_UNIX, SOCK_STREAM, 0);
  // A live listener on the link's path stands for another running game.
  ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(other, 1), 0);
  std::string error;
  EXPECT_FALSE(platform::OpenDebugLink(m_hwnd, &error));
  EXPECT_NE(error.find("another game"), std::string::npos) << error;
  close(other);  // the file stays behind, as after a crash
  // With the listener closed its socket file remains, and opening again succeeds by taking that
  // file over.
  EXPECT_TRUE(platform::OpenDebugLink(m_hwnd, &error)) << error;
}

}  // namespace
