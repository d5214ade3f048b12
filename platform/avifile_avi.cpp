// AVI files: the streams of the 'hdrl' list, where the 'movi' lists and the
// indexes are, and the 'AVIX' RIFFs that continue a file past its first
// gigabyte.

#include <algorithm>
#include <cstring>

#include "platform/avifile_internal.h"

namespace avifile::detail {
namespace {

constexpr FOURCC kAVIX = mmioFOURCC('A', 'V', 'I', 'X');
constexpr FOURCC kHdrl = mmioFOURCC('h', 'd', 'r', 'l');
constexpr FOURCC kStrl = mmioFOURCC('s', 't', 'r', 'l');
constexpr FOURCC kMovi = mmioFOURCC('m', 'o', 'v', 'i');
constexpr FOURCC kStrh = mmioFOURCC('s', 't', 'r', 'h');
constexpr FOURCC kStrf = mmioFOURCC('s', 't', 'r', 'f');
constexpr FOURCC kStrn = mmioFOURCC('s', 't', 'r', 'n');
constexpr FOURCC kIndx = mmioFOURCC('i', 'n', 'd', 'x');
constexpr FOURCC kIdx1 = mmioFOURCC('i', 'd', 'x', '1');

// Streams are numbered by two digits in their chunk ids.
constexpr std::size_t kMaxStreams = 100;
// Longest format block kept for a stream other than audio (a video format
// with its palette is about 1 KiB).
constexpr std::uint32_t kMaxOtherFormat = 1u << 20;

std::string N(std::uint64_t v) { return std::to_string(v); }

// The type of the list whose header is `c`, or 0 when it has none. A size
// of 0 is a list whose writer has not filled in its size yet.
HRESULT ListType(const FileReader& file, const Chunk& c, FOURCC* type) {
  *type = 0;
  if ((c.size < 4 && c.size != 0) || c.data + 4 > file.Size()) return AVIERR_OK;
  std::uint8_t t[4];
  if (const HRESULT hr = file.ReadAt(c.data, t, 4); hr != AVIERR_OK) return hr;
  *type = Le32(t);
  return AVIERR_OK;
}

// The end of a 'movi' list: a writer that stopped before it filled in the
// list's size (0 or 0xFFFFFFFF) or a file cut inside the list leaves the
// chunks up to the end of its RIFF.
std::uint64_t MoviEnd(const Chunk& c, std::uint64_t riffEnd) {
  if (c.size == 0 || c.size == 0xFFFFFFFFu || c.End() > riffEnd) return riffEnd;
  return c.End();
}

class HeaderReader {
 public:
  HeaderReader(const FileReader& file, std::vector<StreamData>* streams, AviLayout* layout)
      : file_(file), streams_(*streams), layout_(*layout) {}

  HRESULT ReadHeaderList(const Chunk& hdrl) {
    if (hdrl.End() > file_.Size()) {
      return Fail(AVIERR_BADFORMAT, "the file ends inside its 'hdrl' list");
    }
    return Walk(hdrl, "the 'hdrl' list", [&](const Chunk& c) -> HRESULT {
      FOURCC type = 0;
      if (c.id != kLIST) return AVIERR_OK;
      if (const HRESULT hr = ListType(file_, c, &type); hr != AVIERR_OK) return hr;
      return type == kStrl ? ReadStreamList(c) : AVIERR_OK;
    });
  }

 private:
  // Calls `each` for every chunk of the list `list` (whole in the file),
  // each of which must lie inside it.
  template <typename Each>
  HRESULT Walk(const Chunk& list, const std::string& name, Each each) {
    for (std::uint64_t at = list.data + 4; at + 8 <= list.End();) {
      Chunk c;
      if (const HRESULT hr = ReadChunkHeader(file_, at, &c); hr != AVIERR_OK) return hr;
      if (c.End() > list.End()) {
        return Fail(AVIERR_BADFORMAT,
                    "the " + FourccText(c.id) + " chunk runs past the end of " + name);
      }
      if (const HRESULT hr = each(c); hr != AVIERR_OK) return hr;
      at = c.Next();
    }
    return AVIERR_OK;
  }

