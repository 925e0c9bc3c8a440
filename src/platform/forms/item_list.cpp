#include "platform/forms/item_list.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <thread>
#include <tuple>

#include "platform/dosfs/wildcard.h"

namespace zx::forms {

namespace {
// Short enough that an insertion moves little, long enough that the chunk index stays small.
constexpr std::size_t kChunkMax = 256;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The disk's case-blind order, decided at the first difference while it lies between two plain
// ASCII characters (paths share long prefixes and differ there nearly always); anything else goes
// to the full rule. Equal bytes fold alike, so the shared prefix is skipped whole.
bool Less(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (true) {
    i = static_cast<std::size_t>(std::mismatch(a.begin() + static_cast<std::ptrdiff_t>(i),
                                               a.begin() + static_cast<std::ptrdiff_t>(n),
                                               b.begin() + static_cast<std::ptrdiff_t>(i))
                                     .first -
                                 a.begin());
    if (i == n) break;
    const char x = a[i], y = b[i];
    if ((x | y) & 0x80) return dosfs::LessNoCase(a, b);
    const char lx = Lower(x), ly = Lower(y);
    if (lx != ly) return static_cast<unsigned char>(lx) < static_cast<unsigned char>(ly);
    ++i;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}
// Sorts a batch in the list's order. The entries mostly share a long prefix (paths below one
// folder): each is sorted by the 24 folded bytes after what all of them share, which tells most
// paths apart, and only ties are compared whole. The key agrees with Less while those bytes are
// plain ASCII; a batch with any other byte there is sorted by Less alone. A large batch is
// sorted in parts on several threads and the parts merged, as sort(1) does.
struct Keyed {
  std::uint64_t key[3];
  std::string* item;
};

bool KeyLess(const Keyed& a, const Keyed& b) {
  if (a.key[0] != b.key[0]) return a.key[0] < b.key[0];
  if (a.key[1] != b.key[1]) return a.key[1] < b.key[1];
  return a.key[2] != b.key[2] ? a.key[2] < b.key[2] : Less(*a.item, *b.item);
}

void SortKeyed(std::vector<Keyed>& keyed) {
  constexpr std::size_t kPartMin = 1 << 15;  // below this a thread costs more than it saves
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::size_t parts = std::min<std::size_t>({cores, 8, keyed.size() / kPartMin});
  if (parts < 2) {
    std::sort(keyed.begin(), keyed.end(), KeyLess);
    return;
  }
  std::vector<std::size_t> bounds(parts + 1);
  for (std::size_t i = 0; i <= parts; ++i) bounds[i] = keyed.size() * i / parts;
  const auto at = [&](std::size_t i) { return keyed.begin() + static_cast<std::ptrdiff_t>(bounds[i]); };
  // Runs work(0..n-1), on threads where it can; a failure (comparing names past ASCII allocates)
  // reaches the caller once every thread is done, the batch itself untouched.
  const auto inParallel = [](std::size_t n, const std::function<void(std::size_t)>& work) {
    std::vector<std::exception_ptr> failed(n);
    const auto guarded = [&](std::size_t i) {
      try {
        work(i);
      } catch (...) {
        failed[i] = std::current_exception();
      }
    };
    std::vector<std::thread> threads;
    threads.reserve(n);
    std::size_t started = 1;
    try {
      for (; started < n; ++started) threads.emplace_back(guarded, started);
    } catch (...) {
      // No thread to spare: the rest is done here.
    }
    for (std::size_t i = started; i < n; ++i) guarded(i);
    guarded(0);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : failed)
      if (e) std::rethrow_exception(e);
  };
  inParallel(parts, [&](std::size_t i) { std::sort(at(i), at(i + 1), KeyLess); });
  // Neighbouring parts merge pairwise, each round on half as many threads.
  std::vector<Keyed> buffer(keyed.size());
  for (std::size_t width = 1; width < parts; width *= 2) {
    const std::size_t pairs = (parts + 2 * width - 1) / (2 * width);
    inParallel(pairs, [&](std::size_t p) {
      const std::size_t lo = 2 * width * p, mid = std::min(lo + width, parts),
                        hi = std::min(lo + 2 * width, parts);
      std::merge(std::make_move_iterator(at(lo)), std::make_move_iterator(at(mid)),
                 std::make_move_iterator(at(mid)), std::make_move_iterator(at(hi)),
                 buffer.begin() + static_cast<std::ptrdiff_t>(bounds[lo]), KeyLess);
    });
    keyed.swap(buffer);
  }
}

void SortBatch(std::vector<std::string>& batch) {
  const auto less = [](const std::string& a, const std::string& b) { return Less(a, b); };
  if (batch.size() < 64) {
    std::sort(batch.begin(), batch.end(), less);
    return;
  }
  std::size_t shared = batch[0].size();
  for (const std::string& s : batch) {
    const std::size_t n = std::min(shared, s.size());
    shared = static_cast<std::size_t>(
        std::mismatch(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), batch[0].begin()).first -
        s.begin());
  }
  std::vector<Keyed> keyed;
  keyed.reserve(batch.size());
  for (std::string& s : batch) {
    Keyed k{{0, 0, 0}, &s};
    for (std::size_t i = 0; i < 24; ++i) {
      const std::size_t at = shared + i;
      const unsigned char c = at < s.size() ? static_cast<unsigned char>(Lower(s[at])) : 0;
      if (c & 0x80) {
        std::sort(batch.begin(), batch.end(), less);
        return;
      }
      k.key[i / 8] = k.key[i / 8] << 8 | c;
    }
    keyed.push_back(k);
  }
  SortKeyed(keyed);
  std::vector<std::string> sorted;
  sorted.reserve(batch.size());
  for (const Keyed& k : keyed) sorted.push_back(std::move(*k.item));
  batch.swap(sorted);
}
// The first of sorted[from..] that does not sort before `item`. Found by galloping: a few
// placed items among a great many new ones (a search's results in no order) would otherwise
// cost a comparison, and a cache miss, for every new item.
std::size_t FirstNotBefore(const std::vector<std::string>& sorted, std::size_t from,
                           const std::string& item) {
  std::size_t lo = from, probe = from, step = 1;
  while (probe < sorted.size() && Less(sorted[probe], item)) {
    lo = probe + 1;
    probe = lo + step;
    step *= 2;
  }
  const auto first = sorted.begin() + static_cast<std::ptrdiff_t>(lo);
  const auto last = sorted.begin() + static_cast<std::ptrdiff_t>(std::min(probe, sorted.size()));
  return static_cast<std::size_t>(
      std::partition_point(first, last, [&](const std::string& s) { return Less(s, item); }) -
      sorted.begin());
}
}  // namespace

