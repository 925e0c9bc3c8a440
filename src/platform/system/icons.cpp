/*
 * Finds one icon in an icon file or in a Windows executable and returns it as a picture of the
 * system icon size. ExtractIcon tells the container by its first bytes and passes a bounds-checked
 * Reader to FromIconFile, FromNe or FromPe. Each of these comes to a list of DirEntry and a
 * function that loads an entry's bytes; FirstDecodable tries the entries in order of preference,
 * decodes a PNG or a bitmap and scales the first success. Bad data is thrown as Damaged: inside
 * one image it costs that image, anywhere else the whole icon.
 */
#include "platform/system/icons.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace zx::sys {

// Gives fewer bytes than asked near the end and 0 at or past it; Reader::Read takes such a short
// count as damage.
std::size_t MemoryIconSource::ReadAt(std::uint64_t offset, void* buf, std::size_t n) {
  if (offset >= bytes_.size()) return 0;
  const std::size_t count = std::min<std::uint64_t>(n, bytes_.size() - offset);
  std::memcpy(buf, bytes_.data() + offset, count);
  return count;
}

namespace {

// Thrown inside the reader for anything that does not fit; the caller turns it into "no icon".
struct Damaged {};

using Bytes = std::vector<std::uint8_t>;

// The biggest image the reader takes out of a file (a 256 x 256 PNG or bitmap fits easily).
constexpr std::uint64_t kMaxImageBytes = 4u << 20;

class Reader {
 public:
  // The size is asked for once and all later bounds checks rest on it. The source is kept by
  // pointer and must outlive the reader.
  explicit Reader(IconSource& source) : source_(&source), size_(source.Size()) {}
  std::uint64_t Size() const { return size_; }

  // Exactly n bytes at offset, or Damaged when they are not all inside the file.
  Bytes Read(std::uint64_t offset, std::uint64_t n) {
    // Written as a subtraction because offset + n could wrap around. With a size of 12, an offset
    // of 10 and n of 5, 5 is more than the 2 bytes left, so it throws.
    if (offset > size_ || n > size_ - offset) throw Damaged{};
    Bytes out(static_cast<std::size_t>(n));
    if (n != 0 && source_->ReadAt(offset, out.data(), out.size()) != out.size()) throw Damaged{};
    return out;
  }
  std::uint16_t U16(std::uint64_t offset) {
    const Bytes b = Read(offset, 2);
    // The low byte comes first: 0x34 0x12 reads as 0x1234.
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
  }
  std::uint32_t U32(std::uint64_t offset) {
    const Bytes b = Read(offset, 4);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  }

 private:
  IconSource* source_;
  std::uint64_t size_;
};

// The same little-endian reads as in Reader, but from bytes already in memory, again with Damaged
// for a read past the end.
std::uint16_t Le16(const Bytes& b, std::size_t at) {
  if (at + 2 > b.size()) throw Damaged{};
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t Le32(const Bytes& b, std::size_t at) {
  if (at + 4 > b.size()) throw Damaged{};
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// One image of an icon as its directory describes it.
struct DirEntry {
  int width = 0, height = 0, bitCount = 0;
  std::uint32_t key = 0;  // file offset (icon files) or resource id (executables)
};

// Entries sorted by how well they suit the system icon size: nearest to 32 x 32 first, then
// more colours, then directory order.
std::vector<DirEntry> ByPreference(std::vector<DirEntry> entries) {
  // The sort is stable, which is what keeps directory order among equals.
  std::stable_sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
    // The distance adds both sides: against 32 x 32, a 48 x 48 image and a 16 x 16 one are both 32
    // away, so their colours decide, while 256 x 256 is 448 away.
    const int da = std::abs(a.width - kIconSide) + std::abs(a.height - kIconSide);
    const int db = std::abs(b.width - kIconSide) + std::abs(b.height - kIconSide);
    if (da != db) return da < db;
    return std::min(a.bitCount, 32) > std::min(b.bitCount, 32);
  });
  return entries;
}

// The entries of an icon directory (icon file header or icon group resource), whose entries
// are `entrySize` bytes long and carry their key at `keyAt` (4 bytes for offsets, 2 for ids).
std::vector<DirEntry> ParseDirectory(const Bytes& dir, std::size_t entrySize, bool keyIs16) {
  // The header is three words: 0, then 1 for icons, then the number of entries.
  if (Le16(dir, 0) != 0 || Le16(dir, 2) != 1) throw Damaged{};
  const std::size_t count = Le16(dir, 4);
  // Two entries of 16 bytes need 6 + 32 = 38 bytes. Bytes beyond that are accepted, as a
  // resource's length may be rounded up.
  if (count == 0 || 6 + count * entrySize > dir.size()) throw Damaged{};
  std::vector<DirEntry> out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + i * entrySize;
    DirEntry e;
    // A side is stored in one byte, which cannot hold 256, so 0 stands for it.
    e.width = dir[at] ? dir[at] : 256;
    e.height = dir[at + 1] ? dir[at + 1] : 256;
    e.bitCount = Le16(dir, at + 6);
    // The key sits at byte 12 in both layouts: the 16-byte entry ends with a 4-byte file offset,
    // the 14-byte one with a 2-byte id.
    e.key = keyIs16 ? Le16(dir, at + 12) : Le32(dir, at + 12);
    out.push_back(e);
  }
  return out;
}

