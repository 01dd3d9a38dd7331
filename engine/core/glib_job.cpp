#include "engine/core/glib_job.h"

#include <algorithm>

#include "engine/core/glib_log.h"
#include "engine/core/glib_micro_thread.h"

namespace {

// CP932 texts of the error box.
constexpr const char kBadTask[] = "\x95\x73\x90\xb3\x82\xc8\x83\x5e\x83\x58\x83\x4e\x82\xc5\x82\xb7";
constexpr const char kBadHandle[] =
    "GLibJob::\x97\xf1\x8b\x93\x83\x6e\x83\x93\x83\x68\x83\x8b\x82\xaa\x88\xd9\x8f\xed\x82\xc5\x82\xb7";

// A walk's hook bound to the committing job, on the caller's stack (a bound
// callback made on the heap cost two allocations for each change).
using WalkBinder = GLibClassCallBackProc_mv1<GLibJob, GLibJob*>;

// Walk stacks: a walk holds every child it is about to visit, so that hooks
// may move, remove or release children while the walk goes on. The vector is
// shared by all nesting levels; each level owns the slice it pushed.
std::vector<GLibJob*>& WalkStack() {
  static std::vector<GLibJob*> stack = [] {
    std::vector<GLibJob*> v;
    v.reserve(1024);
    return v;
  }();
  return stack;
}

}  // namespace

GLibJob::GLibJob() = default;

GLibJob::~GLibJob() {
  // Children that outlive us must not point at freed memory.
  ChildList children;
  children.swap(m_children);
  m_holes = 0;
  for (const GLibJobChild& entry : children) {
    GLibJob* child = entry.job;
    if (child != nullptr && child->m_parent == this) {
      child->m_parent = nullptr;
      child->m_key = 0;
    }
  }
  for (GLibJobTask& task : m_pending) {
    GLibJob* job = task.job.Get();
    if (job != nullptr && job->m_parent == this) {
      job->m_parent = nullptr;
      job->m_key = 0;
    }
    if (job != nullptr && job->m_pendingIn == this) job->m_pendingIn = nullptr;
  }
  for (const GLibJobChild& entry : children) {
    if (entry.job != nullptr) entry.job->Release();
  }
  m_microThread.Reset();
  m_hasMicroThread = 0;
  m_pending.clear();
  m_removals.clear();
}

GLibRootJob* GLibJob::GetRoot() { return m_rootJob != nullptr ? m_rootJob->AsRootJob() : nullptr; }

GLibJob* GLibJob::GetParent() { return m_parent; }

int32_t GLibJob::GetKey() { return m_key; }

bool GLibJob::HasParent() { return m_parent != nullptr; }

uint32_t GLibJob::GetFlags() { return m_flags; }

HRESULT GLibJob::SetFlags(uint32_t flags) {
  m_flags = flags;
  return S_OK;
}

void GLibJob::SetKeepAlive() { m_keepAlive = 1; }

bool GLibJob::IsKeepAlive() { return m_keepAlive != 0; }

void GLibJob::OnAttach() {}

void GLibJob::Update() {
  if (!m_hasMicroThread) return;
  if (!m_microThread->Resume()) Detach();
}

void GLibJob::OnDetach() {
  if (m_microThread) m_microThread->Quit();
}

void GLibJob::OnReserved() {}

HRESULT GLibJob::SetParent(GLibJob* parent, int32_t key) {
  m_parent = parent;
  m_key = key;
  return S_OK;
}

void GLibJob::SetRoot(GLibJob* root) { m_rootJob = root; }

void GLibJob::ClearRoot() { m_rootJob = nullptr; }

size_t GLibJob::FindChildEntry(const GLibJob* child) const {
  const int32_t key = child->m_key;
  auto it = std::lower_bound(m_children.begin(), m_children.end(), key,
                             [](const GLibJobChild& c, int32_t k) { return c.key < k; });
  for (; it != m_children.end() && it->key == key; ++it) {
    if (it->job == child) return size_t(it - m_children.begin());
  }
  // The key is the child's, but be safe against a stale one.
  for (size_t i = 0; i < m_children.size(); ++i) {
    if (m_children[i].job == child) return i;
  }
  return kNoEntry;
}

