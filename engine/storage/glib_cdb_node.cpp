#include "engine/storage/glib_cdb_node.h"

#include <array>
#include <cstring>
#include <type_traits>
#include <typeinfo>

#include "engine/core/glib_log.h"
#include "engine/storage/storage_support.h"

// Its poisoning macros do nothing outside the address sanitizer.
#include <sanitizer/asan_interface.h>

namespace {

// Nodes and data a tree let go of, kept by each thread for the next ones it
// makes: a page of the player drops and makes the same few dozen each time,
// and the heap's work for them cost more than building the page. A kept
// object is empty and keeps the room of its strings and small tables. Under
// the address sanitizer its first word, the pointer to its class's virtual
// functions, is poisoned: a call through a pointer kept past its release is
// caught as a use after free, and the leak check still reads the room it
// holds. The one kept longest is made again first, so such a pointer stays
// caught for a while. Keeping 256 of each class was as fast as keeping 1024 and
// as reusing the newest first, in the sanitizer build and in release.
template <class T>
class Spares {
 public:
  static constexpr uint32_t kKept = 256;

  static T* Take() {
    State& s = t_state;
    if (s.count == 0) return nullptr;
    T* t = s.slots[s.head];
    s.head = (s.head + 1) % kKept;
    --s.count;
    ASAN_UNPOISON_MEMORY_REGION(t, sizeof(void*));
    return t;
  }

  // Keeps the emptied object, or deletes it when the thread keeps enough
  // or has ended.
  static void Put(T* t) {
    State& s = t_state;
    if (s.slots == nullptr && !s.closed) {
      t_drain.armed = true;  // made, so that its end frees what is kept
      s.slots = new T*[kKept];
    }
    if (s.closed || s.count == kKept) {
      delete t;
      return;
    }
    s.slots[(s.head + s.count) % kKept] = t;
    ++s.count;
    ASAN_POISON_MEMORY_REGION(t, sizeof(void*));
  }

 private:
  // Plain data, readable after the thread's end has run the drain.
  struct State {
    T** slots;
    uint32_t head;
    uint32_t count;
    bool closed;
  };
  struct Drain {
    bool armed = false;
    ~Drain() {
      State& s = t_state;
      s.closed = true;
      while (T* t = Take()) delete t;
      delete[] s.slots;
      s.slots = nullptr;
    }
  };
  static thread_local State t_state;
  static thread_local Drain t_drain;
};

template <class T>
thread_local typename Spares<T>::State Spares<T>::t_state{};
template <class T>
thread_local typename Spares<T>::Drain Spares<T>::t_drain;

// The working list of a walk over a tree, kept by each thread between walks
// (the player walks its page a few times a page); a walk made during
// another gets a list of its own.
template <class T>
class WalkList {
 public:
  WalkList() {
    Kept& kept = TheKept();
    if (!kept.busy) {
      kept.busy = true;
      m_kept = &kept;
      m_list = &kept.list;
    }
    m_list->clear();
  }
  ~WalkList() {
    if (m_kept == nullptr) return;
    m_kept->busy = false;
    if (m_kept->list.capacity() > 4096) std::vector<T>().swap(m_kept->list);
  }
  WalkList(const WalkList&) = delete;
  WalkList& operator=(const WalkList&) = delete;
  std::vector<T>& operator*() { return *m_list; }

 private:
  struct Kept {
    std::vector<T> list;
    bool busy = false;
  };
  static Kept& TheKept() {
    thread_local Kept kept;
    return kept;
  }
  std::vector<T> m_own;
  Kept* m_kept = nullptr;
  std::vector<T>* m_list = &m_own;
};

// A new datum of the class, from a spare where there is one.
template <class D>
D* NewDatum() {
  if (D* d = Spares<D>::Take()) return d;
  return new D();
}

// Room a spare keeps at most: more goes back to the heap.
constexpr size_t kSpareText = 256;
constexpr size_t kSpareValues = 64;

constexpr const char kBadKey[] = "\x83L\x81[\x96\xbc\x82\xc6\x82\xb5\x82\xc4\x88\xd9\x8f\xed\x82\xc5\x82\xb7 %s";
constexpr const char kBadPathText[] = "\x83p\x83X\x96\xbc\x82\xc9\x88\xd9\x8f\xed %s";
constexpr const char kBadPath[] = "\x83p\x83X\x96\xbc\x82\xaa\x88\xd9\x8f\xed%s";

enum class Split { kNone, kOk, kBad };

// Takes the next path component from *p: a Shift-JIS lead byte carries the
// byte after it, "/" or "\" ends the component (`separated`).
Split NextComponent(const char*& p, std::string& name, bool& separated) {
  name.clear();
  separated = false;
  if (*p == '\0') return Split::kNone;
  const char* text = p;
  while (*p != '\0') {
    const auto c = static_cast<uint8_t>(*p);
    if (GLibIsSjisLead(c)) {
      if (p[1] == '\0') {
        GLibTrace(GLibDefaultTrace, kBadPathText, text);
        return Split::kBad;
      }
      name.append(p, 2);
      p += 2;
      continue;
    }
    if (c == '/' || c == '\\') {
      ++p;
      separated = true;
      return Split::kOk;
    }
    name.push_back(static_cast<char>(c));
    ++p;
  }
  return Split::kOk;
}

// What each byte is to a scan of a path: 1 for its end and the separators,
// 2 for the lead byte of a double-byte character, else 0 (one look-up a byte).
constexpr std::array<uint8_t, 256> kPathStops = [] {
  std::array<uint8_t, 256> stops{};
  stops['\0'] = stops['/'] = stops['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) {
    if (GLibIsSjisLead(static_cast<uint8_t>(c))) stops[c] = 2;
  }
  return stops;
}();

// The first separator at or after p outside a double-byte character, or the
// path's end; null when the path ends inside a double-byte character.
const char* NextStop(const char* p) {
  for (;;) {
    while (kPathStops[static_cast<uint8_t>(*p)] == 0) ++p;
    if (kPathStops[static_cast<uint8_t>(*p)] == 1) return p;
    if (p[1] == '\0') return nullptr;
    p += 2;
  }
}

// Refuses a key that holds a separator outside a double-byte character.
bool CheckKey(const char* name) {
  if (GLibCDBIsValidKey(name)) return true;
  GLibDefaultErrorBox.Printf(kBadKey, name != nullptr ? name : "");
  return false;
}

}  // namespace