// Packs a pixel as 0xAARRGGBB: 255, 16, 32, 48 gives 0xFF102030.
std::uint32_t Argb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
         static_cast<std::uint32_t>(g) << 8 | b;
}

// A device-independent bitmap with its AND mask, as icons store their images.
forms::PicturePtr DecodeIconBitmap(const Bytes& d) {
  // The header's own size tells its layout: 12 bytes is the old form with 16-bit sides and 3-byte
  // palette entries, 40 or more the form with 32-bit sides and 4-byte entries.
  const std::uint32_t headerSize = Le32(d, 0);
  int width, height, bitCount;
  std::uint32_t compression = 0, colorsUsed = 0;
  std::size_t paletteEntry;
  if (headerSize == 12) {
    width = Le16(d, 4);
    height = Le16(d, 6);
    bitCount = Le16(d, 10);
    paletteEntry = 3;
  } else if (headerSize >= 40 && headerSize <= 256) {
    width = static_cast<std::int32_t>(Le32(d, 4));
    height = static_cast<std::int32_t>(Le32(d, 8));
    bitCount = Le16(d, 14);
    compression = Le32(d, 16);
    colorsUsed = Le32(d, 32);
    paletteEntry = 4;
  } else {
    throw Damaged{};
  }
  // The height counts the colour rows and the mask rows.
  height /= 2;
  // A header height of 64 has become 32 here. A negative height, meaning rows stored top first, is
  // refused too, so the loops below can count on the bottom row coming first.
  if (width <= 0 || height <= 0 || width > kMaxIconSide || height > kMaxIconSide) throw Damaged{};
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) throw Damaged{};
  // What passes has its pixels at places that follow from x and y alone, which the loops below
  // rely on.
  if (compression != 0 && !(compression == 3 && bitCount == 32)) throw Damaged{};
  // All three are positive now.
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  const unsigned bits = static_cast<unsigned>(bitCount);
  std::size_t colors = 0;
  if (bitCount <= 8) {
    const std::size_t full = std::size_t{1} << bitCount;
    // A count of 0 means the full palette: 16 colours at 4 bits. More than the full number is
    // refused.
    colors = colorsUsed == 0 ? full : colorsUsed;
    if (colors > full) throw Damaged{};
  }
  const std::size_t palette = headerSize + (compression == 3 ? 12 : 0);
  const std::size_t pixels = palette + colors * paletteEntry;
  // Rows are padded to 4 bytes: 20 pixels at 4 bits are 80 bits, or 12 bytes, and the mask row of
  // 20 bits takes 4.
  const std::size_t xorStride = (w * bits + 31) / 32 * 4;
  const std::size_t andStride = (w + 31) / 32 * 4;
  const std::size_t mask = pixels + xorStride * h;
  // The pixel loop indexes d without checks of its own. This line is its bound, as the palette and
  // all colour rows lie before the mask.
  if (mask > d.size()) throw Damaged{};
  // A 32-bit image may leave its mask out and rely on its alpha.
  const bool hasMask = mask + andStride * h <= d.size();

  auto pic = std::make_shared<forms::Picture>();
  pic->width = width;
  pic->height = height;
  pic->pixels.resize(w * h);
  bool anyAlpha = false;
  for (std::size_t y = 0; y < h; ++y) {
    // The last stored row is the top one, so y = 0 reads row h - 1.
    const std::size_t row = pixels + (h - 1 - y) * xorStride;
    for (std::size_t x = 0; x < w; ++x) {
      std::uint32_t c;
      if (bits <= 8) {
        const std::size_t bit = x * bits;
        const unsigned byte = d[row + bit / 8];
        // The leftmost pixel is in the high bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
        const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // A short palette can leave indexes without a colour, such as 12 in a palette of 10; they
        // become black instead of reading pixel data as a colour.
        if (index < colors) {
          const std::size_t p = palette + index * paletteEntry;
          c = Argb(255, d[p + 2], d[p + 1], d[p]);
        } else {
          c = Argb(255, 0, 0, 0);
        }
      } else if (bitCount == 24) {
        const std::size_t p = row + x * 3;
        c = Argb(255, d[p + 2], d[p + 1], d[p]);
      } else {
        const std::size_t p = row + x * 4;
        c = Argb(d[p + 3], d[p + 2], d[p + 1], d[p]);
        anyAlpha = anyAlpha || d[p + 3] != 0;
      }
      pic->pixels[y * w + x] = c;
    }
  }
  // A 32-bit image with some alpha other than 0 is governed by that alpha and its mask is ignored.
  // Otherwise the mask decides, if there is one.
  const bool useMask = hasMask && !(bitCount == 32 && anyAlpha);
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t row = mask + (h - 1 - y) * andStride;
    for (std::size_t x = 0; x < w; ++x) {
      std::uint32_t& c = pic->pixels[y * w + x];
      if (useMask) {
        // One bit for each pixel, high bit first: x = 10 is in byte 1, shifted by 5.
        if ((d[row + x / 8] >> (7 - x % 8)) & 1) c = 0;  // transparent
        else c |= 0xFF000000u;
      } else if (bitCount == 32 && !anyAlpha) {
        // With neither mask nor alpha, the image would be wholly invisible, so it is made opaque.
        c |= 0xFF000000u;
      }
    }
  }
  return pic;
}

