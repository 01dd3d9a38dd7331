// Save files: the writer, the section readers and Load. A save is written
// whole into memory first, so that a failure never leaves half a file, and
// every size read back is checked against the bytes present before anything
// is allocated.
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "engine/core/glib_helpers.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_log.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_bg_loader.h"
#include "engine/scenario/glib_sc_text.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/scrambler/glib_secure.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_lzss.h"
#include "engine/storage/storage_support.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_bg_helpers.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace txt = glib_sc_text;

namespace {

// Every save starts with these 20 bytes; ReadSaveHeader refuses a header that does not.
constexpr char kSaveMagic[20] = {'S', 'A', 'V', 'E', 'D', 'A', 'T', 'A', '_', 'V',
                                 'e', 'r', '_', '2', '.', '0', '0', ' ', '\r', '\n'};
constexpr uint32_t kChecksumBytes = 532;
// A state tree larger than this is not a save of ours.
constexpr uint32_t kMaxPlainSize = 64u * 1024u * 1024u;
// The engine's LZSS codes at most 18 bytes per 17/8 coded bytes.
constexpr uint64_t kMaxPackRatio = 9;
// A thumbnail side larger than this leaves the save without a picture.
constexpr int32_t kMaxThumbnailSide = 16384;

// Sums each of the first kChecksumBytes bytes times its offset, so the same byte counts
// differently at different places. PrepareSave takes the sum after the magic and names are set and
// before the sizes, scrambler ids and thumbnail size. Those fields, and the checksum field itself,
// must lie past the summed bytes, or the sum read back would differ.
uint32_t HeaderChecksum(const SaveFileHeader& header) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < kChecksumBytes; ++i) sum += i * bytes[i];
  return sum;
}

// The caller zeroes the header first, so the bytes after a shorter text stay zero.
void CopyField(char* field, const char* text) {
  const size_t n = text != nullptr ? strnlen(text, 256) : 0;
  if (n > 0) std::memcpy(field, text, n);
}

// Returns the bytes left after the read position, or 0 when the position is at or past the end.
uint32_t Remaining(IGStream* in) {
  const uint32_t size = in->GetSize();
  const uint32_t pos = in->GetPosition();
  return pos < size ? size - pos : 0;
}

// Never seeks past the end: a count too large leaves the stream at its end, and later reads come
// up short.
void SkipBytes(IGStream* in, uint32_t count) {
  const uint32_t step = count < Remaining(in) ? count : Remaining(in);
  in->Seek(in->GetPosition() + step);
}

// Serializes the tree into a string; a short read trims it to the bytes actually read.
std::string TreeBytes(IGCDBNode* node) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  node->Save(s.Get());
  std::string bytes(s->GetSize(), '\0');
  s->Seek(0);
  if (!bytes.empty()) bytes.resize(s->Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
  return bytes;
}

void Reject(const char* why) { GLibSystemLog.Printf("save data refused: %s", why); }

}  // namespace

