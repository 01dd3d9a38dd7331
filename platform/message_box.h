// Modal message boxes. Texts are CP932; a driver converts them for display.
// The driver is replaceable: the headless one (the default) records each box,
// echoes it to stderr and answers what the test set; a desktop backend installs
// its own at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform {

// Box types and answers, with the numbers callers store and compare.
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;

constexpr int32_t IDOK = 1;
constexpr int32_t IDCANCEL = 2;
constexpr int32_t IDYES = 6;
constexpr int32_t IDNO = 7;

struct MessageBoxDriver {
  const char* name;
  // Shows the box and returns the answer (IDOK, IDYES, ...).
  int32_t (*show)(HWND owner, const char* text, const char* caption, uint32_t type);
};

// Installs a driver (null restores the headless one). The driver must outlive its use.
void SetMessageBoxDriver(const MessageBoxDriver* driver);
const MessageBoxDriver* GetMessageBoxDriver();

// Shows a box through the installed driver.
int32_t ShowMessageBox(HWND owner, const char* text, const char* caption, uint32_t type);

// The headless driver's record of what was shown.
struct MessageBoxRecord {
  HWND owner;
  std::string text;     // CP932, as passed
  std::string caption;  // CP932, as passed
  uint32_t type;
};
const MessageBoxDriver* HeadlessMessageBoxDriver();
std::vector<MessageBoxRecord> HeadlessMessageBoxes();
void ClearHeadlessMessageBoxes();
// The answer the headless driver gives; 0 means "the natural one" (IDOK for
// MB_OK and MB_OKCANCEL, IDYES for the yes/no types).
void SetHeadlessMessageBoxAnswer(int32_t answer);
// Whether the headless driver echoes boxes to stderr (on by default).
void SetHeadlessMessageBoxEcho(bool on);

}  // namespace platform