struct GLibCDBIter {
  std::vector<GLibCDBRef<GLibCDBNode>> nodes;
  std::vector<GLibCDBRef<IGCDBData>> data;
  size_t position = 0;
};

// ---------------------------------------------------------------------------
// Keys and order

int32_t GLibCDBOrderValue(uint32_t hash) {
  const auto x = static_cast<int32_t>(hash ^ 0xDEADBEEFu);
  const int32_t q = x / 127773;
  const int32_t r = x - q * 127773;
  int64_t c = int64_t{16807} * r - int64_t{2836} * q;
  auto c32 = static_cast<int32_t>(c);
  if (c32 < 0) c32 += 0x7FFFFFFF;
  return c32;
}

uint32_t GLibCDBBucket(int32_t orderValue, uint32_t buckets) {
  uint32_t mask = 1;
  while (mask < buckets - 1 && mask != 0xFFFFFFFFu) mask = (mask << 1) | 1;
  uint32_t b = static_cast<uint32_t>(orderValue) & mask;
  if (b >= buckets) b -= (mask + 1) / 2;
  return b;
}

bool GLibCDBIsValidKey(const char* name) {
  if (name == nullptr) return false;
  const char* stop = NextStop(name);
  return stop == nullptr || *stop == '\0';
}

// ---------------------------------------------------------------------------
// Data

template <class Interface, uint32_t kType>
HRESULT GLibCDBDataBase<Interface, kType>::SetName(const char* name) {
  if (!CheckKey(name)) return E_FAIL;
  m_name = name;
  return S_OK;
}

namespace {

// The datum class of a type code.
template <uint32_t kType>
using DatumClass = std::conditional_t<
    kType == GLIB_CDB_LONG, GLibCDBDataLong,
    std::conditional_t<kType == GLIB_CDB_STRING, GLibCDBDataString,
                       std::conditional_t<kType == GLIB_CDB_BINARY, GLibCDBDataBinary,
                                          std::conditional_t<kType == GLIB_CDB_LONGARRAY, GLibCDBDataLongArray,
                                                             GLibCDBDataStringArray>>>>;

}  // namespace

template <class Interface, uint32_t kType>
int32_t GLibCDBDataBase<Interface, kType>::Release() {
  const int32_t n = m_refCount.Decrement();
  if (n == 0) {
    using D = DatumClass<kType>;
    auto* self = static_cast<D*>(this);
    self->Clear();
    Spares<D>::Put(self);
  }
  return n;
}

template class GLibCDBDataBase<IGCDBDataLong, GLIB_CDB_LONG>;
template class GLibCDBDataBase<IGCDBDataString, GLIB_CDB_STRING>;
template class GLibCDBDataBase<IGCDBDataBinary, GLIB_CDB_BINARY>;
template class GLibCDBDataBase<IGCDBDataLongArray, GLIB_CDB_LONGARRAY>;
template class GLibCDBDataBase<IGCDBDataStringArray, GLIB_CDB_STRINGARRAY>;

HRESULT GLibCDBDataBinary::SetBuffer(IGBuffer* buffer) {
  m_buffer.Reset(buffer);
  return S_OK;
}

HRESULT GLibCDBDataBinary::SetData(const void* data, uint32_t size) {
  ref_ptr<IGBuffer> buffer = GLibNewBuffer();
  if (!buffer.IsValid()) return E_FAIL;
  buffer->Alloc(size);
  if (size != 0 && data != nullptr) std::memcpy(buffer->GetData(), data, size);
  m_buffer = buffer;
  return S_OK;
}

HRESULT GLibCDBDataBinary::GetBuffer(IGBuffer** out) {
  if (out == nullptr) return E_FAIL;
  if (!m_buffer.IsValid()) {
    *out = nullptr;
    return E_FAIL;
  }
  return m_buffer.CopyTo(out);
}

HRESULT GLibCDBDataBinary::GetData(uint8_t** data, uint32_t* size) {
  IGBuffer* b = m_buffer.Get();
  if (data != nullptr) *data = b != nullptr ? b->GetData() : nullptr;
  if (size != nullptr) *size = b != nullptr ? b->GetSize() : 0;
  return b != nullptr ? S_OK : E_FAIL;
}