// Builds a save in two parts. Here, on the calling thread, it reads everything it needs from game
// state: the save point's trees, backlog and stack, the header, the info tree, a thumbnail copy
// and four scrambler picks. The returned function packs, scrambles and joins these into the file's
// bytes, and may run on another thread. An empty function means nothing can be saved, including
// before the first save point.
std::function<std::string()> GLibScenario::PrepareSave(const char* title, std::string* head) {
  if (m_savePoint.serial == 0) return {};

  ref_ptr<IGCDBNode> state = GLibNewCDBNode();
  if (!state) return {};
  IGCDBNode* page = state->CreateNode("page");
  if (!m_savePoint.page.empty()) GLibLoadCDBImage(page, m_savePoint.page);
  IGCDBNode* local = state->CreateNode("local");
  if (!m_savePoint.local.empty()) GLibLoadCDBImage(local, m_savePoint.local);
  const size_t n = m_savePoint.history.size();
  // The newest entry, at k 0, gets the highest number. Load adds entries in number order, so the
  // newest ends at the front again. Example: three entries give history/2, /1 and /0 for k 0, 1
  // and 2.
  for (size_t k = 0; k < n; ++k) {
    const std::string name = GLibFormatString("history/%d", static_cast<int>(n - 1 - k));
    state->CreateNode(name.c_str())->CopyFrom(m_savePoint.history[k].Get());
  }
  IGCDBNode* sequence = state->CreateNode("sequence");
  for (size_t i = 0; i < m_savePoint.callStack.size(); ++i) {
    IGCDBNode* frame = sequence->CreateNode(std::to_string(i).c_str());
    frame->GetLong("lineno")->SetValue(m_savePoint.callStack[i].line);
    frame->GetString("label")->SetString(m_savePoint.callStack[i].label.c_str());
  }
  std::string plain = TreeBytes(state.Get());
  if (plain.empty()) return {};

  SaveFileHeader header;
  // Zeroing first defines every unused byte, which the checksum and the application-name compare
  // depend on.
  std::memset(&header, 0, sizeof(header));
  std::memcpy(header.magic, kSaveMagic, sizeof(kSaveMagic));
  const std::string appName = GLibScFindString(m_system.Get(), "app/name");
  CopyField(header.appName, appName.c_str());
  CopyField(header.title, title != nullptr ? title : "SaveData");
  header.checksum = HeaderChecksum(header);
  header.plainSize = static_cast<uint32_t>(plain.size());

  ref_ptr<IGCDBNode> info = GLibNewCDBNode();
  if (m_director) m_director->StorePage(info.Get());
  // When it was written, in the save itself: the newest of several saves of
  // a kind is known whatever their names or file times say.
  info->GetString(kGLibScSaveTimeKey)
      ->SetString(std::to_string(static_cast<int64_t>(platform::WallClockFileTime())).c_str());
  std::string infoBytes = TreeBytes(info.Get());
  header.infoSize = static_cast<int32_t>(infoBytes.size());

  // The thumbnail block: its JPEG bytes, or nothing. The picture is taken
  // here (a copy: the save point's own is drawn over by the next capture);
  // its coding, a few milliseconds, is left to whichever thread wants the
  // bytes. The copy and the saver are referenced by nothing else, so their
  // counts are only ever touched by one thread at a time.
  ref_ptr<IGBg> thumbnail;
  ref_ptr<IGBgSaver> saver;
  int64_t thumbW = 0;
  int64_t thumbH = 0;
  if (m_savePoint.thumbnail) {
    int capturedW = 0;
    int capturedH = 0;
    m_savePoint.thumbnail->GetSize(&capturedW, &capturedH);
    IGCDBDataLong* cxd = GLibFindCDBLong(m_system.Get(), "savedata/thumbnail_size_cx");
    IGCDBDataLong* cyd = GLibFindCDBLong(m_system.Get(), "savedata/thumbnail_size_cy");
    const int32_t cx = cxd != nullptr ? cxd->GetValue() : 0;
    const int32_t cy = cyd != nullptr ? cyd->GetValue() : 0;
    // A configured size of 0 means the captured size; with only the width set, the height keeps
    // the capture's proportions. Example: a capture of 800x600 with configured width 200 and
    // height 0 gives 200x150.
    thumbW = cx != 0 ? cx : capturedW;
    thumbH = cy != 0 ? cy : (capturedW > 0 ? static_cast<int64_t>(capturedH) * thumbW / capturedW : 0);
    // A size out of bounds, or no JPEG saver, leaves thumbnail null, and the save is made without
    // a picture.
    if (capturedW > 0 && capturedH > 0 && thumbW > 0 && thumbH > 0 && thumbW <= kMaxThumbnailSide &&
        thumbH <= kMaxThumbnailSide && SUCCEEDED(GLibCreateInstance(CLSID_GLibJPEGSaver, saver)) && saver) {
      // Shrinking yields a new surface; at the same size an explicit copy is made instead, since
      // the capture is drawn over later.
      if (thumbW != capturedW || thumbH != capturedH) {
        const SIZE size{static_cast<int32_t>(thumbW), static_cast<int32_t>(thumbH)};
        if (FAILED(GLibShrinkBg(m_savePoint.thumbnail.Get(), &size, thumbnail.PutRef()))) thumbnail.Reset();
      } else {
        ref_ptr<IGBg> copy(new GLibBg());
        if (SUCCEEDED(copy->Copy(m_savePoint.thumbnail.Get()))) thumbnail = copy;
      }
      if (thumbnail) {
        saver->SetOption(GLibFormatString("<jpeg quality=%d baseline=enable method=fast>",
                                          static_cast<int>(m_savePoint.thumbnailQuality))
                             .c_str());
      } else {
        // Without a picture the saver is dropped too, and the function writes a zero thumbnail
        // length.
        saver.Reset();
      }
    }
  }

  // head gets the header and info bytes before the scrambler ids, body size and thumbnail size are
  // set, so those stay zero in it.
  if (head != nullptr) {
    head->assign(reinterpret_cast<const char*>(&header), sizeof(header));
    *head += infoBytes;
  }

  // The body's four codings, picked here (the picks draw on the engine's
  // generator) as plain functions, so that the packing and coding, most of a
  // save's work, can be done by whichever thread wants the bytes first.
  ref_ptr<IGSecureMng> secure;
  if (FAILED(GLibCreateInstance(CLSID_GLibSecureMng, secure)) || !secure) return {};
  std::array<GLibSecureKernel, 4> kernels{};
  for (int k = 0; k < 4; ++k) {
    const GUID* id = secure->GetRandomId();
    if (id == nullptr) return {};
    header.secureId[k] = *id;
    ref_ptr<IGSecure> variant;
    if (FAILED(secure->GetSecure(*id, variant.PutRef())) || !variant) return {};
    auto* plainCoding = dynamic_cast<IGSecureBytes*>(variant.Get());
    // Only a coding that offers a plain encode kernel can be used; otherwise no save is made.
    kernels[k] = plainCoding != nullptr ? plainCoding->EncodeKernel() : nullptr;
    if (kernels[k] == nullptr) return {};
  }

  // Everything is captured by value, so the function owns all it uses and touches no member of the
  // scenario.
  return [header, infoBytes = std::move(infoBytes), thumbnail, saver, thumbW, thumbH, plain = std::move(plain),
          kernels]() mutable -> std::string {
    std::string jpeg;
    if (thumbnail && saver) {
      ref_ptr<GLibMemStream> s(new GLibMemStream());
      // If encoding fails or gives no bytes, the thumbnail size stays zero, and ReadSaveThumbnail
      // then returns no picture.
      if (saver->Save(s.Get(), thumbnail.Get()) == 1 && s->GetSize() > 0) {
        jpeg.resize(s->GetSize());
        s->Seek(0);
        jpeg.resize(s->Read(jpeg.data(), static_cast<uint32_t>(jpeg.size())));
        header.thumbnailWidth = static_cast<int32_t>(thumbW);
        header.thumbnailHeight = static_cast<int32_t>(thumbH);
      }
    }
    // Released here, before the packing, so their counts drop on the thread that runs the
    // function.
    thumbnail.Reset();
    saver.Reset();
    std::string body = GLibLZSSCompressToString(reinterpret_cast<const uint8_t*>(plain.data()),
                                                static_cast<uint32_t>(plain.size()));
    if (body.empty()) return {};
    // Each kernel reads body and writes into coded, which has the same size, and then the two
    // swap. After four passes, body holds the fourth coding; ReadSaveBody undoes them from 3 down
    // to 0.
    std::string coded(body.size(), '\0');
    for (GLibSecureKernel kernel : kernels) {
      kernel(reinterpret_cast<const uint8_t*>(body.data()), reinterpret_cast<uint8_t*>(coded.data()),
             static_cast<uint32_t>(body.size()));
      body.swap(coded);
    }
    header.bodySize = static_cast<uint32_t>(body.size());

    // Layout: header, info tree, a 4-byte thumbnail length in the machine's byte order, the JPEG
    // bytes, then the scrambled body.
    const uint32_t jpegSize = static_cast<uint32_t>(jpeg.size());
    std::string bytes;
    bytes.reserve(sizeof(header) + infoBytes.size() + 4 + jpeg.size() + body.size());
    bytes.append(reinterpret_cast<const char*>(&header), sizeof(header));
    bytes += infoBytes;
    bytes.append(reinterpret_cast<const char*>(&jpegSize), 4);
    bytes += jpeg;
    bytes += body;
    return bytes;
  };
}

