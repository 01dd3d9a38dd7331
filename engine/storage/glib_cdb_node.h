// GLibCDBNode and the five datum classes behind the CDB interfaces.
#pragma once

#include <array>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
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

// A counted reference held inside a tree: one AddRef on the object and no
// count block, since a tree makes and drops thousands of them.
template <class T>
class GLibCDBRef {
 public:
  GLibCDBRef() = default;
  explicit GLibCDBRef(T* object) : m_object(object) {
    if (m_object != nullptr) m_object->AddRef();
  }
  GLibCDBRef(const GLibCDBRef& other) : GLibCDBRef(other.m_object) {}
  GLibCDBRef(GLibCDBRef&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
  GLibCDBRef& operator=(GLibCDBRef other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }
  ~GLibCDBRef() {
    if (m_object != nullptr) m_object->Release();
  }
  void Reset(T* object = nullptr) { *this = GLibCDBRef(object); }
  T* Get() const { return m_object; }
  T* operator->() const { return m_object; }
  bool IsValid() const { return m_object != nullptr; }

 private:
  T* m_object = nullptr;
};

// A table of named entries that iterates in the tree's hash order: by
// bucket, then by name (unsigned bytes, a prefix first). The bucket count
// grows with the table and never shrinks until the table is reset.
// Entries sit in one array (most tables hold a handful, found by a scan);
// a larger table also keeps an open-addressed index of the array.
template <class V>
class GLibCDBTable {
 public:
  struct Entry {
    std::string name;
    uint32_t hash = 0;
    int32_t order = 0;
    V value;
  };

  // The value of the key; valid until the table next changes.
  // The hash of a key, out of line: the fuzz programs leave a table's own
  // code out of their coverage (one step a byte of every key).
  [[gnu::noinline]] static uint32_t Hash(const char* name, size_t length) { return GLibCDBKeyHash(name, length); }
  V* Find(const std::string& name) { return Find(name.data(), name.size()); }
  V* Find(const char* name, size_t length) { return Find(name, length, GLibCDBKeyHash(name, length)); }
  // The same with the key's hash worked out already.
  V* Find(const char* name, size_t length, uint32_t hash) {
    const size_t i = IndexOf(name, length, hash);
    return i == kAbsent ? nullptr : &m_entries[i].value;
  }
  // Adds an entry (the key must not be present yet) and returns its value,
  // valid until the table next changes.
  V& Add(const std::string& name) {
    return Add(name.data(), name.size(), GLibCDBKeyHash(name.data(), name.size()));
  }
  // The same with the key's hash worked out already.
  V& Add(const char* name, size_t length, uint32_t hash) {
    const uint32_t n = static_cast<uint32_t>(m_entries.size());
    if (n / 4 >= m_buckets) ++m_buckets;
    // Most tables hold a few entries: room for four at once.
    if (m_entries.size() == m_entries.capacity()) m_entries.reserve(n < 4 ? 4 : n * 2);
    Entry& e = m_entries.emplace_back();
    e.name.assign(name, length);
    e.hash = hash;
    e.order = GLibCDBOrderValue(e.hash);
    m_orderValid = false;
    // A table that had an index keeps it when it shrinks back to a few.
    if (m_entries.size() > kScanned || !m_index.empty()) {
      if (m_entries.size() * 2 > m_index.size()) {
        Reindex(m_entries.size());
      } else {
        m_index[FreeSlot(e.hash)] = static_cast<uint32_t>(m_entries.size());
      }
    }
    return e.value;
  }
  bool Erase(const std::string& name) { return Erase(name.data(), name.size()); }
  bool Erase(const char* name, size_t length) {
    const size_t i = IndexOf(name, length, GLibCDBKeyHash(name, length));
    if (i == kAbsent) return false;
    EraseAt(i);
    return true;
  }
  // Removes the entry at a position; the last entry takes its place.
  void EraseAt(size_t i) {
    const size_t last = m_entries.size() - 1;
    if (!m_index.empty()) {
      RemoveSlot(SlotOf(i));
      if (i != last) m_index[SlotOf(last)] = static_cast<uint32_t>(i + 1);
    }
    // The value goes (and with it maybe a whole subtree) after the table is whole again.
    V gone = std::move(m_entries[i].value);
    if (i != last) m_entries[i] = std::move(m_entries[last]);
    m_entries.pop_back();
    m_orderValid = false;
  }
  static constexpr size_t kAbsent = ~size_t{0};
  // The position of the key in the entries (kAbsent when it has none); valid
  // until the table next changes.
  size_t Position(const char* name, size_t length) const { return IndexOf(name, length, GLibCDBKeyHash(name, length)); }
  size_t Position(const char* name, size_t length, uint32_t hash) const { return IndexOf(name, length, hash); }
  Entry& At(size_t i) { return m_entries[i]; }
  // Room for n entries, for a table about to be filled.
  void Reserve(size_t n) {
    m_entries.reserve(n);
    if (n > kScanned && n * 2 > m_index.size()) Reindex(n);
  }
  // Reset that keeps the room of a table small enough to be scanned, for a
  // node made again from a spare.
  void Clear() {
    if (!m_index.empty() || m_entries.capacity() > kScanned) {
      Reset();
      return;
    }
    m_orderValid = true;
    m_buckets = 1;
    m_entries.clear();
  }
  // Empties the table and returns the bucket count to 1.
  void Reset() {
    std::vector<Entry> gone;
    gone.swap(m_entries);
    m_index.clear();
    m_orderValid = true;
    m_buckets = 1;
  }
  size_t Size() const { return m_entries.size(); }
  template <class F>
  void ForEach(F&& f) {
    for (Entry& e : m_entries) f(e.value);
  }
  // The entries as they are stored (not in iteration order).
  std::vector<Entry>& Stored() { return m_entries; }
  uint32_t Buckets() const { return m_buckets; }
  // Another bucket count: the one of a table the entries were removed from,
  // or (Renew) the one of a table filled afresh with them.
  void SetBuckets(uint32_t buckets) {
    if (buckets == m_buckets) return;
    m_buckets = buckets;
    m_orderValid = false;
  }
  void Renew() { SetBuckets(m_entries.empty() ? 1 : 1 + static_cast<uint32_t>((m_entries.size() - 1) / 4)); }