// Scaled to the system icon size, nearest pixel.
forms::PicturePtr ToIconSize(forms::PicturePtr pic) {
  if (!pic || pic->Empty()) return nullptr;
  // A picture of the right size is returned as it is, without a copy.
  if (pic->width == kIconSide && pic->height == kIconSide) return pic;
  auto out = std::make_shared<forms::Picture>();
  out->width = out->height = kIconSide;
  // Not empty: both sides are positive.
  const std::size_t side = kIconSide, w = static_cast<std::size_t>(pic->width),
                    h = static_cast<std::size_t>(pic->height);
  out->pixels.resize(side * side);
  for (std::size_t y = 0; y < side; ++y) {
    for (std::size_t x = 0; x < side; ++x) {
      // For a side of 32, x = 31 takes column 46 of a 48-wide picture and 15 of a 16-wide one. As
      // x is below side, sx stays below w.
      const std::size_t sx = x * w / side, sy = y * h / side;
      out->pixels[y * side + x] = pic->pixels[sy * w + sx];
    }
  }
  return out;
}

// The caller's PNG decoder and the pointer handed back to it on each call. The decoder may be
// null, and PNG images then count as not decodable.
struct Context {
  ImageDecoder decodePng;
  void* context;
};

forms::PicturePtr DecodeImage(const Bytes& data, const Context& ctx) {
  static const std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (data.size() >= 8 && std::equal(kPng, kPng + 8, data.begin())) {
    if (!ctx.decodePng) return nullptr;
    forms::PicturePtr pic = ctx.decodePng(data, ctx.context);
    // The decoder's result is checked before use, because ToIconSize indexes the pixels by width
    // and height and trusts them to match.
    if (pic &&
        (pic->width > 1024 || pic->height > 1024 ||
         pic->pixels.size() != static_cast<std::size_t>(pic->width) * static_cast<std::size_t>(pic->height)))
      return nullptr;
    return pic;
  }
  // Damage in one bitmap ends here as nullptr, so that FirstDecodable can go on to the next entry.
  try {
    return DecodeIconBitmap(data);
  } catch (const Damaged&) {
    return nullptr;
  }
}