// Runs both halves on the calling thread; false means nothing could be saved.
bool GLibScenario::BuildSave(const char* title, std::string& bytes) {
  const std::function<std::string()> make = PrepareSave(title);
  bytes = make ? make() : std::string();
  return !bytes.empty();
}

HRESULT GLibScenario::Save(IGStream* out, const char* title) {
  if (out == nullptr) return E_FAIL;
  std::string bytes;
  if (!BuildSave(title, bytes)) return E_FAIL;
  const auto size = static_cast<uint32_t>(bytes.size());
  // A partial write counts as a failure.
  return out->Write(bytes.data(), size) == size ? S_OK : E_FAIL;
}

HRESULT GLibScenario::SaveFile(const char* path, const char* title) { return QueueSave(path, title, std::string()); }

// Prepares the save now and leaves packing and writing to the file writer; FinishSaves settles the
// outcome later. Every call takes a new id and sets m_lastSaveResult to E_FAIL, so WhenSaved after
// a call that fails here answers at once. A non-empty rotate is passed to RotateSaves after a
// durable write.
HRESULT GLibScenario::QueueSave(const char* path, const char* title, const std::string& rotate) {
  const uint64_t id = ++m_lastSaveId;
  m_lastSaveResult = E_FAIL;
  if (path == nullptr || *path == '\0') return E_FAIL;
  // No page reached yet: nothing to save, and nothing failed (a game quit
  // before its first page hears of no lost save).
  if (m_savePoint.serial == 0) {
    // S_FALSE tells WhenSaved that there was nothing to save, while the call itself still returns
    // E_FAIL.
    m_lastSaveResult = S_FALSE;
    return E_FAIL;
  }
  std::string head;
  std::function<std::string()> make = PrepareSave(title, &head);
  if (!make) return E_FAIL;
  // Heads of writes that are done are read from their files again.
  for (auto it = m_queuedSaveHeads.begin(); it != m_queuedSaveHeads.end();) {
    if (platform::GetQueuedState(platform::ResolveNativePath(it->first.c_str())) != platform::QueuedState::kWritten) {
      it = m_queuedSaveHeads.erase(it);
    } else {
      ++it;
    }
  }
  // A second save to the same path replaces the head held for it.
  m_queuedSaveHeads[path] = std::move(head);
  // What is left of the save's work (packing, coding) and the disk's part
  // (write, sync, rename) are the writer thread's: the frame goes on at once,
  // a read of the file meanwhile sees the new save, and the player hears
  // through WhenSaved once it is on disk.
  platform::WriteTicket ticket;
  // A failed queue makes no pending entry, so WhenSaved answers with E_FAIL at once.
  if (!GLibWriteFileBehind(path, std::move(make), nullptr, &ticket)) {
    GLibSystemLog.Printf("save could not be written: %s", path);
    return E_FAIL;
  }
  PendingSave pending;
  pending.id = id;
  pending.ticket = std::move(ticket);
  pending.path = path;
  pending.rotate = rotate;
  m_pendingSaves.push_back(std::move(pending));
  return S_OK;
}