bool GLibJob::HasPendingAddition(GLibJob* child) const { return child->m_pendingIn == this; }

void GLibJob::CancelPendingAddition(GLibJob* child) {
  m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                 [child](const GLibJobTask& t) { return t.job.Get() == child; }),
                  m_pending.end());
  if (child->m_pendingIn == this) child->m_pendingIn = nullptr;
}

HRESULT GLibJob::AddChild(GLibJob* child, int32_t key) {
  if (child == nullptr || child == this) return S_OK;
  GLibJob* old = child->m_parent;
  // A link left by a cancelled addition names no real place.
  if (old != nullptr && !old->HasPendingAddition(child) && !old->HoldsChild(child)) {
    child->m_parent = nullptr;
    child->m_key = 0;
    old = nullptr;
  }
  if (old == nullptr) {
    PostTask(GLIB_JOB_TASK_ADD, child, key);
    child->SetParent(this, key);
    if (m_rootJob == nullptr) Commit();
    return S_OK;
  }
  if (old == this && child->m_key == key) return S_OK;
  if (old->HasPendingAddition(child)) {
    // Not inserted yet: move the pending addition instead of inserting twice.
    old->CancelPendingAddition(child);
    PostTask(GLIB_JOB_TASK_ADD, child, key);
    child->SetParent(this, key);
    if (m_rootJob == nullptr) Commit();
    return S_OK;
  }
  if (m_rootJob != nullptr) {
    // Within a tree: changes place at once; the old entry's reference moves over.
    old->PostTask(GLIB_JOB_TASK_ERASE, child, 0);
    PostTask(GLIB_JOB_TASK_INSERT, child, key);
    child->SetParent(this, key);
    return S_OK;
  }
  old->PostTask(GLIB_JOB_TASK_MOVE_OUT, child, 0);
  PostTask(GLIB_JOB_TASK_MOVE_IN, child, key);
  child->SetParent(this, key);
  Commit();
  // Outside a tree the old parent lets go at once as well.
  if (old->m_rootJob == nullptr) old->Commit();
  return S_OK;
}

HRESULT GLibJob::Detach() {
  GLibJob* parent = m_parent;
  if (parent == nullptr) return S_OK;
  // Keep ourselves alive: the parent's commit may drop its reference.
  AddRef();
  parent->PostTask(GLIB_JOB_TASK_REMOVE, this, 0);
  if (parent->m_rootJob == nullptr) parent->Commit();
  Release();
  return S_OK;
}

void GLibJob::InsertChildEntry(int32_t key, GLibJob* child) {
  // After the equal keys; most additions come in key order and append.
  if (m_children.empty() || m_children.back().key <= key) {
    m_children.push_back(GLibJobChild{key, child});
  } else {
    auto it = std::upper_bound(m_children.begin(), m_children.end(), key,
                               [](int32_t k, const GLibJobChild& c) { return k < c.key; });
    m_children.insert(it, GLibJobChild{key, child});
  }
  ++m_mapVersion;
}

bool GLibJob::EraseChildEntry(GLibJob* child) {
  const size_t i = FindChildEntry(child);
  if (i == kNoEntry) return false;
  m_children.erase(m_children.begin() + ptrdiff_t(i));
  ++m_mapVersion;
  return true;
}

