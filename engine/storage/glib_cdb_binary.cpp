// The binary form "CDBD" of a CDB tree, its buffer and copy operations, and
// the readable dump.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/glib_log.h"
#include "engine/storage/glib_cdb_node.h"
#include "engine/storage/glib_stream.h"
#include "engine/storage/storage_support.h"

namespace {

constexpr const char kErrHeader[] = "GLibCDBNode::Load \x83" "f\x81[\x83^\x83G\x83\x89\x81[(0)";
constexpr const char kErrMagic[] = "GLibCDBNode::Load \x83" "f\x81[\x83^\x83G\x83\x89\x81[(0-1)";
constexpr const char kErrTable[] = "GLibCDBNode::Load \x83" "f\x81[\x83^\x83G\x83\x89\x81[(1)";
constexpr const char kErrValue[] = "\x83" "f\x81[\x83^\x83G\x83\x89\x81[\x94\xad\x90\xb6 :at %s";
constexpr const char kErrLoadType[] =
    "GLibCDBNode::Load \x91\xb6\x8d\xdd\x82\xb5\x82\xc4\x82\xcd\x82\xa2\x82\xaf\x82\xc8\x82\xa2\x83" "f\x81[\x83^\x83^\x83" "C\x83v %08x";
constexpr const char kErrSaveType[] =
    "GLibCDBNode::Save \x91\xb6\x8d\xdd\x82\xb5\x82\xc4\x82\xcd\x82\xa2\x82\xaf\x82\xc8\x82\xa2\x83" "f\x81[\x83^\x83^\x83" "C\x83v %08x";

// These are the first four header bytes; Load rejects any image that lacks them.
constexpr uint8_t kMagic[4] = {'C', 'D', 'B', 'D'};
// The header holds the magic, the row count, the table size (rows plus name pool) and the value
// area size, each as a little-endian 32-bit word.
constexpr uint32_t kHeaderSize = 16;
// Each row has the name offset in the pool at 0, the parent row index at 8, the type at 12 (kNone
// for a node), the value offset at 16 and the value length at 20. AppendImage leaves bytes 4 to 7
// zero.
constexpr uint32_t kEntrySize = 24;
// This value marks a parentless row in the parent field and a node row in the type field.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Deeper trees are refused on load: nothing real comes near, and tree
// operations recurse once per level.
constexpr uint32_t kMaxDepth = 1000;

// The byte order is fixed whatever the host's, so an image reads the same on any machine.
void SetLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetLE32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Load accepts only these five codes for data rows; kNone and 0 are handled separately.
bool IsDataType(uint32_t t) {
  return t == GLIB_CDB_LONG || t == GLIB_CDB_LONGARRAY || t == GLIB_CDB_STRING || t == GLIB_CDB_STRINGARRAY ||
         t == GLIB_CDB_BINARY;
}

// Reads one value into the datum; false when the bytes do not match the
// encoding exactly.
bool DecodeValue(GLibCDBNode* node, const std::string& name, uint32_t type, const uint8_t* p, uint32_t size) {
  // Each case checks the size before reading, so word(at) never reads past size.
  auto word = [&](uint32_t at) { return GetLE32(p + at); };
  switch (type) {
    case GLIB_CDB_LONG: {
      // A LONG value is exactly one 4-byte word.
      if (size != 4) return false;
      IGCDBDataLong* d = node->GetLong(name.c_str());
      if (d == nullptr) return false;
      d->SetValue(static_cast<int32_t>(word(0)));
      return true;
    }
    case GLIB_CDB_LONGARRAY: {
      if (size < 4) return false;
      const uint32_t n = word(0);
      // The count is followed by n words. The 64-bit arithmetic stops a huge count from wrapping:
      // n = 0x40000000 gives 4294967300, not 4.
      if (uint64_t{n} * 4 + 4 != size) return false;
      IGCDBDataLongArray* d = node->GetLongArray(name.c_str());
      if (d == nullptr) return false;
      // Elements are stored by index, in order.
      for (uint32_t i = 0; i < n; ++i) d->SetValue(static_cast<int32_t>(word(4 + 4 * i)), static_cast<int32_t>(i));
      return true;
    }
    case GLIB_CDB_STRING: {
      if (size < 4) return false;
      const uint32_t len = word(0);
      if (uint64_t{len} + 4 != size) return false;
      IGCDBDataString* d = node->GetString(name.c_str());
      if (d == nullptr) return false;
      const auto* text = reinterpret_cast<const char*>(p + 4);
      d->SetString(std::string(text, strnlen(text, len)).c_str());  // cut at a zero byte
      return true;
    }
    case GLIB_CDB_STRINGARRAY: {
      if (size < 4) return false;
      const uint32_t n = word(0);
      if (uint64_t{n} * 4 + 4 > size) return false;  // every element needs its length word
      IGCDBDataStringArray* d = node->GetStringArray(name.c_str());
      if (d == nullptr) return false;
      uint32_t at = 4;
      for (uint32_t i = 0; i < n; ++i) {
        // Each element needs a 4-byte length and then that many bytes. Example: n = 2 with lengths
        // 3 and 1 makes 4 + 4 + 3 + 4 + 1 = 16, which must equal size.
        if (size - at < 4) return false;
        const uint32_t len = word(at);
        at += 4;
        if (len > size - at) return false;
        const auto* text = reinterpret_cast<const char*>(p + at);
        d->SetString(std::string(text, strnlen(text, len)).c_str(), static_cast<int32_t>(i));
        at += len;
      }
      // Bytes left over after the last element fail the decode.
      return at == size;
    }
    case GLIB_CDB_BINARY: {
      if (size < 4) return false;
      const uint32_t len = word(0);
      if (uint64_t{len} + 4 != size) return false;
      IGCDBDataBinary* d = node->GetBinary(name.c_str());
      if (d == nullptr) return false;
      // The value gets a buffer of its own, so the datum keeps nothing that points into Load's
      // vector, which is freed when Load returns.
      ref_ptr<IGBuffer> buffer = GLibNewBuffer();
      if (!buffer.IsValid()) return false;
      buffer->Alloc(len);
      if (len != 0) std::memcpy(buffer->GetData(), p + 4, len);
      d->SetBuffer(buffer.Get());
      return true;
    }
    default:
      return false;
  }
}

// Text of a value in the dump.
std::string DumpValue(IGCDBData* d) {
  std::string v;
  // Sixteen bytes hold any signed 32-bit decimal with its terminator, and one "xx " byte.
  char num[16];
  switch (d->GetType()) {
    case GLIB_CDB_LONG:
      std::snprintf(num, sizeof num, "%d", dynamic_cast<IGCDBDataLong*>(d)->GetValue());
      v = num;
      break;
    case GLIB_CDB_STRING:
      v = "\"";
      v += dynamic_cast<IGCDBDataString*>(d)->GetString();
      v += "\"";
      break;
    case GLIB_CDB_BINARY: {
      auto* b = dynamic_cast<IGCDBDataBinary*>(d);
      const uint8_t* bytes = b->GetDataPointer();
      // A null data pointer dumps as no bytes.
      const uint32_t n = bytes != nullptr ? b->GetSize() : 0;
      for (uint32_t i = 0; i < n; ++i) {
        std::snprintf(num, sizeof num, "%02x ", bytes[i]);
        v += num;
      }
      break;
    }
    case GLIB_CDB_LONGARRAY: {
      auto* a = dynamic_cast<IGCDBDataLongArray*>(d);
      for (int32_t i = 0; i < a->GetCount(); ++i) {
        if (i != 0) v += ",";
        std::snprintf(num, sizeof num, "%d", a->GetValue(i));
        v += num;
      }
      break;
    }
    case GLIB_CDB_STRINGARRAY: {
      auto* a = dynamic_cast<IGCDBDataStringArray*>(d);
      for (int32_t i = 0; i < a->GetCount(); ++i) {
        if (i != 0) v += ",";
        v += "\"";
        v += a->GetString(i);
        v += "\"";
      }
      break;
    }
    // Unknown types dump as an empty value.
    default:
      break;
  }
  return v;
}

// Levels that a name adds beyond one when it is walked as a path.
uint32_t Separators(const std::string& name) {
  // Example: "a/b\\c" gives 2, so a child with that name counts as three levels.
  uint32_t n = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<uint8_t>(name[i]);
    // The byte after a lead byte is skipped, so a trail byte equal to a separator is not counted.
    if (GLibIsSjisLead(c)) {
      ++i;
    } else if (c == '/' || c == '\\') {
      ++n;
    }
  }
  return n;
}