// Attaches done to the most recent QueueSave. If that save is still pending, done runs when
// FinishSaves settles it; otherwise it runs at once with that call's result.
void GLibScenario::WhenSaved(std::function<void(HRESULT)> done) {
  if (!done) return;
  for (PendingSave& pending : m_pendingSaves) {
    if (pending.id == m_lastSaveId) {
      pending.done.push_back(std::move(done));
      return;
    }
  }
  done(m_lastSaveResult);
}

// Settles finished writes in queue order. Global writes come first, each reported through
// m_globalWritten. Saves follow: each rotates on success, records the result for the last save,
// and calls its waiters when tell is set. With wait, the writer is flushed first so that all of
// them can settle. A call made while another is running returns at once.
void GLibScenario::FinishSaves(bool wait, bool tell) {
  if (m_finishingSaves) return;  // a caller's answer that steps frames
  if (wait && (!m_pendingSaves.empty() || !m_pendingGlobalWrites.empty())) GLibFlushFileWrites();
  m_finishingSaves = true;
  // The writer answers in the order queued: the first still pending stops.
  while (!m_pendingGlobalWrites.empty()) {
    const PendingGlobalWrite& first = m_pendingGlobalWrites.front();
    // A write that never queued counts as failed; one queued without a ticket counts as durable.
    const platform::WriteOutcome outcome = !first.queued ? platform::WriteOutcome::kFailed
                                           : first.ticket ? platform::GetWriteOutcome(first.ticket)
                                                          : platform::WriteOutcome::kDurable;
    // A pending write stops the walk, so a later finished write waits behind it.
    if (outcome == platform::WriteOutcome::kPending) break;
    PendingGlobalWrite finished = std::move(m_pendingGlobalWrites.front());
    m_pendingGlobalWrites.pop_front();
    const HRESULT hr = outcome == platform::WriteOutcome::kDurable ? S_OK : E_FAIL;
    if (FAILED(hr) && finished.queued) {
      GLibSystemLog.Printf("global save data could not be written: %s", finished.path.c_str());
    }
    if (m_globalWritten) m_globalWritten(finished.path, hr);
  }
  while (!m_pendingSaves.empty()) {
    const platform::WriteOutcome outcome = platform::GetWriteOutcome(m_pendingSaves.front().ticket);
    if (outcome == platform::WriteOutcome::kPending) break;
    PendingSave finished = std::move(m_pendingSaves.front());
    m_pendingSaves.pop_front();
    const HRESULT hr = outcome == platform::WriteOutcome::kDurable ? S_OK : E_FAIL;
    if (FAILED(hr)) GLibSystemLog.Printf("save could not be written: %s", finished.path.c_str());
    if (SUCCEEDED(hr) && !finished.rotate.empty()) RotateSaves(finished.rotate);
    if (finished.id == m_lastSaveId) m_lastSaveResult = hr;
    // With tell false, the waiters are dropped without being called.
    if (!tell) continue;
    for (auto& done : finished.done) done(hr);
  }
  m_finishingSaves = false;
}

