// GLibCDBNode and the five datum classes behind the CDB interfaces.
#pragma once

#include <array>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/storage/glib_cdb.h"

// Hash of a key name: h = h * 97 + (signed byte) - 32 from 0x4DBA7A9.
constexpr uint32_t GLibCDBKeyHash(const char* text, size_t length) {
  uint32_t h = 0x4DBA7A9u;
  for (size_t i = 0; i < length; ++i) {
    h = h * 97u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i]))) - 32u;
  }
  return h;
}
// The value that places a key among the buckets of a table.
int32_t GLibCDBOrderValue(uint32_t hash);
// The bucket of an order value in a table of `buckets` buckets.
uint32_t GLibCDBBucket(int32_t orderValue, uint32_t buckets);
// False for a name with "/" or "\" outside a double-byte character.
bool GLibCDBIsValidKey(const char* name);

// A table of named entries that iterates in the tree's hash order: by
// bucket, then by name (unsigned bytes, a prefix first). The bucket count
// grows with the table and never shrinks until the table is reset.
template <class V>
class GLibCDBTable {
 public:
  struct Entry {
    std::string name;
    uint32_t hash = 0;
    int32_t order = 0;
    V value;
  };

  V* Find(const std::string& name) {
    auto it = m_map.find(name);
    return it == m_map.end() ? nullptr : &it->second.value;
  }
  // Adds an entry (the key must not be present yet) and returns its value.
  V& Add(const std::string& name) {
    const uint32_t n = static_cast<uint32_t>(m_map.size());
    if (n / 4 >= m_buckets) ++m_buckets;
    Entry& e = m_map[name];
    e.name = name;
    e.hash = GLibCDBKeyHash(name.data(), name.size());
    e.order = GLibCDBOrderValue(e.hash);
    m_orderValid = false;
    return e.value;
  }
  bool Erase(const std::string& name) {
    if (m_map.erase(name) == 0) return false;
    m_orderValid = false;
    return true;
  }
  // Empties the table and returns the bucket count to 1.
  void Reset() {
    m_map.clear();
    m_order.clear();
    m_orderValid = true;
    m_buckets = 1;
  }
  size_t Size() const { return m_map.size(); }
  template <class F>
  void ForEach(F&& f) {
    for (auto& kv : m_map) f(kv.second.value);
  }
  uint32_t Buckets() const { return m_buckets; }

  // The entries in iteration order.
  const std::vector<Entry*>& Ordered() {
    if (!m_orderValid) {
      m_order.clear();
      m_order.reserve(m_map.size());
      for (auto& kv : m_map) m_order.push_back(&kv.second);
      const uint32_t b = m_buckets;
      std::sort(m_order.begin(), m_order.end(), [b](const Entry* x, const Entry* y) {
        const uint32_t bx = GLibCDBBucket(x->order, b);
        const uint32_t by = GLibCDBBucket(y->order, b);
        if (bx != by) return bx < by;
        return x->name.compare(y->name) < 0;
      });
      m_orderValid = true;
    }
    return m_order;
  }

 private:
  struct KeyHasher {
    size_t operator()(const std::string& s) const { return GLibCDBKeyHash(s.data(), s.size()); }
  };
  std::unordered_map<std::string, Entry, KeyHasher> m_map;
  std::vector<Entry*> m_order;
  bool m_orderValid = true;
  uint32_t m_buckets = 1;
};

// Shared part of the datum classes: count, name, type code.
template <class Interface, uint32_t kType>
class GLibCDBDataBase : public Interface {
  GLIB_IUNKNOWN_IMPL
 public:
  using InterfaceType = Interface;
  static constexpr uint32_t kTypeCode = kType;
  const char* GetName() override { return m_name.c_str(); }
  HRESULT SetName(const char* name) override;
  uint32_t GetType() override { return kType; }

 protected:
  std::string m_name;
};

class GLibCDBDataLong : public GLibCDBDataBase<IGCDBDataLong, GLIB_CDB_LONG> {
 public:
  HRESULT SetValue(int32_t value) override {
    m_value = value;
    return S_OK;
  }
  int32_t GetValue() override { return m_value; }

 private:
  int32_t m_value = 0;
};

class GLibCDBDataString : public GLibCDBDataBase<IGCDBDataString, GLIB_CDB_STRING> {
 public:
  HRESULT SetString(const char* text) override {
    m_text = text != nullptr ? text : "";
    return S_OK;
  }
  const char* GetString() override { return m_text.c_str(); }

 private:
  std::string m_text;
};