uint32_t GLibCDBDataBinary::GetSize() {
  IGBuffer* b = m_buffer.Get();
  return b != nullptr ? b->GetSize() : 0;
}

uint8_t* GLibCDBDataBinary::GetDataPointer() {
  IGBuffer* b = m_buffer.Get();
  return b != nullptr ? b->GetData() : nullptr;
}

void GLibCDBDataString::Clear() {
  m_name.clear();
  if (m_text.capacity() > kSpareText) {
    std::string().swap(m_text);
  } else {
    m_text.clear();
  }
}

void GLibCDBDataLongArray::Clear() {
  m_name.clear();
  if (m_values.capacity() > kSpareValues) {
    std::vector<int32_t>().swap(m_values);
    m_values.reserve(10);
  } else {
    m_values.clear();
  }
}

void GLibCDBDataStringArray::Clear() {
  m_name.clear();
  if (m_values.capacity() > kSpareValues) {
    std::vector<std::string>().swap(m_values);
    m_values.reserve(10);
  } else {
    m_values.clear();
  }
}

HRESULT GLibCDBDataLongArray::SetValue(int32_t value, int32_t index) {
  if (index < 0) return S_OK;
  if (static_cast<size_t>(index) >= m_values.size()) m_values.resize(static_cast<size_t>(index) + 1, 0);
  m_values[index] = value;
  return S_OK;
}

int32_t GLibCDBDataLongArray::GetValue(int32_t index) {
  if (index < 0) return 0;
  if (static_cast<size_t>(index) >= m_values.size()) m_values.resize(static_cast<size_t>(index) + 1, 0);
  return m_values[index];
}

HRESULT GLibCDBDataStringArray::SetString(const char* text, int32_t index) {
  if (index < 0) return S_OK;
  if (static_cast<size_t>(index) >= m_values.size()) m_values.resize(static_cast<size_t>(index) + 1);
  m_values[index] = text != nullptr ? text : "";
  return S_OK;
}

const char* GLibCDBDataStringArray::GetString(int32_t index) {
  if (index < 0) return "";
  if (static_cast<size_t>(index) >= m_values.size()) m_values.resize(static_cast<size_t>(index) + 1);
  return m_values[index].c_str();
}

// ---------------------------------------------------------------------------
// Node

GLibCDBNode::GLibCDBNode(const char* name) : m_name(name != nullptr ? name : "") {}

GLibCDBNode::~GLibCDBNode() { ResetTables(); }

int32_t GLibCDBNode::Release() {
  const int32_t n = m_refCount.Decrement();
  if (n != 0) return n;
  m_children.ForEach([](GLibCDBRef<GLibCDBNode>& child) {
    if (child.IsValid()) child->m_parent = nullptr;
  });
  m_data.Clear();
  m_children.Clear();
  for (GLibCDBRef<IGCDBData>& loose : m_loose) loose.Reset();
  m_nextLoose = 0;
  m_parent = nullptr;
  if (m_name.capacity() > kSpareText) std::string().swap(m_name);
  Spares<GLibCDBNode>::Put(this);
  return 0;
}

GLibCDBNode* GLibCDBNode::Make(const char* name) {
  GLibCDBNode* node = Spares<GLibCDBNode>::Take();
  if (node == nullptr) return new GLibCDBNode(name);
  node->m_name = name != nullptr ? name : "";
  return node;
}

GLibCDBNode* GLibCDBNode::Make(const std::string& name) {
  GLibCDBNode* node = Spares<GLibCDBNode>::Take();
  if (node == nullptr) node = new GLibCDBNode();
  node->m_name = name;
  return node;
}

GLibCDBNode* GLibCDBNode::AddCheckedChild(const char* name, size_t length, uint32_t hash) {
  GLibCDBNode* child = Spares<GLibCDBNode>::Take();
  if (child == nullptr) child = new GLibCDBNode();
  child->m_name.assign(name, length);
  child->m_parent = this;
  m_children.Add(name, length, hash).Reset(child);
  return child;
}

void GLibCDBNode::ResetTables() {
  // Children that someone else keeps alive must not point back at us.
  m_children.ForEach([](GLibCDBRef<GLibCDBNode>& child) {
    if (child.IsValid()) child->m_parent = nullptr;
  });
  m_data.Reset();
  m_children.Reset();
}

void GLibCDBNode::ClearTables() {
  m_children.ForEach([](GLibCDBRef<GLibCDBNode>& child) {
    if (child.IsValid()) child->m_parent = nullptr;
  });
  m_data.Clear();
  m_children.Clear();
}

IGCDBNode* GLibCDBNode::GetRoot() {
  GLibCDBNode* n = this;
  while (n->m_parent != nullptr) n = n->m_parent;
  return n;
}

GLibCDBNode* GLibCDBNode::Walk(const char* path, bool create) {
  if (path == nullptr || *path == '\0') return this;
  return Walk(path, path + std::strlen(path), create);
}

GLibCDBNode* GLibCDBNode::Step(const char* name, size_t length, bool create) {
  if (length == 0) return static_cast<GLibCDBNode*>(GetRoot());
  const uint32_t hash = decltype(m_children)::Hash(name, length);
  if (GLibCDBRef<GLibCDBNode>* child = m_children.Find(name, length, hash)) return child->Get();
  return create ? AddCheckedChild(name, length, hash) : nullptr;
}

