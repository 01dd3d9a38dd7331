// libFuzzer entry point for the data archive as the game mounts it; built
// only with clang. The bytes are written as the game's one archive, which
// becomes the folder of every alias ("parts" a folder inside it, as the game
// sets it); then the paths the game opens first and every member the index
// names are opened through the aliases and read, nested archives (standing
// pictures) and a patch's "alias" file included.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/glib_if_cash.h"
#include "engine/scrambler/glib_secure.h"
#include "engine/storage/glib_archive.h"
#include "engine/storage/glib_stream_mng.h"
#include "engine/storage/tests/fuzz/fuzz_env.h"
#include "platform/random.h"

namespace {

void ReadWhole(IGStreamMng* mng, const std::string& path) {
  ref_ptr<IGStream> s;
  if (FAILED(mng->Open(path.c_str(), s.PutRef())) || !s.IsValid()) return;
  std::vector<uint8_t> buffer(4096);
  while (s->Read(buffer.data(), static_cast<uint32_t>(buffer.size())) != 0) {
  }
}

void Members(IGStreamMng* mng, IGCDBNode* node, const std::string& prefix, int depth, int* budget) {
  if (depth > 8) return;
  GLibCDBIter* it = node->BeginData();
  while (IGCDBData* d = node->NextData(it)) {
    if (--*budget < 0) break;
    const std::string name = prefix + d->GetName();
    ReadWhole(mng, "pic/" + name);
    // A member that is an archive itself (a standing picture, a patch).
    ReadWhole(mng, "pic/" + name + "/info");
    ReadWhole(mng, "pic/" + name + "/alias");
  }
  node->EndData(it);
  GLibCDBIter* children = node->BeginChild();
  while (IGCDBNode* child = node->NextChild(children)) {
    Members(mng, child, prefix + child->GetName() + "/", depth + 1, budget);
  }
  node->EndChild(children);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The game's data paths lie below its working folder: so does the archive,
  // in a folder of this process.
  static const std::string path = [] {
    FuzzEnsureEnvironment();
    GLibGetInterfaceMng()->RegisterFactory(CLSID_GLibSecureMng, new GLibFactorySigleton<GLibSecureMng>());
    GLibGetInterfaceMng()->RegisterFactory(CLSID_GLibArchive2, new GLibFactory<GLibArchive2>());
    GLibGetInterfaceMng()->RegisterFactory(CLSID_GLibIfCash, new GLibFactory<GLibIfCash>());
    std::string dir = (std::filesystem::temp_directory_path() / "petallamp-fuzz-mount-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) std::abort();
    static struct Leave {
      std::string dir;
      ~Leave() {
        if (chdir("/") == 0) rmdir(dir.c_str());
      }
    } leave{dir};
    return std::string("data.dat");
  }();
  platform::SeedRandom(0x5EED1234u);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (written) {
    // A manager of its own per input: the cache must not keep the last input's archive.
    ref_ptr<GLibStreamMng> mng(new GLibStreamMng());
    for (const char* alias : {"scenario", "pic", "se", "voice", "music"}) mng->SetPath(alias, path.c_str());
    mng->SetPath("parts", (path + "/parts/").c_str());
    for (const char* first : {"scenario/_project.csv", "scenario/_project.bcs", "parts/title/logo.pgx", "alias",
                              "pic/st/st_ena.stx/info", "music/BGM01.wav", "se/se_bell.wav"}) {
      ReadWhole(mng.Get(), first);
    }
    ref_ptr<IGArchive> archive;
    ref_ptr<IGCDBNode> index;
    int budget = 256;
    if (SUCCEEDED(mng->OpenArchive(path.c_str(), archive.PutRef())) && archive.IsValid() &&
        SUCCEEDED(archive->GetIndex(index.PutRef())) && index.IsValid()) {
      Members(mng.Get(), index.Get(), "", 0, &budget);
    }
  }
  std::remove(path.c_str());
  return 0;
}
