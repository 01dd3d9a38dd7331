// Shared text helpers: printf-style formatting, trimming, and the tag parser
// of option and markup texts ("<jpeg quality=90 baseline=enable>").
#pragma once

#include <list>
#include <map>
#include <string>

// One parsed tag: its name and its attributes in byte order of their names.
class GLibTagInfo {
 public:
  GLibTagInfo() = default;
  ~GLibTagInfo() = default;

  // The value of an attribute, or null when the tag has none of that name.
  const char* GetAttribute(const char* name) const;

  std::string name;
  std::map<std::string, std::string> attributes;
};

std::string GLibFormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string GLibTrimString(const std::string& s);
// Empty when the text holds no tag or is not well formed.
std::list<GLibTagInfo> GLibParseTags(const char* text);