HRESULT GLibJob::PostTask(int32_t type, GLibJob* job, int32_t key) {
  if (type < GLIB_JOB_TASK_ADD || type > GLIB_JOB_TASK_ERASE) {
    GLibDefaultErrorBox.Printf("%s", kBadTask);
    return S_OK;
  }
  if (job == nullptr) return S_OK;
  switch (type) {
    case GLIB_JOB_TASK_ADD:
    case GLIB_JOB_TASK_MOVE_IN: {
      GLibJobTask task;
      task.type = type;
      task.key = key;
      task.job = GLibJobHold(job);
      task.serial = ++job->m_addSerial;
      m_pending.push_back(std::move(task));
      m_hasTasks = 1;
      job->m_pendingIn = this;
      break;
    }
    case GLIB_JOB_TASK_REMOVE:
    case GLIB_JOB_TASK_MOVE_OUT: {
      const size_t before = m_pending.size();
      CancelPendingAddition(job);
      if (m_pending.size() != before) break;  // the addition is cancelled
      GLibJobTask task;
      task.type = type;
      task.key = 0;
      task.job = GLibJobHold(job);
      m_removals.push_back(std::move(task));
      m_hasTasks = 1;
      break;
    }
    case GLIB_JOB_TASK_INSERT:
      InsertChildEntry(key, job);
      break;
    case GLIB_JOB_TASK_ERASE:
      EraseChildEntry(job);
      break;
    default:
      break;
  }
  return S_OK;
}

void GLibJob::DropChild(GLibJob* child, int32_t type) {
  if (m_rootJob != nullptr) {
    // Bound on the stack: the walk only invokes it.
    WalkBinder cb(this, type == GLIB_JOB_TASK_MOVE_OUT ? &GLibJob::TaskMoveOut : &GLibJob::TaskDetach);
    WalkPostOrderReverse(child, &cb);
  }
}

void GLibJob::SweepChildren(RemovalList* removals) {
  // Requests not yet matched with a child. A long list is looked up through
  // its jobs sorted; a short one, the usual case, is read through.
  size_t left = removals != nullptr ? removals->size() : 0;
  std::vector<std::pair<GLibJob*, size_t>> sorted;
  if (left > kRemovalsReadInTurn) {
    sorted.reserve(left);
    for (size_t k = 0; k < left; ++k) sorted.emplace_back((*removals)[k].job.Get(), k);
    std::sort(sorted.begin(), sorted.end());
  }
  // The type of the child's latest request (0 for none); all its requests
  // are let go.
  auto take = [&](GLibJob* child) {
    int32_t type = 0;
    auto takeTask = [&](GLibJobTask& task) {
      if (task.job.Get() != child) return;
      type = task.type;
      task.job.Reset();
      --left;
    };
    if (sorted.empty()) {
      for (GLibJobTask& task : *removals) takeTask(task);
    } else {
      for (auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(child, size_t(0)));
           it != sorted.end() && it->first == child; ++it) {
        takeTask((*removals)[it->second]);
      }
    }
    return type;
  };
  size_t i = 0;
  while (i < m_children.size()) {
    GLibJob* child = m_children[i].job;
    if (child == nullptr) {
      ++i;
      continue;
    }
    int32_t drop = 0;
    if (!child->m_keepAlive && child->GetRefCount() == 1) drop = GLIB_JOB_TASK_REMOVE;
    if (left != 0) {
      if (const int32_t requested = take(child)) drop = requested;
    }
    if (drop == 0) {
      ++i;
      continue;
    }
    const uint32_t version = m_mapVersion;
    child->AddRef();
    DropChild(child, drop);
    if (m_mapVersion == version) {
      // Marked now, swept below: one pass however many children go.
      m_children[i].job = nullptr;
      ++m_holes;
      ++i;
    } else {
      // The hooks changed the list: the position may be gone; start over.
      EraseChildEntry(child);
      i = 0;
    }
    if (child->m_parent == this) {
      child->m_parent = nullptr;
      child->m_key = 0;
    }
    const uint32_t settled = m_mapVersion;
    child->Release();  // the entry's reference
    child->Release();  // ours
    // Code run by the releases may have shifted the list as well.
    if (m_mapVersion != settled) i = 0;
  }
  if (m_holes != 0) {
    m_children.erase(std::remove_if(m_children.begin(), m_children.end(),
                                    [](const GLibJobChild& c) { return c.job == nullptr; }),
                     m_children.end());
    m_holes = 0;
    ++m_mapVersion;
  }
}

