// Interface caches: counted objects kept under a key with a cost; the most
// recently used entries within the cost limit stay, older ones go once nobody
// else holds them. One recursive mutex per cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"
#include "platform/mutex.h"

constexpr GUID CLSID_GLibIfCash = GuidFromText("{C4DC0E44-FD25-42C3-BD6C-ACC5311F02F5}");
constexpr GUID CLSID_GLibIfCash2 = GuidFromText("{A43E20F6-ACB4-4541-81A8-73C505A164A0}");
constexpr GUID CLSID_GLibIfCash3 = GuidFromText("{0D6BE235-65D8-4506-A1EB-21F83FD27FCF}");

// The text key: identified by its 32-bit hash alone, so two texts of one hash
// are one key.
class hash_string {
 public:
  static constexpr uint32_t kSeed = 0x04DBA7A9u;
  static uint32_t Hash(const char* text) {
    uint32_t h = kSeed;
    if (text == nullptr) return h;
    for (const char* p = text; *p != '\0'; ++p) {
      h = h * 97u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p))) - 32u;
    }
    return h;
  }

  hash_string() : m_hash(kSeed) {}
  explicit hash_string(const char* text) : m_hash(Hash(text)), m_text(text == nullptr ? "" : text) {}
  virtual ~hash_string() = default;
  hash_string(const hash_string&) = default;
  hash_string& operator=(const hash_string&) = default;

  uint32_t GetHash() const { return m_hash; }
  const std::string& GetText() const { return m_text; }
  bool operator==(const hash_string& o) const { return m_hash == o.m_hash; }
  bool operator<(const hash_string& o) const { return m_hash < o.m_hash; }

 private:
  uint32_t m_hash;
  std::string m_text;
};

struct GLibIfCashStats {
  uint32_t examined;          // entries the last trim looked at, removed ones included
  uint32_t kept;              // releasable entries it left
  uint32_t examinedCost;      // their total cost
  uint32_t keptCost;          // total cost of the releasable entries left
};

// Decides which entries may go and hears about use and removal.
class IGIfCashMonitor : public IUnknown {
 public:
  virtual bool CanRelease(IUnknown* object) = 0;
  virtual HRESULT OnRemove(IUnknown* object) = 0;
  virtual HRESULT OnUse(IUnknown* object) = 0;
  virtual HRESULT Reserved(IUnknown* object) = 0;
  ~IGIfCashMonitor() override = default;
};

// An entry may go when the cache's reference is the only one.
class GLibIfCashDefMonitor : public IGIfCashMonitor {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibIfCashDefMonitor() = default;
  ~GLibIfCashDefMonitor() override = default;
  bool CanRelease(IUnknown* object) override {
    if (object == nullptr) return false;
    object->AddRef();
    return object->Release() == 1;
  }
  HRESULT OnRemove(IUnknown*) override { return S_OK; }
  HRESULT OnUse(IUnknown*) override { return S_OK; }
  HRESULT Reserved(IUnknown*) override { return S_OK; }
};

// The three cache interfaces differ only in the key.
template <class KeyArg>
class IGIfCashOf : public IUnknown {
 public:
  virtual HRESULT Init(uint32_t limit) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT SetLimit(uint32_t limit) = 0;
  virtual HRESULT Clear() = 0;
  // E_FAIL (nothing stored) for a null object.
  virtual HRESULT Set(KeyArg key, IUnknown* object, uint32_t cost, int32_t tag) = 0;
  // Found: *out gets the object with one reference for the caller.
  virtual HRESULT Get(KeyArg key, IUnknown** out) = 0;
  virtual HRESULT Remove(KeyArg key) = 0;
  virtual HRESULT Trim() = 0;
  virtual HRESULT GetStats(GLibIfCashStats* out) = 0;
  virtual bool Exists(KeyArg key) = 0;
  virtual uint32_t GetLimit() = 0;
  // Null installs a new default monitor.
  virtual HRESULT SetMonitor(IGIfCashMonitor* monitor) = 0;
  ~IGIfCashOf() override = default;
};

class IGIfCash1 : public IGIfCashOf<const char*> {};
class IGIfCash2 : public IGIfCashOf<uint32_t> {};
class IGIfCash3 : public IGIfCashOf<const GUID&> {};

// One entry: its place in the recency list, tag, cost and object.
template <class Key>
class CashEntry : public GLibObject {
 public:
  CashEntry(const Key& key, IUnknown* object, uint32_t cost, int32_t tag)
      : m_key(key), m_tag(tag), m_cost(cost), m_object(object) {}
  ~CashEntry() override { Unlink(); }
  CashEntry(const CashEntry&) = delete;
  CashEntry& operator=(const CashEntry&) = delete;

