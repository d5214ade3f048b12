// The audio AVI writer: sound chunks appended to the 'movi' list of the
// current RIFF, headers brought up to date in place, RIFFs ended and begun
// at the size limit. The bytes of headers and indexes come from
// aviwriter_layout.cpp.
//
// Durability. Data only ever goes at the end of the file. The sizes and
// counts in the headers are rewritten (pwrite) at least once per refresh
// interval, and only after an fdatasync of the data they are about to
// cover, so after a kill or a power cut every size in the file still lies
// within the file: a reader sees the stream up to the last refresh, and
// readers that walk the 'movi' lists may find some chunks more.
//
// The super index lists every RIFF's 'ix00', but it claims its entries
// (nEntriesInUse) only once it covers the whole file, at Close. An index
// that stopped at the last finished RIFF would hide the RIFF being
// written from readers that trust it; without one they use 'idx1' and
// walk the 'movi' lists of the 'AVIX' RIFFs, which finds everything.

#include "platform/aviwriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <memory>
#include <system_error>

#include "platform/aviwriter_p.h"

namespace aviwriter {
namespace {

using Clock = std::chrono::steady_clock;
using namespace detail;

// A RIFF's size field is 32 bits; stay well inside it whatever the limit.
constexpr std::uint64_t kMaxRiffBytes = 0xFFF00000u;
// The top bit of a standard index entry's size is a flag.
constexpr std::uint32_t kMaxChunkBytes = 0x7FFF0000u;

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(Le16(p)) | static_cast<std::uint32_t>(Le16(p + 2)) << 16;
}

std::string SystemText(int err) { return std::system_category().message(err); }
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Why a wave format block cannot describe a stream; empty when it can.
std::string FormatProblem(std::span<const std::uint8_t> f) {
  const std::string n = std::to_string(f.size());
  if (f.size() < 16) return "the wave format has " + n + " bytes, fewer than its 16 fixed ones";
  if (f.size() == 17) return "the wave format has 17 bytes: a cbSize field needs 2";
  if (Le16(f.data() + 2) == 0) return "the wave format has no channels";
  if (Le32(f.data() + 4) == 0) return "the wave format has no sample rate";
  if (Le32(f.data() + 8) == 0) return "the wave format has no average byte rate";
  if (Le16(f.data() + 12) == 0) return "the wave format has no block align";
  if (f.size() >= 18) {
    const std::uint16_t cbSize = Le16(f.data() + 16);
    if (18u + cbSize > f.size()) {
      return "the wave format's cbSize of " + std::to_string(cbSize) + " counts more bytes than the " +
             std::to_string(f.size() - 18) + " that follow it";
    }
  }
  return {};
}

std::uint32_t Size32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
}

}  // namespace

struct TAviAudioWriter::Impl {
  // The RIFF being written.
  struct Riff {
    std::uint64_t start = 0;    // its 'RIFF' header
    std::uint64_t movi = 0;     // its 'movi' LIST header
    std::uint64_t moviEnd = 0;  // the end of that list
    bool first = true;
    bool ixWritten = false;
    std::vector<ChunkPlace> chunks;
    std::uint64_t blocks = 0;
  };

  std::string path;
  int fd = -1;
  std::uint64_t riffLimit = 0;
  std::chrono::milliseconds refresh{};
  HeaderLayout layout;
  StreamCounts counts;
  std::uint64_t end = 0;  // the end of what was written whole
  bool started = false;   // the header is in the file
  Riff riff;
  std::uint32_t riffCount = 1;
  std::vector<RiffIndex> indexed;  // the finished RIFFs' 'ix00' chunks
  bool closing = false;
  bool failed = false;
  std::string error;
  Clock::time_point lastRefresh;

  bool Create(const std::string& name, std::span<const std::uint8_t> format,
              const Options& options) {
    path = name;
    riffLimit = std::min(options.riffLimit, kMaxRiffBytes);
    refresh = options.refresh;
    counts.blockAlign = Le16(format.data() + 12);
    counts.avgBytesPerSec = Le32(format.data() + 8);
    // Non-blocking, so a FIFO without a reader fails instead of hanging.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return CreateFailed(SystemText(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) return CreateFailed(SystemText(errno));
    // Headers are rewritten in place and a failed chunk is cut off again:
    // that takes a regular file.
    if (!S_ISREG(st.st_mode)) return CreateFailed("not a regular file");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    const std::vector<std::uint8_t> header = FileHeader(format, counts, &layout);
    if (!Append({header})) return Abandon();
    started = true;
    riff.movi = layout.movi;
    riff.moviEnd = end;
    if (!Refresh()) return Abandon();
    return true;
  }