HRESULT GLibJob::Commit() {
  if (m_rootJob != nullptr) Update();
  // Most jobs are leaves with nothing queued.
  if (m_children.empty() && !m_hasTasks) return S_OK;
  for (;;) {
    if (m_removals.empty()) {
      SweepChildren(nullptr);
    } else {
      // Removals posted by the hooks of this pass wait for the next one.
      RemovalList removals;
      removals.swap(m_removals);
      SweepChildren(&removals);
      // Those for jobs that were no children go here; the room stays.
      removals.clear();
      if (m_removals.empty()) m_removals.swap(removals);
    }

    if (!m_pending.empty()) {
      std::vector<GLibJobTask> pending;
      pending.swap(m_pending);
      for (GLibJobTask& task : pending) {
        GLibJob* job = task.job.Get();
        if (job == nullptr) continue;
        // Skip an addition that was retargeted or cancelled in the meantime.
        if (job->m_pendingIn != this || job->m_addSerial != task.serial) continue;
        job->m_pendingIn = nullptr;
        job->AddRef();
        job->SetParent(this, task.key);
        InsertChildEntry(task.key, job);
        if (m_rootJob != nullptr) {
          WalkBinder cb(this, task.type == GLIB_JOB_TASK_MOVE_IN ? &GLibJob::TaskMoveIn : &GLibJob::TaskAttach);
          WalkPreOrder(job, &cb);
        }
      }
      pending.clear();
      if (m_pending.empty()) m_pending.swap(pending);
    }
    if (m_pending.empty() && m_removals.empty()) break;
  }
  m_hasTasks = 0;
  return S_OK;
}

void GLibJob::TaskAttach(GLibJob* job) {
  job->SetRoot(m_rootJob);
  job->OnAttach();
}

void GLibJob::TaskMoveIn(GLibJob* job) { job->SetRoot(m_rootJob); }

void GLibJob::TaskDetach(GLibJob* job) {
  job->OnDetach();
  if ((job->GetFlags() & (GLIB_JOB_DRAWN | GLIB_JOB_DRAWS)) == (GLIB_JOB_DRAWN | GLIB_JOB_DRAWS)) {
    job->InvalidateArea(true);
  }
  if (GLibJob* root = job->m_rootJob) root->ForgetJob(job);
  job->ClearRoot();
}

void GLibJob::TaskMoveOut(GLibJob* job) {
  if ((job->GetFlags() & (GLIB_JOB_DRAWN | GLIB_JOB_DRAWS)) == (GLIB_JOB_DRAWN | GLIB_JOB_DRAWS)) {
    job->InvalidateArea(false);
  }
  job->ClearRoot();
}

// The walks take their references through GLibJob's own counting: they are
// balanced within the walk and need no hook.
void GLibJob::WalkPreOrder(GLibJob* job, WalkCallback* callback) {
  callback->Invoke(job);
  if (job->m_children.empty()) return;
  std::vector<GLibJob*>& stack = WalkStack();
  const size_t base = stack.size();
  for (const GLibJobChild& entry : job->m_children) {
    if (entry.job == nullptr) continue;
    entry.job->GLibJob::AddRef();
    stack.push_back(entry.job);
  }
  const size_t end = stack.size();
  for (size_t i = base; i < end; ++i) {
    GLibJob* child = stack[i];
    // A child moved away or dropped during the walk is not visited here.
    if (child->m_parent == job) WalkPreOrder(child, callback);
  }
  for (size_t i = base; i < end; ++i) stack[i]->GLibJob::Release();
  stack.resize(base);
}

void GLibJob::WalkPostOrderReverse(GLibJob* job, WalkCallback* callback) {
  if (!job->m_children.empty()) {
    std::vector<GLibJob*>& stack = WalkStack();
    const size_t base = stack.size();
    for (auto it = job->m_children.rbegin(); it != job->m_children.rend(); ++it) {
      if (it->job == nullptr) continue;
      it->job->GLibJob::AddRef();
      stack.push_back(it->job);
    }
    const size_t end = stack.size();
    for (size_t i = base; i < end; ++i) {
      GLibJob* child = stack[i];
      if (child->m_parent == job) WalkPostOrderReverse(child, callback);
    }
    for (size_t i = base; i < end; ++i) stack[i]->GLibJob::Release();
    stack.resize(base);
  }
  callback->Invoke(job);
}

