#pragma once
// The items of a list or combo box with a flag each (the selection), kept in short chunks so
// that inserting anywhere costs a chunk and not the whole list: a sorted list filled with a
// million entries one at a time stays fast. Reading by index finds the chunk through a
// Fenwick tree of the chunk sizes. Sorted additions whose place is not known at once wait in
// an unsorted buffer and are merged in by the next look at the list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zx::forms {

class ItemList {
 public:
  ItemList();

  std::size_t Size() const { return size_ + pending_.size(); }
  bool Empty() const { return Size() == 0; }
  const std::string& At(std::size_t i) const;
  std::string& At(std::size_t i);
  bool Flag(std::size_t i) const;
  void SetFlag(std::size_t i, bool on);
  void ClearFlags();

  // Inserts before position `pos` (Size() appends). May throw std::bad_alloc.
  void Insert(std::size_t pos, std::string_view text);
  void Erase(std::size_t pos);
  void Clear();
  // Where a new item goes in a list kept in case-blind order: after every item that does not
  // sort after it, as the list box puts equal items.
  std::size_t SortedPosition(std::string_view text) const;
  // Inserts in that place; returns the position.
  std::size_t InsertSorted(std::string_view text);
  // The same when the caller needs no position at once: an item whose place is not the one
  // after the last insertion is only noted, and placed with the others when the list is next
  // read. Returns the position of an item placed now, kNoted for one that waits.
  static constexpr std::size_t kNoted = static_cast<std::size_t>(-1);
  std::size_t AddSorted(std::string_view text);
  // The position of the first item equal to `text`, or Size().
  std::size_t Find(std::string_view text) const;

  std::vector<std::string> ToVector() const;

 private:
  struct Chunk {
    std::vector<std::string> items;
    std::vector<std::uint8_t> flags;
  };
  // Chunk and offset of item i.
  std::pair<std::size_t, std::size_t> Locate(std::size_t i) const;
  std::pair<std::size_t, std::size_t> SortedPlace(std::string_view text) const;
  // Returns where the item ended up.
  std::pair<std::size_t, std::size_t> InsertAt(std::size_t chunk, std::size_t offset, std::string_view text);
  std::size_t ChunkStart(std::size_t chunk) const;
  void AddToSize(std::size_t chunk, long delta);
  void RebuildTree();
  // Moves the items from `at` on into a new chunk after this one.
  void SplitChunk(std::size_t chunk, std::size_t at);

  bool NextChunkAfter(std::size_t chunk, std::string_view text) const;
  // Places the noted items; every read and change but Size and AddSorted does it first.
  void Settle() const {
    if (!pending_.empty()) Merge();
  }
  void Merge() const;
  // InsertSorted among the placed items, the noted ones left waiting.
  std::size_t PlaceSorted(std::string_view text);
  void Rebuild(std::vector<std::string>& sorted);

  // Mutable: reading the list places the noted items first.
  mutable std::vector<Chunk> chunks_;         // never empty; only the first may be empty
  mutable std::vector<std::size_t> tree_;     // Fenwick tree of chunk sizes, 1-based
  mutable std::size_t size_ = 0;              // placed items
  mutable std::vector<std::string> pending_;  // added in sorted mode, not placed yet
  // Where the last sorted insertion went; kept only as a hint (checked before use).
  mutable std::size_t lastChunk_ = static_cast<std::size_t>(-1);
  mutable std::size_t lastOffset_ = 0;
  mutable bool fingerHit_ = false;  // the last place came from that hint
  bool lastWasRun_ = false;         // the last sorted addition went right after the one before it
};

}  // namespace zx::forms
