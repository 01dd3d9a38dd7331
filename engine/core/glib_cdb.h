// The CDB tree: named nodes holding named, typed data, addressed by paths of
// "/"- or "\"-separated Shift-JIS names. Lookups hand out borrowed pointers:
// the tree keeps the objects alive.
#pragma once

#include <cstdint>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"

class IGStream;

constexpr GUID CLSID_GLibCDBNode = GuidFromText("{8CE43E8D-0EB8-4AEB-8F04-F0654A681543}");

// Type codes of the data kinds (also stored in the binary form).
enum : uint32_t {
  GLIB_CDB_LONG = 1,
  GLIB_CDB_LONGARRAY = 2,
  GLIB_CDB_STRING = 0x10,
  GLIB_CDB_STRINGARRAY = 0x20,
  GLIB_CDB_BINARY = 0x100,
};

class IGCDBData : public IUnknown {
 public:
  virtual const char* GetName() = 0;
  // 0, or E_FAIL for a name with a separator outside a double-byte character.
  virtual HRESULT SetName(const char* name) = 0;
  virtual uint32_t GetType() = 0;

  ~IGCDBData() override = default;
};

class IGCDBDataLong : public IGCDBData {
 public:
  virtual HRESULT SetValue(int32_t value) = 0;
  virtual int32_t GetValue() = 0;

  ~IGCDBDataLong() override = default;
};

class IGCDBDataString : public IGCDBData {
 public:
  virtual HRESULT SetString(const char* text) = 0;  // copied; null is the empty text
  virtual const char* GetString() = 0;

  ~IGCDBDataString() override = default;
};

class IGCDBDataBinary : public IGCDBData {
 public:
  // Shares the caller's buffer (null drops the held one).
  virtual HRESULT SetBuffer(IGBuffer* buffer) = 0;
  // Copies the bytes into a new buffer.
  virtual HRESULT SetData(const void* data, uint32_t size) = 0;
  // The held buffer with one reference for the caller; E_FAIL and null when none.
  virtual HRESULT GetBuffer(IGBuffer** out) = 0;
  virtual HRESULT GetData(uint8_t** data, uint32_t* size) = 0;
  virtual uint32_t GetSize() = 0;
  virtual uint8_t* GetDataPointer() = 0;

  ~IGCDBDataBinary() override = default;
};

// Arrays grow to index + 1 on any access past their end; a negative index
// reads 0 (or "") and stores nothing.
class IGCDBDataLongArray : public IGCDBData {
 public:
  virtual HRESULT SetValue(int32_t value, int32_t index) = 0;
  virtual int32_t GetValue(int32_t index) = 0;
  virtual int32_t GetCount() = 0;

  ~IGCDBDataLongArray() override = default;
};

class IGCDBDataStringArray : public IGCDBData {
 public:
  virtual HRESULT SetString(const char* text, int32_t index) = 0;
  virtual const char* GetString(int32_t index) = 0;
  virtual int32_t GetCount() = 0;

  ~IGCDBDataStringArray() override = default;
};

// Opaque iteration handle of BeginChild / BeginData.
struct GLibCDBIter;

class IGCDBNode : public IUnknown {
 public:
  virtual const char* GetName() = 0;
  virtual IGCDBNode* GetParent() = 0;
  // Null when a node on the way is missing; creates nothing.
  virtual IGCDBNode* GetNode(const char* path) = 0;
  // Creates the missing nodes on the way.
  virtual IGCDBNode* CreateNode(const char* path) = 0;
  virtual IGCDBNode* GetRoot() = 0;
  // 0, or E_FAIL when a component is missing.
  virtual HRESULT RemoveNode(const char* path) = 0;
  // Replaces this node's data and children by a copy of the source's.
  virtual HRESULT CopyFrom(IGCDBNode* source) = 0;

  virtual IGCDBData* GetData(const char* path) = 0;
  virtual HRESULT RemoveData(const char* path) = 0;
  // Typed accessors: the datum at the path, made (replacing a datum of
  // another type) when it is missing.
  virtual IGCDBDataLong* GetLong(const char* path) = 0;
  virtual IGCDBDataString* GetString(const char* path) = 0;
  virtual IGCDBDataBinary* GetBinary(const char* path) = 0;
  virtual IGCDBDataLongArray* GetLongArray(const char* path) = 0;
  virtual IGCDBDataStringArray* GetStringArray(const char* path) = 0;

  // Children and data come in the tree's own hash order.
  virtual GLibCDBIter* BeginChild() = 0;
  virtual IGCDBNode* NextChild(GLibCDBIter* handle) = 0;
  virtual HRESULT EndChild(GLibCDBIter* handle) = 0;
  virtual GLibCDBIter* BeginData() = 0;
  virtual IGCDBData* NextData(GLibCDBIter* handle) = 0;
  virtual HRESULT EndData(GLibCDBIter* handle) = 0;

  // Binary form "CDBD". Save returns the bytes written; Load returns the
  // bytes of the image, or 0 for a bad image (the node is then empty).
  virtual uint32_t SaveToBuffer(IGBuffer** out) = 0;
  virtual uint32_t Save(IGStream* stream) = 0;
  virtual uint32_t LoadFromBuffer(IGBuffer* buffer) = 0;
  virtual uint32_t Load(IGStream* stream) = 0;
  // Readable listing of this node and everything below it.
  virtual void Dump(IGStream* stream, int32_t level) = 0;

  // One level, no path.
  virtual IGCDBNode* GetChild(const char* name) = 0;
  // Null when a child of that name exists.
  virtual IGCDBNode* AddChild(const char* name) = 0;
  virtual HRESULT RemoveChild(const char* name) = 0;

  ~IGCDBNode() override = default;
};
