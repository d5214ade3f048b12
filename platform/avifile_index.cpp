// Finding the chunks of an AVI file's streams: through OpenDML super
// indexes, through the 'idx1' index, or by walking the 'movi' lists when a
// file has no index that fits it.

#include <algorithm>

#include "platform/avifile_internal.h"

namespace avifile::detail {
namespace {

constexpr FOURCC kRec = mmioFOURCC('r', 'e', 'c', ' ');
constexpr std::uint8_t kIndexOfIndexes = 0x00;
constexpr std::uint8_t kIndexOfChunks = 0x01;
// Index entries are read this many at a time.
constexpr std::size_t kBatch = 4096;

bool Printable(FOURCC id) {
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<std::uint8_t>(id >> (8 * i));
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Calls each(entry) for `count` entries of `size` bytes from `at`, reading
// them in batches; stops early when each answers false.
template <typename Each>
HRESULT ForEachEntry(const FileReader& file, std::uint64_t at, std::uint64_t count,
                     std::size_t size, bool* stopped, Each each) {
  std::vector<std::uint8_t> batch;
  *stopped = false;
  for (std::uint64_t done = 0; done < count;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBatch, count - done));
    batch.resize(n * size);
    if (const HRESULT hr = file.ReadAt(at + done * size, batch.data(), batch.size());
        hr != AVIERR_OK) {
      return hr;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!each(batch.data() + i * size)) {
        *stopped = true;
        return AVIERR_OK;
      }
    }
    done += n;
  }
  return AVIERR_OK;
}

class Locator {
 public:
  Locator(const FileReader& file, const AviLayout& layout, std::vector<StreamData>& streams)
      : file_(file),
        layout_(layout),
        streams_(streams),
        // Every chunk takes at least its 8-byte header: an index that lists
        // more chunks than that is not this file's.
        maxPieces_(file.Size() / 8 + 1) {}

  HRESULT Run() {
    const std::size_t n = streams_.size();
    std::vector<bool> done(n, false);
    bool allDone = true;
    for (std::size_t s = 0; s < n; ++s) {
      if (layout_.haveIndx[s]) {
        std::vector<Piece> pieces;
        bool usable = false;
        if (const HRESULT hr = FromSuperIndex(layout_.indx[s], &pieces, &usable);
            hr != AVIERR_OK) {
          return hr;
        }
        if (usable) {
          streams_[s].pieces = std::move(pieces);
          done[s] = true;
        }
      }
      allDone = allDone && done[s];
    }
    if (!allDone && !layout_.movis.empty()) {
      std::vector<std::vector<Piece>> lists(n);
      bool usable = false;
      if (layout_.haveIdx1) {
        if (const HRESULT hr = FromIdx1(&lists, &usable); hr != AVIERR_OK) return hr;
      }
      if (!usable) {
        lists.assign(n, {});
        if (const HRESULT hr = Scan(layout_.movis[0], 0, &lists); hr != AVIERR_OK) return hr;
      }
      // 'idx1' covers only the first RIFF.
      for (std::size_t m = 1; m < layout_.movis.size(); ++m) {
        if (const HRESULT hr = Scan(layout_.movis[m], 0, &lists); hr != AVIERR_OK) return hr;
      }
      for (std::size_t s = 0; s < n; ++s) {
        if (!done[s]) streams_[s].pieces = std::move(lists[s]);
      }
    }
    for (StreamData& s : streams_) s.Finish();
    return AVIERR_OK;
  }