// Names are ordered by plain byte comparison, so the dump order does not depend on the tables' own
// order.
bool NameLess(const char* a, const char* b) { return std::strcmp(a, b) < 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Save

uint32_t GLibCDBNode::Save(IGStream* stream) {
  // The whole image is built in memory and written at once; the result is what the stream reports
  // as written.
  if (stream == nullptr) return 0;
  std::string image;
  AppendImage(image);
  return stream->Write(image.data(), static_cast<uint32_t>(image.size()));
}

namespace {

// Bytes written one after another into a vector that only grows: `used`
// counts what was written, the rest is room.
struct ByteRoom {
  std::vector<uint8_t> bytes;
  size_t used = 0;

  // Take returns room for n bytes and grows the vector to at least double its size. Example: an
  // empty room asked for 4 grows to 260. The pointer stays valid only until the next Take, since
  // resize may move the bytes.
  uint8_t* Take(size_t n) {
    if (bytes.size() - used < n) bytes.resize(std::max(bytes.size() * 2, used + n + 256));
    uint8_t* p = bytes.data() + used;
    used += n;
    return p;
  }
};

// Working room of an image, kept by each thread between images (the player
// saves its page at every save point); an image made while another is being
// made gets room of its own.
struct ImageRoom {
  struct Pending {
    GLibCDBNode* node;
    uint32_t parent;
  };
  std::vector<Pending> stack;
  ByteRoom pool;
  ByteRoom values;
  bool busy = false;

  // Capacity is kept; only the used counts go back to zero.
  void Clear() {
    stack.clear();
    pool.used = 0;
    values.used = 0;
  }
  // Room past this is given back after a large tree.
  static constexpr size_t kKeptBytes = size_t{1} << 20;
  void Trim() {
    // When the retained room exceeds 1 MiB, it is replaced by a fresh empty room, giving the
    // memory back.
    if (stack.capacity() * sizeof(Pending) + pool.bytes.size() + values.bytes.size() > kKeptBytes) *this = ImageRoom();
  }
};

class RoomUse {
 public:
  // The thread's kept room is used unless it is busy, which happens when an image is made while
  // another is being made on the same thread; then this object's m_own is used.
  RoomUse() : m_room(Kept().busy ? m_own : Kept()) {
    m_room.busy = true;
    m_room.Clear();
  }
  ~RoomUse() {
    m_room.busy = false;
    m_room.Trim();
  }
  RoomUse(const RoomUse&) = delete;
  RoomUse& operator=(const RoomUse&) = delete;
  ImageRoom& operator*() { return m_room; }

 private:
  static ImageRoom& Kept() {
    thread_local ImageRoom kept;
    return kept;
  }
  ImageRoom m_own;
  ImageRoom& m_room;
};

// A text's length and its bytes.
void PutText(ByteRoom& out, const char* text) {
  // The text is written as a length word and then its bytes, with no terminator.
  const size_t len = std::strlen(text);
  uint8_t* p = out.Take(4 + len);
  SetLE32(p, static_cast<uint32_t>(len));
  std::memcpy(p + 4, text, len);
}

// Appends the value encoding of a datum of the type.
void EncodeValue(IGCDBData* d, uint32_t type, ByteRoom& out) {
  switch (type) {
    case GLIB_CDB_LONG:
      SetLE32(out.Take(4), static_cast<uint32_t>(static_cast<IGCDBDataLong*>(d)->GetValue()));
      break;
    case GLIB_CDB_LONGARRAY: {
      auto* a = static_cast<IGCDBDataLongArray*>(d);
      const int32_t n = a->GetCount();
      // A single Take covers the whole array, so p stays valid while every element is written.
      uint8_t* p = out.Take(4 + 4 * static_cast<size_t>(n));
      SetLE32(p, static_cast<uint32_t>(n));
      for (int32_t i = 0; i < n; ++i) SetLE32(p + 4 + 4 * static_cast<size_t>(i), static_cast<uint32_t>(a->GetValue(i)));
      break;
    }
    case GLIB_CDB_STRING:
      PutText(out, static_cast<IGCDBDataString*>(d)->GetString());
      break;
    case GLIB_CDB_STRINGARRAY: {
      auto* a = static_cast<IGCDBDataStringArray*>(d);
      const int32_t n = a->GetCount();
      // The count word comes first; each element then makes its own Take, so no earlier pointer is
      // reused.
      SetLE32(out.Take(4), static_cast<uint32_t>(n));
      for (int32_t i = 0; i < n; ++i) PutText(out, a->GetString(i));
      break;
    }
    case GLIB_CDB_BINARY: {
      auto* b = static_cast<IGCDBDataBinary*>(d);
      const uint8_t* bytes = b->GetDataPointer();
      // A null data pointer encodes as length zero.
      const uint32_t size = bytes != nullptr ? b->GetSize() : 0;
      uint8_t* p = out.Take(4 + size);
      SetLE32(p, size);
      if (size != 0) std::memcpy(p + 4, bytes, size);
      break;
    }
    default:
      // A type outside the five ends the program here, while Load only fails on one.
      GLibFatalError(kErrSaveType, type);
  }
}

// A name and its terminating zero into the pool; its offset there.
uint32_t PoolName(ByteRoom& pool, const char* name, size_t length) {
  // The offset is taken before Take. The copy includes the terminating zero, which Load needs to
  // find the name's end in the pool.
  const auto offset = static_cast<uint32_t>(pool.used);
  std::memcpy(pool.Take(length + 1), name, length + 1);
  return offset;
}

}  // namespace

void GLibCDBNode::AppendImage(std::string& image) {
  RoomUse use;
  ImageRoom& room = *use;
  // One walk in pre-order (a node, its data, then each child's subtree)
  // writes each entry's table row straight into the image behind its
  // header; names and values gather aside and follow the table.
  const size_t base = image.size();
  // Room for the header is made now and filled after the walk, once the count and sizes are known;
  // base lets the image follow what the string already held.
  image.resize(base + kHeaderSize);
  uint32_t count = 0;
  std::vector<ImageRoom::Pending>& stack = room.stack;
  // The root's row has no parent.
  stack.push_back({this, kNone});
  while (!stack.empty()) {
    // The entry is copied before pop_back, which would invalidate a reference to it.
    const ImageRoom::Pending cur = stack.back();
    stack.pop_back();
    GLibCDBNode* node = cur.node;
    auto& data = node->m_data.Ordered();
    const size_t at = image.size();
    // Example: root R with datum x and child C holding datum y gives rows 0 R, 1 x (parent 0), 2 C
    // (parent 0), 3 y (parent 2). t is taken after the resize, because the resize may move the
    // string's bytes.
    image.resize(at + (1 + data.size()) * kEntrySize);
    auto* t = reinterpret_cast<uint8_t*>(image.data() + at);
    const uint32_t index = count++;
    // Name offsets count from the start of the pool, which follows the rows.
    SetLE32(t + 0, PoolName(room.pool, node->m_name.c_str(), node->m_name.size()));
    SetLE32(t + 8, cur.parent);
    SetLE32(t + 12, kNone);
    for (auto& e : data) {
      t += kEntrySize;
      ++count;
      IGCDBData* d = e.value.Get();
      const char* name = d->GetName();
      const uint32_t type = d->GetType();
      SetLE32(t + 0, PoolName(room.pool, name, std::strlen(name)));
      SetLE32(t + 8, index);
      SetLE32(t + 12, type);
      const size_t offset = room.values.used;
      EncodeValue(d, type, room.values);
      // Value offsets count from the start of the value area; the length is the number of bytes
      // just appended.
      SetLE32(t + 16, static_cast<uint32_t>(offset));
      SetLE32(t + 20, static_cast<uint32_t>(room.values.used - offset));
    }
    const auto& children = node->m_children.Ordered();
    // Children are pushed in reverse, so the first child is popped first and the order stays
    // pre-order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({it->value.Get(), index});
  }

  // The table size counts rows plus pool; the value area is counted separately in the header.
  const size_t tableSize = static_cast<size_t>(count) * kEntrySize + room.pool.used;
  auto* header = reinterpret_cast<uint8_t*>(image.data() + base);
  std::memcpy(header, kMagic, 4);
  SetLE32(header + 4, count);
  SetLE32(header + 8, static_cast<uint32_t>(tableSize));
  SetLE32(header + 12, static_cast<uint32_t>(room.values.used));
  // A single reserve saves the two appends from each reallocating.
  image.reserve(image.size() + room.pool.used + room.values.used);
  image.append(reinterpret_cast<const char*>(room.pool.bytes.data()), room.pool.used);
  image.append(reinterpret_cast<const char*>(room.values.bytes.data()), room.values.used);
}

std::string GLibCDBImage(IGCDBNode* node) {
  std::string image;
  GLibCDBImage(node, image);
  return image;
}

void GLibCDBImage(IGCDBNode* node, std::string& image) {
  // Clearing first makes base zero on the own-node path, so the result holds only this tree.
  image.clear();
  if (auto* own = dynamic_cast<GLibCDBNode*>(node)) {
    own->AppendImage(image);
  } else if (node != nullptr) {
    ref_ptr<GLibMemStream> stream(new GLibMemStream());
    node->Save(stream.Get());
    image.resize(stream->GetSize());
    stream->Seek(0);
    if (!image.empty()) image.resize(stream->Read(image.data(), static_cast<uint32_t>(image.size())));
  }
}

uint32_t GLibLoadCDBImage(IGCDBNode* node, const std::string& image) {
  if (node == nullptr) return 0;
  ref_ptr<GLibMemStream> stream(new GLibMemStream(const_cast<char*>(image.data()), static_cast<uint32_t>(image.size())));
  // The result is Load's: the bytes consumed, or 0.
  return node->Load(stream.Get());
}

// ---------------------------------------------------------------------------
// Load

uint32_t GLibCDBNode::Load(IGStream* stream) {
  // The tables are emptied first, so every failure leaves this node empty.
  ResetTables();
  if (stream == nullptr) return 0;
  // The image is read from the current position, and the sizes are checked against what lies after
  // it.
  const uint32_t start = stream->GetPosition();

  uint8_t header[kHeaderSize];
  if (stream->Read(header, kHeaderSize) < kHeaderSize) {
    GLibTrace(GLibDefaultTrace, kErrHeader);
    return 0;
  }
  if (std::memcmp(header, kMagic, 4) != 0) {
    GLibTrace(GLibDefaultTrace, kErrMagic);
    return 0;
  }
  const uint32_t count = GetLE32(header + 4);
  const uint32_t tableSize = GetLE32(header + 8);
  const uint32_t dataSize = GetLE32(header + 12);
  // The sum is computed in 64 bits so two words from the file cannot wrap.
  const uint64_t imageSize = uint64_t{kHeaderSize} + tableSize + dataSize;
  const uint32_t streamSize = stream->GetSize();
  const uint64_t available = streamSize > start ? streamSize - start : 0;
  // Sizes come from the file: check them against the bytes that exist
  // before allocating anything.
  if (uint64_t{count} * kEntrySize > tableSize || imageSize > available) {
    GLibTrace(GLibDefaultTrace, kErrTable);
    return 0;
  }
  std::vector<uint8_t> table(tableSize);
  if (tableSize != 0 && stream->Read(table.data(), tableSize) != tableSize) {
    GLibTrace(GLibDefaultTrace, kErrTable);
    return 0;
  }
  std::vector<uint8_t> values(dataSize);
  const bool valuesRead = dataSize == 0 || stream->Read(values.data(), dataSize) == dataSize;
  // The stream is left just past the image whatever happens below.
  stream->Seek(static_cast<uint32_t>(start + imageSize));

  auto fail = [&](const char* name) -> uint32_t {
    GLibTrace(GLibDefaultTrace, kErrValue, name);
    ResetTables();
    return 0;
  };
  if (!valuesRead) return fail("");

  // The name pool follows the rows inside the table bytes; the check above keeps poolSize from
  // going negative.
  const uint8_t* pool = table.data() + static_cast<size_t>(count) * kEntrySize;
  const size_t poolSize = tableSize - static_cast<size_t>(count) * kEntrySize;
  struct LoadEntry {
    std::string name;
    uint32_t parent;
    uint32_t type;
    uint32_t dataOffset;
    uint32_t dataSize;
  };
  std::vector<LoadEntry> entries(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* t = table.data() + static_cast<size_t>(i) * kEntrySize;
    LoadEntry& e = entries[i];
    const uint32_t nameOffset = GetLE32(t);
    e.parent = GetLE32(t + 8);
    e.type = GetLE32(t + 12);
    e.dataOffset = GetLE32(t + 16);
    e.dataSize = GetLE32(t + 20);
    if (nameOffset >= poolSize) return fail("");
    const auto* name = reinterpret_cast<const char*>(pool + nameOffset);
    const size_t len = strnlen(name, poolSize - nameOffset);
    if (len == poolSize - nameOffset) return fail("");  // no terminating zero inside the pool
    e.name.assign(name, len);
    // A parent must be an existing row.
    if (e.parent != kNone && e.parent >= count) return fail(e.name.c_str());
    // Rows of type 0 are neither checked nor loaded; kNone rows are nodes.
    if (e.type != kNone && e.type != 0) {
      if (!IsDataType(e.type)) {
        // An unknown type code fails the load instead of ending the program.
        GLibTrace(GLibDefaultTrace, kErrLoadType, e.type);
        return fail(e.name.c_str());
      }
      // The value must lie wholly within the data area.
      if (uint64_t{e.dataOffset} + e.dataSize > dataSize) return fail(e.name.c_str());
    }
  }
  // Parents must be nodes.
  for (const LoadEntry& e : entries) {
    // A data row or a type-0 row cannot be a parent.
    if (e.parent != kNone && entries[e.parent].type != kNone) return fail(e.name.c_str());
  }

  // Nodes, each created below the node of its parent entry.
  std::vector<GLibCDBNode*> nodeOf(count, nullptr);
  std::vector<uint32_t> depth(count, 0);
  for (uint32_t i = 0; i < count; ++i) {
    // Every parentless node row maps to this node, so its children and data land directly under
    // the node being loaded.
    if (entries[i].type == kNone && entries[i].parent == kNone) nodeOf[i] = this;
  }
  std::vector<uint32_t> chain;
  for (uint32_t i = 0; i < count; ++i) {
    // Data rows and nodes already placed are skipped.
    if (entries[i].type != kNone || nodeOf[i] != nullptr) continue;
    chain.clear();
    uint32_t k = i;
    // The walk goes up until it reaches a placed node; chain holds the unplaced ancestors, nearest
    // first.
    while (nodeOf[k] == nullptr) {
      if (chain.size() > count) return fail(entries[i].name.c_str());  // a cycle of parents
      chain.push_back(k);
      k = entries[k].parent;
    }
    // Nodes are made from the topmost down, so each parent exists before its child.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const LoadEntry& e = entries[*it];
      GLibCDBNode* parent = nodeOf[e.parent];
      // Example: a child of the root named "a/b" gets depth 0 + 1 + 1 = 2.
      const uint32_t d = depth[e.parent] + 1 + Separators(e.name);
      if (d > kMaxDepth) return fail(e.name.c_str());
      auto* made = static_cast<GLibCDBNode*>(parent->CreateNode(e.name.c_str()));
      if (made == nullptr) return fail(e.name.c_str());
      nodeOf[*it] = made;
      depth[*it] = d;
    }
  }

  // Data, each read from its place in the data area.
  for (uint32_t i = 0; i < count; ++i) {
    const LoadEntry& e = entries[i];
    if (e.type == kNone || e.type == 0) continue;
    // Data rows with no parent go to this node.
    GLibCDBNode* node = e.parent == kNone ? this : nodeOf[e.parent];
    if (node == nullptr ||
        !DecodeValue(node, e.name, e.type, values.data() + e.dataOffset, e.dataSize)) {
      return fail(e.name.c_str());
    }
  }
  // This is the number of bytes consumed (header, table and values), which for an image from
  // AppendImage equals what Save wrote.
  return static_cast<uint32_t>(imageSize);
}