// Reads the fixed header and checks, in order, the magic, the application name over the whole
// field, and the checksum. Each refusal is logged.
HRESULT GLibScenario::ReadSaveHeader(IGStream* in, SaveFileHeader* out) {
  if (in == nullptr || out == nullptr) return E_FAIL;
  if (in->Read(out, sizeof(SaveFileHeader)) != sizeof(SaveFileHeader)) {
    Reject("short header");
    return E_FAIL;
  }
  if (std::memcmp(out->magic, kSaveMagic, sizeof(kSaveMagic)) != 0) {
    Reject("not a save file");
    return E_FAIL;
  }
  const std::string appName = GLibScFindString(m_system.Get(), "app/name");
  if (strncmp(out->appName, appName.c_str(), sizeof(out->appName)) != 0) {
    Reject("save of another application");
    return E_FAIL;
  }
  if (HeaderChecksum(*out) != out->checksum) {
    Reject("header checksum");
    return E_FAIL;
  }
  return S_OK;
}

// Reads the info tree that follows the header, or with skip only moves past it. A size beyond the
// stream's bytes is refused before any allocation, and the stream is moved to its end.
ref_ptr<IGCDBNode> GLibScenario::ReadSaveTree(IGStream* in, const SaveFileHeader* header, bool skip) {
  if (in == nullptr || header == nullptr) return {};
  if (skip) {
    if (header->infoSize > 0) SkipBytes(in, static_cast<uint32_t>(header->infoSize));
    return {};
  }
  // With no info tree nothing is read, and the stream stays at the thumbnail length.
  if (header->infoSize <= 0) return {};
  const auto size = static_cast<uint32_t>(header->infoSize);
  if (size > Remaining(in)) {
    Reject("info tree runs past the end");
    SkipBytes(in, size);
    return {};
  }
  ref_ptr<IGBuffer> buffer = GLibNewBuffer();
  if (!buffer || FAILED(buffer->Alloc(size))) return {};
  if (in->Read(buffer->GetData(), size) != size) return {};
  ref_ptr<IGCDBNode> node = GLibNewCDBNode();
  if (node) node->LoadFromBuffer(buffer.Get());
  return node;
}