 private:
  // An 'indx' chunk: an index of 'ix##' chunks, or (rarely) itself an index
  // of the stream's chunks. Without entries (a writer that stopped before
  // it filled them in) it is not usable.
  HRESULT FromSuperIndex(const Chunk& indx, std::vector<Piece>* pieces, bool* usable) {
    *usable = false;
    if (indx.size < 24) return AVIERR_OK;
    std::uint8_t h[24];
    if (const HRESULT hr = file_.ReadAt(indx.data, h, sizeof h); hr != AVIERR_OK) return hr;
    const std::uint16_t longsPerEntry = Le16(h);
    const std::uint8_t type = h[3];
    const std::uint32_t inUse = Le32(h + 4);
    if (type == kIndexOfChunks) return FromStdIndex(indx, pieces, usable);
    if (type != kIndexOfIndexes || longsPerEntry != 4 || inUse == 0 ||
        inUse > (indx.size - 24) / 16) {
      return AVIERR_OK;
    }
    bool stopped = false;
    bool fits = true;
    HRESULT inner = AVIERR_OK;
    const std::uint64_t fileSize = file_.Size();
    HRESULT hr = ForEachEntry(file_, indx.data + 24, inUse, 16, &stopped, [&](const std::uint8_t* e) {
      const std::uint64_t at = Le64(e);
      Chunk ix;
      if (at > fileSize || fileSize - at < 8) return fits = false;
      if ((inner = ReadChunkHeader(file_, at, &ix)) != AVIERR_OK) return false;
      if (ix.End() > fileSize) return fits = false;
      bool ok = false;
      if ((inner = FromStdIndex(ix, pieces, &ok)) != AVIERR_OK) return false;
      return fits = ok;
    });
    if (hr == AVIERR_OK) hr = inner;
    if (hr != AVIERR_OK) return hr;
    *usable = fits;
    return AVIERR_OK;
  }

  // An 'ix##' chunk (whole in the file): entries of the chunks' data
  // offsets from a base and their sizes (the top bit marks frames that are
  // not key frames).
  HRESULT FromStdIndex(const Chunk& ix, std::vector<Piece>* pieces, bool* usable) {
    *usable = false;
    if (ix.size < 24) return AVIERR_OK;
    std::uint8_t h[24];
    if (const HRESULT hr = file_.ReadAt(ix.data, h, sizeof h); hr != AVIERR_OK) return hr;
    const std::uint16_t longsPerEntry = Le16(h);
    const std::uint8_t type = h[3];
    const std::uint32_t inUse = Le32(h + 4);
    const std::uint64_t base = Le64(h + 12);
    const std::uint64_t fileSize = file_.Size();
    const std::size_t entrySize = std::size_t{longsPerEntry} * 4;
    if (type != kIndexOfChunks || longsPerEntry < 2 || inUse > (ix.size - 24) / entrySize ||
        pieces->size() + inUse > maxPieces_ || base > fileSize) {
      return AVIERR_OK;
    }
    bool stopped = false;
    const HRESULT hr =
        ForEachEntry(file_, ix.data + 24, inUse, entrySize, &stopped, [&](const std::uint8_t* e) {
          const std::uint64_t data = base + Le32(e);
          const std::uint32_t size = Le32(e + 4) & 0x7FFFFFFFu;
          if (data > fileSize || size > fileSize - data) return false;
          pieces->push_back({data, size});
          return true;
        });
    if (hr != AVIERR_OK) return hr;
    *usable = !stopped;
    return AVIERR_OK;
  }