// ---------------------------------------------------------------------------
// Buffers and copies

uint32_t GLibCDBNode::SaveToBuffer(IGBuffer** out) {
  // *out is set to null first, so a failure leaves no stale pointer.
  if (out == nullptr) return 0;
  *out = nullptr;
  ref_ptr<GLibMemStream> stream(new GLibMemStream());
  // The return value is Save's count, while the buffer takes the stream's whole size.
  const uint32_t written = Save(stream.Get());
  ref_ptr<IGBuffer> buffer = GLibNewBuffer();
  if (!buffer.IsValid()) return 0;
  stream->Seek(0);
  const uint32_t size = stream->GetSize();
  buffer->Alloc(size);
  stream->Read(buffer->GetData(), size);
  buffer.CopyTo(out);
  return written;
}

uint32_t GLibCDBNode::LoadFromBuffer(IGBuffer* buffer) {
  // A null buffer empties the node and returns 0, as a failed load does.
  if (buffer == nullptr) {
    ResetTables();
    return 0;
  }
  ref_ptr<GLibMemStream> stream(new GLibMemStream(buffer->GetData(), buffer->GetSize()));
  return Load(stream.Get());
}

HRESULT GLibCDBNode::CopyFrom(IGCDBNode* source) {
  if (source == nullptr) return E_FAIL;
  auto* node = dynamic_cast<GLibCDBNode*>(source);
  // A source in another tree is not reached by clearing this one, so it is copied straight in.
  if (node != nullptr && node->GetRoot() != GetRoot()) {
    ClearTables();
    CopyNodes(node);
    return S_OK;
  }
  if (node != nullptr) {
    // Within one tree the source may lie below this node or above it: it is
    // copied aside whole before this node lets go of what it held.
    GLibCDBNode aside;
    aside.CopyNodes(node);
    AdoptTables(aside);
    return S_OK;
  }
  // A source of another implementation takes a round trip through the binary form. It succeeds
  // only when Save wrote something and Load consumed exactly that.
  ref_ptr<GLibMemStream> stream(new GLibMemStream());
  const uint32_t saved = source->Save(stream.Get());
  stream->Seek(0);
  const uint32_t loaded = Load(stream.Get());
  return saved != 0 && loaded == saved ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------------------
// Dump

void GLibCDBNode::Dump(IGStream* stream, int32_t level) {
  if (stream == nullptr) return;
  // A level of zero or below counts as 1. The node line is indented (level - 1) * 6 spaces and its
  // data level * 6; children go at level + 1. Example: at level 1, "+/name" starts at column 0,
  // its data at 6, and a child's line at 6.
  if (level <= 0) level = 1;
  std::string text(static_cast<size_t>(level - 1) * 6, ' ');
  text += "+/";
  text += m_name;
  text += '\n';

  std::vector<IGCDBData*> data;
  // The data are collected and sorted by name, so the output does not depend on table order.
  m_data.ForEach([&](GLibCDBRef<IGCDBData>& d) { data.push_back(d.Get()); });
  std::sort(data.begin(), data.end(), [](IGCDBData* a, IGCDBData* b) { return NameLess(a->GetName(), b->GetName()); });
  const std::string indent(static_cast<size_t>(level) * 6, ' ');
  for (IGCDBData* d : data) {
    text += indent;
    text += "- ";
    text += d->GetName();
    text += '=';
    text += DumpValue(d);
    text += '\n';
  }
  // A node's text is written before its children's, so the dump is in pre-order.
  stream->Write(text.data(), static_cast<uint32_t>(text.size()));

  std::vector<GLibCDBNode*> children;
  m_children.ForEach([&](GLibCDBRef<GLibCDBNode>& c) { children.push_back(c.Get()); });
  std::sort(children.begin(), children.end(),
            [](GLibCDBNode* a, GLibCDBNode* b) { return NameLess(a->GetName(), b->GetName()); });
  for (GLibCDBNode* c : children) c->Dump(stream, level + 1);
}
