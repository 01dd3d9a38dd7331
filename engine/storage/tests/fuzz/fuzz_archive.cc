// libFuzzer entry point for the archive reader; built only with clang. The
// bytes are opened as an archive and every member found in its index is read.
#include <string>
#include <vector>

#include "engine/core/glib_if_cash.h"
#include "engine/scrambler/glib_secure.h"
#include "engine/storage/glib_archive.h"
#include "engine/storage/tests/fuzz/fuzz_env.h"

namespace {

// Walks the index depth-first, opening each datum's name, prefixed by its node path, as an archive
// member and reading it to the end. Recursion stops past depth 8.
void ReadMembers(IGArchive* archive, IGCDBNode* node, const std::string& prefix, int depth) {
  if (depth > 8) return;
  GLibCDBIter* it = node->BeginData();
  while (IGCDBData* d = node->NextData(it)) {
    ref_ptr<IGStream> member;
    // Members that fail to open or yield no stream are skipped.
    if (FAILED(archive->OpenFile((prefix + d->GetName()).c_str(), member.PutRef())) || !member.IsValid()) continue;
    std::vector<uint8_t> buffer(4096);
    while (member->Read(buffer.data(), static_cast<uint32_t>(buffer.size())) != 0) {
    }
  }
  node->EndData(it);
  GLibCDBIter* children = node->BeginChild();
  while (IGCDBNode* child = node->NextChild(children)) {
    ReadMembers(archive, child, prefix + child->GetName() + "/", depth + 1);
  }
  node->EndChild(children);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once per process: the environment, then the secure manager registered as a singleton
  // factory.
  static const bool ready = [] {
    FuzzEnsureEnvironment();
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibSecureMng, new GLibFactorySigleton<GLibSecureMng>());
    return true;
  }();
  (void)ready;
  ref_ptr<GLibMemStream> base(new GLibMemStream());
  if (size != 0) base->Write(data, static_cast<uint32_t>(size));
  // An empty input writes nothing; the rewind lets Open read from the first byte.
  base->Seek(0);
  ref_ptr<IGArchive> archive(new GLibArchive2());
  // Input that does not open as an archive ends the run quietly.
  if (FAILED(archive->Open(base.Get()))) return 0;
  ref_ptr<IGCDBNode> index;
  if (SUCCEEDED(archive->GetIndex(index.PutRef())) && index.IsValid()) ReadMembers(archive.Get(), index.Get(), "", 0);
  return 0;
}