ItemList::ItemList() : chunks_(1), tree_(2, 0) {}

std::pair<std::size_t, std::size_t> ItemList::Locate(std::size_t i) const {
  const std::size_t n = chunks_.size();
  std::size_t step = 1;
  while (step * 2 <= n) step *= 2;
  std::size_t pos = 0, rest = i;
  for (; step > 0; step /= 2) {
    if (pos + step <= n && tree_[pos + step] <= rest) {
      pos += step;
      rest -= tree_[pos];
    }
  }
  return {pos, rest};
}

std::size_t ItemList::ChunkStart(std::size_t chunk) const {
  std::size_t sum = 0;
  for (std::size_t k = chunk; k > 0; k -= k & (~k + 1)) sum += tree_[k];
  return sum;
}

void ItemList::AddToSize(std::size_t chunk, long delta) {
  for (std::size_t k = chunk + 1; k < tree_.size(); k += k & (~k + 1))
    tree_[k] = static_cast<std::size_t>(static_cast<long>(tree_[k]) + delta);
}

void ItemList::RebuildTree() {
  tree_.assign(chunks_.size() + 1, 0);
  for (std::size_t k = 1; k < tree_.size(); ++k) {
    tree_[k] += chunks_[k - 1].items.size();
    const std::size_t up = k + (k & (~k + 1));
    if (up < tree_.size()) tree_[up] += tree_[k];
  }
}

const std::string& ItemList::At(std::size_t i) const {
  Settle();
  auto [c, off] = Locate(i);
  return chunks_[c].items[off];
}

std::string& ItemList::At(std::size_t i) {
  Settle();
  auto [c, off] = Locate(i);
  return chunks_[c].items[off];
}

bool ItemList::Flag(std::size_t i) const {
  Settle();
  auto [c, off] = Locate(i);
  return chunks_[c].flags[off] != 0;
}

void ItemList::SetFlag(std::size_t i, bool on) {
  Settle();
  auto [c, off] = Locate(i);
  chunks_[c].flags[off] = on ? 1 : 0;
}

void ItemList::ClearFlags() {
  // The noted items carry no flag yet.
  for (Chunk& c : chunks_) std::fill(c.flags.begin(), c.flags.end(), 0);
}

void ItemList::SplitChunk(std::size_t chunk, std::size_t at) {
  Chunk tail;
  Chunk& full = chunks_[chunk];
  tail.items.reserve(kChunkMax + 1);
  tail.flags.reserve(kChunkMax + 1);
  tail.items.assign(std::make_move_iterator(full.items.begin() + static_cast<std::ptrdiff_t>(at)),
                    std::make_move_iterator(full.items.end()));
  tail.flags.assign(full.flags.begin() + static_cast<std::ptrdiff_t>(at), full.flags.end());
  full.items.resize(at);
  full.flags.resize(at);
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk) + 1, std::move(tail));
  RebuildTree();
}