  bool Write(std::span<const std::uint8_t> data) {
    if (failed) return false;
    if (data.empty()) return true;
    const std::uint64_t size = data.size();
    if (size % counts.blockAlign != 0) {
      return Refuse("a chunk of " + std::to_string(size) + " bytes is not a whole number of " +
                    std::to_string(counts.blockAlign) + "-byte blocks");
    }
    if (size > kMaxChunkBytes) {
      return Refuse("a chunk of " + std::to_string(size) + " bytes is larger than the " +
                    std::to_string(kMaxChunkBytes) + " an index entry can give");
    }
    const std::uint64_t chunkBytes = 8 + size + (size & 1);
    const bool newRiff = !riff.chunks.empty() && RiffBytesWith(chunkBytes) > riffLimit;
    if (newRiff) {
      if (riffCount >= kSuperIndexSlots) {
        return Fail("the file is full: its index has room for " +
                    std::to_string(kSuperIndexSlots) + " RIFFs of " + std::to_string(riffLimit) +
                    " bytes");
      }
      if (!FinishRiff()) return false;
    }

    // A new RIFF lands together with its first chunk, so there never is an
    // 'AVIX' RIFF without sound in it.
    const std::vector<std::uint8_t> avix = newRiff ? AvixHeader() : std::vector<std::uint8_t>{};
    const std::vector<std::uint8_t> header = Bytes().Id("00wb").U32(Size32(size)).Take();
    static constexpr std::uint8_t kPad[1] = {0};
    const std::uint64_t at = end;
    if (!Append({avix, header, data, std::span(kPad, size & 1)})) return false;
    if (newRiff) {
      riff = Riff{};
      riff.start = at;
      riff.movi = at + 12;
      riff.first = false;
      ++riffCount;
    }
    riff.chunks.push_back({end - chunkBytes + 8, static_cast<std::uint32_t>(size)});
    riff.moviEnd = end;
    riff.blocks += size / counts.blockAlign;
    counts.dataBytes += size;
    ++counts.chunks;
    if (riff.first) ++counts.firstRiffChunks;
    counts.largestChunk = std::max(counts.largestChunk, static_cast<std::uint32_t>(size));
    if (Clock::now() - lastRefresh >= refresh) return Refresh();
    return true;
  }

  // Ends the last RIFF with its indexes and writes every header. Tries all
  // of it after earlier failures too, so the file describes what it holds.
  bool Close() {
    closing = true;
    bool ok = FinishRiff();
    if (::close(fd) != 0) ok = Fail(errno);
    fd = -1;
    return ok;
  }

 private:
  // The bytes the current RIFF would take with one more chunk of
  // `chunkBytes` and the indexes it would end with.
  std::uint64_t RiffBytesWith(std::uint64_t chunkBytes) const {
    const std::uint64_t n = riff.chunks.size() + 1;
    return end - riff.start + chunkBytes + StdIndexBytes(n) + (riff.first ? Idx1Bytes(n) : 0);
  }

  // Appends the current RIFF's 'ix00' to its 'movi' list and, for the
  // first RIFF, the 'idx1' after it; then the headers. Parts that were
  // written before are not written again.
  bool FinishRiff() {
    if (!riff.ixWritten) {
      const std::uint64_t at = end;
      const std::vector<std::uint8_t> ix = StdIndexChunk(riff.movi, riff.chunks);
      if (!Append({ix})) return false;
      riff.ixWritten = true;
      riff.moviEnd = end;
      indexed.push_back({at, Size32(ix.size()), Size32(riff.blocks)});
    }
    if (riff.first && !counts.hasIdx1) {
      if (!Append({Idx1Chunk(riff.movi, riff.chunks)})) return false;
      counts.hasIdx1 = true;
    }
    return Refresh();
  }

  // Brings every size and count in the file up to what it holds.
  bool Refresh() {
    lastRefresh = Clock::now();
    // The data first: sizes must never reach past what is on the disk.
    bool ok = Sync();
    const auto u32 = [](std::uint64_t v) { return Bytes().U32(Size32(v)).Take(); };
    const bool complete = closing && indexed.size() == riffCount;
    const auto inUse = static_cast<std::uint32_t>(complete ? indexed.size() : 0);
    ok = PutAt(riff.start + kSizeField, u32(end - riff.start - 8)) && ok;
    ok = PutAt(riff.movi + kSizeField, u32(riff.moviEnd - riff.movi - 8)) && ok;
    ok = PutAt(layout.avih, AvihData(counts)) && ok;
    ok = PutAt(layout.strh, StrhData(counts)) && ok;
    ok = PutAt(layout.dmlh, DmlhTotalFrames(counts)) && ok;
    ok = PutAt(layout.indx, SuperIndexData(indexed, inUse)) && ok;
    return Sync() && ok;
  }