  // The entries in iteration order, sorted in place (a pointer Find gave
  // may point elsewhere afterwards); valid until the table next changes.
  std::vector<Entry>& Ordered() {
    if (!m_orderValid) {
      const uint32_t b = m_buckets;
      uint32_t mask = 1;
      while (mask < b - 1 && mask != 0xFFFFFFFFu) mask = (mask << 1) | 1;
      // GLibCDBBucket with the mask worked out once.
      auto bucket = [b, mask](int32_t order) {
        const uint32_t v = static_cast<uint32_t>(order) & mask;
        return v >= b ? v - (mask + 1) / 2 : v;
      };
      auto before = [&bucket](const Entry& x, const Entry& y) {
        const uint32_t bx = bucket(x.order);
        const uint32_t by = bucket(y.order);
        if (bx != by) return bx < by;
        return x.name.compare(y.name) < 0;
      };
      // A copy's entries come in its source's order: often sorted already.
      if (!std::is_sorted(m_entries.begin(), m_entries.end(), before)) {
        std::sort(m_entries.begin(), m_entries.end(), before);
        if (!m_index.empty()) Reindex(m_entries.size());
      }
      m_orderValid = true;
    }
    return m_entries;
  }

 private:
  // Tables up to this size have no index.
  static constexpr size_t kScanned = 16;