GLibCDBNode* GLibCDBNode::Walk(const char* path, const char* end, bool create) {
  const char* p = path;
  GLibCDBNode* node = this;
  while (p < end && node != nullptr) {
    // A component runs to a separator outside a double-byte character.
    const char* start = p;
    p = NextStop(p);
    if (p == nullptr || p > end) {
      GLibTrace(GLibDefaultTrace, kBadPathText, start);
      GLibTrace(GLibDefaultTrace, kBadPath, path);
      return nullptr;
    }
    const size_t length = static_cast<size_t>(p - start);
    if (p < end) ++p;  // the separator
    node = node->Step(start, length, create);
  }
  return node;
}

GLibCDBNode* GLibCDBNode::WalkToData(const char* path, bool create, const char** name, size_t* length) {
  *name = "";
  *length = 0;
  if (path == nullptr) return nullptr;
  // The datum name follows the last separator. The separators of a short
  // path are noted on the way, so that its nodes are walked without a
  // second scan.
  constexpr size_t kNoted = 8;
  const char* stops[kNoted];
  size_t count = 0;
  const char* p = path;
  for (;;) {
    const char* stop = NextStop(p);
    if (stop == nullptr) {
      GLibTrace(GLibDefaultTrace, kBadPathText, path);
      return nullptr;
    }
    if (*stop == '\0') {
      *name = p;
      *length = static_cast<size_t>(stop - p);
      break;
    }
    if (count < kNoted) stops[count] = stop;
    ++count;
    p = stop + 1;
  }
  if (count > kNoted) return Walk(path, *name, create);
  GLibCDBNode* node = this;
  const char* start = path;
  for (size_t i = 0; i < count && node != nullptr; ++i) {
    node = node->Step(start, static_cast<size_t>(stops[i] - start), create);
    start = stops[i] + 1;
  }
  return node;
}

IGCDBNode* GLibCDBNode::GetNode(const char* path) { return Walk(path, false); }

IGCDBNode* GLibCDBNode::CreateNode(const char* path) { return Walk(path, true); }

HRESULT GLibCDBNode::RemoveNode(const char* path) {
  if (path == nullptr || *path == '\0') return S_OK;
  const char* p = path;
  GLibCDBNode* node = this;
  GLibCDBNode* parent = nullptr;
  std::string name;
  std::string key;
  bool separated = false;
  for (;;) {
    const Split s = NextComponent(p, name, separated);
    if (s == Split::kNone) break;
    if (s == Split::kBad) return E_FAIL;
    if (name.empty()) {
      node = static_cast<GLibCDBNode*>(GetRoot());
      parent = nullptr;
      continue;
    }
    GLibCDBRef<GLibCDBNode>* child = node->m_children.Find(name);
    if (child == nullptr) return E_FAIL;
    parent = node;
    key = name;
    node = child->Get();
  }
  if (parent != nullptr) parent->RemoveChild(key.c_str());
  return S_OK;
}

IGCDBData* GLibCDBNode::GetData(const char* path) {
  const char* name = nullptr;
  size_t length = 0;
  GLibCDBNode* node = WalkToData(path, false, &name, &length);
  if (node == nullptr) return nullptr;
  GLibCDBRef<IGCDBData>* d = node->m_data.Find(name, length);
  return d != nullptr ? d->Get() : nullptr;
}

HRESULT GLibCDBNode::RemoveData(const char* path) {
  const char* name = nullptr;
  size_t length = 0;
  GLibCDBNode* node = WalkToData(path, false, &name, &length);
  if (node != nullptr) node->m_data.Erase(name, length);
  return S_OK;
}

bool GLibCDBNode::SetData(const char* path, IGCDBData* datum) {
  if (datum == nullptr) return false;
  const char* name = nullptr;
  size_t length = 0;
  GLibCDBNode* node = WalkToData(path, true, &name, &length);
  if (node == nullptr) return false;
  const uint32_t hash = decltype(node->m_data)::Hash(name, length);
  GLibCDBRef<IGCDBData>* slot = node->m_data.Find(name, length, hash);
  if (slot == nullptr) slot = &node->m_data.Add(name, length, hash);
  slot->Reset(datum);
  datum->SetName(name);  // the path's end: zero-terminated
  return true;
}

template <class D>
typename D::InterfaceType* GLibCDBNode::GetTyped(const char* path) {
  using Interface = typename D::InterfaceType;
  const char* name = nullptr;
  size_t length = 0;
  // One walk that makes the missing nodes: WalkToData checks the whole path
  // before it makes any, so a path it refuses leaves the tree as it was.
  GLibCDBNode* node = WalkToData(path, true, &name, &length);
  const uint32_t hash = node != nullptr ? decltype(node->m_data)::Hash(name, length) : 0;
  GLibCDBRef<IGCDBData>* slot = node != nullptr ? node->m_data.Find(name, length, hash) : nullptr;
  if (slot != nullptr) {
    IGCDBData* d = slot->Get();
    if (d != nullptr && d->GetType() == D::kTypeCode) {
      // Most data are the tree's own class: a type compare, not a cast search.
      if (typeid(*d) == typeid(D)) return static_cast<D*>(d);
      if (auto* typed = dynamic_cast<Interface*>(d)) return typed;
    }
  }
  GLibCDBRef<D> made(NewDatum<D>());
  if (node == nullptr) {
    // A path no datum can have (one that ends inside a double-byte
    // character, from data or a script): the caller still gets a datum to
    // read and write, but one of its own in no tree. The last few are kept
    // alive for callers that hold more than one at a time.
    m_loose[m_nextLoose++ % m_loose.size()].Reset(made.Get());
    return made.Get();
  }
  // In place of what the name held; a name split from a path is a key.
  if (slot == nullptr) slot = &node->m_data.Add(name, length, hash);
  slot->Reset(made.Get());
  made->TakeCheckedName(name, length);
  return made.Get();
}