void ItemList::Insert(std::size_t pos, std::string_view text) {
  Settle();
  if (pos >= size_) {
    InsertAt(chunks_.size() - 1, chunks_.back().items.size(), text);
  } else {
    auto [c, off] = Locate(pos);
    InsertAt(c, off, text);
  }
}

std::pair<std::size_t, std::size_t> ItemList::InsertAt(std::size_t c, std::size_t off,
                                                       std::string_view text) {
  if (chunks_[c].items.size() >= kChunkMax) {
    // A full chunk makes room where the insertion is, when that leaves both parts a fair size:
    // a run of entries added in order then goes on at the end of a chunk and moves nothing.
    const std::size_t size = chunks_[c].items.size();
    if (off == size) {
      chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, Chunk{});
      ++c;
      off = 0;
    } else if (off >= kChunkMax / 8 && size - off >= kChunkMax / 8) {
      SplitChunk(c, off);
    }
  }
  Chunk& chunk = chunks_[c];
  if (chunk.items.capacity() == 0) {
    chunk.items.reserve(kChunkMax + 1);
    chunk.flags.reserve(kChunkMax + 1);
  }
  // The flag first: should the item not fit, taking the flag back cannot fail.
  chunk.flags.insert(chunk.flags.begin() + static_cast<std::ptrdiff_t>(off), 0);
  try {
    chunk.items.emplace(chunk.items.begin() + static_cast<std::ptrdiff_t>(off), text);
  } catch (...) {
    chunk.flags.erase(chunk.flags.begin() + static_cast<std::ptrdiff_t>(off));
    if (chunk.items.empty() && chunks_.size() > 1)
      chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
    RebuildTree();
    throw;
  }
  ++size_;
  if (tree_.size() != chunks_.size() + 1) {
    RebuildTree();
  } else {
    AddToSize(c, 1);
  }
  if (chunk.items.size() > kChunkMax) {
    const std::size_t half = chunk.items.size() / 2;
    SplitChunk(c, half);
    if (off >= half) return {c + 1, off - half};
  }
  return {c, off};
}

void ItemList::Erase(std::size_t pos) {
  Settle();
  auto [c, off] = Locate(pos);
  Chunk& chunk = chunks_[c];
  chunk.items.erase(chunk.items.begin() + static_cast<std::ptrdiff_t>(off));
  chunk.flags.erase(chunk.flags.begin() + static_cast<std::ptrdiff_t>(off));
  --size_;
  if (chunk.items.empty() && chunks_.size() > 1) {
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
    RebuildTree();
  } else {
    AddToSize(c, -1);
  }
}

void ItemList::Clear() {
  chunks_.clear();
  chunks_.resize(1);
  tree_.assign(2, 0);
  size_ = 0;
  pending_.clear();
  lastChunk_ = static_cast<std::size_t>(-1);
}

std::pair<std::size_t, std::size_t> ItemList::SortedPlace(std::string_view text) const {
  // A search adds a directory's files one after the other in their order: the place right after
  // the last one is tried first.
  if (lastChunk_ < chunks_.size()) {
    const std::vector<std::string>& items = chunks_[lastChunk_].items;
    const std::size_t off = lastOffset_ + 1;
    if (off <= items.size() && !Less(text, items[off - 1])) {
      if (off < items.size() ? Less(text, items[off]) : NextChunkAfter(lastChunk_, text)) {
        fingerHit_ = true;
        return {lastChunk_, off};
      }
    }
  }
  // The first chunk whose last item sorts after the text holds the place; every chunk before
  // it holds only items that do not.
  auto chunk = std::partition_point(chunks_.begin(), chunks_.end(), [&](const Chunk& c) {
    return c.items.empty() || !Less(text, c.items.back());
  });
  if (chunk == chunks_.end()) return {chunks_.size() - 1, chunks_.back().items.size()};
  auto it = std::upper_bound(chunk->items.begin(), chunk->items.end(), text,
                             [](std::string_view a, const std::string& b) { return Less(a, b); });
  return {static_cast<std::size_t>(chunk - chunks_.begin()),
          static_cast<std::size_t>(it - chunk->items.begin())};
}

std::size_t ItemList::SortedPosition(std::string_view text) const {
  Settle();
  auto [c, off] = SortedPlace(text);
  return ChunkStart(c) + off;
}

std::size_t ItemList::InsertSorted(std::string_view text) {
  Settle();
  return PlaceSorted(text);
}

std::size_t ItemList::PlaceSorted(std::string_view text) {
  fingerHit_ = false;
  auto [c, off] = SortedPlace(text);
  const std::size_t pos = ChunkStart(c) + off;
  // The second entry of a run in the middle of a chunk: the rest of the chunk moves out of the
  // way once, instead of once for every entry of the run.
  if (fingerHit_ && off > 0 && off < chunks_[c].items.size()) SplitChunk(c, off);
  std::tie(lastChunk_, lastOffset_) = InsertAt(c, off, text);
  return pos;
}