  size_t Home(uint32_t hash) const { return (hash * 2654435769u) & (m_index.size() - 1); }
  static bool Same(const Entry& e, const char* name, size_t length, uint32_t hash) {
    return e.hash == hash && e.name.size() == length && std::memcmp(e.name.data(), name, length) == 0;
  }
  size_t IndexOf(const char* name, size_t length, uint32_t hash) const {
    if (m_index.empty()) {
      for (size_t i = 0; i < m_entries.size(); ++i) {
        if (Same(m_entries[i], name, length, hash)) return i;
      }
      return kAbsent;
    }
    const size_t mask = m_index.size() - 1;
    for (size_t s = Home(hash);; s = (s + 1) & mask) {
      const uint32_t slot = m_index[s];
      if (slot == 0) return kAbsent;
      if (Same(m_entries[slot - 1], name, length, hash)) return slot - 1;
    }
  }
  // The index slot that holds entry i (which is indexed).
  size_t SlotOf(size_t i) const {
    const size_t mask = m_index.size() - 1;
    size_t s = Home(m_entries[i].hash);
    while (m_index[s] != i + 1) s = (s + 1) & mask;
    return s;
  }
  size_t FreeSlot(uint32_t hash) const {
    const size_t mask = m_index.size() - 1;
    size_t s = Home(hash);
    while (m_index[s] != 0) s = (s + 1) & mask;
    return s;
  }
  // Empties a slot, moving later entries of its run back so that every
  // entry stays reachable from its home slot.
  void RemoveSlot(size_t hole) {
    const size_t mask = m_index.size() - 1;
    for (size_t s = (hole + 1) & mask; m_index[s] != 0; s = (s + 1) & mask) {
      const size_t home = Home(m_entries[m_index[s] - 1].hash);
      // Stays when its home lies cyclically in (hole, s].
      if (((s - home) & mask) < ((s - hole) & mask)) continue;
      m_index[hole] = m_index[s];
      hole = s;
    }
    m_index[hole] = 0;
  }
  // An index with room for at least n entries at half load.
  void Reindex(size_t n) {
    size_t size = 64;
    while (size < n * 2) size *= 2;
    m_index.assign(size, 0);
    for (size_t i = 0; i < m_entries.size(); ++i) m_index[FreeSlot(m_entries[i].hash)] = static_cast<uint32_t>(i + 1);
  }

  std::vector<Entry> m_entries;
  std::vector<uint32_t> m_index;
  bool m_orderValid = true;
  uint32_t m_buckets = 1;
};

// Shared part of the datum classes: count, name, type code.
template <class Interface, uint32_t kType>
class GLibCDBDataBase : public Interface {
 public:
  HRESULT QueryInterface(const GUID&, void**) override { return E_FAIL; }
  int32_t AddRef() override { return m_refCount.Increment(); }
  // The last release hands the datum to its thread's spares (see GLibCDBSpares).
  int32_t Release() override;
  int32_t GetRefCount() const { return m_refCount.Get(); }

  using InterfaceType = Interface;
  static constexpr uint32_t kTypeCode = kType;
  const char* GetName() override { return m_name.c_str(); }
  HRESULT SetName(const char* name) override;
  // A name taken from a datum of a tree, where it was checked.
  void TakeCheckedName(const std::string& name) { m_name = name; }
  void TakeCheckedName(const char* name, size_t length) { m_name.assign(name, length); }
  uint32_t GetType() override { return kType; }

 protected:
  GLibRefCount m_refCount;
  std::string m_name;
};

class GLibCDBDataLong : public GLibCDBDataBase<IGCDBDataLong, GLIB_CDB_LONG> {
 public:
  HRESULT SetValue(int32_t value) override {
    m_value = value;
    return S_OK;
  }
  int32_t GetValue() override { return m_value; }
  // As made (its name too), for a spare.
  void Clear() {
    m_name.clear();
    m_value = 0;
  }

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
  void Clear();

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
  void Clear() {
    m_name.clear();
    m_buffer.Reset();
  }

 private:
  ref_ptr<IGBuffer> m_buffer;
};

class GLibCDBDataLongArray : public GLibCDBDataBase<IGCDBDataLongArray, GLIB_CDB_LONGARRAY> {
 public:
  GLibCDBDataLongArray() { m_values.reserve(10); }
  explicit GLibCDBDataLongArray(std::vector<int32_t> values) : m_values(std::move(values)) {}
  HRESULT SetValue(int32_t value, int32_t index) override;
  int32_t GetValue(int32_t index) override;
  int32_t GetCount() override { return static_cast<int32_t>(m_values.size()); }
  const std::vector<int32_t>& Values() const { return m_values; }
  void Assign(const std::vector<int32_t>& values) { m_values = values; }
  void Clear();