// Reads the 4-byte length and the JPEG bytes after it and decodes them; with skip it only moves
// past both. Without skip, a header with no info tree or a zero thumbnail side returns null before
// anything is read.
ref_ptr<IGBg> GLibScenario::ReadSaveThumbnail(IGStream* in, const SaveFileHeader* header, bool skip) {
  if (in == nullptr || header == nullptr) return {};
  uint32_t n = 0;
  if (skip) {
    // A short length read skips nothing.
    if (in->Read(&n, 4) == 4) SkipBytes(in, n);
    return {};
  }
  if (header->infoSize <= 0 || header->thumbnailWidth == 0 || header->thumbnailHeight == 0) return {};
  if (in->Read(&n, 4) != 4 || n == 0) return {};
  if (n > Remaining(in)) {
    Reject("thumbnail runs past the end");
    SkipBytes(in, n);
    return {};
  }
  std::string bytes(n, '\0');
  if (in->Read(bytes.data(), n) != n) return {};
  ref_ptr<IGBgLoader> loader;
  if (FAILED(GLibCreateInstance(CLSID_GLibJPEGLoader, loader)) || !loader) return {};
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  s->Write(bytes.data(), n);
  s->Seek(0);
  // The bytes must be recognized as JPEG before a decode is tried.
  if (loader->CanLoad(s.Get()) != S_OK) return {};
  ref_ptr<IGBg> result;
  if (FAILED(loader->Load(s.Get(), result.PutRef(), false)) || !result) return {};
  return result;
}

// Reads the scrambled body, undoes the four codings in the reverse of the writer's order, unpacks
// it to exactly plainSize bytes and loads the state tree. Every size is checked before its buffer
// is allocated.
ref_ptr<IGCDBNode> GLibScenario::ReadSaveBody(IGStream* in, const SaveFileHeader* header) {
  if (in == nullptr || header == nullptr) return {};
  const uint32_t size = header->bodySize;
  if (size == 0 || size > Remaining(in)) {
    Reject("body size does not match the file");
    return {};
  }
  // plainSize is bounded by 64 MiB and by what the packer could produce from the body: 9 plain
  // bytes per coded byte plus 18. Example: a 1000-byte body allows at most 9018.
  if (header->plainSize == 0 || header->plainSize > kMaxPlainSize ||
      header->plainSize > static_cast<uint64_t>(size) * kMaxPackRatio + 18) {
    Reject("implausible unpacked size");
    return {};
  }
  ref_ptr<IGBuffer> buffer = GLibNewBuffer();
  if (!buffer || FAILED(buffer->Alloc(size))) return {};
  if (in->Read(buffer->GetData(), size) != size) return {};

  ref_ptr<IGSecureMng> secure;
  if (FAILED(GLibCreateInstance(CLSID_GLibSecureMng, secure)) || !secure) return {};
  for (int k = 3; k >= 0; --k) {
    ref_ptr<IGSecure> variant;
    if (FAILED(secure->GetSecure(header->secureId[k], variant.PutRef())) || !variant) {
      Reject("unknown scrambler");
      return {};
    }
    ref_ptr<IGBuffer> decoded;
    if (FAILED(variant->Decode(buffer.Get(), decoded.PutRef())) || !decoded) return {};
    buffer = decoded;
  }
  ref_ptr<IGBuffer> plain = GLibLZSSDecompressToBuffer(buffer->GetData(), buffer->GetSize(), header->plainSize);
  // Any other unpacked size means a damaged or foreign body.
  if (!plain || plain->GetSize() != header->plainSize) {
    Reject("body does not unpack");
    return {};
  }
  ref_ptr<IGCDBNode> node = GLibNewCDBNode();
  // The tree must consume every unpacked byte.
  if (!node || node->LoadFromBuffer(plain.Get()) != header->plainSize) {
    Reject("state tree unreadable");
    return {};
  }
  return node;
}

