// The job tree: every sprite, window, widget and per-frame manager is a job.
// A job under a root never changes its children at the moment of a request:
// additions and removals are queued on the parent and applied by its next
// commit, which also runs the attach and detach hooks over the subtrees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/glib_callback.h"
#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"

class GLibRootJob;
class GLibMicroThread;
class GLibSprite;
class GLibUISprite;
class GLibSpriteEffector;

// Job flags: what the root job does with a job during its frame.
constexpr uint32_t GLIB_JOB_DRAWN = 0x1;
constexpr uint32_t GLIB_JOB_DRAWS = 0x2;
constexpr uint32_t GLIB_JOB_FROZEN = 0x4;
constexpr uint32_t GLIB_JOB_LAYER = 0x8;
constexpr uint32_t GLIB_JOB_INPUT = 0x1000;
constexpr uint32_t GLIB_JOB_INPUT_BARRIER = 0x2000;
constexpr uint32_t GLIB_JOB_HIT_STOP = 0x4000;
constexpr uint32_t GLIB_JOB_EFFECTOR = 0x100000;

// Task types.
constexpr int32_t GLIB_JOB_TASK_ADD = 1;
constexpr int32_t GLIB_JOB_TASK_REMOVE = 2;
constexpr int32_t GLIB_JOB_TASK_MOVE_IN = 3;
constexpr int32_t GLIB_JOB_TASK_MOVE_OUT = 4;
constexpr int32_t GLIB_JOB_TASK_INSERT = 5;
constexpr int32_t GLIB_JOB_TASK_ERASE = 6;

class GLibJob;

// One reference on a job, taken through the job's own count: a task is made
// for every change of the tree, and a ref_ptr would allocate a count block
// for each.
class GLibJobHold {
 public:
  GLibJobHold() = default;
  explicit GLibJobHold(GLibJob* job);
  GLibJobHold(GLibJobHold&& other) noexcept : m_job(other.m_job) { other.m_job = nullptr; }
  GLibJobHold& operator=(GLibJobHold&& other) noexcept {
    if (&other != this) {
      Reset();
      m_job = other.m_job;
      other.m_job = nullptr;
    }
    return *this;
  }
  GLibJobHold(const GLibJobHold&) = delete;
  GLibJobHold& operator=(const GLibJobHold&) = delete;
  ~GLibJobHold() { Reset(); }
  GLibJob* Get() const { return m_job; }
  // Lets the reference go (the pointer is cleared first: the release may run
  // code that reads this hold).
  void Reset();

 private:
  GLibJob* m_job = nullptr;
};

// One requested structural change; holds the job for as long as it exists.
struct GLibJobTask {
  int32_t type = 0;
  int32_t key = 0;
  GLibJobHold job;
  uint32_t serial = 0;  // of an addition: tells a retargeted one from the live one
};

// One entry of a job's children, kept sorted by key (equal keys in insertion
// order). A null job marks an entry dropped by a commit still under way; the
// commit sweeps it out when it ends.
struct GLibJobChild {
  int32_t key;
  GLibJob* job;
};

// State of one enumeration of a job's children. The next child is remembered
// with its position so that the place is found again when the list shifts.
struct GLibJobEnumHandle {
  uint8_t reverse = 0;
  GLibJob* owner = nullptr;
  size_t next = 0;  // forward: its index; reverse: its index + 1 (0 at the end)
  GLibJob* nextJob = nullptr;  // null at the end
  int32_t nextKey = 0;
  uint32_t version = 0;
};

// Aligned to a cache line: a frame reads the first bytes of every job in a
// large tree, and these then sit in one line.
class alignas(64) GLibJob : public IUnknown {
  GLIB_IUNKNOWN_IMPL
 public:
  using ChildList = std::vector<GLibJobChild>;
  using WalkCallback = IGCallbackProc_v1<GLibJob*>;

  GLibJob();
  ~GLibJob() override;
  GLibJob(const GLibJob&) = delete;
  GLibJob& operator=(const GLibJob&) = delete;

  virtual GLibRootJob* GetRoot();
  virtual GLibJob* GetParent();
  virtual int32_t GetKey();
  virtual HRESULT AddChild(GLibJob* child, int32_t key);
  virtual HRESULT Detach();
  virtual bool HasParent();
  virtual uint32_t GetFlags();
  virtual HRESULT SetFlags(uint32_t flags);
  virtual void SetKeepAlive();
  virtual bool IsKeepAlive();
  virtual GLibJobEnumHandle* EnumChildrenBegin();
  virtual GLibJob* EnumChildrenNext(GLibJobEnumHandle* handle);
  virtual HRESULT EnumChildrenEnd(GLibJobEnumHandle* handle);
  virtual GLibJobEnumHandle* EnumChildrenReverseBegin();
  virtual GLibJob* EnumChildrenReverseNext(GLibJobEnumHandle* handle);
  virtual HRESULT EnumChildrenReverseEnd(GLibJobEnumHandle* handle);
  virtual void OnAttach();
  virtual void Update();
  virtual void OnDetach();
  virtual void OnReserved();
  virtual HRESULT PostTask(int32_t type, GLibJob* job, int32_t key);
  virtual HRESULT Commit();
  virtual HRESULT SetParent(GLibJob* parent, int32_t key);
  // The root job of the tree the job hangs in (the root itself for a root).
  virtual void SetRoot(GLibJob* root);
  virtual void ClearRoot();
  virtual void WalkPreOrder(GLibJob* job, WalkCallback* callback);
  virtual void WalkPostOrderReverse(GLibJob* job, WalkCallback* callback);

