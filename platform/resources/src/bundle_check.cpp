#include "bundle_check.h"

#include <cstdint>
#include <vector>

namespace platform {

namespace {

// Layout of a Qt binary resource file (all numbers big-endian):
//   0  4  "qres"
//   4  4  format version (1, 2 or 3)
//   8  4  offset of the tree
//  12  4  offset of the data
//  16  4  offset of the names
//  20  4  (version 3) flags of the whole file
// Tree: nodes of 14 bytes (version 1) or 22 (2 and 3), node 0 the root:
//   0  4  name offset (into the names)
//   4  2  flags: 1 zlib-compressed, 2 directory, 4 zstd-compressed
//   directory: 6 4 child count, 10 4 index of the first child
//   file:      6 2 territory, 8 2 language, 10 4 data offset (into the data)
//  14  8  (version 2 and 3) last modified
// Name: 2 length in UTF-16 units, 4 hash, then the UTF-16 units.
// Data: 4 length, then the bytes.
constexpr uint16_t kCompressed = 0x01;
constexpr uint16_t kDirectory = 0x02;
constexpr uint16_t kCompressedZstd = 0x04;

uint32_t be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

bool IsSafeResourceBundle(const unsigned char* data, size_t size) {
  if (!data || size < 20 || size > 0x7FFFFFFF) return false;
  if (data[0] != 'q' || data[1] != 'r' || data[2] != 'e' || data[3] != 's') return false;
  const uint32_t version = be32(data + 4);
  if (version < 1 || version > 3) return false;
  if (version >= 3 && size < 24) return false;
  const uint64_t tree = be32(data + 8);
  const uint64_t dataStart = be32(data + 12);
  const uint64_t names = be32(data + 16);
  if (tree >= size || dataStart > size || names > size) return false;
  const uint64_t nodeSize = version >= 2 ? 22 : 14;
  const uint64_t nodeCount = (size - tree) / nodeSize;
  if (nodeCount == 0) return false;

  // A name lies inside the file, and every node but the root has one: Qt
  // walks a directory by joining its children's names to its own path, and a
  // child without a name is that directory again, without end.
  auto nameOk = [&](uint64_t offset, bool root) {
    const uint64_t p = names + offset;
    if (p + 6 > size) return false;
    const uint64_t length = be16(data + p);
    if (length == 0 && !root) return false;
    return p + 6 + 2 * length <= size;
  };

  std::vector<bool> seen(nodeCount, false);
  std::vector<uint64_t> pending{0};
  seen[0] = true;
  while (!pending.empty()) {
    const uint64_t index = pending.back();
    pending.pop_back();
    const unsigned char* node = data + tree + index * nodeSize;
    if (!nameOk(be32(node), index == 0)) return false;
    const uint16_t flags = be16(node + 4);
    if (flags & ~(kCompressed | kDirectory | kCompressedZstd)) return false;
    if (flags & (kCompressed | kCompressedZstd)) return false;
    if (flags & kDirectory) {
      const uint64_t count = be32(node + 6);
      const uint64_t first = be32(node + 10);
      if (count == 0) continue;
      // Children always come after their parent, so the tree has no cycles.
      if (first <= index || first + count > nodeCount) return false;
      for (uint64_t child = first; child < first + count; ++child) {
        if (seen[child]) return false;
        seen[child] = true;
        pending.push_back(child);
      }
    } else {
      if (index == 0) return false;  // the root is a directory
      const uint64_t p = dataStart + be32(node + 10);
      if (p + 4 > size) return false;
      if (p + 4 + be32(data + p) > size) return false;
    }
  }
  return true;
}

}  // namespace platform