// Only a bad header fails; a missing or unreadable tree or picture still gives S_OK.
HRESULT GLibScenario::ReadSaveInfo(IGStream* in, SaveFileHeader* header, IGBg** thumbnail, IGCDBNode** info) {
  SaveFileHeader local;
  SaveFileHeader* h = header != nullptr ? header : &local;
  if (FAILED(ReadSaveHeader(in, h))) return E_FAIL;
  ref_ptr<IGCDBNode> tree = ReadSaveTree(in, h, false);
  if (thumbnail != nullptr) {
    ref_ptr<IGBg> picture = ReadSaveThumbnail(in, h, false);
    picture.CopyTo(thumbnail);
  }
  if (info != nullptr) tree.CopyTo(info);
  return S_OK;
}

// While a head is held for path and its queued state is kWritten, the head is served from memory.
// Otherwise the file is opened, and null comes back when path is not a regular file or will not
// open.
ref_ptr<IGStream> GLibScenario::OpenSaveHead(const std::string& path) {
  auto it = m_queuedSaveHeads.find(path);
  if (it != m_queuedSaveHeads.end() &&
      platform::GetQueuedState(platform::ResolveNativePath(path.c_str())) == platform::QueuedState::kWritten) {
    ref_ptr<GLibMemStream> head(new GLibMemStream());
    head->Write(it->second.data(), static_cast<uint32_t>(it->second.size()));
    head->Seek(0);
    return ref_ptr<IGStream>(head.Get());
  }
  ref_ptr<GLibFileStream> file(new GLibFileStream());
  if (platform::GetPathType(path.c_str()) != platform::PathType::kFile || !file->Open(path.c_str(), "rb")) return {};
  return ref_ptr<IGStream>(file.Get());
}

// Asking for the header or the thumbnail opens the file itself; the info tree alone may come from
// a held head.
HRESULT GLibScenario::ReadSaveInfoFile(const char* path, SaveFileHeader* header, IGBg** thumbnail, IGCDBNode** info) {
  if (path == nullptr) return E_FAIL;
  // The info tree alone is in the head; the thumbnail and its size are not.
  if (thumbnail == nullptr && header == nullptr) {
    ref_ptr<IGStream> head = OpenSaveHead(path);
    return head ? ReadSaveInfo(head.Get(), nullptr, nullptr, info) : E_FAIL;
  }
  ref_ptr<GLibFileStream> file(new GLibFileStream());
  if (!file->Open(path, "rb")) return E_FAIL;
  return ReadSaveInfo(file.Get(), header, thumbnail, info);
}

// Skips the info tree and the thumbnail to reach the body; a null tree fails only after the body
// has been read and checked.
HRESULT GLibScenario::ReadSaveData(IGStream* in, SaveFileHeader* header, IGCDBNode** tree) {
  SaveFileHeader local;
  SaveFileHeader* h = header != nullptr ? header : &local;
  if (FAILED(ReadSaveHeader(in, h))) return E_FAIL;
  ReadSaveTree(in, h, true);
  ReadSaveThumbnail(in, h, true);
  ref_ptr<IGCDBNode> body = ReadSaveBody(in, h);
  if (!body) return E_FAIL;
  if (tree == nullptr) return E_FAIL;
  return body.CopyTo(tree);
}

