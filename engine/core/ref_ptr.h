// ref_ptr<T>: the one smart pointer of the engine.
//
// Pointers to one object share a count block. A block for an IUnknown object
// holds exactly one reference on it; copying a pointer never touches the
// object's own count. A pointer whose cached object is null re-reads it from
// the block, so an object delivered into the block later (PutRef) is found.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/core/glib_object.h"

// Shared count block.
class ref_object_base {
 public:
  virtual ~ref_object_base() = default;
  virtual void Dispose() = 0;
  virtual void* Get() = 0;

  int32_t m_strong = 0;
  int32_t m_total = 0;
  bool m_owns = false;
};

// Block of an object with its own IUnknown count: gives back its one
// reference on Dispose. The object slot is written as the pointer type of
// the ref_ptr that made the block, so the release goes through a thunk that
// knows that type.
class com_ref_object : public ref_object_base {
 public:
  using ReleaseThunk = void (*)(void*);
  explicit com_ref_object(void* object, ReleaseThunk release) : m_object(object), m_release(release) {}
  void Dispose() override {
    if (m_object != nullptr) {
      void* o = m_object;
      m_object = nullptr;
      m_release(o);
    }
  }
  void* Get() override { return m_object; }
  void** Slot() { return &m_object; }

 private:
  void* m_object;
  ReleaseThunk m_release;
};

// Block of a plain object, deleted through its (virtual) destructor.
template <class T>
class nonarray_ref_object : public ref_object_base {
 public:
  explicit nonarray_ref_object(T* object) : m_object(object) {}
  void Dispose() override {
    T* o = m_object;
    m_object = nullptr;
    delete o;
  }
  void* Get() override { return const_cast<std::remove_cv_t<T>*>(m_object); }

 private:
  T* m_object;
};

// Block of a heap array made with array new.
template <class T>
class array_ref_object : public ref_object_base {
 public:
  explicit array_ref_object(T* object) : m_object(object) {}
  void Dispose() override {
    T* o = m_object;
    m_object = nullptr;
    delete[] o;
  }
  void* Get() override { return const_cast<std::remove_cv_t<T>*>(m_object); }

 private:
  T* m_object;
};

// Untyped part: block handling shared by every ref_ptr<T>.
class ref_ptr_base {
 public:
  ref_ptr_base() = default;
  virtual ~ref_ptr_base() = default;

  // Drops this pointer's share; the pointer is empty afterwards.
  void Release() {
    ref_object_base* b = m_block;
    if (b == nullptr) return;
    if (!m_weak && b->m_strong > 0) --b->m_strong;
    --b->m_total;
    if (b->m_strong == 0 && b->m_owns) b->Dispose();  // object before its block
    if (b->m_total == 0) delete b;
    m_block = nullptr;
    m_weak = false;
    ClearCache();
  }

  // Forced disposal: drops the object now whatever the strong count, then
  // releases this pointer.
  void ForceDispose() {
    if (m_block != nullptr) {
      if (m_block->m_owns) m_block->Dispose();
      m_block->m_strong = 0;
    }
    Release();
  }

  ref_object_base* GetBlock() const { return m_block; }
  bool IsWeak() const { return m_weak; }

 protected:
  virtual void ClearCache() = 0;

  // Makes this (empty) pointer share the given block.
  void ShareBlock(ref_object_base* block, bool weak) {
    m_block = block;
    m_weak = weak;
    if (block != nullptr) {
      if (!weak) ++block->m_strong;
      ++block->m_total;
    }
  }
  static void* ReadBlock(ref_object_base* block) {
    if (block == nullptr || block->m_total <= 0) return nullptr;
    return block->Get();
  }

  ref_object_base* m_block = nullptr;
  bool m_weak = false;
};

template <class T>
class ref_ptr : public ref_ptr_base {
  template <class U>
  friend class ref_ptr;

 public:
  using element_type = T;

  ref_ptr() = default;

  // Constructor from an object: an IUnknown object gets one AddRef held by a
  // new com_ref_object; any other object is owned by a deleting block.
  ref_ptr(T* object, bool owns = true, ref_object_base* block = nullptr) {  // NOLINT
    if (object == nullptr) return;
    if (block != nullptr) {
      Attach(object, owns, block);
    } else {
      AttachNew(object, owns);
    }
  }

  ref_ptr(const ref_ptr& src) : ref_ptr_base() { Assign(src, false); }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ref_ptr(const ref_ptr<U>& src) {  // NOLINT(google-explicit-constructor)
    Assign(src, false);
  }
  ref_ptr(ref_ptr&& src) noexcept {
    m_cached = src.m_cached;
    m_block = src.m_block;
    m_weak = src.m_weak;
    src.m_cached = nullptr;
    src.m_block = nullptr;
    src.m_weak = false;
  }

  ~ref_ptr() override { ref_ptr_base::Release(); }