  bool Sync() {
    if (::fdatasync(fd) != 0) return Fail(errno);
    return true;
  }

  // Writes the parts at the end of the file, whole or not at all.
  bool Append(std::initializer_list<std::span<const std::uint8_t>> parts) {
    std::vector<iovec> iov;
    std::uint64_t total = 0;
    for (const auto& p : parts) {
      if (p.empty()) continue;
      iov.push_back({const_cast<std::uint8_t*>(p.data()), p.size()});
      total += p.size();
    }
    std::size_t first = 0;
    for (std::uint64_t done = 0; done < total;) {
      const ssize_t n = ::pwritev(fd, iov.data() + first, static_cast<int>(iov.size() - first),
                                  static_cast<off_t>(end + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return AppendFailed(n < 0 ? errno : EIO);
      done += static_cast<std::uint64_t>(n);
      auto left = static_cast<std::size_t>(n);
      while (first < iov.size() && left >= iov[first].iov_len) left -= iov[first++].iov_len;
      if (left > 0) {
        iov[first].iov_base = static_cast<std::uint8_t*>(iov[first].iov_base) + left;
        iov[first].iov_len -= left;
      }
    }
    end += total;
    return true;
  }

  bool AppendFailed(int err) {
    Fail(err);
    // Bytes of a part written only in part are cut off: the file ends with
    // its last whole chunk. Should that fail too, the next append still
    // goes to `end`, over them, and the headers never count them.
    if (::ftruncate(fd, static_cast<off_t>(end)) != 0) {
      // Nothing more to do: the sizes describe what ends at `end`.
    }
    if (started) Refresh();
    return false;
  }

  // Overwrites `bytes` at `at`, inside what the file already holds.
  bool PutAt(std::uint64_t at, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Fail(n < 0 ? errno : EIO);
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // A failure of the file: later writes are refused. The first cause is
  // the one told.
  bool Fail(int err) { return Fail(SystemText(err)); }
  bool Fail(const std::string& cause) {
    if (!failed) error = "can't write " + Quoted(path) + ": " + cause;
    failed = true;
    return false;
  }
  // A chunk the caller got wrong: refused, the file goes on.
  bool Refuse(const std::string& cause) {
    error = "can't write " + Quoted(path) + ": " + cause;
    return false;
  }

  bool CreateFailed(const std::string& cause) {
    error = "can't create " + Quoted(path) + ": " + cause;
    if (fd >= 0) ::close(fd);
    fd = -1;
    return false;
  }
  // The file could not even take its header: it is of no use to anyone.
  bool Abandon() {
    ::close(fd);
    fd = -1;
    ::unlink(path.c_str());
    return false;
  }
};

TAviAudioWriter::~TAviAudioWriter() { Close(); }

bool TAviAudioWriter::Open(const std::string& path, std::span<const std::uint8_t> waveFormat,
                           const Options& options) {
  Close();
  error_.clear();
  dataBytes_ = 0;
  blockAlign_ = 0;
  // The format is checked before the file is touched: a bad one leaves a
  // file of that name as it was.
  if (const std::string cause = FormatProblem(waveFormat); !cause.empty()) {
    error_ = "can't create " + Quoted(path) + ": " + cause;
    return false;
  }
  auto impl = std::make_unique<Impl>();
  if (!impl->Create(path, waveFormat, options)) {
    error_ = impl->error;
    return false;
  }
  blockAlign_ = impl->counts.blockAlign;
  impl_ = impl.release();
  return true;
}

bool TAviAudioWriter::IsOpen() const { return impl_ != nullptr; }

bool TAviAudioWriter::Write(std::span<const std::uint8_t> data) {
  if (impl_ == nullptr) {
    error_ = "can't write: no file is open";
    return false;
  }
  const bool ok = impl_->Write(data);
  if (!ok) error_ = impl_->error;
  dataBytes_ = impl_->counts.dataBytes;
  return ok;
}

bool TAviAudioWriter::Close() {
  if (impl_ == nullptr) return true;
  std::unique_ptr<Impl> impl(impl_);
  impl_ = nullptr;
  const bool ok = impl->Close();
  if (!ok) error_ = impl->error;
  dataBytes_ = impl->counts.dataBytes;
  return ok;
}

std::uint64_t TAviAudioWriter::Blocks() const {
  return blockAlign_ != 0 ? dataBytes_ / blockAlign_ : 0;
}

}  // namespace aviwriter