IGCDBDataLong* GLibCDBNode::GetLong(const char* path) { return GetTyped<GLibCDBDataLong>(path); }
IGCDBDataString* GLibCDBNode::GetString(const char* path) { return GetTyped<GLibCDBDataString>(path); }
IGCDBDataBinary* GLibCDBNode::GetBinary(const char* path) { return GetTyped<GLibCDBDataBinary>(path); }
IGCDBDataLongArray* GLibCDBNode::GetLongArray(const char* path) { return GetTyped<GLibCDBDataLongArray>(path); }
IGCDBDataStringArray* GLibCDBNode::GetStringArray(const char* path) {
  return GetTyped<GLibCDBDataStringArray>(path);
}

GLibCDBIter* GLibCDBNode::BeginChild() {
  auto* it = new GLibCDBIter();
  auto& children = m_children.Ordered();
  it->nodes.reserve(children.size());
  for (auto& e : children) it->nodes.push_back(e.value);
  return it;
}

IGCDBNode* GLibCDBNode::NextChild(GLibCDBIter* handle) {
  if (handle == nullptr || handle->position >= handle->nodes.size()) return nullptr;
  return handle->nodes[handle->position++].Get();
}

HRESULT GLibCDBNode::EndChild(GLibCDBIter* handle) {
  delete handle;
  return S_OK;
}

GLibCDBIter* GLibCDBNode::BeginData() {
  auto* it = new GLibCDBIter();
  auto& data = m_data.Ordered();
  it->data.reserve(data.size());
  for (auto& e : data) it->data.push_back(e.value);
  return it;
}

IGCDBData* GLibCDBNode::NextData(GLibCDBIter* handle) {
  if (handle == nullptr || handle->position >= handle->data.size()) return nullptr;
  return handle->data[handle->position++].Get();
}

HRESULT GLibCDBNode::EndData(GLibCDBIter* handle) {
  delete handle;
  return S_OK;
}

IGCDBNode* GLibCDBNode::GetChild(const char* name) {
  if (!CheckKey(name)) return nullptr;
  GLibCDBRef<GLibCDBNode>* child = m_children.Find(name);
  return child != nullptr ? child->Get() : nullptr;
}

IGCDBNode* GLibCDBNode::AddChild(const char* name) {
  if (!CheckKey(name)) return nullptr;
  if (m_children.Find(name) != nullptr) return nullptr;
  auto* child = Make(name);
  child->m_parent = this;
  m_children.Add(name).Reset(child);
  return child;
}

HRESULT GLibCDBNode::RemoveChild(const char* name) {
  if (!CheckKey(name)) return S_OK;
  if (GLibCDBRef<GLibCDBNode>* child = m_children.Find(name)) {
    if (GLibCDBNode* c = child->Get()) c->m_parent = nullptr;
    m_children.Erase(name);
  }
  return S_OK;
}

IGCDBDataLong* GLibFindCDBLong(IGCDBNode* node, const char* path) {
  if (node == nullptr) return nullptr;
  IGCDBData* d = node->GetData(path);
  if (d == nullptr || d->GetType() != GLIB_CDB_LONG) return nullptr;
  return dynamic_cast<IGCDBDataLong*>(d);
}

ref_ptr<IGCDBNode> GLibNewCDBNode() {
  ref_ptr<IGCDBNode> node;
  GLibCreateInstance(CLSID_GLibCDBNode, node);
  return node;
}

