/*
 * Checks the engine's object model: IUnknown-style reference counting, the shared-block smart
 * pointer ref_ptr, GUID folding used as a key, callback binders, and byte buffers. Probe and
 * Counted record every AddRef and Release, so each test can tell whether a ref_ptr operation
 * reached the object or changed only the block's m_strong and m_total counts. The object is
 * counted once per block: it gets one AddRef when a block first takes it and one Release when the
 * block's strong count falls to zero. Copies, weak assigns and converting copies change only the
 * block.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_callback.h"
#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"

namespace {

// Counted object that records the calls on its own count.
struct Probe {
  // Calls received by the object, so a test can tell a ref_ptr operation that reached the object
  // from one that stayed inside the pointer's block.
  int addRefs = 0;
  int releases = 0;
  // Set by ~Counted; the Probe lives on the test's stack, so it is still readable after the object
  // has deleted itself.
  bool destroyed = false;
};

class Counted : public IUnknown {
 public:
  explicit Counted(Probe* p) : m_probe(p) {}
  ~Counted() override { m_probe->destroyed = true; }
  // Always fails; no test here asks Counted for an interface.
  HRESULT QueryInterface(const GUID&, void**) override { return E_FAIL; }
  int32_t AddRef() override {
    ++m_probe->addRefs;
    return ++m_count;
  }
  // The new count is kept in a local before delete, so the return value touches no member of the
  // freed object.
  int32_t Release() override {
    ++m_probe->releases;
    const int32_t n = --m_count;
    if (n == 0) delete this;
    return n;
  }
  int32_t Count() const { return m_count; }

 private:
  Probe* m_probe;
  // Starts at 0, so the first AddRef returns 1 and the matching Release returns 0 and deletes.
  int32_t m_count = 0;
};

// A GLibObject with no IUnknown counting: ref_ptr must delete it itself when the last strong
// pointer goes.
class Plain : public GLibObject {
 public:
  explicit Plain(bool* destroyed) : m_destroyed(destroyed) {}
  ~Plain() override { *m_destroyed = true; }

 private:
  bool* m_destroyed;
};

struct ArrayElem {
  // Shared across all elements and reset before use; reaching 3 after an array of three is freed
  // shows that array delete ran every element's destructor.
  static int dtors;
  ~ArrayElem() { ++dtors; }
};
int ArrayElem::dtors = 0;

}  // namespace

TEST(GLibGUIDTest, FoldExamplesAndKeyEquality) {
  struct Case {
    const char* text;
    uint32_t fold;
  };
  const GUID a = GuidFromText("{0E40FCAF-C5E0-491E-ADA3-8169C3E0C735}");
  const GUID b = GuidFromText("{466C2E43-D97D-47C5-8071-125E458654EF}");
  // Same as a except that two bytes of Data4 are exchanged, and the fold cannot tell them apart.
  const GUID swapped = GuidFromText("{0E40FCAF-C5E0-491E-C3A3-8169ADE0C735}");
  EXPECT_EQ(GLibGUID(a).Fold(), 0x45A58E6Bu);
  EXPECT_EQ(GLibGUID(b).Fold(), 0xE5E0DD55u);
  EXPECT_EQ(GLibGUID(swapped).Fold(), 0x45A58E6Bu);
  // GLibGUID equality follows the fold, so these two distinct GUIDs make one key, while plain GUID
  // comparison still tells them apart.
  EXPECT_TRUE(GLibGUID(a) == GLibGUID(swapped));  // one key, by design
  EXPECT_FALSE(a == swapped);

  // Data1 + 1 and Data3 - 1 fold alike as well.
  GUID c = a;
  // The two changes cancel out in the fold.
  c.Data1 += 1;
  c.Data3 -= 1;
  EXPECT_EQ(GLibGUID(c).Fold(), GLibGUID(a).Fold());

  // Order is the unsigned fold.
  GLibGUID lo;
  GLibGUID hi;
  GUID g{};
  // The two Data1 values lie on either side of the 32-bit sign bit, with every other field zero.
  g.Data1 = 0x7FFFFFFF;
  lo.Set(g);
  g.Data1 = 0x80000000;
  hi.Set(g);
  EXPECT_TRUE(lo < hi);
  EXPECT_FALSE(hi < lo);
}

TEST(ObjectModelTest, QueryInterfaceFailsAndLeavesPointer) {
  ref_ptr<IGBuffer> buf(new GLibBuffer);
  // A non-null sentinel shows that a failed QueryInterface leaves the out pointer as it was rather
  // than nulling it.
  void* out = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(buf->QueryInterface(CLSID_GLibBuffer, &out), E_FAIL);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(static_cast<uint32_t>(E_FAIL), 0x80004005u);
}

TEST(ObjectModelTest, FirstAddRefIsOneAndLastReleaseDestroys) {
  Probe p;
  auto* o = new Counted(&p);
  EXPECT_EQ(o->AddRef(), 1);
  EXPECT_EQ(o->Release(), 0);
  EXPECT_TRUE(p.destroyed);
}

// The effect of each pointer operation on the block's counts and the object's count.
TEST(RefPtrTest, CountEffectTable) {
  // Each row names one pointer operation, and SCOPED_TRACE puts that name on any failure inside
  // its lambda.
  struct Row {
    const char* op;
    std::function<void()> run;
  };
  std::vector<Row> rows;

  rows.push_back({"counted constructor takes one reference", [] {
                    Probe p;
                    auto* o = new Counted(&p);
                    {
                      ref_ptr<Counted> r(o);
                      // m_strong counts strong pointers, m_total counts strong plus weak; the
                      // object holds a single reference for the whole block.
                      EXPECT_EQ(r.GetBlock()->m_strong, 1);
                      EXPECT_EQ(r.GetBlock()->m_total, 1);
                      EXPECT_EQ(o->Count(), 1);
                    }
                    EXPECT_EQ(p.addRefs, 1);
                    EXPECT_EQ(p.releases, 1);
                    EXPECT_TRUE(p.destroyed);
                  }});
  rows.push_back({"copies share the block and never touch the object", [] {
                    Probe p;
                    ref_ptr<Counted> a(new Counted(&p));
                    {
                      ref_ptr<Counted> b(a);
                      ref_ptr<Counted> c;
                      c = b;
                      EXPECT_EQ(a.GetBlock()->m_strong, 3);
                      EXPECT_EQ(a.GetBlock()->m_total, 3);
                      EXPECT_EQ(p.addRefs, 1);
                    }
                    // Leaving the scope took the block from 3 strong to 1, and the object saw no
                    // Release.
                    EXPECT_EQ(p.releases, 0);
                    EXPECT_EQ(a.GetBlock()->m_strong, 1);
                    a.Release();
                    EXPECT_EQ(p.releases, 1);
                    EXPECT_TRUE(p.destroyed);
                  }});
  rows.push_back({"self assignment changes nothing", [] {
                    Probe p;
                    ref_ptr<Counted> a(new Counted(&p));
                    ref_ptr<Counted>& alias = a;
                    a = alias;
                    EXPECT_EQ(a.GetBlock()->m_strong, 1);
                    EXPECT_EQ(p.addRefs, 1);
                    EXPECT_EQ(p.releases, 0);
                  }});
  rows.push_back({"weak assign counts only in the total", [] {
                    Probe p;
                    ref_ptr<Counted> a(new Counted(&p));
                    ref_ptr<Counted> w;
                    // Passing true makes w weak: total goes to 2 while strong stays 1, so
                    // releasing a destroys the object and w then reads null.
                    w.Assign(a, true);
                    EXPECT_EQ(a.GetBlock()->m_strong, 1);
                    EXPECT_EQ(a.GetBlock()->m_total, 2);
                    a.Release();
                    EXPECT_TRUE(p.destroyed);  // strong reached 0 with owns
                    EXPECT_EQ(w.Get(), nullptr);
                    EXPECT_FALSE(w.IsValid());
                  }});
  rows.push_back({"PutRef hands the creator's reference to the block", [] {
                    Probe p;
                    ref_ptr<Counted> r;
                    // The creator's own AddRef becomes the block's reference, so the count stays 1
                    // and a single Release destroys the object.
                    Counted** slot = r.PutRef();
                    auto* o = new Counted(&p);
                    o->AddRef();
                    *slot = o;
                    EXPECT_EQ(r.Get(), o);  // found although the cache was null
                    EXPECT_EQ(o->Count(), 1);
                    r.Release();
                    EXPECT_EQ(p.releases, 1);
                    EXPECT_TRUE(p.destroyed);
                  }});
  rows.push_back({"PutRef with a failing creator stays empty", [] {
                    ref_ptr<Counted> r;
                    r.PutRef();
                    EXPECT_EQ(r.Get(), nullptr);
                    EXPECT_FALSE(r.IsValid());
                    // Sentinel again: CopyTo on an empty pointer returns E_FAIL and leaves the out
                    // pointer unchanged.
                    Counted* out = reinterpret_cast<Counted*>(0x10);
                    EXPECT_EQ(r.CopyTo(&out), E_FAIL);
                    EXPECT_EQ(out, reinterpret_cast<Counted*>(0x10));
                    ref_ptr<Counted> copy(r);
                    EXPECT_EQ(copy.GetBlock(), nullptr);
                  }});
  rows.push_back({"CopyTo adds one reference and leaves the block alone", [] {
                    Probe p;
                    ref_ptr<Counted> r(new Counted(&p));
                    Counted* out = nullptr;
                    // CopyTo calls AddRef on the object (1 to 2) and leaves the block counts
                    // alone, so the caller holds a separate reference that it must release.
                    EXPECT_EQ(r.CopyTo(&out), S_OK);
                    EXPECT_EQ(out->Count(), 2);
                    EXPECT_EQ(r.GetBlock()->m_strong, 1);
                    EXPECT_EQ(r.GetBlock()->m_total, 1);
                    r.Release();
                    EXPECT_FALSE(p.destroyed);
                    out->Release();
                    EXPECT_TRUE(p.destroyed);
                  }});
  rows.push_back({"plain object is deleted with the last pointer, no IUnknown", [] {
                    bool destroyed = false;
                    {
                      ref_ptr<GLibObject> a(new Plain(&destroyed));
                      ref_ptr<GLibObject> b(a);
                      // Only strong goes from 2 to 1; Plain is deleted when b leaves the scope.
                      a.Release();
                      EXPECT_FALSE(destroyed);
                    }
                    EXPECT_TRUE(destroyed);
                  }});
  rows.push_back({"array is freed with array delete", [] {
                    ArrayElem::dtors = 0;
                    {
                      ref_ptr<ArrayElem> a;
                      // ResetArray makes the block free with delete[]; b shares that block, so all
                      // three destructors run once, when the last pointer goes.
                      a.ResetArray(new ArrayElem[3]);
                      ref_ptr<ArrayElem> b(a);
                    }
                    EXPECT_EQ(ArrayElem::dtors, 3);
                  }});
  rows.push_back({"empty pointer copies and releases stay empty", [] {
                    ref_ptr<Counted> e;
                    ref_ptr<Counted> c(e);
                    EXPECT_EQ(c.GetBlock(), nullptr);
                    // Releasing an empty pointer does nothing, even twice.
                    c.Release();
                    c.Release();
                    EXPECT_FALSE(c.IsValid());
                  }});
  rows.push_back({"New attaches with one reference", [] {
                    ref_ptr<GLibBuffer> b;
                    b.New();
                    // The count read here is the buffer's own, which New leaves at one.
                    EXPECT_EQ(b->GetRefCount(), 1);
                  }});
  rows.push_back({"Reset without block takes one reference and drops the old object", [] {
                    Probe p1;
                    Probe p2;
                    auto* o1 = new Counted(&p1);
                    auto* o2 = new Counted(&p2);
                    ref_ptr<Counted> r(o1);
                    // Releases o1, whose only strong pointer was r, then takes o2 into a fresh
                    // block of one with one AddRef.
                    r.Reset(o2);
                    EXPECT_TRUE(p1.destroyed);
                    EXPECT_EQ(r.GetBlock()->m_strong, 1);
                    EXPECT_EQ(r.GetBlock()->m_total, 1);
                    EXPECT_EQ(o2->Count(), 1);
                  }});
  rows.push_back({"plain constructor makes a block of one, without IUnknown", [] {
                    bool destroyed = false;
                    ref_ptr<GLibObject> a(new Plain(&destroyed));
                    EXPECT_EQ(a.GetBlock()->m_strong, 1);
                    EXPECT_EQ(a.GetBlock()->m_total, 1);
                    EXPECT_TRUE(a.GetBlock()->m_owns);
                  }});
  rows.push_back({"assignment releases the old block and shares the new one", [] {
                    Probe p1;
                    Probe p2;
                    ref_ptr<Counted> a(new Counted(&p1));
                    ref_ptr<Counted> b(new Counted(&p2));
                    a = b;
                    EXPECT_TRUE(p1.destroyed);
                    EXPECT_EQ(p1.releases, 1);
                    EXPECT_EQ(b.GetBlock()->m_strong, 2);
                    EXPECT_EQ(b.GetBlock()->m_total, 2);
                    EXPECT_EQ(p2.addRefs, 1);
                  }});
  rows.push_back({"Get and IsValid change no count", [] {
                    Probe p;
                    ref_ptr<Counted> r(new Counted(&p));
                    const ref_ptr<Counted>& cr = r;
                    EXPECT_NE(r.Get(), nullptr);
                    EXPECT_NE(cr.Get(), nullptr);
                    EXPECT_TRUE(r.IsValid());
                    EXPECT_EQ(r.GetBlock()->m_strong, 1);
                    EXPECT_EQ(r.GetBlock()->m_total, 1);
                    EXPECT_EQ(p.addRefs, 1);
                    EXPECT_EQ(p.releases, 0);
                  }});
  rows.push_back({"forced disposal drops the object now", [] {
                    Probe p;
                    ref_ptr<Counted> r(new Counted(&p));
                    // Destroys the object at once and detaches the block, even though r was still
                    // a strong owner.
                    r.ForceDispose();
                    EXPECT_TRUE(p.destroyed);
                    EXPECT_EQ(r.GetBlock(), nullptr);
                  }});

  for (auto& row : rows) {
    SCOPED_TRACE(row.op);
    row.run();
  }
}

TEST(RefPtrTest, ConvertingCopySharesTheBlock) {
  Probe p;
  ref_ptr<Counted> d(new Counted(&p));
  // The converting copy joins d's block rather than making a new one, so the object lives until
  // both pointers are released.
  ref_ptr<IUnknown> base(d);
  EXPECT_EQ(base.Get(), static_cast<IUnknown*>(d.Get()));
  EXPECT_EQ(d.GetBlock()->m_strong, 2);
  d.Release();
  EXPECT_FALSE(p.destroyed);
  base.Release();
  EXPECT_TRUE(p.destroyed);
}

namespace {

// A chain whose links hold the next one.
class Link : public IUnknown {
  GLIB_IUNKNOWN_IMPL
 public:
  explicit Link(int* alive) : m_alive(alive) { ++*m_alive; }
  ~Link() override { --*m_alive; }
  // Each link owns the next one through a strong pointer, so dropping a head also frees every
  // later link that nothing else holds.
  ref_ptr<Link> next;

 private:
  int* m_alive;
};

}  // namespace

// Moving a pointer out of the object that the assignment itself drops.
TEST(RefPtrTest, MoveAssignFromInsideTheReleasedObject) {
  int alive = 0;
  ref_ptr<Link> head(new Link(&alive));
  head->next = ref_ptr<Link>(new Link(&alive));
  head->next->next = ref_ptr<Link>(new Link(&alive));
  // The source lives inside the object that the assignment releases, so its value must be taken
  // before the old head is dropped; afterwards two links are left and the new head has a count of
  // 1.
  head = std::move(head->next);  // the old head (and the moved-from member) goes
  EXPECT_EQ(alive, 2);
  ASSERT_TRUE(head.IsValid());
  EXPECT_EQ(head->GetRefCount(), 1);
  head = std::move(head->next);
  EXPECT_EQ(alive, 1);
  head.Reset();
  EXPECT_EQ(alive, 0);
}

namespace {

class Target {
 public:
  virtual ~Target() = default;
  // Records the call as name, colon, param, so a test can check what the binder passed through.
  virtual GLIB_SC_SEQ_RESULT OnRequest(const char* name, const char* param, void* player) {
    last = std::string(name) + ":" + param;
    (void)player;
    return GLIB_SC_SEQ_CONTINUE;
  }
  void Visit(int v) { sum += v; }
  std::string last;
  int sum = 0;
};

class Derived : public Target {
 public:
  // Always exits: binding &Target::OnRequest to a Derived shows the binder's call dispatches
  // virtually.
  GLIB_SC_SEQ_RESULT OnRequest(const char*, const char*, void*) override { return GLIB_SC_SEQ_EXIT; }
};

GLIB_SC_SEQ_RESULT FreeRequest(const char* name, const char*, void*) {
  // Chooses the result from the first character of name: 'x' gives EXIT, anything else gives
  // ERROR.
  return name[0] == 'x' ? GLIB_SC_SEQ_EXIT : GLIB_SC_SEQ_ERROR;
}

}  // namespace

TEST(CallbackTest, BindersInvokeMembersAndFreeFunctions) {
  Target t;
  auto visit = GLibMakeCallback(&Target::Visit, &t);
  visit->Invoke(3);
  visit->Invoke(4);
  EXPECT_EQ(t.sum, 7);

  auto req = GLibMakeCallback(&Target::OnRequest, &t);
  EXPECT_EQ(req->Invoke("save", "1", nullptr), GLIB_SC_SEQ_CONTINUE);
  EXPECT_EQ(t.last, "save:1");

  Derived d;
  auto virt = GLibMakeCallback(&Target::OnRequest, static_cast<Target*>(&d));
  EXPECT_EQ(virt->Invoke("a", "b", nullptr), GLIB_SC_SEQ_EXIT);  // reaches the override

  auto free = GLibMakeCallback(&FreeRequest);
  EXPECT_EQ(free->Invoke("x", "", nullptr), GLIB_SC_SEQ_EXIT);
  EXPECT_EQ(free->Invoke("y", "", nullptr), GLIB_SC_SEQ_ERROR);
}

TEST(CallbackTest, RegistryKeepsBinderAliveAfterMakerDrops) {
  Target t;
  ref_ptr<IGCallbackProc_v1<int>> registry;
  {
    auto cb = GLibMakeCallback(&Target::Visit, &t);
    // Cast to the concrete binder so the test can read the object's own count.
    auto* binder = static_cast<GLibClassCallBackProc_mv1<Target, int>*>(cb.Get());
    EXPECT_EQ(binder->GetRefCount(), 1);
    registry = cb;
    // The assignment shares cb's block, and the binder outlives cb because registry still holds a
    // strong pointer to it.
    EXPECT_EQ(binder->GetRefCount(), 1);  // copies never touch the object
  }
  registry->Invoke(5);
  EXPECT_EQ(t.sum, 5);
}

TEST(BufferTest, AllocResizeFree) {
  ref_ptr<IGBuffer> b(new GLibBuffer);
  // Freeing an empty buffer succeeds and leaves the data pointer null.
  EXPECT_EQ(b->Free(), S_OK);  // empty: nothing to do
  EXPECT_EQ(b->GetData(), nullptr);
  b->Alloc(4);
  std::memcpy(b->GetData(), "abcd", 4);
  // Resize keeps the leading bytes up to the smaller size: growing 4 to 10 keeps "abcd", and
  // shrinking 10 to 2 keeps "ab".
  b->Resize(10);
  EXPECT_EQ(b->GetSize(), 10u);
  EXPECT_EQ(std::memcmp(b->GetData(), "abcd", 4), 0);
  b->Resize(2);
  EXPECT_EQ(b->GetSize(), 2u);
  EXPECT_EQ(std::memcmp(b->GetData(), "ab", 2), 0);
  b->Alloc(8);  // releases the old block first
  EXPECT_EQ(b->GetSize(), 8u);
  b->Free();
  EXPECT_EQ(b->GetSize(), 0u);
  EXPECT_EQ(b->GetData(), nullptr);
  // Resize on a freed buffer allocates 3 bytes and has nothing to copy.
  b->Resize(3);  // on an empty buffer: nothing copied
  EXPECT_EQ(b->GetSize(), 3u);
}

TEST(BufferTest, DataCopyAndResize) {
  GLibData a;
  // GLibData's fields are public, so the checks read m_size and m_data directly.
  a.Resize(3);  // without a block behaves like Alloc
  EXPECT_EQ(a.m_size, 3);
  std::memcpy(a.m_data, "xyz", 3);
  a.m_user0 = 7;
  a.m_user1 = 9;
  GLibData b;
  b.Copy(a);
  EXPECT_EQ(b.m_size, 3);
  EXPECT_EQ(std::memcmp(b.m_data, "xyz", 3), 0);
  EXPECT_EQ(b.m_user0, 7);

  GLibData empty;
  empty.m_user0 = 1;
  empty.m_user1 = 2;
  // Copying an empty GLibData frees b's block, yet both user integers are still copied.
  b.Copy(empty);  // empties the block but still copies the integers
  EXPECT_EQ(b.m_data, nullptr);
  EXPECT_EQ(b.m_size, 0);
  EXPECT_EQ(b.m_user0, 1);
  EXPECT_EQ(b.m_user1, 2);
  // Free clears m_user0 as well as the block.
  a.Free();
  EXPECT_EQ(a.m_user0, 0);
  EXPECT_EQ(a.m_data, nullptr);
}