  // Hooks of the classes above the tree.
  // The root job answers itself; every other job null.
  virtual GLibRootJob* AsRootJob() { return nullptr; }
  // The job as a sprite, a UI sprite or an effector sprite, or null.
  virtual GLibSprite* AsSprite() { return nullptr; }
  virtual GLibUISprite* AsUISprite() { return nullptr; }
  virtual GLibSpriteEffector* AsSpriteEffector() { return nullptr; }
  // Root side: drop every reference the root keeps to a job leaving it.
  virtual void ForgetJob(GLibJob* job) { (void)job; }
  // Sprite side: add the drawn area to the dirty rectangles (reset: forget
  // the draw states too).
  virtual void InvalidateArea(bool reset) { (void)reset; }

  // The job as the tree sees it (for tests and tools).
  size_t GetChildCount() const { return m_children.size() - m_holes; }
  size_t GetPendingCount() const { return m_pending.size(); }
  size_t GetRemovalCount() const { return m_removals.size(); }
  GLibJob* GetRootJob() const { return m_rootJob; }
  GLibMicroThread* GetMicroThread() const { return m_microThread.Get(); }

 protected:
  // A derived class gives the job a body that runs over many frames.
  void SetMicroThread(const ref_ptr<GLibMicroThread>& thread) {
    m_microThread = thread;
    m_hasMicroThread = m_microThread ? 1 : 0;
  }

  // Walk callbacks, bound to the committing job.
  void TaskAttach(GLibJob* job);
  void TaskMoveIn(GLibJob* job);
  void TaskDetach(GLibJob* job);
  void TaskMoveOut(GLibJob* job);

 private:
  // Removals in the order posted; a job's latest request wins. A commit
  // meets a few at a time, and a vector reused from one commit to the next
  // allocates nothing where a hash map made a node for each.
  using RemovalList = std::vector<GLibJobTask>;

  // Index of the entry that holds the child, or kNoEntry.
  size_t FindChildEntry(const GLibJob* child) const;
  bool EraseChildEntry(GLibJob* child);  // the first entry that holds it; no release
  void InsertChildEntry(int32_t key, GLibJob* child);
  bool HoldsChild(GLibJob* child) const { return FindChildEntry(child) != kNoEntry; }
  bool HasPendingAddition(GLibJob* child) const;
  void CancelPendingAddition(GLibJob* child);
  void DropChild(GLibJob* child, int32_t type);
  // Drops the children held only by this job and those in `removals`.
  void SweepChildren(RemovalList* removals);
  void SeekEnum(GLibJobEnumHandle* h, size_t next);
  void FindEnumPlace(GLibJobEnumHandle* h);

  static constexpr size_t kNoEntry = static_cast<size_t>(-1);
  // Removal requests a sweep reads in turn for each child; beyond, sorted.
  static constexpr size_t kRemovalsReadInTurn = 16;

  // What every frame reads of every job, kept within the first bytes.
  uint8_t m_keepAlive = 0;
  uint8_t m_hasMicroThread = 0;
  // Set whenever a task is queued; while clear, m_pending and m_removals are
  // empty.
  uint8_t m_hasTasks = 0;
  uint32_t m_flags = 0;
  ChildList m_children;
  GLibJob* m_parent = nullptr;
  GLibJob* m_rootJob = nullptr;
  // The rest is read when the tree changes.
  int32_t m_key = 0;
  // Entries of m_children dropped by the running commit, not yet swept.
  uint32_t m_holes = 0;
  // Bumped whenever entries of m_children shift, so that a commit notices
  // when its hooks changed the list under it and enumerations find their
  // place again.
  uint32_t m_mapVersion = 0;
  ref_ptr<GLibMicroThread> m_microThread;
  std::vector<GLibJobTask> m_pending;
  RemovalList m_removals;
  // The job whose pending list holds this job's addition, and the serial of
  // that addition.
  GLibJob* m_pendingIn = nullptr;
  uint32_t m_addSerial = 0;
};

inline GLibJobHold::GLibJobHold(GLibJob* job) : m_job(job) {
  if (m_job != nullptr) m_job->AddRef();
}

inline void GLibJobHold::Reset() {
  GLibJob* job = m_job;
  m_job = nullptr;
  if (job != nullptr) job->Release();
}