namespace {

// A copy of the datum; its name is set by the caller.
GLibCDBRef<IGCDBData> CopyDatum(IGCDBData* d) {
  switch (d->GetType()) {
    case GLIB_CDB_LONG: {
      auto* copy = NewDatum<GLibCDBDataLong>();
      copy->SetValue(static_cast<IGCDBDataLong*>(d)->GetValue());
      return GLibCDBRef<IGCDBData>(copy);
    }
    case GLIB_CDB_STRING: {
      auto* copy = NewDatum<GLibCDBDataString>();
      copy->SetString(static_cast<IGCDBDataString*>(d)->GetString());
      return GLibCDBRef<IGCDBData>(copy);
    }
    case GLIB_CDB_LONGARRAY: {
      auto* copy = NewDatum<GLibCDBDataLongArray>();
      if (auto* own = dynamic_cast<GLibCDBDataLongArray*>(d)) {
        copy->Assign(own->Values());
      } else {
        auto* from = static_cast<IGCDBDataLongArray*>(d);
        for (int32_t i = from->GetCount() - 1; i >= 0; --i) copy->SetValue(from->GetValue(i), i);
      }
      return GLibCDBRef<IGCDBData>(copy);
    }
    case GLIB_CDB_STRINGARRAY: {
      auto* copy = NewDatum<GLibCDBDataStringArray>();
      if (auto* own = dynamic_cast<GLibCDBDataStringArray*>(d)) {
        copy->Assign(own->Values());
      } else {
        auto* from = static_cast<IGCDBDataStringArray*>(d);
        for (int32_t i = from->GetCount() - 1; i >= 0; --i) copy->SetString(from->GetString(i), i);
      }
      return GLibCDBRef<IGCDBData>(copy);
    }
    case GLIB_CDB_BINARY: {
      auto* from = static_cast<IGCDBDataBinary*>(d);
      auto* copy = NewDatum<GLibCDBDataBinary>();
      if (from->GetSize() != 0) copy->SetData(from->GetDataPointer(), from->GetSize());
      return GLibCDBRef<IGCDBData>(copy);
    }
    default:
      return {};
  }
}

// Names a copied datum with the name of the datum it copies (a name a tree
// already holds is a checked one).
void NameCopy(IGCDBData* copy, IGCDBData* from) {
  const char* name = from->GetName();
  switch (copy->GetType()) {
    case GLIB_CDB_LONG: static_cast<GLibCDBDataLong*>(copy)->TakeCheckedName(name); break;
    case GLIB_CDB_STRING: static_cast<GLibCDBDataString*>(copy)->TakeCheckedName(name); break;
    case GLIB_CDB_LONGARRAY: static_cast<GLibCDBDataLongArray*>(copy)->TakeCheckedName(name); break;
    case GLIB_CDB_STRINGARRAY: static_cast<GLibCDBDataStringArray*>(copy)->TakeCheckedName(name); break;
    case GLIB_CDB_BINARY: static_cast<GLibCDBDataBinary*>(copy)->TakeCheckedName(name); break;
    default: copy->SetName(name); break;
  }
}

// True when the table holding the datum is all that holds it.
bool HeldOnlyByTree(IGCDBData* d) {
  const int32_t count = d->AddRef();
  d->Release();
  return count == 2;
}

// An array of ours takes the values of another of ours.
template <class Array>
bool AssignArray(IGCDBData* to, IGCDBData* from) {
  auto* own = dynamic_cast<Array*>(to);
  auto* source = dynamic_cast<Array*>(from);
  if (own == nullptr || source == nullptr) return false;
  own->Assign(source->Values());
  return true;
}

// Gives a datum of the source's type and name the source's value in place;
// false when that cannot be done (a binary datum shares its buffer).
bool AssignDatum(IGCDBData* to, IGCDBData* from) {
  switch (from->GetType()) {
    case GLIB_CDB_LONG:
      static_cast<IGCDBDataLong*>(to)->SetValue(static_cast<IGCDBDataLong*>(from)->GetValue());
      return true;
    case GLIB_CDB_STRING:
      static_cast<IGCDBDataString*>(to)->SetString(static_cast<IGCDBDataString*>(from)->GetString());
      return true;
    case GLIB_CDB_LONGARRAY: return AssignArray<GLibCDBDataLongArray>(to, from);
    case GLIB_CDB_STRINGARRAY: return AssignArray<GLibCDBDataStringArray>(to, from);
    default: return false;
  }
}

}  // namespace