  // Joins the neighbours to each other.
  void Unlink() {
    if (m_older != nullptr) m_older->m_newer = m_newer;
    if (m_newer != nullptr) m_newer->m_older = m_older;
    m_older = nullptr;
    m_newer = nullptr;
  }

  CashEntry* m_older = nullptr;
  CashEntry* m_newer = nullptr;
  Key m_key;
  int32_t m_tag;
  uint32_t m_cost;
  ref_ptr<IUnknown> m_object;
};

// Key traits: how each key type is turned into its map key.
struct GLibIfCashTextKey {
  using Arg = const char*;
  using Key = hash_string;
  using MapKey = uint32_t;
  static Key Make(Arg a) { return hash_string(a); }
  static MapKey ToMap(const Key& k) { return k.GetHash(); }
  static MapKey MapOf(Arg a) { return hash_string::Hash(a); }
};
struct GLibIfCashIntKey {
  using Arg = uint32_t;
  using Key = uint32_t;
  using MapKey = uint32_t;
  static Key Make(Arg a) { return a; }
  static MapKey ToMap(const Key& k) { return k; }
  static MapKey MapOf(Arg a) { return a; }
};
struct GLibIfCashGuidKey {
  using Arg = const GUID&;
  using Key = GLibGUID;
  using MapKey = uint32_t;
  static Key Make(Arg a) { return GLibGUID(a); }
  static MapKey ToMap(const Key& k) { return k.Fold(); }
  static MapKey MapOf(Arg a) { return GLibFoldGUID(a); }
};

template <class Interface, class Traits>
class GLibIfCashImpl : public Interface {
 public:
  using Arg = typename Traits::Arg;
  using Entry = CashEntry<typename Traits::Key>;

  GLibIfCashImpl() {
    platform::ScopedLock lock(m_lock);
    m_monitor = ref_ptr<IGIfCashMonitor>(new GLibIfCashDefMonitor());
  }
  ~GLibIfCashImpl() override {
    Clear();
    m_monitor.Reset();
  }
  GLibIfCashImpl(const GLibIfCashImpl&) = delete;
  GLibIfCashImpl& operator=(const GLibIfCashImpl&) = delete;

  HRESULT QueryInterface(const GUID&, void**) override { return E_FAIL; }
  int32_t AddRef() override { return m_refCount.Increment(); }
  int32_t Release() override {
    const int32_t n = m_refCount.Decrement();
    if (n == 0) delete this;
    return n;
  }
  int32_t GetRefCount() const { return m_refCount.Get(); }

  HRESULT Init(uint32_t limit) override {
    Reset();
    platform::ScopedLock lock(m_lock);
    m_limit = limit;
    return S_OK;
  }
  HRESULT Reset() override { return Clear(); }
  HRESULT SetLimit(uint32_t limit) override {
    platform::ScopedLock lock(m_lock);
    m_limit = limit;
    return S_OK;
  }
  uint32_t GetLimit() override {
    platform::ScopedLock lock(m_lock);
    return m_limit;
  }

  HRESULT Clear() override {
    platform::ScopedLock lock(m_lock);
    m_oldest = nullptr;
    m_newest = nullptr;
    m_stats = GLibIfCashStats{};
    m_limit = 0;
    // Entries go after the map is empty, so an object whose destruction
    // calls back into the cache finds a consistent one.
    auto doomed = std::move(m_map);
    m_map.clear();
    for (auto& kv : doomed) kv.second->Unlink();
    doomed.clear();
    return S_OK;
  }

  HRESULT Set(Arg key, IUnknown* object, uint32_t cost, int32_t tag) override {
    if (object == nullptr) return E_FAIL;
    Remove(key);
    {
      platform::ScopedLock lock(m_lock);
      typename Traits::Key k = Traits::Make(key);
      const auto mapKey = Traits::ToMap(k);
      auto made = std::make_unique<Entry>(k, object, cost, tag);
      Entry* e = made.get();
      // A monitor may have entered the key again in between; that entry goes.
      std::unique_ptr<Entry> displaced;
      auto it = m_map.find(mapKey);
      if (it != m_map.end()) {
        displaced = std::move(it->second);
        Detach(displaced.get());
        it->second = std::move(made);
      } else {
        m_map.emplace(mapKey, std::move(made));
      }
      LinkNewest(e);
      m_monitor->OnUse(object);
    }
    Trim();
    return S_OK;
  }