  HRESULT ReadStreamList(const Chunk& strl) {
    const std::size_t n = streams_.size();
    if (n >= kMaxStreams) {
      return Fail(AVIERR_BADFORMAT, "the file has more than " + N(kMaxStreams) + " streams");
    }
    const std::string stream = "stream " + N(n);
    std::uint8_t strh[56] = {};
    bool haveStrh = false;
    bool haveStrf = false;
    bool haveIndx = false;
    Chunk strf;
    Chunk indx;
    StreamData s;
    HRESULT hr = Walk(strl, "the 'strl' list of " + stream, [&](const Chunk& c) -> HRESULT {
      if (c.id == kStrh && !haveStrh) {
        if (c.size < 48) {
          return Fail(AVIERR_BADFORMAT, "the 'strh' chunk of " + stream + " is too short (" +
                                            N(c.size) + " bytes)");
        }
        haveStrh = true;
        return file_.ReadAt(c.data, strh, std::min<std::uint32_t>(c.size, sizeof strh));
      }
      if (c.id == kStrf && !haveStrf) {
        haveStrf = true;
        strf = c;
      } else if (c.id == kIndx && !haveIndx) {
        haveIndx = true;
        indx = c;
      } else if (c.id == kStrn) {
        char name[sizeof s.info.szName] = {};
        const std::uint32_t len = std::min<std::uint32_t>(c.size, sizeof name - 1);
        if (const HRESULT r = file_.ReadAt(c.data, name, len); r != AVIERR_OK) return r;
        std::memcpy(s.info.szName, name, sizeof name);
      }
      return AVIERR_OK;
    });
    if (hr != AVIERR_OK) return hr;
    if (!haveStrh) return Fail(AVIERR_BADFORMAT, stream + " has no 'strh' chunk");

    AVISTREAMINFOA& i = s.info;
    i.fccType = Le32(strh + 0);
    i.fccHandler = Le32(strh + 4);
    i.dwFlags = Le32(strh + 8);
    i.wPriority = Le16(strh + 12);
    i.wLanguage = Le16(strh + 14);
    i.dwInitialFrames = Le32(strh + 16);
    i.dwScale = Le32(strh + 20);
    i.dwRate = Le32(strh + 24);
    i.dwStart = Le32(strh + 28);
    i.dwSuggestedBufferSize = Le32(strh + 36);
    i.dwQuality = Le32(strh + 40);
    i.dwSampleSize = Le32(strh + 44);
    i.rcFrame = {static_cast<std::int16_t>(Le16(strh + 48)),
                 static_cast<std::int16_t>(Le16(strh + 50)),
                 static_cast<std::int16_t>(Le16(strh + 52)),
                 static_cast<std::int16_t>(Le16(strh + 54))};
    // Sample numbers are LONGs.
    if (i.dwStart > 0x7FFFFFFFu) {
      return Fail(AVIERR_BADFORMAT, "the 'strh' chunk of " + stream + " gives a start of " +
                                        N(i.dwStart));
    }

    if (i.fccType == streamtypeAUDIO) {
      if (!haveStrf) return Fail(AVIERR_BADFORMAT, "audio " + stream + " has no 'strf' chunk");
      hr = ReadWaveFormat(file_, strf, "'strf' chunk of " + stream, &s.format);
      if (hr != AVIERR_OK) return hr;
      const WaveFormatFields w = FieldsOf(s.format);
      // Samples of a constant-rate audio stream are the format's blocks,
      // whatever sample size the header writes.
      s.sampleSize = i.dwSampleSize != 0 ? w.blockAlign : 0;
      i.dwSampleSize = s.sampleSize;
      if (i.dwScale == 0 || i.dwRate == 0) {
        i.dwScale = w.blockAlign;
        i.dwRate = w.avgBytes;
      }
    } else {
      if (haveStrf) {
        s.format.resize(std::min(strf.size, kMaxOtherFormat));
        hr = file_.ReadAt(strf.data, s.format.data(), s.format.size());
        if (hr != AVIERR_OK) return hr;
      }
      s.sampleSize = i.dwSampleSize;
      if (i.dwScale == 0 || i.dwRate == 0) {
        return Fail(AVIERR_BADFORMAT, "the 'strh' chunk of " + stream + " gives a rate of " +
                                          N(i.dwRate) + " per " + N(i.dwScale));
      }
    }
    streams_.push_back(std::move(s));
    layout_.haveIndx.push_back(haveIndx);
    layout_.indx.push_back(indx);
    return AVIERR_OK;
  }

