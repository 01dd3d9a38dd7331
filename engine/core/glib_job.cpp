#include "engine/core/glib_job.h"

#include <algorithm>

#include "engine/core/glib_log.h"
#include "engine/core/glib_micro_thread.h"

namespace {

// CP932 texts of the error box.
constexpr const char kBadTask[] = "\x95\x73\x90\xb3\x82\xc8\x83\x5e\x83\x58\x83\x4e\x82\xc5\x82\xb7";
constexpr const char kBadHandle[] =
    "GLibJob::\x97\xf1\x8b\x93\x83\x6e\x83\x93\x83\x68\x83\x8b\x82\xaa\x88\xd9\x8f\xed\x82\xc5\x82\xb7";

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
  ChildMap children;
  children.swap(m_children);
  for (auto& [key, child] : children) {
    if (child->m_parent == this) {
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
  for (auto& [key, child] : children) child->Release();
  m_microThread.Reset();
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
  if (!m_microThread) return;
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

bool GLibJob::HoldsChild(GLibJob* child) const {
  auto range = m_children.equal_range(child->m_key);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == child) return true;
  }
  // The key is the child's, but be safe against a stale one.
  for (const auto& [k, c] : m_children) {
    if (c == child) return true;
  }
  return false;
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
  m_children.insert(std::make_pair(key, child));  // after the equal keys
  ++m_mapVersion;
}

bool GLibJob::EraseChildEntry(GLibJob* child) {
  auto range = m_children.equal_range(child->m_key);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == child) {
      m_children.erase(it);
      ++m_mapVersion;
      return true;
    }
  }
  for (auto it = m_children.begin(); it != m_children.end(); ++it) {
    if (it->second == child) {
      m_children.erase(it);
      ++m_mapVersion;
      return true;
    }
  }
  return false;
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
      task.job = ref_ptr<GLibJob>(job);
      task.serial = ++job->m_addSerial;
      m_pending.push_back(std::move(task));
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
      task.job = ref_ptr<GLibJob>(job);
      m_removals[job] = std::move(task);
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
    auto cb = type == GLIB_JOB_TASK_MOVE_OUT ? GLibMakeCallback(&GLibJob::TaskMoveOut, this)
                                             : GLibMakeCallback(&GLibJob::TaskDetach, this);
    WalkPostOrderReverse(child, cb.Get());
  }
}

HRESULT GLibJob::Commit() {
  if (m_rootJob != nullptr) Update();
  for (;;) {
    RemovalMap removals;
    if (!m_removals.empty()) removals.swap(m_removals);

    auto it = m_children.begin();
    while (it != m_children.end()) {
      GLibJob* child = it->second;
      int32_t drop = 0;
      if (!child->m_keepAlive && child->GetRefCount() == 1) drop = GLIB_JOB_TASK_REMOVE;
      if (!removals.empty()) {
        auto found = removals.find(child);
        if (found != removals.end()) {
          drop = found->second.type;
          removals.erase(found);
        }
      }
      if (drop == 0) {
        ++it;
        continue;
      }
      const uint32_t version = m_mapVersion;
      child->AddRef();
      DropChild(child, drop);
      if (m_mapVersion == version) {
        it = m_children.erase(it);
        ++m_mapVersion;
      } else {
        // The hooks changed the map: the iterator may be gone; start over.
        EraseChildEntry(child);
        it = m_children.begin();
      }
      if (child->m_parent == this) {
        child->m_parent = nullptr;
        child->m_key = 0;
      }
      child->Release();  // the entry's reference
      child->Release();  // ours
    }
    removals.clear();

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
          auto cb = task.type == GLIB_JOB_TASK_MOVE_IN ? GLibMakeCallback(&GLibJob::TaskMoveIn, this)
                                                       : GLibMakeCallback(&GLibJob::TaskAttach, this);
          WalkPreOrder(job, cb.Get());
        }
      }
    }
    if (m_pending.empty() && m_removals.empty()) break;
  }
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

void GLibJob::WalkPreOrder(GLibJob* job, WalkCallback* callback) {
  callback->Invoke(job);
  if (job->m_children.empty()) return;
  std::vector<GLibJob*>& stack = WalkStack();
  const size_t base = stack.size();
  for (auto& [key, child] : job->m_children) {
    child->AddRef();
    stack.push_back(child);
  }
  const size_t end = stack.size();
  for (size_t i = base; i < end; ++i) {
    GLibJob* child = stack[i];
    // A child moved away or dropped during the walk is not visited here.
    if (child->m_parent == job) WalkPreOrder(child, callback);
  }
  for (size_t i = base; i < end; ++i) stack[i]->Release();
  stack.resize(base);
}

void GLibJob::WalkPostOrderReverse(GLibJob* job, WalkCallback* callback) {
  if (!job->m_children.empty()) {
    std::vector<GLibJob*>& stack = WalkStack();
    const size_t base = stack.size();
    for (auto it = job->m_children.rbegin(); it != job->m_children.rend(); ++it) {
      it->second->AddRef();
      stack.push_back(it->second);
    }
    const size_t end = stack.size();
    for (size_t i = base; i < end; ++i) {
      GLibJob* child = stack[i];
      if (child->m_parent == job) WalkPostOrderReverse(child, callback);
    }
    for (size_t i = base; i < end; ++i) stack[i]->Release();
    stack.resize(base);
  }
  callback->Invoke(job);
}

GLibJobEnumHandle* GLibJob::EnumChildrenBegin() {
  auto* h = new GLibJobEnumHandle();
  h->reverse = 0;
  h->map = &m_children;
  h->next = m_children.begin();
  return h;
}

GLibJob* GLibJob::EnumChildrenNext(GLibJobEnumHandle* h) {
  if (h == nullptr || h->reverse != 0 || h->map != &m_children) {
    GLibDefaultErrorBox.Printf("%s", kBadHandle);
    return nullptr;
  }
  if (h->next == m_children.end()) return nullptr;
  GLibJob* job = h->next->second;
  ++h->next;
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
  h->map = &m_children;
  h->rnext = m_children.rbegin();
  return h;
}

GLibJob* GLibJob::EnumChildrenReverseNext(GLibJobEnumHandle* h) {
  if (h == nullptr || h->reverse != 1 || h->map != &m_children) {
    GLibDefaultErrorBox.Printf("%s", kBadHandle);
    return nullptr;
  }
  if (h->rnext == m_children.rend()) return nullptr;
  GLibJob* job = h->rnext->second;
  ++h->rnext;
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