HRESULT GLibScenario::ReadSaveDataFile(const char* path, SaveFileHeader* header, IGCDBNode** tree) {
  ref_ptr<GLibFileStream> file(new GLibFileStream());
  if (path == nullptr || !file->Open(path, "rb")) return E_FAIL;
  return ReadSaveData(file.Get(), header, tree);
}

bool GLibScenario::SavedFramesResolve(IGCDBNode* saved) const {
  for (int32_t i = 0;; ++i) {
    IGCDBNode* frame = saved->GetNode(GLibFormatString("sequence/%d", i).c_str());
    if (frame == nullptr) return true;
    const std::string label = GLibScFindString(frame, "label");
    IGCDBDataLong* lineDatum = GLibFindCDBLong(frame, "lineno");
    const int32_t line = lineDatum != nullptr ? lineDatum->GetValue() : 0;
    const LabelInfo* target = FindLabel(label);
    if (target == nullptr) return false;
    auto file = m_files.find(target->fileNo);
    if (file == m_files.end()) return false;
    bool found = false;
    for (int32_t r = target->row; r < file->second.RunRowCount() && !found; ++r) {
      const std::string cell = file->second.Cell(kColLine, r);
      // Continuation rows carry no number of their own and are passed over.
      if (cell != txt::kTextContinued && GLibScLeadingInt(cell.c_str()) == line) found = true;
    }
    if (!found) return false;
  }
}

// Reads and checks the whole save, then replaces the game. It resets, copies the page and local
// trees, rebuilds the call stack frame by frame, refills the backlog and takes the saved playtime
// as the new base. A save refused before ResetGame leaves the game unchanged.
HRESULT GLibScenario::Load(IGStream* in) {
  SaveFileHeader header;
  if (FAILED(ReadSaveHeader(in, &header))) return E_FAIL;
  ReadSaveTree(in, &header, true);
  ReadSaveThumbnail(in, &header, true);
  ref_ptr<IGCDBNode> saved = ReadSaveBody(in, &header);
  if (!saved) return E_FAIL;
  // A save whose place no longer exists in the scripts leaves the game as it is.
  if (!SavedFramesResolve(saved.Get())) {
    GLibSystemLog.Printf("save data refused: its label or line is not in the scripts");
    return E_FAIL;
  }

  ResetGame(nullptr);
  ResetPageTrees();
  m_page->CopyFrom(saved->CreateNode("page"));
  if (m_local) m_local->CopyFrom(saved->CreateNode("local"));
  IGCDBDataLong* lineno = GLibFindCDBLong(m_page.Get(), "/exec_ptr/lineno");
  // The page's executed line number is kept in local data as the last loaded line.
  if (m_local) m_local->GetLong("/autosave/lastload_lineno")->SetValue(lineno != nullptr ? lineno->GetValue() : 0);

  m_stack.clear();
  m_current = nullptr;
  for (int32_t i = 0;; ++i) {
    IGCDBNode* frame = saved->GetNode(GLibFormatString("sequence/%d", i).c_str());
    if (frame == nullptr) break;
    PushFrame();
    const std::string label = GLibScFindString(frame, "label");
    IGCDBDataLong* lineDatum = GLibFindCDBLong(frame, "lineno");
    // Each frame is pushed, then sent to its saved label and line.
    if (FAILED(GotoLabel(label.c_str(), lineDatum != nullptr ? lineDatum->GetValue() : 0))) return E_FAIL;
  }

  ClearHistory();
  for (int32_t c = 0;; ++c) {
    IGCDBNode* page = saved->GetNode(GLibFormatString("history/%d", c).c_str());
    if (page == nullptr) break;
    // endsEntry true keeps every saved entry separate.
    AddHistory(page, true);
  }
  IGCDBDataLong* playtime = m_local ? GLibFindCDBLong(m_local.Get(), "game/playtime") : nullptr;
  // MarkSavePoint adds the elapsed play time to this base.
  m_playTimeBase = playtime != nullptr ? static_cast<int64_t>(playtime->GetValue()) : 0;
  return S_OK;
}
