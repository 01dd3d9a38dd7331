// Japanese (ja_JP.UTF-8) for a test: the system's locale when it has one,
// else one made from the locale sources of the "locales" package into a
// folder of the process's own (LOCPATH points there), taken away as the
// process ends: each run makes one of about a megabyte. Call it before
// anything reads the locale; the process's locale is left as it was.
#pragma once

#include <glib.h>
#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace test_support {

// Empty when the locale can be used, else why not.
inline std::string MakeJapaneseLocaleAvailable() {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  auto usable = [&before] {
    const bool ok = std::setlocale(LC_ALL, "ja_JP.UTF-8") != nullptr;
    std::setlocale(LC_ALL, before.c_str());
    return ok;
  };
  if (usable()) return "";
  static std::string folder;
  if (folder.empty()) {
    std::string tmpl = std::string(g_get_tmp_dir()) + "/petallamp_locale_XXXXXX";
    if (g_mkdtemp(tmpl.data()) == nullptr) return "no folder for the locale";
    folder = tmpl;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
  }
  std::string out = folder + "/ja_JP.UTF-8";
  gchar* argv[] = {const_cast<gchar*>("localedef"), const_cast<gchar*>("-i"), const_cast<gchar*>("ja_JP"),
                   const_cast<gchar*>("-f"), const_cast<gchar*>("UTF-8"), out.data(), nullptr};
  gint status = 0;
  g_spawn_sync(nullptr, argv, nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                                 G_SPAWN_STDERR_TO_DEV_NULL),
               nullptr, nullptr, nullptr, nullptr, &status, nullptr);
  setenv("LOCPATH", folder.c_str(), 1);
  if (usable()) return "";
  return "the ja_JP.UTF-8 locale cannot be made (localedef and the locale sources of the \"locales\" package)";
}

}  // namespace test_support