// Points the handle at the entry `next` (forward: index; reverse: index + 1),
// stepping over entries dropped by a running commit.
void GLibJob::SeekEnum(GLibJobEnumHandle* h, size_t next) {
  if (h->reverse == 0) {
    while (next < m_children.size() && m_children[next].job == nullptr) ++next;
    h->next = next;
    h->nextJob = next < m_children.size() ? m_children[next].job : nullptr;
    if (h->nextJob != nullptr) h->nextKey = m_children[next].key;
  } else {
    next = std::min(next, m_children.size());
    while (next > 0 && m_children[next - 1].job == nullptr) --next;
    h->next = next;
    h->nextJob = next > 0 ? m_children[next - 1].job : nullptr;
    if (h->nextJob != nullptr) h->nextKey = m_children[next - 1].key;
  }
  h->version = m_mapVersion;
}

// After the list shifted: the next child where it is now. A child that left
// the list in the meantime leaves the handle at its old position.
void GLibJob::FindEnumPlace(GLibJobEnumHandle* h) {
  if (h->version == m_mapVersion) {
    const size_t i = h->reverse == 0 ? h->next : h->next - 1;
    if (h->nextJob == nullptr || m_children[i].job == h->nextJob) return;
    SeekEnum(h, h->next);  // the entry was dropped by a running commit
    return;
  }
  if (h->nextJob == nullptr) {
    SeekEnum(h, h->reverse == 0 ? m_children.size() : 0);
    return;
  }
  const int32_t key = h->nextKey;
  auto it = std::lower_bound(m_children.begin(), m_children.end(), key,
                             [](const GLibJobChild& c, int32_t k) { return c.key < k; });
  size_t found = kNoEntry;
  for (; it != m_children.end() && it->key == key; ++it) {
    if (it->job == h->nextJob) {
      found = size_t(it - m_children.begin());
      break;
    }
  }
  if (found == kNoEntry) {
    SeekEnum(h, h->reverse == 0 ? std::min(h->next, m_children.size()) : h->next);
  } else {
    SeekEnum(h, h->reverse == 0 ? found : found + 1);
  }
}

GLibJobEnumHandle* GLibJob::EnumChildrenBegin() {
  auto* h = new GLibJobEnumHandle();
  h->reverse = 0;
  h->owner = this;
  SeekEnum(h, 0);
  return h;
}

GLibJob* GLibJob::EnumChildrenNext(GLibJobEnumHandle* h) {
  if (h == nullptr || h->reverse != 0 || h->owner != this) {
    GLibDefaultErrorBox.Printf("%s", kBadHandle);
    return nullptr;
  }
  FindEnumPlace(h);
  if (h->nextJob == nullptr) return nullptr;
  GLibJob* job = h->nextJob;
  SeekEnum(h, h->next + 1);
  return job;
}

HRESULT GLibJob::EnumChildrenEnd(GLibJobEnumHandle* h) {
  if (h == nullptr || h->reverse != 0) {
    GLibDefaultErrorBox.Printf("%s", kBadHandle);
    return S_OK;
  }
  delete h;
  return S_OK;
}

GLibJobEnumHandle* GLibJob::EnumChildrenReverseBegin() {
  auto* h = new GLibJobEnumHandle();
  h->reverse = 1;
  h->owner = this;
  SeekEnum(h, m_children.size());
  return h;
}

GLibJob* GLibJob::EnumChildrenReverseNext(GLibJobEnumHandle* h) {
  if (h == nullptr || h->reverse != 1 || h->owner != this) {
    GLibDefaultErrorBox.Printf("%s", kBadHandle);
    return nullptr;
  }
  FindEnumPlace(h);
  if (h->nextJob == nullptr) return nullptr;
  GLibJob* job = h->nextJob;
  SeekEnum(h, h->next - 1);
  return job;
}

HRESULT GLibJob::EnumChildrenReverseEnd(GLibJobEnumHandle* h) {
  if (h == nullptr || h->reverse != 1) {
    GLibDefaultErrorBox.Printf("%s", kBadHandle);
    return S_OK;
  }
  delete h;
  return S_OK;
}