// The first image of the preferred entries that decodes.
template <class LoadFn>
forms::PicturePtr FirstDecodable(const std::vector<DirEntry>& entries, const Context& ctx, LoadFn load) {
  for (const DirEntry& e : ByPreference(entries)) {
    try {
      // load may throw as well, for an image that is too long or not there; that too just moves on
      // to the next entry.
      if (forms::PicturePtr pic = DecodeImage(load(e), ctx)) return ToIconSize(pic);
    } catch (const Damaged&) {
    }
  }
  return nullptr;
}

forms::PicturePtr FromIconFile(Reader& r, int index, const Context& ctx) {
  // An icon file holds one icon in several sizes, so 0 is its one valid index.
  if (index != 0) return nullptr;
  // The count is read first because it gives the directory's length: 3 entries make 6 + 48 = 54
  // bytes.
  const std::uint16_t count = r.U16(4);
  const Bytes dir = r.Read(0, 6 + std::uint64_t{count} * 16);
  const std::vector<DirEntry> entries = ParseDirectory(dir, 16, false);
  return FirstDecodable(entries, ctx, [&](const DirEntry& e) {
    // Each entry's own length, at the entry's offset.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // DirEntry does not carry the length, so the entry is found again by its offset and the
      // length taken from its byte 8. Of entries sharing an offset, the first one's length is
      // used.
      if (entries[i].key != e.key) continue;
      const std::uint32_t length = Le32(dir, 6 + i * 16 + 8);
      if (length > kMaxImageBytes) throw Damaged{};
      return r.Read(e.key, length);
    }
    throw Damaged{};
  });
}

// ---- NE executables: a resource table of types, each with its resources.

struct Resource {
  std::uint64_t offset = 0, length = 0;
  std::uint32_t id = 0;
};

forms::PicturePtr FromNe(Reader& r, std::uint64_t ne, int index, const Context& ctx) {
  // Both offsets count from the NE header. The resident name table follows the resource table, so
  // equal offsets mean that the latter is empty.
  const std::uint16_t tableOff = r.U16(ne + 0x24);
  const std::uint16_t residentNames = r.U16(ne + 0x26);
  if (tableOff == residentNames) return nullptr;  // no resources
  std::uint64_t at = ne + tableOff;
  // Offsets and lengths are stored in units of 1 << shift bytes: with a shift of 4, a stored 0x120
  // means 0x1200.
  const unsigned shift = r.U16(at);
  if (shift > 24) throw Damaged{};
  at += 2;
  std::vector<Resource> groups, icons;
  for (;;) {
    // A block is 8 bytes of type and count, then 12 bytes for each resource; type 0 ends the
    // table. The position moves on before the type is tested, so that skipped types are stepped
    // over too.
    const std::uint16_t type = r.U16(at);
    if (type == 0) break;
    const std::uint16_t count = r.U16(at + 2);
    const Bytes infos = r.Read(at + 8, std::uint64_t{count} * 12);
    at += 8 + std::uint64_t{count} * 12;
    // The high bit marks a numeric type: 0x800E is 14, an icon group, and 0x8003 is 3, a single
    // icon.
    if (type != 0x800E && type != 0x8003) continue;
    for (std::size_t i = 0; i < count; ++i) {
      Resource res{std::uint64_t{Le16(infos, i * 12)} << shift,
                   std::uint64_t{Le16(infos, i * 12 + 2)} << shift, Le16(infos, i * 12 + 6)};
      (type == 0x800E ? groups : icons).push_back(res);
    }
  }
  auto load = [&](const Resource& res) {
    if (res.length > kMaxImageBytes) throw Damaged{};
    // The length is rounded up to the alignment: what lies past the file's end is not there.
    const std::uint64_t length = std::min(res.length, r.Size() - std::min(r.Size(), res.offset));
    return r.Read(res.offset, length);
  };
  if (groups.empty()) {
    // Icons without a group: the first one.
    if (index != 0 || icons.empty()) return nullptr;
    // A single invented entry lets the common path do the decoding and scaling; load pays no heed
    // to its fields.
    std::vector<DirEntry> one{{kIconSide, kIconSide, 0, 0}};
    return FirstDecodable(one, ctx, [&](const DirEntry&) { return load(icons.front()); });
  }
  if (index < 0 || static_cast<std::size_t>(index) >= groups.size()) return nullptr;
  const Bytes dir = load(groups[static_cast<std::size_t>(index)]);
  const std::vector<DirEntry> entries = ParseDirectory(dir, 14, true);
  return FirstDecodable(entries, ctx, [&](const DirEntry& e) {
    for (const Resource& res : icons) {
      // Numeric ids carry the high bit in the resource table, so it is masked off on both sides:
      // 0x8001 matches 1.
      if ((res.id & 0x7FFF) == (e.key & 0x7FFF)) return load(res);
    }
    throw Damaged{};
  });
}