  HRESULT Get(Arg key, IUnknown** out) override {
    platform::ScopedLock lock(m_lock);
    auto it = m_map.find(Traits::MapOf(key));
    if (it == m_map.end()) return E_FAIL;
    Entry* e = it->second.get();
    Detach(e);
    LinkNewest(e);
    IUnknown* object = e->m_object.Get();
    m_monitor->OnUse(object);
    if (out != nullptr) {
      object->AddRef();
      *out = object;
    }
    return S_OK;
  }

  HRESULT Remove(Arg key) override {
    std::unique_ptr<Entry> doomed;
    platform::ScopedLock lock(m_lock);
    auto it = m_map.find(Traits::MapOf(key));
    if (it == m_map.end()) return S_OK;
    m_monitor->OnRemove(it->second->m_object.Get());
    doomed = TakeOut(it);  // the object goes after the unlock
    return S_OK;
  }

  HRESULT Trim() override {
    platform::ScopedLock lock(m_lock);
    m_stats = GLibIfCashStats{};
    uint32_t sum = 0;
    std::vector<std::unique_ptr<Entry>> doomed;
    for (Entry* e = m_newest; e != nullptr;) {
      Entry* older = e->m_older;
      ++m_stats.examined;
      m_stats.examinedCost += e->m_cost;
      if (m_monitor->CanRelease(e->m_object.Get())) {
        sum += e->m_cost;
        if (sum <= m_limit) {
          ++m_stats.kept;
          m_stats.keptCost += e->m_cost;
        } else {
          m_monitor->OnRemove(e->m_object.Get());
          auto it = m_map.find(Traits::ToMap(e->m_key));
          doomed.push_back(TakeOut(it));
        }
      }
      e = older;
    }
    // Objects are released once the walk is over.
    doomed.clear();
    return S_OK;
  }

  HRESULT GetStats(GLibIfCashStats* out) override {
    platform::ScopedLock lock(m_lock);
    if (out != nullptr) *out = m_stats;
    return S_OK;
  }

  bool Exists(Arg key) override {
    platform::ScopedLock lock(m_lock);
    return m_map.count(Traits::MapOf(key)) != 0;
  }

  HRESULT SetMonitor(IGIfCashMonitor* monitor) override {
    platform::ScopedLock lock(m_lock);
    ref_ptr<IGIfCashMonitor> next(monitor != nullptr ? monitor : new GLibIfCashDefMonitor());
    m_monitor = next;
    return S_OK;
  }

  // Keys from the newest entry to the oldest (for inspection).
  std::vector<typename Traits::Key> GetRecency() {
    platform::ScopedLock lock(m_lock);
    std::vector<typename Traits::Key> keys;
    for (Entry* e = m_newest; e != nullptr; e = e->m_older) keys.push_back(e->m_key);
    return keys;
  }
  size_t GetCount() {
    platform::ScopedLock lock(m_lock);
    return m_map.size();
  }

 private:
  using Map = std::unordered_map<typename Traits::MapKey, std::unique_ptr<Entry>>;

  // Takes the entry out of the list, moving the ends off it.
  void Detach(Entry* e) {
    if (m_oldest == e) m_oldest = e->m_newer;
    if (m_newest == e) m_newest = e->m_older;
    e->Unlink();
  }
  void LinkNewest(Entry* e) {
    e->m_older = m_newest;
    e->m_newer = nullptr;
    if (m_newest != nullptr) m_newest->m_newer = e;
    m_newest = e;
    if (m_oldest == nullptr) m_oldest = e;
  }
  std::unique_ptr<Entry> TakeOut(typename Map::iterator it) {
    std::unique_ptr<Entry> e = std::move(it->second);
    m_map.erase(it);
    Detach(e.get());
    return e;
  }

  GLibRefCount m_refCount;
  platform::RecursiveMutex m_lock;
  GLibIfCashStats m_stats{};
  Entry* m_oldest = nullptr;
  Entry* m_newest = nullptr;
  uint32_t m_limit = 0;
  Map m_map;
  ref_ptr<IGIfCashMonitor> m_monitor;
};

class GLibIfCash : public GLibIfCashImpl<IGIfCash1, GLibIfCashTextKey> {};
class GLibIfCash2 : public GLibIfCashImpl<IGIfCash2, GLibIfCashIntKey> {};
class GLibIfCash3 : public GLibIfCashImpl<IGIfCash3, GLibIfCashGuidKey> {};

using CashData = CashEntry<hash_string>;
using CashData2 = CashEntry<uint32_t>;
using CashData3 = CashEntry<GLibGUID>;
