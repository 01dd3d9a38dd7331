// The data scrambler: reversible whole-buffer transforms ("variants"), each
// filed under a 16-byte identifier that archives and save files store beside
// the data, and the manager that hands them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"
#include "engine/scrambler/sec_tables.h"  // GUID_ArchiveHeaderScrambler

constexpr GUID CLSID_GLibSecureMng = GuidFromText("{4C564EFB-DE86-4847-9FEE-B9756ABE0D1E}");

// One variant. Encode and Decode store a new buffer of the source's size in
// *out with one reference for the caller; the source is only read. *out is
// overwritten without a release, so callers pass an empty slot.
class IGSecure : public IUnknown {
 public:
  virtual HRESULT Encode(IGBuffer* src, IGBuffer** out) = 0;
  virtual HRESULT Decode(IGBuffer* src, IGBuffer** out) = 0;
  // The identifier the variant is filed under; lives as long as the variant.
  virtual const GUID* GetId() = 0;
  virtual void SetId(const GUID& id) = 0;
};

struct SecMoves;

// A coding over n bytes of src into dst (distinct blocks): a plain function
// and the constant table of byte moves it works with.
struct GLibSecureKernel {
  using Code = void (*)(const SecMoves& moves, const uint8_t* src, uint8_t* dst, uint32_t n);
  Code code = nullptr;
  const SecMoves* moves = nullptr;

  GLibSecureKernel() = default;
  GLibSecureKernel(std::nullptr_t) {}
  GLibSecureKernel(Code c, const SecMoves* m) : code(c), moves(m) {}
  void operator()(const uint8_t* src, uint8_t* dst, uint32_t n) const { code(*moves, src, dst, n); }
  bool operator==(std::nullptr_t) const { return code == nullptr; }
};

// Beside IGSecure, for readers that decode block after block: the same
// Decode straight into the caller's memory, with no buffer made per call.
// Variants offer it where they can (reach it with dynamic_cast).
class IGSecureBytes {
 public:
  // Decodes n bytes of src into dst (distinct blocks); the bytes equal what
  // IGSecure::Decode gives for the same n source bytes.
  virtual void DecodeBytes(const uint8_t* src, uint8_t* dst, uint32_t n) = 0;
  // What IGSecure::Encode does, as a plain function that lives as long as
  // the program and needs no object: work on another thread may use it while
  // the variants, whose counts are not shared safely, stay on theirs.
  virtual GLibSecureKernel EncodeKernel() const = 0;

 protected:
  ~IGSecureBytes() = default;
};

class IGSecureMng : public IUnknown {
 public:
  // Random picks; the pointers stay valid while the manager lives and no
  // identifier is added to the same list. Null when the list is empty.
  virtual const GUID* GetRandomFirstListId() = 0;
  virtual const GUID* GetRandomId() = 0;
  // 0 with *out holding the variant (one reference for the caller), or E_FAIL
  // with *out untouched.
  virtual HRESULT GetSecure(const GUID& id, IGSecure** out) = 0;
  // Always 0. The variant is filed with one reference; a variant filed before
  // under an identifier of the same fold is released and replaced.
  virtual HRESULT AddSecure(const GUID& id, IGSecure* secure, bool firstList) = 0;
  virtual int32_t GetSecureCount() = 0;
  // Second list first, then the first list; null outside both.
  virtual const GUID* GetSecureId(int32_t index) = 0;
  ~IGSecureMng() override = default;
};

// Index of a random pick: the draw r (0 .. 32,767) modulo the list length.
// Returns -1 for an empty list.
constexpr ptrdiff_t GLibSecurePickIndex(int32_t r, size_t count) {
  return count == 0 ? -1 : static_cast<ptrdiff_t>(static_cast<uint32_t>(r) % count);
}

class GLibSecureMng : public IGSecureMng {
  GLIB_IUNKNOWN_IMPL
 public:
  // Seeds the engine's generator from the clock and registers every variant.
  GLibSecureMng();
  ~GLibSecureMng() override;
  GLibSecureMng(const GLibSecureMng&) = delete;
  GLibSecureMng& operator=(const GLibSecureMng&) = delete;

  const GUID* GetRandomFirstListId() override;
  const GUID* GetRandomId() override;
  HRESULT GetSecure(const GUID& id, IGSecure** out) override;
  HRESULT AddSecure(const GUID& id, IGSecure* secure, bool firstList) override;
  int32_t GetSecureCount() override;
  const GUID* GetSecureId(int32_t index) override;

 protected:
  // An empty manager, for tests of the registry itself.
  struct Empty {};
  explicit GLibSecureMng(Empty) {}

 private:
  static const GUID* Pick(const std::vector<GLibGUID>& list);

  std::unordered_map<GLibGUID, ref_ptr<IGSecure>> m_map;  // keyed by the fold
  std::vector<GLibGUID> m_firstList;
  std::vector<GLibGUID> m_secondList;
};

// Creates one object of every variant, in the order of their parameters, and
// files each under its identifier with the list flag clear.
void GLibRegisterSecures(IGSecureMng* mng);
