/*
 * Typed reads of a tree entry by path, where a null node, a missing entry or an entry of another
 * type reads as 0, empty text or false.
 */
#include "engine/director/glib_sc_cdb_read.h"

#include "engine/core/glib_cdb.h"

int32_t GLibScReadLong(IGCDBNode* node, const char* path) {
  IGCDBData* d = node != nullptr ? node->GetData(path) : nullptr;
  if (d == nullptr || d->GetType() != GLIB_CDB_LONG) return 0;
  return static_cast<IGCDBDataLong*>(d)->GetValue();
}

const char* GLibScReadString(IGCDBNode* node, const char* path) {
  IGCDBData* d = node != nullptr ? node->GetData(path) : nullptr;
  if (d == nullptr || d->GetType() != GLIB_CDB_STRING) return "";
  const char* s = static_cast<IGCDBDataString*>(d)->GetString();
  // A null string in the entry also reads as empty text, so callers never get nullptr.
  return s != nullptr ? s : "";
}

bool GLibScHasLong(IGCDBNode* node, const char* path) {
  IGCDBData* d = node != nullptr ? node->GetData(path) : nullptr;
  return d != nullptr && d->GetType() == GLIB_CDB_LONG;
}

bool GLibScHasString(IGCDBNode* node, const char* path) {
  IGCDBData* d = node != nullptr ? node->GetData(path) : nullptr;
  return d != nullptr && d->GetType() == GLIB_CDB_STRING;
}
