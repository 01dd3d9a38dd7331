// Reads of page and settings trees that create nothing: a missing or
// differently typed entry reads as 0 or as the empty text.
#pragma once

#include <cstdint>

class IGCDBNode;

int32_t GLibScReadLong(IGCDBNode* node, const char* path);
const char* GLibScReadString(IGCDBNode* node, const char* path);
bool GLibScHasLong(IGCDBNode* node, const char* path);
bool GLibScHasString(IGCDBNode* node, const char* path);