 private:
  std::vector<int32_t> m_values;
};

class GLibCDBDataStringArray : public GLibCDBDataBase<IGCDBDataStringArray, GLIB_CDB_STRINGARRAY> {
 public:
  GLibCDBDataStringArray() { m_values.reserve(10); }
  explicit GLibCDBDataStringArray(std::vector<std::string> values) : m_values(std::move(values)) {}
  HRESULT SetString(const char* text, int32_t index) override;
  const char* GetString(int32_t index) override;
  int32_t GetCount() override { return static_cast<int32_t>(m_values.size()); }
  const std::vector<std::string>& Values() const { return m_values; }
  void Assign(const std::vector<std::string>& values) { m_values = values; }
  void Clear();

 private:
  std::vector<std::string> m_values;
};

class GLibCDBNode : public IGCDBNode {
 public:
  HRESULT QueryInterface(const GUID&, void**) override { return E_FAIL; }
  int32_t AddRef() override { return m_refCount.Increment(); }
  // The last release empties the node and hands it to its thread's spares.
  int32_t Release() override;
  int32_t GetRefCount() const { return m_refCount.Get(); }

  // A new empty node of the name, made from a spare where the thread has one.
  static GLibCDBNode* Make(const char* name);
  static GLibCDBNode* Make(const std::string& name);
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
  // Appends the binary form Save writes.
  void AppendImage(std::string& image);
  void CopyNodes(GLibCDBNode* source) { CopyNodes(source, {}, false); }
  // CopyNodes leaving out the given nodes of the source, each table keeping
  // the bucket count of the one it copies: the order of the source with
  // those nodes removed.
  void CopyNodesWithout(GLibCDBNode* source, const std::vector<GLibCDBNode*>& left) { CopyNodes(source, left, true); }
  // CopyNodesWithout onto this node's own tables rather than an empty node's:
  // the nodes and data that only this tree holds take the source's values in
  // place, the rest is made or dropped. Meant for the root of a tree its
  // owner no longer reads, outside the source's tree.
  void CopyNodesOver(GLibCDBNode* source, const std::vector<GLibCDBNode*>& left);
  // Orders every table of the tree as those of a copy of it are ordered.
  void RenewOrder();
  // The child `from` becomes the child `to` (what `to` held goes), ordered as
  // a copy of it would be: the tree a copy into a new child `to` and the
  // removal of `from` leave, without copying. An empty child `to` when there
  // is no `from`. False for a name that is no key.
  bool MoveChild(const char* from, const char* to);
  // Takes the data and children of a node outside this tree in place of its own.
  void AdoptTables(GLibCDBNode& from);
  // True when nothing outside the tree holds a node or datum below this
  // node, and every datum is of the tree's own classes under its own name.
  bool HeldOnlyHere();

  // Bucket counts of the two tables (they decide the iteration order).
  uint32_t ChildBuckets() const { return m_children.Buckets(); }
  uint32_t DataBuckets() const { return m_data.Buckets(); }

 private:
  GLibCDBNode* Walk(const char* path, bool create);
  // Walks the path up to `end`.
  GLibCDBNode* Walk(const char* path, const char* end, bool create);
  // The child of a path component (checked already; empty for the root),
  // made when `create`; null when there is none.
  GLibCDBNode* Step(const char* name, size_t length, bool create);
  // Calls f on this node and each below it until f returns false; false then.
  template <class F>
  bool EveryNode(F&& f);
  // Splits a data path into its node (walked) and the datum name, which is
  // the path's end from *name on for *length bytes.
  GLibCDBNode* WalkToData(const char* path, bool create, const char** name, size_t* length);
  // A new child of a key this node has no child under (a path component:
  // checked already), its hash worked out.
  GLibCDBNode* AddCheckedChild(const char* name, size_t length, uint32_t hash);
  template <class D>
  typename D::InterfaceType* GetTyped(const char* path);
  void ResetTables();
  // ResetTables keeping the room of small tables, for a node filled again at once.
  void ClearTables();
  void CopyNodes(GLibCDBNode* source, const std::vector<GLibCDBNode*>& left, bool keepBuckets);

  GLibRefCount m_refCount;
  std::string m_name;
  GLibCDBNode* m_parent = nullptr;
  GLibCDBTable<GLibCDBRef<IGCDBData>> m_data;
  GLibCDBTable<GLibCDBRef<GLibCDBNode>> m_children;
  // Data handed out for paths no datum can have (see GetTyped), the last few.
  std::array<GLibCDBRef<IGCDBData>, 8> m_loose;
  size_t m_nextLoose = 0;
};