void GLibCDBNode::CopyNodesOver(GLibCDBNode* source, const std::vector<GLibCDBNode*>& left) {
  if (source == nullptr) return;
  WalkList<std::pair<GLibCDBNode*, GLibCDBNode*>> pendingList;
  std::vector<std::pair<GLibCDBNode*, GLibCDBNode*>>& pending = *pendingList;
  pending.emplace_back(this, source);
  // Which of a table's entries the source has too (the rest go).
  WalkList<uint8_t> keptList;
  std::vector<uint8_t>& kept = *keptList;
  while (!pending.empty()) {
    GLibCDBNode* to = pending.back().first;
    GLibCDBNode* from = pending.back().second;
    pending.pop_back();

    size_t before = to->m_data.Size();
    kept.assign(before, 0);
    from->m_data.ForEach([&](GLibCDBRef<IGCDBData>& d) {
      if (!d.IsValid()) return;
      const char* name = d->GetName();
      const size_t length = std::strlen(name);
      const uint32_t hash = decltype(to->m_data)::Hash(name, length);
      const size_t i = to->m_data.Position(name, length, hash);
      if (i == decltype(to->m_data)::kAbsent) {
        GLibCDBRef<IGCDBData> copy = CopyDatum(d.Get());
        if (!copy.IsValid()) return;
        NameCopy(copy.Get(), d.Get());
        to->m_data.Add(name, length, hash) = std::move(copy);
        return;
      }
      if (i >= before || kept[i] != 0) return;  // a name the source holds twice: the first wins
      kept[i] = 1;
      GLibCDBRef<IGCDBData>& slot = to->m_data.At(i).value;
      IGCDBData* mine = slot.Get();
      if (mine != nullptr && mine->GetType() == d->GetType() && std::strcmp(mine->GetName(), name) == 0 &&
          HeldOnlyByTree(mine) && AssignDatum(mine, d.Get())) {
        return;
      }
      GLibCDBRef<IGCDBData> copy = CopyDatum(d.Get());
      if (copy.IsValid()) NameCopy(copy.Get(), d.Get());
      slot = std::move(copy);
    });
    for (size_t i = before; i-- > 0;) {
      if (kept[i] == 0) to->m_data.EraseAt(i);
    }

    before = to->m_children.Size();
    kept.assign(before, 0);
    from->m_children.ForEach([&](GLibCDBRef<GLibCDBNode>& child) {
      if (!child.IsValid()) return;
      if (std::find(left.begin(), left.end(), child.Get()) != left.end()) return;
      const std::string& name = child->m_name;
      const uint32_t hash = decltype(to->m_children)::Hash(name.data(), name.size());
      const size_t i = to->m_children.Position(name.data(), name.size(), hash);
      if (i != decltype(to->m_children)::kAbsent && (i >= before || kept[i] != 0)) return;
      GLibCDBNode* mine = nullptr;
      if (i != decltype(to->m_children)::kAbsent) {
        kept[i] = 1;
        GLibCDBRef<GLibCDBNode>& slot = to->m_children.At(i).value;
        mine = slot.Get();
        if (mine != nullptr && mine->GetRefCount() != 1) {
          // Someone holds that node: it leaves the tree as it is.
          mine->m_parent = nullptr;
          mine = nullptr;
        }
        if (mine == nullptr) {
          mine = Make(name);
          mine->m_parent = to;
          slot.Reset(mine);
        }
      } else {
        mine = to->AddCheckedChild(name.data(), name.size(), hash);
      }
      pending.emplace_back(mine, child.Get());
    });
    for (size_t i = before; i-- > 0;) {
      if (kept[i] != 0) continue;
      GLibCDBRef<GLibCDBNode> gone = to->m_children.At(i).value;
      if (gone.IsValid()) gone->m_parent = nullptr;
      to->m_children.EraseAt(i);
    }

    to->m_data.SetBuckets(from->m_data.Buckets());
    to->m_children.SetBuckets(from->m_children.Buckets());
  }
}

void GLibCDBNode::CopyNodes(GLibCDBNode* source, const std::vector<GLibCDBNode*>& left, bool keepBuckets) {
  if (source == nullptr) return;
  // A list rather than recursion: a tree may be as deep as its paths are long.
  WalkList<std::pair<GLibCDBNode*, GLibCDBNode*>> pendingList;
  std::vector<std::pair<GLibCDBNode*, GLibCDBNode*>>& pending = *pendingList;
  pending.emplace_back(this, source);
  while (!pending.empty()) {
    GLibCDBNode* to = pending.back().first;
    GLibCDBNode* from = pending.back().second;
    pending.pop_back();
    to->m_data.Reserve(to->m_data.Size() + from->m_data.Size());
    from->m_data.ForEach([to](GLibCDBRef<IGCDBData>& d) {
      if (!d.IsValid()) return;
      const char* name = d->GetName();
      const size_t length = std::strlen(name);
      const uint32_t hash = decltype(to->m_data)::Hash(name, length);
      if (to->m_data.Find(name, length, hash) != nullptr) return;
      GLibCDBRef<IGCDBData> copy = CopyDatum(d.Get());
      if (!copy.IsValid()) return;
      NameCopy(copy.Get(), d.Get());
      to->m_data.Add(name, length, hash) = std::move(copy);
    });
    to->m_children.Reserve(to->m_children.Size() + from->m_children.Size());
    from->m_children.ForEach([&pending, &left, to](GLibCDBRef<GLibCDBNode>& child) {
      if (!child.IsValid()) return;
      const std::string& name = child->m_name;
      const uint32_t hash = decltype(to->m_children)::Hash(name.data(), name.size());
      if (to->m_children.Find(name.data(), name.size(), hash) != nullptr) return;
      if (std::find(left.begin(), left.end(), child.Get()) != left.end()) return;
      pending.emplace_back(to->AddCheckedChild(name.data(), name.size(), hash), child.Get());
    });
    if (keepBuckets) {
      to->m_data.SetBuckets(from->m_data.Buckets());
      to->m_children.SetBuckets(from->m_children.Buckets());
    }
  }
}

template <class F>
bool GLibCDBNode::EveryNode(F&& f) {
  WalkList<GLibCDBNode*> pendingList;
  std::vector<GLibCDBNode*>& pending = *pendingList;
  pending.push_back(this);
  while (!pending.empty()) {
    GLibCDBNode* node = pending.back();
    pending.pop_back();
    if (!f(node)) return false;
    node->m_children.ForEach([&pending](GLibCDBRef<GLibCDBNode>& child) {
      if (child.IsValid()) pending.push_back(child.Get());
    });
  }
  return true;
}

void GLibCDBNode::RenewOrder() {
  EveryNode([](GLibCDBNode* node) {
    node->m_data.Renew();
    node->m_children.Renew();
    return true;
  });
}