  ref_ptr& operator=(const ref_ptr& src) {
    if (&src == this) return *this;
    // Hold the source's block across our release in case we are its last sharer.
    ref_ptr keep;
    keep.Assign(src, false);
    ref_ptr_base::Release();
    Assign(keep, false);
    return *this;
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ref_ptr& operator=(const ref_ptr<U>& src) {
    ref_ptr<U> keep(src);
    ref_ptr_base::Release();
    Assign(keep, false);
    return *this;
  }
  ref_ptr& operator=(ref_ptr&& src) noexcept {
    if (&src == this) return *this;
    // Take the source's share before releasing ours: the source may live
    // inside the object that our release destroys.
    T* cached = src.m_cached;
    ref_object_base* block = src.m_block;
    const bool weak = src.m_weak;
    src.m_cached = nullptr;
    src.m_block = nullptr;
    src.m_weak = false;
    ref_ptr_base::Release();
    m_cached = cached;
    m_block = block;
    m_weak = weak;
    return *this;
  }

  // Makes this empty pointer share the source's block (see Release for the
  // reverse). A source whose block holds no object gives an empty pointer.
  template <class U>
  void Assign(const ref_ptr<U>& src, bool weak) {
    U* obj = src.m_cached;
    if (obj == nullptr) {
      obj = static_cast<U*>(ReadBlock(src.m_block));
      if (obj == nullptr) {
        m_cached = nullptr;
        m_block = nullptr;
        m_weak = false;
        return;
      }
    }
    m_cached = obj;  // converts U* to T* with any base adjustment
    ShareBlock(src.m_block, weak || src.m_weak);
  }

  // Attaches an object to this empty pointer.
  void Attach(T* object, bool owns, ref_object_base* block) {
    if (block == nullptr) {
      if constexpr (std::is_base_of_v<IUnknown, T>) {
        // A counted object attached without a block keeps one reference in
        // a com block, as the constructor does.
        if (object != nullptr) object->AddRef();
        block = new com_ref_object(object, &ReleaseThunk);
      } else {
        block = new nonarray_ref_object<T>(object);
      }
    }
    m_block = block;
    block->m_strong = 1;
    block->m_total = 1;
    block->m_owns = owns;
    m_weak = false;
    m_cached = static_cast<T*>(block->Get());
  }

  T* Get() {
    if (m_weak) m_cached = nullptr;  // a weak share may outlive the object
    if (m_cached != nullptr) return m_cached;
    if (m_block == nullptr) return nullptr;
    m_cached = static_cast<T*>(ReadBlock(m_block));
    return m_cached;
  }
  T* Get() const {
    if (m_cached != nullptr && !m_weak) return m_cached;
    return static_cast<T*>(ReadBlock(m_block));
  }
  bool IsValid() const { return Get() != nullptr; }

  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return IsValid(); }

  // Hands the object out with one more reference for the receiver.
  HRESULT CopyTo(T** out) {
    T* o = Get();
    if (o == nullptr) return E_FAIL;
    *out = o;
    o->AddRef();
    return S_OK;
  }

  // Prepares the pointer to receive an object that already carries one
  // reference for the caller; returns the slot the creator writes to.
  T** PutRef() {
    ref_ptr_base::Release();
    auto* block = new com_ref_object(nullptr, &ReleaseThunk);
    Attach(nullptr, true, block);
    return reinterpret_cast<T**>(block->Slot());
  }

  void New() {
    T* o = new T();
    ref_ptr_base::Release();
    AttachNew(o, true);
  }

  void Reset(T* object = nullptr, ref_object_base* block = nullptr) {
    ref_ptr_base::Release();
    if (object == nullptr) return;
    if (block != nullptr) {
      Attach(object, true, block);
    } else {
      AttachNew(object, true);
    }
  }

  void ResetArray(T* array) {
    ref_ptr_base::Release();
    if (array != nullptr) Attach(array, true, new array_ref_object<T>(array));
  }

  template <class U>
  bool operator==(const ref_ptr<U>& o) const { return Get() == o.Get(); }
  bool operator==(const T* o) const { return Get() == o; }

 protected:
  void ClearCache() override { m_cached = nullptr; }

 private:
  static void ReleaseThunk(void* p) {
    if constexpr (std::is_base_of_v<IUnknown, T>) {
      static_cast<T*>(p)->Release();
    }
  }

  void AttachNew(T* object, bool owns) {
    if constexpr (std::is_base_of_v<IUnknown, T>) {
      object->AddRef();
      Attach(object, owns, new com_ref_object(object, &ReleaseThunk));
    } else {
      Attach(object, owns, nullptr);
    }
  }

  T* m_cached = nullptr;
};

// Makes a new counted or plain object and returns it held.
template <class T, class... Args>
ref_ptr<T> GLibMakeRef(Args&&... args) {
  return ref_ptr<T>(new T(std::forward<Args>(args)...));
}