  const FileReader& file_;
  std::vector<StreamData>& streams_;
  AviLayout& layout_;
};

// The 'movi' list of the 'AVIX' RIFFs after the first one.
HRESULT FindExtensions(const FileReader& file, std::uint64_t at, AviLayout* layout) {
  const std::uint64_t fileSize = file.Size();
  while (at + 12 <= fileSize) {
    Chunk riff;
    if (const HRESULT hr = ReadChunkHeader(file, at, &riff); hr != AVIERR_OK) return hr;
    FOURCC form = 0;
    if (const HRESULT hr = ListType(file, riff, &form); hr != AVIERR_OK) return hr;
    if (riff.id != kRIFF || form != kAVIX) break;
    const std::uint64_t end = RiffEnd(at, riff.size, fileSize);
    for (std::uint64_t c_at = riff.data + 4; c_at + 8 <= end;) {
      Chunk c;
      if (const HRESULT hr = ReadChunkHeader(file, c_at, &c); hr != AVIERR_OK) return hr;
      FOURCC type = 0;
      if (c.id == kLIST) {
        if (const HRESULT hr = ListType(file, c, &type); hr != AVIERR_OK) return hr;
      }
      if (type == kMovi) {
        layout->movis.push_back({c.data, c.data + 4, std::max(c.data + 4, MoviEnd(c, end))});
        break;
      }
      c_at = c.Next();
    }
    if (end >= fileSize) break;
    at = riff.Next();
  }
  return AVIERR_OK;
}

}  // namespace

HRESULT ParseAvi(const FileReader& file, std::uint64_t riffEnd, ParsedFile* parsed) {
  AviLayout layout;
  bool haveHdrl = false;
  bool haveMovi = false;
  HeaderReader headers(file, &parsed->streams, &layout);
  for (std::uint64_t at = 12; at + 8 <= riffEnd;) {
    Chunk c;
    if (const HRESULT hr = ReadChunkHeader(file, at, &c); hr != AVIERR_OK) return hr;
    FOURCC type = 0;
    if (c.id == kLIST) {
      if (const HRESULT hr = ListType(file, c, &type); hr != AVIERR_OK) return hr;
    }
    if (type == kHdrl && !haveHdrl) {
      if (const HRESULT hr = headers.ReadHeaderList(c); hr != AVIERR_OK) return hr;
      haveHdrl = true;
    } else if (type == kMovi && !haveMovi) {
      const std::uint64_t end = MoviEnd(c, riffEnd);
      layout.movis.insert(layout.movis.begin(), {c.data, c.data + 4, std::max(c.data + 4, end)});
      haveMovi = true;
      // A list without its size reaches the end of the RIFF.
      if (end != c.End()) break;
    } else if (c.id == kIdx1 && !layout.haveIdx1) {
      layout.haveIdx1 = true;
      layout.idx1 = c;
    }
    if (c.Next() >= riffEnd) break;
    at = c.Next();
  }
  if (!haveHdrl) return Fail(AVIERR_BADFORMAT, "the file has no 'hdrl' list");
  if (haveMovi) {
    Chunk riff;
    if (const HRESULT hr = ReadChunkHeader(file, 0, &riff); hr != AVIERR_OK) return hr;
    if (riffEnd < file.Size()) {
      if (const HRESULT hr = FindExtensions(file, riff.Next(), &layout); hr != AVIERR_OK) {
        return hr;
      }
    }
  }
  return LocateChunks(file, layout, &parsed->streams);
}

}  // namespace avifile::detail