bool GLibCDBNode::MoveChild(const char* from, const char* to) {
  if (!CheckKey(from) || !CheckKey(to) || std::strcmp(from, to) == 0) return false;
  GLibCDBRef<GLibCDBNode> moved;
  if (GLibCDBRef<GLibCDBNode>* child = m_children.Find(from)) moved = *child;
  RemoveChild(to);
  // A node someone else holds stays theirs as it is: it is copied instead.
  if (!moved.IsValid() || moved->GetRefCount() != 2) {
    auto* made = static_cast<GLibCDBNode*>(AddChild(to));
    if (moved.IsValid() && made != nullptr) made->CopyNodes(moved.Get());
    RemoveChild(from);
    return made != nullptr;
  }
  m_children.Add(to) = moved;
  m_children.Erase(from);
  moved->m_name = to;
  moved->RenewOrder();
  return true;
}

void GLibCDBNode::AdoptTables(GLibCDBNode& from) {
  ResetTables();
  m_data = std::move(from.m_data);
  m_children = std::move(from.m_children);
  from.m_data.Reset();
  from.m_children.Reset();
  m_children.ForEach([this](GLibCDBRef<GLibCDBNode>& child) {
    if (child.IsValid()) child->m_parent = this;
  });
}

bool GLibCDBNode::HeldOnlyHere() {
  return EveryNode([](GLibCDBNode* node) {
    for (auto& e : node->m_data.Stored()) {
      IGCDBData* d = e.value.Get();
      if (d == nullptr || !HeldOnlyByTree(d) || std::strcmp(d->GetName(), e.name.c_str()) != 0) return false;
      const std::type_info& type = typeid(*d);
      if (type != typeid(GLibCDBDataLong) && type != typeid(GLibCDBDataString) && type != typeid(GLibCDBDataBinary) &&
          type != typeid(GLibCDBDataLongArray) && type != typeid(GLibCDBDataStringArray)) {
        return false;
      }
    }
    for (auto& e : node->m_children.Stored()) {
      GLibCDBNode* child = e.value.Get();
      if (child == nullptr || child->GetRefCount() != 1 || child->m_name != e.name) return false;
    }
    return true;
  });
}

HRESULT GLibTakeCDBTree(IGCDBNode* target, IGCDBNode* source) {
  if (target == nullptr || source == nullptr) return E_FAIL;
  auto* to = dynamic_cast<GLibCDBNode*>(target);
  auto* from = dynamic_cast<GLibCDBNode*>(source);
  if (to == nullptr || from == nullptr || from->GetParent() != nullptr || to->GetRoot() == from ||
      !from->HeldOnlyHere()) {
    return target->CopyFrom(source);
  }
  // A copy's tables have the bucket counts of tables filled afresh.
  to->AdoptTables(*from);
  to->RenewOrder();
  return S_OK;
}

ref_ptr<IGCDBNode> GLibCopyCDBTree(IGCDBNode* source) {
  if (source == nullptr) return {};
  ref_ptr<IGCDBNode> copy = GLibNewCDBNode();
  auto* to = dynamic_cast<GLibCDBNode*>(copy.Get());
  auto* from = dynamic_cast<GLibCDBNode*>(source);
  if (to != nullptr && from != nullptr) {
    to->CopyNodes(from);
  } else if (copy) {
    copy->CopyFrom(source);
  }
  return copy;
}

ref_ptr<IGCDBNode> GLibCopyCDBTreeWithout(IGCDBNode* source, std::initializer_list<const char*> paths,
                                          ref_ptr<IGCDBNode> spare) {
  if (source == nullptr) return {};
  auto* from = dynamic_cast<GLibCDBNode*>(source);
  // The spare tree is made over when this pointer is all that holds it.
  auto* reused = dynamic_cast<GLibCDBNode*>(spare.Get());
  if (reused == nullptr || from == nullptr || spare.GetBlock() == nullptr || spare.GetBlock()->m_total != 1 ||
      reused->GetRefCount() != 1 || reused->GetParent() != nullptr || reused == from->GetRoot()) {
    reused = nullptr;
    spare = GLibNewCDBNode();
  }
  auto* to = dynamic_cast<GLibCDBNode*>(spare.Get());
  if (to == nullptr || from == nullptr) {
    if (spare) {
      spare->CopyFrom(source);
      for (const char* path : paths) spare->RemoveNode(path);
    }
    return spare;
  }
  WalkList<GLibCDBNode*> leftList;
  std::vector<GLibCDBNode*>& left = *leftList;
  for (const char* path : paths) {
    if (path == nullptr || *path == '\0') continue;
    if (auto* node = static_cast<GLibCDBNode*>(from->GetNode(path)); node != nullptr && node != from) left.push_back(node);
  }
  if (reused != nullptr) {
    reused->CopyNodesOver(from, left);
  } else {
    to->CopyNodesWithout(from, left);
  }
  return spare;
}

void GLibMoveCDBChild(IGCDBNode* parent, const char* from, const char* to) {
  if (parent == nullptr) return;
  if (auto* node = dynamic_cast<GLibCDBNode*>(parent)) {
    node->MoveChild(from, to);
    return;
  }
  parent->RemoveNode(to);
  IGCDBNode* made = parent->CreateNode(to);
  if (IGCDBNode* source = parent->GetNode(from); source != nullptr && made != nullptr) made->CopyFrom(source);
  parent->RemoveNode(from);
}

void GLibRenewCDBOrder(IGCDBNode* tree) {
  if (auto* node = dynamic_cast<GLibCDBNode*>(tree)) node->RenewOrder();
}