std::size_t ItemList::AddSorted(std::string_view text) {
  // Right after the last insertion (a search's run of files in its order), or into an empty
  // list: placed now, which costs no more than noting it.
  if (size_ == 0 && pending_.empty()) return InsertSorted(text);
  if (lastChunk_ < chunks_.size()) {
    const std::vector<std::string>& items = chunks_[lastChunk_].items;
    const std::size_t off = lastOffset_ + 1;
    // Items that compare equal are the same bytes, so an item placed now ahead of an equal
    // one still waiting is the same list.
    if (off <= items.size() && !Less(text, items[off - 1]) &&
        (off < items.size() ? Less(text, items[off]) : NextChunkAfter(lastChunk_, text))) {
      if (off < items.size()) SplitChunk(lastChunk_, off);
      std::tie(lastChunk_, lastOffset_) = InsertAt(lastChunk_, off, text);
      lastWasRun_ = true;
      return pending_.empty() ? ChunkStart(lastChunk_) + lastOffset_ : kNoted;
    }
  }
  // The first entry after a run most likely starts the next one (a search's next directory):
  // it is placed now, for the entries after it to follow. Entries in no order wait.
  if (lastWasRun_) {
    const std::size_t pos = PlaceSorted(text);
    lastWasRun_ = false;
    return pending_.empty() ? pos : kNoted;
  }
  pending_.emplace_back(text);
  return kNoted;
}

void ItemList::Merge() const {
  // Reads of the list are const to the caller; placing what waits changes no item's order.
  ItemList& self = const_cast<ItemList&>(*this);
  std::vector<std::string> batch;
  batch.swap(pending_);
  SortBatch(batch);
  if (batch.size() * 64 >= size_) {
    try {
      self.Rebuild(batch);
    } catch (...) {
      pending_.swap(batch);
      throw;
    }
    return;
  }
  std::size_t done = 0;
  try {
    for (; done < batch.size(); ++done) self.PlaceSorted(batch[done]);
  } catch (...) {
    batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(done));
    pending_.swap(batch);
    throw;
  }
}

void ItemList::Rebuild(std::vector<std::string>& sorted) {
  // Every allocation first, so that a failure leaves the list as it was; moving the strings
  // into place cannot fail.
  constexpr std::size_t kFill = kChunkMax * 3 / 4;  // room for later insertions before a split
  const std::size_t total = size_ + sorted.size();
  std::vector<Chunk> out((total + kFill - 1) / kFill);
  if (out.empty()) out.resize(1);
  for (Chunk& c : out) {
    c.items.reserve(kChunkMax + 1);
    c.flags.reserve(kChunkMax + 1);
  }
  std::vector<std::size_t> tree(out.size() + 1, 0);
  std::size_t oc = 0;
  const auto put = [&](std::string&& item, std::uint8_t flag) {
    if (out[oc].items.size() == kFill) ++oc;
    out[oc].items.push_back(std::move(item));
    out[oc].flags.push_back(flag);
  };
  std::size_t next = 0;
  for (Chunk& c : chunks_) {
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      // A new item goes after the items that do not sort after it.
      for (const std::size_t end = FirstNotBefore(sorted, next, c.items[i]); next < end;)
        put(std::move(sorted[next++]), 0);
      put(std::move(c.items[i]), c.flags[i]);
    }
  }
  while (next < sorted.size()) put(std::move(sorted[next++]), 0);
  chunks_.swap(out);
  tree_.swap(tree);
  RebuildTree();
  size_ = total;
  lastChunk_ = static_cast<std::size_t>(-1);
}

bool ItemList::NextChunkAfter(std::size_t chunk, std::string_view text) const {
  // Nothing after the chunk's end, or the text sorts before what follows.
  for (std::size_t c = chunk + 1; c < chunks_.size(); ++c)
    if (!chunks_[c].items.empty()) return Less(text, chunks_[c].items.front());
  return true;
}

std::size_t ItemList::Find(std::string_view text) const {
  Settle();
  std::size_t base = 0;
  for (const Chunk& c : chunks_) {
    auto it = std::find(c.items.begin(), c.items.end(), text);
    if (it != c.items.end()) return base + static_cast<std::size_t>(it - c.items.begin());
    base += c.items.size();
  }
  return size_;
}

std::vector<std::string> ItemList::ToVector() const {
  Settle();
  std::vector<std::string> out;
  out.reserve(size_);
  for (const Chunk& c : chunks_) out.insert(out.end(), c.items.begin(), c.items.end());
  return out;
}

}  // namespace zx::forms