// ---- PE executables: a three-level resource tree (type, name, language).

struct Section {
  std::uint32_t va = 0, span = 0, raw = 0, rawSize = 0;
};

class PeResources {
 public:
  // Finds the resource tree's address and reads the section table, which ReadRva needs to turn
  // addresses into file offsets. The optional header starts 24 bytes after the signature.
  PeResources(Reader& r, std::uint64_t pe) : r_(&r) {
    const std::uint16_t sections = r.U16(pe + 6);
    const std::uint16_t optSize = r.U16(pe + 20);
    const std::uint64_t opt = pe + 24;
    const std::uint16_t magic = r.U16(opt);
    std::uint64_t countAt, dirsAt;
    // The magic tells 32-bit from 64-bit images, whose wider fields push the data directories from
    // byte 96 to 112.
    if (magic == 0x10B) {
      countAt = 92, dirsAt = 96;
    } else if (magic == 0x20B) {
      countAt = 108, dirsAt = 112;
    } else {
      throw Damaged{};
    }
    // Resources are the third directory of 8 bytes, so three must be present and fit in the
    // header; their address is at 2 * 8 = 16.
    if (optSize < dirsAt + 3 * 8 || r.U32(opt + countAt) < 3) throw Damaged{};
    base_ = r.U32(opt + dirsAt + 16);
    if (base_ == 0 || sections == 0 || sections > 96) throw Damaged{};
    const Bytes table = r.Read(opt + optSize, std::uint64_t{sections} * 40);
    for (std::size_t i = 0; i < sections; ++i) {
      Section s;
      const std::uint32_t virtualSize = Le32(table, i * 40 + 8);
      s.va = Le32(table, i * 40 + 12);
      s.rawSize = Le32(table, i * 40 + 16);
      s.raw = Le32(table, i * 40 + 20);
      // Either size may be the larger, so the section covers the greater of the two; ReadRva then
      // checks separately what the file really holds.
      s.span = std::max(virtualSize, s.rawSize);
      sections_.push_back(s);
    }
  }

  // Bytes at a virtual address; only what a section holds in the file.
  Bytes ReadRva(std::uint64_t rva, std::uint64_t n) {
    // With va 0x3000 and raw 0x1200, address 0x3010 is read at file offset 0x1210. An address past
    // rawSize exists in memory alone and counts as damage.
    for (const Section& s : sections_) {
      if (rva < s.va || rva - s.va >= s.span) continue;
      const std::uint64_t inSection = rva - s.va;
      if (inSection > s.rawSize || n > s.rawSize - inSection) throw Damaged{};
      return r_->Read(std::uint64_t{s.raw} + inSection, n);
    }
    throw Damaged{};
  }

