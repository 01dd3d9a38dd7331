// The save and load screen.
#pragma once

#include <cstdint>
#include <string>

class AVGSaveLoadScreen {
 public:
  AVGSaveLoadScreen();
  ~AVGSaveLoadScreen();
  // mode 0 save, 1 load. False when a load was confirmed (GetPath holds the
  // file), true otherwise.
  bool Run(int32_t mode);
  const std::string& GetPath() const { return m_path; }

 private:
  std::string m_path;
};