class GLibCDBDataBinary : public GLibCDBDataBase<IGCDBDataBinary, GLIB_CDB_BINARY> {
 public:
  HRESULT SetBuffer(IGBuffer* buffer) override;
  HRESULT SetData(const void* data, uint32_t size) override;
  HRESULT GetBuffer(IGBuffer** out) override;
  HRESULT GetData(uint8_t** data, uint32_t* size) override;
  uint32_t GetSize() override;
  uint8_t* GetDataPointer() override;

 private:
  ref_ptr<IGBuffer> m_buffer;
};

class GLibCDBDataLongArray : public GLibCDBDataBase<IGCDBDataLongArray, GLIB_CDB_LONGARRAY> {
 public:
  GLibCDBDataLongArray() { m_values.reserve(10); }
  HRESULT SetValue(int32_t value, int32_t index) override;
  int32_t GetValue(int32_t index) override;
  int32_t GetCount() override { return static_cast<int32_t>(m_values.size()); }

 private:
  std::vector<int32_t> m_values;
};

class GLibCDBDataStringArray : public GLibCDBDataBase<IGCDBDataStringArray, GLIB_CDB_STRINGARRAY> {
 public:
  GLibCDBDataStringArray() { m_values.reserve(10); }
  HRESULT SetString(const char* text, int32_t index) override;
  const char* GetString(int32_t index) override;
  int32_t GetCount() override { return static_cast<int32_t>(m_values.size()); }

 private:
  std::vector<std::string> m_values;
};

class GLibCDBNode : public IGCDBNode {
  GLIB_IUNKNOWN_IMPL
 public:
  explicit GLibCDBNode(const char* name = "");
  ~GLibCDBNode() override;
  GLibCDBNode(const GLibCDBNode&) = delete;
  GLibCDBNode& operator=(const GLibCDBNode&) = delete;

  const char* GetName() override { return m_name.c_str(); }
  IGCDBNode* GetParent() override { return m_parent; }
  IGCDBNode* GetNode(const char* path) override;
  IGCDBNode* CreateNode(const char* path) override;
  IGCDBNode* GetRoot() override;
  HRESULT RemoveNode(const char* path) override;
  HRESULT CopyFrom(IGCDBNode* source) override;

  IGCDBData* GetData(const char* path) override;
  HRESULT RemoveData(const char* path) override;
  IGCDBDataLong* GetLong(const char* path) override;
  IGCDBDataString* GetString(const char* path) override;
  IGCDBDataBinary* GetBinary(const char* path) override;
  IGCDBDataLongArray* GetLongArray(const char* path) override;
  IGCDBDataStringArray* GetStringArray(const char* path) override;

  GLibCDBIter* BeginChild() override;
  IGCDBNode* NextChild(GLibCDBIter* handle) override;
  HRESULT EndChild(GLibCDBIter* handle) override;
  GLibCDBIter* BeginData() override;
  IGCDBData* NextData(GLibCDBIter* handle) override;
  HRESULT EndData(GLibCDBIter* handle) override;

  uint32_t SaveToBuffer(IGBuffer** out) override;
  uint32_t Save(IGStream* stream) override;
  uint32_t LoadFromBuffer(IGBuffer* buffer) override;
  uint32_t Load(IGStream* stream) override;
  void Dump(IGStream* stream, int32_t level) override;

  IGCDBNode* GetChild(const char* name) override;
  IGCDBNode* AddChild(const char* name) override;
  HRESULT RemoveChild(const char* name) override;

  // Stores the datum under the path (creating nodes on the way), replacing
  // what the name held; the datum takes the name.
  bool SetData(const char* path, IGCDBData* datum);
  // Adds a copy of the source's data and children, node by node and without
  // the binary form CopyFrom goes through. Meant for an empty node outside
  // the source's tree.
  void CopyNodes(GLibCDBNode* source);

  // Bucket counts of the two tables (they decide the iteration order).
  uint32_t ChildBuckets() const { return m_children.Buckets(); }
  uint32_t DataBuckets() const { return m_data.Buckets(); }

 private:
  GLibCDBNode* Walk(const char* path, bool create);
  // Splits a data path into its node (walked) and the datum name.
  GLibCDBNode* WalkToData(const char* path, bool create, std::string* name);
  template <class D>
  typename D::InterfaceType* GetTyped(const char* path);
  void ResetTables();

  std::string m_name;
  GLibCDBNode* m_parent = nullptr;
  GLibCDBTable<ref_ptr<IGCDBData>> m_data;
  GLibCDBTable<ref_ptr<GLibCDBNode>> m_children;
  // Data handed out for paths no datum can have (see GetTyped), the last few.
  std::array<ref_ptr<IGCDBData>, 8> m_loose;
  size_t m_nextLoose = 0;
};