  struct Entry {
    std::uint32_t name;    // id, or the high bit for a named entry
    std::uint32_t target;  // offset from the resource base; high bit: a subdirectory
  };
  // The entries of the directory at an offset from the resource base, named ones first.
  std::vector<Entry> Directory(std::uint32_t offset) {
    // The 16-byte head ends with two counts, named entries at 12 and numbered ones at 14; the list
    // of 8-byte entries follows directly.
    const Bytes head = ReadRva(std::uint64_t{base_} + offset, 16);
    const std::size_t count = std::size_t{Le16(head, 12)} + Le16(head, 14);
    const Bytes list = ReadRva(std::uint64_t{base_} + offset + 16, count * 8);
    std::vector<Entry> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = {Le32(list, i * 8), Le32(list, i * 8 + 4)};
    return out;
  }
  std::optional<std::uint32_t> SubdirOf(const std::vector<Entry>& dir, std::uint32_t id) {
    for (const Entry& e : dir) {
      // Named entries have the high bit set in name, so they never match a small id such as 3 or
      // 14.
      if (e.name == id && (e.target & 0x80000000u)) return e.target & 0x7FFFFFFFu;
    }
    return std::nullopt;
  }
  // The data of the first language of a name's directory entry.
  Bytes FirstLanguageData(const Entry& named) {
    if (!(named.target & 0x80000000u)) throw Damaged{};
    // One level further down, the entries are languages and must point to data, not to another
    // directory.
    const std::vector<Entry> langs = Directory(named.target & 0x7FFFFFFFu);
    if (langs.empty() || (langs.front().target & 0x80000000u)) throw Damaged{};
    const Bytes data = ReadRva(std::uint64_t{base_} + langs.front().target, 16);
    const std::uint32_t size = Le32(data, 4);
    if (size > kMaxImageBytes) throw Damaged{};
    // Unlike the directory offsets, the address in the data entry counts from the image's start,
    // so base_ is not added.
    return ReadRva(Le32(data, 0), size);
  }

 private:
  Reader* r_;
  std::uint32_t base_ = 0;
  std::vector<Section> sections_;
};

constexpr std::uint32_t kRtIcon = 3;
constexpr std::uint32_t kRtGroupIcon = 14;

forms::PicturePtr FromPe(Reader& r, std::uint64_t pe, int index, const Context& ctx) {
  PeResources res(r, pe);
  const std::vector<PeResources::Entry> types = res.Directory(0);
  const std::optional<std::uint32_t> groupDir = res.SubdirOf(types, kRtGroupIcon);
  const std::optional<std::uint32_t> iconDir = res.SubdirOf(types, kRtIcon);
  // A group only refers to images by id, so without single icons there is nothing to show.
  if (!iconDir) return nullptr;
  const std::vector<PeResources::Entry> icons = res.Directory(*iconDir);
  if (!groupDir) {
    if (index != 0 || icons.empty()) return nullptr;
    std::vector<DirEntry> one{{kIconSide, kIconSide, 0, 0}};
    return FirstDecodable(one, ctx, [&](const DirEntry&) { return res.FirstLanguageData(icons.front()); });
  }
  const std::vector<PeResources::Entry> groups = res.Directory(*groupDir);
  // The index counts groups in directory order, from 0; a negative or too large one gives no icon.
  if (index < 0 || static_cast<std::size_t>(index) >= groups.size()) return nullptr;
  const Bytes dir = res.FirstLanguageData(groups[static_cast<std::size_t>(index)]);
  return FirstDecodable(ParseDirectory(dir, 14, true), ctx, [&](const DirEntry& e) {
    for (const PeResources::Entry& icon : icons) {
      // Here the ids are compared whole, with no marker bit to mask as in FromNe.
      if (icon.name == e.key) return res.FirstLanguageData(icon);
    }
    throw Damaged{};
  });
}

}  // namespace

// Returns nullptr for whatever yields no icon: an unknown format, an index out of range or damaged
// data. No Damaged leaves this function.
forms::PicturePtr ExtractIcon(IconSource& source, int index, ImageDecoder decodePng, void* context) {
  const Context ctx{decodePng, context};
  try {
    Reader r(source);
    if (r.Size() < 6) return nullptr;
    const Bytes head = r.Read(0, 2);
    if (head[0] == 'M' && head[1] == 'Z') {
      // The field at 0x3C holds the file offset of the newer header. A DOS program too short to
      // have it, or with an offset outside the file, ends in the catch below.
      const std::uint32_t next = r.U32(0x3C);
      const Bytes sig = r.Read(next, 4);
      if (sig[0] == 'N' && sig[1] == 'E') return FromNe(r, next, index, ctx);
      if (sig[0] == 'P' && sig[1] == 'E' && sig[2] == 0 && sig[3] == 0) return FromPe(r, next, index, ctx);
      return nullptr;  // a DOS program: no icons
    }
    if (r.U16(0) == 0 && r.U16(2) == 1) return FromIconFile(r, index, ctx);
    return nullptr;
  } catch (const Damaged&) {
    return nullptr;
  }
}

}  // namespace zx::sys