  // 'idx1': 16-byte entries (id, flags, offset, size) of the first 'movi'
  // list's chunks. The offsets count from the 'movi' list's type or from
  // the start of the file; the first stream entry tells which, by pointing
  // at a chunk of its id.
  HRESULT FromIdx1(std::vector<std::vector<Piece>>* lists, bool* usable) {
    *usable = false;
    const MoviList& movi = layout_.movis[0];
    const Chunk& idx1 = layout_.idx1;
    const std::uint64_t fileSize = file_.Size();
    // A cut index lists the chunks it holds whole entries of.
    const std::uint64_t count = std::min<std::uint64_t>(idx1.size, fileSize - idx1.data) / 16;
    if (count == 0) return AVIERR_OK;
    bool haveBase = false;
    std::uint64_t base = 0;
    HRESULT inner = AVIERR_OK;
    bool stopped = false;
    HRESULT hr = ForEachEntry(file_, idx1.data, count, 16, &stopped, [&](const std::uint8_t* e) {
      const FOURCC id = Le32(e);
      const std::uint32_t offset = Le32(e + 8);
      const std::uint32_t size = Le32(e + 12);
      const int stream = StreamOfChunk(id);
      if (stream < 0) return true;  // 'rec ' lists and the like
      if (!haveBase) {
        for (const std::uint64_t candidate : {movi.listId, std::uint64_t{0}}) {
          const std::uint64_t at = candidate + offset;
          std::uint8_t found[4];
          if (at + 8 > fileSize) continue;
          if ((inner = file_.ReadAt(at, found, 4)) != AVIERR_OK) return false;
          if (Le32(found) == id) {
            base = candidate;
            haveBase = true;
            break;
          }
        }
        if (!haveBase) return false;
      }
      const std::uint64_t at = base + offset;
      if (at < movi.data || at + 8 > movi.end || size > movi.end - (at + 8)) return false;
      if (static_cast<std::size_t>(stream) < lists->size()) {
        (*lists)[static_cast<std::size_t>(stream)].push_back({at + 8, size});
      }
      return true;
    });
    if (hr == AVIERR_OK) hr = inner;
    if (hr != AVIERR_OK) return hr;
    *usable = haveBase && !stopped;
    return AVIERR_OK;
  }

  // Walks the chunks from `movi.data` to `movi.end` ('rec ' lists too, at
  // most kMaxListDepth deep). A chunk cut by the end of the file keeps what
  // is there of a stream of fixed-size samples and is dropped otherwise;
  // bytes that are no chunk header end the walk (a recording cut short
  // leaves no more).
  HRESULT Scan(const MoviList& movi, int depth, std::vector<std::vector<Piece>>* lists) {
    const std::uint64_t end = movi.end;
    for (std::uint64_t at = movi.data; at + 8 <= end;) {
      Chunk c;
      if (const HRESULT hr = ReadChunkHeader(file_, at, &c); hr != AVIERR_OK) return hr;
      const int stream = StreamOfChunk(c.id);
      if (c.id == kLIST) {
        std::uint8_t type[4];
        if (c.size >= 4 && c.data + 4 <= end) {
          if (const HRESULT hr = file_.ReadAt(c.data, type, 4); hr != AVIERR_OK) return hr;
          if (Le32(type) == kRec) {
            if (depth + 1 > kMaxListDepth) {
              return Fail(AVIERR_BADFORMAT, "'rec ' lists are nested deeper than " +
                                                std::to_string(kMaxListDepth) + " levels");
            }
            const MoviList inner{c.data, c.data + 4, std::min(c.End(), end)};
            if (const HRESULT hr = Scan(inner, depth + 1, lists); hr != AVIERR_OK) return hr;
          }
        }
      } else if (stream >= 0 && static_cast<std::size_t>(stream) < lists->size()) {
        std::uint32_t size = c.size;
        if (size > end - c.data) {
          if (streams_[static_cast<std::size_t>(stream)].sampleSize == 0) break;
          size = static_cast<std::uint32_t>(end - c.data);
        }
        (*lists)[static_cast<std::size_t>(stream)].push_back({c.data, size});
      } else if (!Printable(c.id)) {
        break;
      }
      if (c.Next() >= end) break;
      at = c.Next();
    }
    return AVIERR_OK;
  }

  const FileReader& file_;
  const AviLayout& layout_;
  std::vector<StreamData>& streams_;
  const std::uint64_t maxPieces_;
};

}  // namespace

HRESULT LocateChunks(const FileReader& file, const AviLayout& layout,
                     std::vector<StreamData>* streams) {
  return Locator(file, layout, *streams).Run();
}

}  // namespace avifile::detail
