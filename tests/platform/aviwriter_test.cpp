// The AVI audio writer: its files read back byte for byte by our own
// reader, by ffprobe and by ffmpeg; their indexes and headers walked by
// hand; files read while they are written, after the writer was killed,
// and after it ran out of room (RLIMIT_FSIZE in a child process).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/avifile.h"
#include "platform/aviwriter.h"

namespace {

using namespace std::chrono_literals;
using aviwriter::Options;
using aviwriter::TAviAudioWriter;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// --- Formats and sound -------------------------------------------------------

void Put16(Bytes& b, std::uint16_t v) {
  // Low byte first, whatever the host's byte order: 0x1234 is stored as 34 12. The cast keeps only
  // the low eight bits.
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half goes first, so 44100 (0x0000AC44) is stored as 44 AC 00 00.
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, static_cast<std::uint16_t>(v));
  Put16(b, static_cast<std::uint16_t>(v >> 16));
}
// Reads byte by byte, so the address needs no alignment. There is no bounds check: the caller
// makes sure that two bytes follow p, and likewise four or eight for the wider readers built on
// this one.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(Le16(p)) | static_cast<std::uint32_t>(Le16(p + 2)) << 16;
}
std::uint64_t Le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}
// Takes exactly four bytes and needs no terminator, so the trailing space of an id such as "AVI "
// is part of what callers compare.
std::string Id(const std::uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), 4); }

// A WAVEFORMATEX with cbSize and its extra bytes.
Bytes WaveFormat(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                 std::uint32_t avgBytes, std::uint16_t align, std::uint16_t bits,
                 const Bytes& extra = {}) {
  // The fields land at fixed offsets that the tests use to read and patch formats: tag at 0,
  // channels at 2, rate at 4, average bytes at 8, block align at 12, bits at 14, cbSize at 16 and
  // the extra bytes from 18.
  Bytes f;
  Put16(f, tag);
  Put16(f, channels);
  Put32(f, rate);
  Put32(f, avgBytes);
  Put16(f, align);
  Put16(f, bits);
  Put16(f, static_cast<std::uint16_t>(extra.size()));
  f.insert(f.end(), extra.begin(), extra.end());
  return f;
}
Bytes Pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  // One block holds a sample of every channel: 2 channels of 16 bits give 2 * 16 / 8 = 4 bytes,
  // and 44100 such blocks a second give 176400 bytes a second.
  const auto align = static_cast<std::uint16_t>(channels * bits / 8);
  return WaveFormat(1, channels, rate, rate * align, align, bits);
}
// Its block is 4 bytes and its byte rate 176400. The tests below that write in this format use
// both numbers as literals, so they change together.
const Bytes kStereo44k = Pcm(2, 44100, 16);

// IMA ADPCM, mono: 256-byte blocks of 505 samples.
Bytes ImaAdpcm(std::uint32_t rate) {
  // The two extra bytes hold the samples in a block: one in the 4-byte block header and two in
  // each of the other 252 bytes, 1 + 252 * 2 = 505. At 22050 Hz the byte rate is 22050 * 256 /
  // 505, rounded down to 11177.
  Bytes samplesPerBlock;
  Put16(samplesPerBlock, 505);
  return WaveFormat(0x11, 1, rate, rate * 256 / 505, 256, 4, samplesPerBlock);
}

// The stream's bytes from `from`: each differs from its neighbours, so a
// lost, doubled or misplaced chunk shows. ADPCM blocks get a valid header
// (a step index up to 88) so decoders take them.
Bytes Sound(std::size_t n, std::uint64_t from = 0, std::uint16_t adpcmBlock = 0) {
  // A byte depends only on its position in the stream, so Sound(n, from) equals that stretch of
  // one longer Sound. Tests write chunk by chunk and compare with a single call. i * 37 alone
  // would repeat every 256 bytes; the terms i / 251 and i / 65521 shift the pattern, so that a
  // chunk moved by a multiple of 256 bytes is noticed too.
  Bytes b(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint64_t i = from + k;
    b[k] = static_cast<std::uint8_t>((i * 37 + i / 251 + i / 65521) & 0xFF);
    // Byte 2 of a mono block header is the step index and byte 3 is reserved. In block 1 of 256
    // bytes, position 258 gets 258 / 256 % 89 = 1; the remainder keeps the index within 0 to 88
    // however long the stream grows.
    if (adpcmBlock != 0 && i % adpcmBlock == 2) b[k] = static_cast<std::uint8_t>(i / adpcmBlock % 89);
    if (adpcmBlock != 0 && i % adpcmBlock == 3) b[k] = 0;
  }
  return b;
}

bool IsPrefix(const Bytes& part, const Bytes& whole) {
  // The size is compared first because std::equal takes its length from part and would otherwise
  // read past the end of whole. An empty part counts as a prefix.
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// --- Reading files back ------------------------------------------------------

Bytes Slurp(const std::string& path) {
  // A file that cannot be opened reads as empty bytes, not as an error, so callers notice it
  // through the sizes or contents they expect.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The quotes keep the shell from splitting the path at spaces or expanding anything in it.
std::string Shell(const std::string& path) { return "'" + path + "'"; }

// Runs a command; its standard output, and whether it exited with 0.
std::pair<std::string, bool> Run(const std::string& command) {
  std::string out;
  // Error output is dropped so that only the command's real output is returned.
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return {out, false};
  char buf[4096];
  // The pipe is drained to its end before pclose waits for the command; a command with more output
  // than the pipe holds would otherwise block and never exit.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  return {out, ::pclose(pipe) == 0};
}

// ffprobe's fields of the first stream ("stream.codec_name") and of the
// container ("format.duration"); empty when ffprobe fails.
std::map<std::string, std::string> Probe(const std::string& path) {
  const auto [out, ok] = Run("ffprobe -v error -show_streams -show_format " + Shell(path));
  std::map<std::string, std::string> fields;
  if (!ok) return fields;
  std::istringstream lines(out);
  std::string section;
  for (std::string line; std::getline(lines, line);) {
    if (line == "[STREAM]") section = "stream.";
    if (line == "[FORMAT]") section = "format.";
    const auto eq = line.find('=');
    // The first value of a key wins, so a second stream cannot overwrite the first one's fields.
    // The line is split at its first '=', which leaves any further '=' in the value.
    if (eq != std::string::npos && !fields.contains(section + line.substr(0, eq))) {
      fields[section + line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return fields;
}

// The audio stream as ffmpeg reads it: its packets as they are (codec
// "copy"), or decoded to raw samples of `codec` in container `raw`.
std::optional<Bytes> Ffmpeg(const std::string& path, const std::string& out,
                            const std::string& codec = "copy", const std::string& raw = "data") {
  // -nostdin keeps ffmpeg from reading the test's own input, -y lets it replace an earlier output
  // file, and -map 0:a:0 picks the first audio stream alone.
  const bool ok = Run("ffmpeg -nostdin -loglevel error -y -i " + Shell(path) +
                      " -map 0:a:0 -c:a " + codec + " -f " + raw + " " + Shell(out))
                      .second;
  // A failed run gives no value, which callers can tell from a run that succeeded and found no
  // sound.
  if (!ok) return std::nullopt;
  return Slurp(out);
}

struct OurRead {
  // Starts as a failure code, so a result that was never filled in does not pass for a good read.
  avifile::HRESULT hr = -1;
  avifile::AVISTREAMINFOA info{};
  Bytes format;
  Bytes data;
};

// The file's audio stream, all of it, through our own reader.
OurRead ReadOurs(const std::string& path) {
  using namespace avifile;
  OurRead r;
  PAVIFILE file = nullptr;
  if ((r.hr = AVIFileOpen(&file, path.c_str(), OF_READ, nullptr)) != AVIERR_OK) return r;
  PAVISTREAM s = nullptr;
  r.hr = AVIFileGetStream(file, &s, streamtypeAUDIO, 0);
  // The file is released right after the stream is obtained, on failure too, and everything below
  // goes through the stream alone. The reads therefore also check that a stream outlives the
  // caller's hold on its file.
  AVIFileRelease(file);
  if (r.hr != AVIERR_OK) return r;
  LONG size = 0;
  AVIStreamInfo(s, &r.info, sizeof r.info);
  // The call without a buffer asks for the format's size; the second one fills the buffer made to
  // that size.
  AVIStreamReadFormat(s, 0, nullptr, &size);
  r.format.resize(static_cast<std::size_t>(size));
  AVIStreamReadFormat(s, 0, r.format.data(), &size);
  const LONG length = AVIStreamLength(s);
  // The length counts samples, here blocks, and dwSampleSize turns it into bytes: 100 blocks of 4
  // bytes need 400.
  r.data.resize(static_cast<std::size_t>(length) * r.info.dwSampleSize);
  LONG bytes = 0;
  // An empty stream skips the read and keeps the success code from above, so a file with headers
  // and no sound yet counts as read, with no data.
  if (length > 0) {
    r.hr = AVIStreamRead(s, 0, length, r.data.data(), static_cast<LONG>(r.data.size()), &bytes,
                         nullptr);
    // Cut to what was really delivered, so a short read shows up as a size difference instead of
    // as trailing zeros.
    r.data.resize(static_cast<std::size_t>(bytes));
  }
  AVIStreamRelease(s);
  return r;
}

// --- Walking the file by hand ------------------------------------------------

struct Chunk {
  // The file offset of the chunk's first content byte, after its 8-byte header. The walk and both
  // kinds of index are converted to this form so that they can be compared directly.
  std::uint64_t data;
  // The size as the chunk header gives it, without the pad byte that follows an odd-sized chunk.
  std::uint32_t size;
  bool operator==(const Chunk&) const = default;
};
void PrintTo(const Chunk& c, std::ostream* os) { *os << "{" << c.data << ", " << c.size << "}"; }

// What the writer's file says about itself, checked against what it holds:
// every RIFF size and 'movi' size true, every index entry pointing at a
// stream chunk of the size it gives, the counts in the headers matching
// the chunks. Fails the test on the first lie.
struct Structure {
  std::vector<std::uint64_t> riffBytes;  // per RIFF, header included
  // One list for each RIFF, in file order; the outer position matches riffBytes.
  std::vector<std::vector<Chunk>> chunks;
  std::uint64_t dataBytes = 0;
  // The entry count that the super index claims. Zero is accepted by the walk, and the tests of
  // closed files check the number they expect.
  std::uint32_t superIndexInUse = 0;
  bool idx1 = false;
};

Structure WalkFile(const Bytes& f, std::uint16_t blockAlign) {
  Structure s;
  // Unchecked access by file offset: the walk has to compare sizes with the file before it follows
  // them.
  const auto at = [&](std::uint64_t o) { return f.data() + o; };
  EXPECT_GE(f.size(), 2048u);
  // The expectation above only records a failure and goes on, so the size is tested again here to
  // leave before the fixed header offsets are read.
  if (f.size() < 2048 || Id(at(0)) != "RIFF" || Id(at(8)) != "AVI ") {
    ADD_FAILURE() << "not a RIFF AVI file";
    return s;
  }
  // The header's records at the places a walk finds them.
  std::uint64_t avih = 0, strh = 0, indx = 0, dmlh = 0;
  // Walks the records between p and end and calls itself for lists, which is why it is a
  // std::function: a plain lambda has no name for itself. Each record's content begins 8 bytes
  // after its start, past the id and the size.
  const std::function<void(std::uint64_t, std::uint64_t)> header = [&](std::uint64_t p,
                                                                        std::uint64_t end) {
    while (p + 8 <= end) {
      const std::string id = Id(at(p));
      const std::uint32_t size = Le32(at(p + 4));
      // A list's size covers its 4-byte type, so its records start at p + 12 while its end is p +
      // 8 + size.
      if (id == "LIST") header(p + 12, p + 8 + size);
      if (id == "avih") avih = p + 8;
      if (id == "strh") strh = p + 8;
      if (id == "indx") indx = p + 8;
      if (id == "dmlh") dmlh = p + 8;
      // Records start at even offsets: an odd size is followed by a pad byte that the size does
      // not count.
      p += 8 + size + (size & 1);
    }
  };
  // The first list begins at 12, after the RIFF header: its size is at 16, its type at 20 and its
  // records from 24. The size counts from 20, so the list ends at 20 + hdrlSize.
  const std::uint32_t hdrlSize = Le32(at(16));
  EXPECT_EQ(Id(at(20)), "hdrl");
  header(24, 20 + hdrlSize);
  // Zero can stand for "not found" because no record starts its content at the very beginning of
  // the file. The checks at the end of the walk read through these offsets, so a missing one ends
  // the walk here.
  if (!avih || !strh || !indx || !dmlh) {
    ADD_FAILURE() << "the header lacks avih, strh, indx or dmlh";
    return s;
  }

  std::vector<std::uint64_t> ixChunks;
  std::vector<std::uint64_t> movis;
  std::optional<std::uint64_t> idx1;
  std::uint64_t totalChunks = 0;
  for (std::uint64_t riff = 0; riff < f.size();) {
    const std::uint32_t riffSize = Le32(at(riff + 4));
    // A RIFF's size leaves out its own 8-byte header. The next RIFF must start exactly at this
    // end, so bytes left over after the last one are taken for another RIFF and fail the id check.
    const std::uint64_t riffEnd = riff + 8 + riffSize;
    EXPECT_EQ(Id(at(riff)), "RIFF");
    EXPECT_EQ(Id(at(riff + 8)), riff == 0 ? "AVI " : "AVIX");
    EXPECT_LE(riffEnd, f.size()) << "RIFF at " << riff;
    // Following a size that runs past the file would read outside the buffer, so the walk ends
    // here and the index checks are skipped.
    if (riffEnd > f.size()) return s;
    s.riffBytes.push_back(riffEnd - riff);
    s.chunks.emplace_back();
    for (std::uint64_t p = riff + 12; p + 8 <= riffEnd;) {
      const std::string id = Id(at(p));
      const std::uint32_t size = Le32(at(p + 4));
      EXPECT_LE(p + 8 + size, riffEnd) << id << " at " << p;
      if (id == "LIST" && Id(at(p + 8)) == "movi") {
        movis.push_back(p);
        std::optional<std::uint64_t> ix;
        for (std::uint64_t c = p + 12; c + 8 <= p + 8 + size;) {
          const std::uint32_t n = Le32(at(c + 4));
          if (Id(at(c)) == "00wb") {
            // Sound written after the RIFF's index would be missing from it, so the index has to
            // be the last thing in the list.
            EXPECT_FALSE(ix) << "a chunk after the RIFF's ix00";
            s.chunks.back().push_back({c + 8, n});
            s.dataBytes += n;
            // The pad byte is checked for zero, because a reader that mistakes it for sound would
            // otherwise be harder to trace.
            if (n % 2 != 0) {
              EXPECT_EQ(*at(c + 8 + n), 0) << "pad byte";
            }
          } else if (Id(at(c)) == "ix00") {
            ix = c;
          } else {
            ADD_FAILURE() << "a " << Id(at(c)) << " chunk in movi";
          }
          // An odd chunk moves on by one more byte: 333 bytes of sound take 8 + 333 + 1 = 342
          // bytes of file.
          c += 8 + n + (n & 1);
          EXPECT_LE(c, p + 8 + size);
        }
        // A RIFF without an index adds nothing here, so this list can be shorter than the list of
        // RIFFs. The super index check below requires equal lengths once the index claims entries.
        if (ix) ixChunks.push_back(*ix);
      } else if (id == "idx1") {
        EXPECT_EQ(riff, 0u) << "idx1 outside the first RIFF";
        idx1 = p;
      }
      p += 8 + size + (size & 1);
    }
    totalChunks += s.chunks.back().size();
    riff = riffEnd;
  }

  // The standard indexes list their RIFF's chunks.
  for (std::size_t r = 0; r < ixChunks.size() && r < s.chunks.size(); ++r) {
    const std::uint64_t ix = ixChunks[r] + 8;
    // These two values state how the rest is laid out: each entry is two 32-bit words, and the
    // entries describe chunks rather than further indexes. The entries start 24 bytes into the
    // index.
    EXPECT_EQ(Le16(at(ix)), 2);
    EXPECT_EQ(at(ix + 3)[0], 1);
    EXPECT_EQ(Id(at(ix + 8)), "00wb");
    const std::uint32_t n = Le32(at(ix + 4));
    const std::uint64_t base = Le64(at(ix + 12));
    std::vector<Chunk> listed;
    for (std::uint32_t e = 0; e < n; ++e) {
      // An entry's offset is relative to the index's 64-bit base and points at the chunk's
      // content, not at its header, so the sum compares directly with Chunk::data. The size is
      // compared as a full 32-bit word, so no flag bit may be set in it.
      listed.push_back({base + Le32(at(ix + 24 + 8 * e)), Le32(at(ix + 28 + 8 * e))});
    }
    EXPECT_EQ(listed, s.chunks[r]) << "ix00 of RIFF " << r;
  }
  // The super index lists the standard indexes when it claims entries.
  s.superIndexInUse = Le32(at(indx + 4));
  EXPECT_EQ(Id(at(indx + 8)), "00wb");
  // No entries in use means that the index makes no claim yet, and there is nothing to check. Once
  // it claims entries it must cover all RIFFs, or a reader that trusts it would miss sound.
  if (s.superIndexInUse != 0) {
    EXPECT_EQ(s.superIndexInUse, s.riffBytes.size());
    EXPECT_EQ(ixChunks.size(), s.riffBytes.size());
    for (std::uint32_t e = 0; e < s.superIndexInUse && e < ixChunks.size(); ++e) {
      // Entries are 16 bytes: a 64-bit offset, a size and a duration. Unlike a standard index's
      // entries, the offset points at the header of the ix00 chunk, so the size includes those 8
      // header bytes.
      const std::uint8_t* entry = at(indx + 24 + 16 * e);
      EXPECT_EQ(Le64(entry), ixChunks[e]);
      EXPECT_EQ(Le32(entry + 8), 8 + Le32(at(ixChunks[e] + 4)));
      std::uint64_t bytes = 0;
      for (const Chunk& c : s.chunks[e]) bytes += c.size;
      // The duration counts blocks, not bytes: 4000 bytes in blocks of 4 are 1000.
      EXPECT_EQ(Le32(entry + 12), bytes / blockAlign) << "duration of RIFF " << e;
    }
  }
  // 'idx1' lists the first RIFF's chunks, from the 'movi' list type.
  if (idx1) {
    s.idx1 = true;
    const std::uint32_t n = Le32(at(*idx1 + 4)) / 16;
    std::vector<Chunk> listed;
    for (std::uint32_t e = 0; e < n; ++e) {
      const std::uint8_t* entry = at(*idx1 + 8 + 16 * e);
      EXPECT_EQ(Id(entry), "00wb");
      EXPECT_EQ(Le32(entry + 4), 0x10u);
      // Offsets in this index count from the list's type, 8 bytes into the list, and point at
      // chunk headers; the last 8 skips that header. The first chunk has offset 4, so its content
      // is at movis[0] + 8 + 4 + 8, which is 20 bytes into the list.
      listed.push_back({movis[0] + 8 + Le32(entry + 8) + 8, Le32(entry + 12)});
    }
    EXPECT_EQ(listed, s.chunks[0]) << "idx1";
  }
  // The flag has to match in both directions: a reader told of an index that is not there is as
  // wrong as one never told of an index that is.
  EXPECT_EQ(Le32(at(avih + 12)) & 0x10u, s.idx1 ? 0x10u : 0u) << "AVIF_HASINDEX";
  // This count covers the first RIFF alone, while the one in dmlh covers all RIFFs. The two differ
  // as soon as a file has sound in a second RIFF.
  EXPECT_EQ(Le32(at(avih + 16)), s.chunks[0].size()) << "avih dwTotalFrames";
  EXPECT_EQ(Le32(at(avih + 24)), 1u) << "avih dwStreams";
  EXPECT_EQ(Le32(at(dmlh)), totalChunks) << "dmlh dwTotalFrames";
  EXPECT_EQ(Id(at(strh)), "auds");
  EXPECT_EQ(Le32(at(strh + 20)), blockAlign) << "strh dwScale";
  // Length, scale and sample size all count in blocks, so the length is the bytes found in the
  // chunks divided by the block size.
  EXPECT_EQ(Le32(at(strh + 32)), s.dataBytes / blockAlign) << "strh dwLength";
  EXPECT_EQ(Le32(at(strh + 44)), blockAlign) << "strh dwSampleSize";
  return s;
}

// --- The fixture ------------------------------------------------------------

class AviWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable string, and the name is
    // known only after the call. Each test gets its own folder, so fixed names such as "live.avi"
    // do not collide. The folder starts out open to its owner only.
    std::string pattern = (fs::temp_directory_path() / "aviwriter-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a cleanup that fails does not fail the
    // test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// Runs `child` in a forked process, which tells its results as "key=value"
// lines on the descriptor it gets; the parent gets them back as a map.
std::map<std::string, std::string> InChild(const std::function<void(std::ostream&)>& child) {
  // Used for what must not stay with the test process, such as a file size limit or a changed
  // user. A failed expectation in the child would not reach the parent, so the child only reports
  // values and the parent judges them.
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The results are collected first and sent once the child function has returned. A child that
    // leaves early with its own exit code therefore sends nothing, and the parent gets an empty
    // map.
    std::ostringstream out;
    child(out);
    const std::string text = out.str();
    // A write to a pipe may take only part of the text, so the loop goes on from where the last
    // one stopped.
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  // Reading ends when the last writing end is closed, which is why the parent has closed its own
  // copy. It reads before it waits, so a child with more text than the pipe holds cannot block
  // forever.
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // This records the failure but still returns what arrived. Callers that use at() then fail on a
  // missing key instead of comparing empty text.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
  std::map<std::string, std::string> results;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) results[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return results;
}

// --- Round trips -------------------------------------------------------------

struct RoundTripCase {
  const char* name;
  Bytes format;
  std::vector<std::size_t> chunkBlocks;  // chunk sizes in blocks, used in turn
  // How many chunks are written; chunkBlocks is repeated as often as that takes.
  std::size_t chunks;
  const char* codec;    // ffprobe's codec name
  const char* decodeAs; // ffmpeg's raw format for PCM; null: compare packets only
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public AviWriterTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, OurReaderFfprobeAndFfmpegReadBackWhatWasWritten) {
  const RoundTripCase& c = GetParam();
  // The expected values come from the format bytes themselves, at the offsets WaveFormat writes
  // them, so a new case needs no second copy of them.
  const std::uint16_t align = Le16(c.format.data() + 12);
  const std::uint32_t rate = Le32(c.format.data() + 4);
  const std::uint32_t avgBytes = Le32(c.format.data() + 8);
  const std::string path = Path("round.avi");
  // Only the ADPCM format gets block headers in its sound; 0 leaves the plain pattern for PCM.
  const std::uint16_t adpcm = Le16(c.format.data()) == 0x11 ? align : 0;

  TAviAudioWriter w;
  ASSERT_TRUE(w.Open(path, c.format)) << w.Error();
  Bytes written;
  std::size_t largest = 0;
  for (std::size_t k = 0; k < c.chunks; ++k) {
    const std::size_t n = c.chunkBlocks[k % c.chunkBlocks.size()] * align;
    // Each chunk continues the stream where the last one stopped, so two chunks in the wrong order
    // never look right.
    const Bytes chunk = Sound(n, written.size(), adpcm);
    ASSERT_TRUE(w.Write(chunk)) << w.Error();
    written.insert(written.end(), chunk.begin(), chunk.end());
    largest = std::max(largest, n);
  }
  EXPECT_EQ(w.DataBytes(), written.size());
  EXPECT_EQ(w.Blocks(), written.size() / align);
  ASSERT_TRUE(w.Close()) << w.Error();
  EXPECT_FALSE(w.IsOpen());

  const Structure s = WalkFile(Slurp(path), align);
  EXPECT_EQ(s.riffBytes.size(), 1u);
  EXPECT_EQ(s.superIndexInUse, 1u);
  EXPECT_TRUE(s.idx1);
  EXPECT_EQ(s.chunks[0].size(), c.chunks);

  const OurRead ours = ReadOurs(path);
  ASSERT_EQ(ours.hr, avifile::AVIERR_OK) << avifile::AVIFileLastErrorCause();
  EXPECT_EQ(ours.format, c.format);
  EXPECT_EQ(ours.info.dwScale, align);
  // dwRate over dwScale gives blocks per second: for 16-bit stereo at 11025 Hz that is 44100 / 4 =
  // 11025.
  EXPECT_EQ(ours.info.dwRate, avgBytes);
  EXPECT_EQ(ours.info.dwSampleSize, align);
  EXPECT_EQ(ours.info.dwLength, written.size() / align);
  EXPECT_TRUE(ours.data == written) << "our reader read " << ours.data.size() << " of "
                                    << written.size() << " bytes, or other bytes";

  auto probe = Probe(path);
  ASSERT_FALSE(probe.empty()) << "ffprobe failed";
  EXPECT_EQ(probe["stream.codec_name"], c.codec);
  EXPECT_EQ(probe["stream.sample_rate"], std::to_string(rate));
  EXPECT_EQ(probe["stream.channels"], std::to_string(Le16(c.format.data() + 2)));
  EXPECT_EQ(probe["stream.nb_frames"], std::to_string(written.size() / align)) << "strh dwLength";
  // ffprobe estimates an AVI audio stream's duration from the file's size
  // and the byte rate, headers and indexes included: never shorter than
  // the sound, longer by at most what is not sound.
  const double seconds = static_cast<double>(written.size()) / avgBytes;
  // The estimate may be off by one chunk either way. In the 8-bit mono case 9129 bytes at 8000 a
  // second last 1.141 s and the largest chunk 0.1 s, so anything from 1.041 s is accepted; the
  // upper bound adds the file's other bytes as well.
  const double chunkSeconds = static_cast<double>(largest) / avgBytes;
  const double overheadSeconds = static_cast<double>(fs::file_size(path) - written.size()) / avgBytes;
  for (const char* key : {"stream.duration", "format.duration"}) {
    const double probed = std::atof(probe[key].c_str());
    EXPECT_GE(probed, seconds - chunkSeconds) << key;
    EXPECT_LE(probed, seconds + overheadSeconds + chunkSeconds) << key;
  }

  // Copying involves no decoder, so a pad byte or an index taken for sound shows as extra bytes,
  // for ADPCM too.
  const auto packets = Ffmpeg(path, Path("packets.raw"));
  ASSERT_TRUE(packets) << "ffmpeg failed to copy the stream";
  EXPECT_TRUE(*packets == written) << "ffmpeg found " << packets->size() << " bytes";
  if (c.decodeAs != nullptr) {
    // Decoding PCM to its own sample format changes nothing, so the result has to equal the
    // written bytes exactly.
    const auto decoded =
        Ffmpeg(path, Path("decoded.raw"), std::string("pcm_") + c.decodeAs, c.decodeAs);
    ASSERT_TRUE(decoded) << "ffmpeg failed to decode";
    EXPECT_TRUE(*decoded == written) << "ffmpeg decoded " << decoded->size() << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RoundTrip,
    ::testing::Values(
        RoundTripCase{"Stereo16Bit11025Hz", Pcm(2, 11025, 16), {1, 1024, 441, 3, 2000}, 40,
                      "pcm_s16le", "s16le"},
        // Odd chunk sizes take a pad byte that no reader may take for sound.
        RoundTripCase{"Mono8BitOddChunks", Pcm(1, 8000, 8), {1, 333, 800, 7}, 33, "pcm_u8", "u8"},
        RoundTripCase{"ImaAdpcmBlocks", ImaAdpcm(22050), {1, 3, 2}, 30, "adpcm_ima_wav",
                      nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AviWriterTest, PastTheRiffLimitTheFileGoesOnInAvixRiffsThatEveryReaderFollows) {
  const std::string path = Path("long.avi");
  Options options;
  options.riffLimit = 1 << 20;
  TAviAudioWriter w;
  ASSERT_TRUE(w.Open(path, kStereo44k, options)) << w.Error();
  // Chunk sizes that do not divide the limit, a few odd-sized ones among
  // them, and about 5 MiB in all.
  Bytes written;
  for (std::size_t k = 0; written.size() < (5u << 20); ++k) {
    // In each round of seven chunks, six have 17636 bytes and one has 4, 105820 bytes together, so
    // RIFFs end at varying points in the pattern.
    const Bytes chunk = Sound((k % 7 == 3 ? 1 : 4409) * 4, written.size());
    ASSERT_TRUE(w.Write(chunk)) << w.Error();
    written.insert(written.end(), chunk.begin(), chunk.end());
  }
  ASSERT_TRUE(w.Close()) << w.Error();

  const Structure s = WalkFile(Slurp(path), 4);
  // 5 MiB of sound alone fills five RIFFs of 1 MiB, before any header or index is counted.
  EXPECT_GE(s.riffBytes.size(), 5u);
  for (const std::uint64_t bytes : s.riffBytes) EXPECT_LE(bytes, options.riffLimit);
  EXPECT_EQ(s.superIndexInUse, s.riffBytes.size());
  EXPECT_EQ(s.dataBytes, written.size());

  const OurRead ours = ReadOurs(path);
  ASSERT_EQ(ours.hr, avifile::AVIERR_OK) << avifile::AVIFileLastErrorCause();
  EXPECT_EQ(ours.info.dwLength, written.size() / 4);
  EXPECT_TRUE(ours.data == written) << "our reader read " << ours.data.size() << " bytes";

  auto probe = Probe(path);
  // 0.1 s is 17640 bytes in this format, about one of the larger chunks.
  EXPECT_NEAR(std::atof(probe["format.duration"].c_str()), written.size() / 176400.0, 0.1);
  const auto decoded = Ffmpeg(path, Path("decoded.raw"), "pcm_s16le", "s16le");
  ASSERT_TRUE(decoded) << "ffmpeg failed";
  EXPECT_TRUE(*decoded == written) << "ffmpeg decoded " << decoded->size() << " bytes";
}

// A limit smaller than one chunk gives every chunk a RIFF of its own, up
// to as many RIFFs as the super index has room for; the next chunk is
// refused and the file keeps what it has.
TEST_F(AviWriterTest, WhenTheSuperIndexIsFullWritesAreRefusedAndTheFileStaysWhole) {
  const std::string path = Path("full-index.avi");
  Options options;
  options.riffLimit = 0;
  TAviAudioWriter w;
  ASSERT_TRUE(w.Open(path, kStereo44k, options)) << w.Error();
  // Counts the accepted writes. The bound of 300 lies above the 256 that fit, so a writer that
  // never refused would still end the loop and then fail the check on k.
  int k = 0;
  while (k < 300 && w.Write(Sound(40, k * 40))) ++k;
  EXPECT_EQ(k, 256);
  EXPECT_EQ(w.Error(), "can't write \"" + path +
                           "\": the file is full: its index has room for 256 RIFFs of 0 bytes");
  EXPECT_FALSE(w.Write(Sound(40))) << "a write after the file is full";
  // A refused chunk is not a failure of the file, so closing still succeeds and finishes the
  // indexes.
  EXPECT_TRUE(w.Close()) << w.Error();

  const Structure s = WalkFile(Slurp(path), 4);
  EXPECT_EQ(s.riffBytes.size(), 256u);
  EXPECT_EQ(s.superIndexInUse, 256u);
  const OurRead ours = ReadOurs(path);
  // 256 chunks of 40 bytes are 10240 bytes; the refused chunks must have left no trace in the
  // sound.
  EXPECT_TRUE(ours.data == Sound(256 * 40)) << "our reader read " << ours.data.size() << " bytes";
  const auto packets = Ffmpeg(path, Path("packets.raw"));
  ASSERT_TRUE(packets);
  EXPECT_TRUE(*packets == Sound(256 * 40)) << "ffmpeg found " << packets->size() << " bytes";
}

// --- While writing, and killed -----------------------------------------------

struct LiveCase {
  const char* name;
  std::uint64_t riffLimit;  // ending a RIFF refreshes too
  std::chrono::milliseconds refresh;
  bool seesEverything;  // after every write, or only what Open wrote
};
void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.name; }

class ReadWhileWriting : public AviWriterTest, public ::testing::WithParamInterface<LiveCase> {};

// The headers on disk describe what was written up to the last refresh:
// with a refresh at every write, everything; with none since Open, an
// empty stream. Never a size that runs past the file.
TEST_P(ReadWhileWriting, ReadersSeeTheStreamUpToTheLastRefresh) {
  const LiveCase& c = GetParam();
  const std::string path = Path("live.avi");
  Options options;
  options.riffLimit = c.riffLimit;
  options.refresh = c.refresh;
  TAviAudioWriter w;
  ASSERT_TRUE(w.Open(path, kStereo44k, options)) << w.Error();
  Bytes written;
  for (int k = 0; k < 60; ++k) {
    // Chunks grow from 4000 to 5652 bytes, 289560 in all, so with a limit of 48 KiB the readers
    // also meet files with several RIFFs.
    const Bytes chunk = Sound(4 * (1000 + 7 * k), written.size());
    ASSERT_TRUE(w.Write(chunk)) << w.Error();
    written.insert(written.end(), chunk.begin(), chunk.end());
    // Reads after chunks 0, 9, 18 and so on up to 54, each time while the writer still has the
    // file open.
    if (k % 9 != 0) continue;
    const OurRead ours = ReadOurs(path);
    ASSERT_EQ(ours.hr, avifile::AVIERR_OK) << "after chunk " << k;
    // Without a refresh the stream must be exactly empty: seeing part of the sound would mean that
    // the headers changed when no refresh was due.
    EXPECT_TRUE(ours.data == (c.seesEverything ? written : Bytes{}))
        << "after chunk " << k << ": " << ours.data.size() << " bytes";
  }
  auto probe = Probe(path);
  EXPECT_EQ(probe["stream.codec_name"], "pcm_s16le") << "ffprobe opens the open file";
  if (c.seesEverything) {
    const auto packets = Ffmpeg(path, Path("packets.raw"));
    ASSERT_TRUE(packets);
    EXPECT_TRUE(*packets == written) << "ffmpeg found " << packets->size() << " bytes";
  }
  // Closing brings the headers up to date whatever the refresh interval is, so afterwards both
  // cases must read back in full.
  EXPECT_TRUE(w.Close());
  EXPECT_TRUE(ReadOurs(path).data == written);
}

// An interval of 0 ms is due at every write, and one of an hour does not come due while the test
// runs.
INSTANTIATE_TEST_SUITE_P(Refresh, ReadWhileWriting,
                         ::testing::Values(LiveCase{"AtEveryWrite", 48 * 1024, 0ms, true},
                                           LiveCase{"NotSinceOpen", Options{}.riffLimit, 1h,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct KillCase {
  const char* name;
  std::uint64_t riffLimit;
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class Killed : public AviWriterTest, public ::testing::WithParamInterface<KillCase> {};

// One write as the recording child saw it: when it started and ended, and
// the stream's bytes after it.
struct WriteReport {
  std::int64_t startNs;
  std::int64_t endNs;
  std::uint64_t bytes;
};

// A child records in real time (10 ms chunks of 44.1 kHz stereo) with a
// 200 ms refresh and is killed. The file must open, and hold a prefix of
// the sound with at least what a refresh must have covered: everything
// written before the refresh interval that preceded the last write the
// child told us it started.
TEST_P(Killed, AKilledRecordingKeepsAllButItsLastRefresh) {
  const KillCase& c = GetParam();
  const std::string path = Path("killed.avi");
  // 441 blocks of 4 bytes are 1764 bytes, which is 10 ms of sound at 44100 blocks a second.
  constexpr std::size_t kChunk = 441 * 4;
  constexpr auto kRefresh = 200ms;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    Options options;
    options.riffLimit = c.riffLimit;
    options.refresh = kRefresh;
    TAviAudioWriter w;
    // Each way the child can end by itself has its own exit code, which the parent prints when the
    // child was not killed by a signal.
    if (!w.Open(path, kStereo44k, options)) ::_exit(2);
    const auto begin = std::chrono::steady_clock::now();
    const auto ns = [](auto t) {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    };
    // 3000 chunks would last 30 s, far beyond the moment of the kill.
    for (std::uint64_t k = 0; k < 3000; ++k) {
      const auto start = std::chrono::steady_clock::now();
      if (!w.Write(Sound(kChunk, k * kChunk))) ::_exit(3);
      const WriteReport r{ns(start), ns(std::chrono::steady_clock::now()), w.DataBytes()};
      // A report is much smaller than what a pipe takes in one piece, so it arrives whole or not
      // at all, and the parent can read records of the same size without losing its place. It is
      // sent after the write returns, so its byte count is known to be accepted.
      if (::write(fds[1], &r, sizeof r) != sizeof r) ::_exit(4);
      // Sleeps until a time counted from the start, not for a fixed span, so the time spent in
      // writes does not add up and the recording keeps its pace.
      std::this_thread::sleep_until(begin + (k + 1) * 10ms);
    }
    ::_exit(5);
  }
  ::close(fds[1]);
  // Time for about 150 chunks, some 264600 bytes. That passes the 163840 bytes of the smaller RIFF
  // limit, and the reports of that many writes wait in the pipe until the child is dead.
  std::this_thread::sleep_for(1500ms);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
  std::vector<WriteReport> reports;
  // The pipe keeps the reports after the child's death. With both writing ends closed, the read
  // after the last report returns 0 and ends the loop.
  for (WriteReport r; ::read(fds[0], &r, sizeof r) == sizeof r;) reports.push_back(r);
  ::close(fds[0]);
  ASSERT_GE(reports.size(), 20u) << "the child hardly wrote";

  const WriteReport& last = reports.back();
  // If the last reported write began at 1490 ms, writes that ended before 1290 ms must be in the
  // file. The times are compared only with each other and all come from the child's steady clock.
  const std::int64_t coveredBefore =
      last.startNs - std::chrono::duration_cast<std::chrono::nanoseconds>(kRefresh).count();
  std::uint64_t mustHave = 0;
  for (const WriteReport& r : reports) {
    // Reports come in the order of the writes and their byte counts grow, so the last one that
    // matches holds the largest amount.
    if (r.endNs < coveredBefore) mustHave = r.bytes;
  }
  // With nothing required, the size checks below would pass for an empty file.
  ASSERT_GT(mustHave, 0u);
  // The write in flight when the child died may have landed as well.
  const Bytes sound = Sound(last.bytes + 2 * kChunk);

  const OurRead ours = ReadOurs(path);
  ASSERT_EQ(ours.hr, avifile::AVIERR_OK) << avifile::AVIFileLastErrorCause();
  EXPECT_TRUE(IsPrefix(ours.data, sound)) << "our reader read other bytes than were written";
  EXPECT_GE(ours.data.size(), mustHave);
  // The length in the header has to agree with the bytes delivered, so it may not promise sound
  // that was never stored.
  EXPECT_EQ(ours.info.dwLength * 4, ours.data.size());

  auto probe = Probe(path);
  EXPECT_EQ(probe["stream.codec_name"], "pcm_s16le") << "ffprobe cannot open the file";
  const auto decoded = Ffmpeg(path, Path("decoded.raw"), "pcm_s16le", "s16le");
  ASSERT_TRUE(decoded) << "ffmpeg failed";
  EXPECT_TRUE(IsPrefix(*decoded, sound)) << "ffmpeg decoded other bytes than were written";
  EXPECT_GE(decoded->size(), mustHave);
}

INSTANTIATE_TEST_SUITE_P(Recordings, Killed,
                         ::testing::Values(KillCase{"InItsFirstRiff", Options{}.riffLimit},
                                           // Killed some 0.6 s into its second RIFF.
                                           KillCase{"InAnAvixRiff", 160 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Errors ------------------------------------------------------------------

struct CreateCase {
  const char* name;
  // Called in the parent before the child starts, so it runs with the test's own rights and can
  // set up folders that the child may not change.
  std::function<std::string(const fs::path& dir)> path;  // makes what it needs
  const char* cause;
  bool unprivileged;  // tried by a child that is not root
};
void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

class CreateFails : public AviWriterTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateFails, OpenAnswersFalseNamingTheFileAndTheCause) {
  const CreateCase& c = GetParam();
  const std::string path = c.path(dir_);
  const auto results = InChild([&](std::ostream& out) {
    // Root passes permission checks, so the refusal would never come. The group is changed first,
    // because once the user is no longer root the process may not change it. Only the child gives
    // up its rights.
    if (c.unprivileged && ::geteuid() == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(9);
    }
    TAviAudioWriter w;
    // A bool prints as 1 or 0, which is what the parent compares with.
    out << "opened=" << w.Open(path, kStereo44k) << "\n";
    out << "isOpen=" << w.IsOpen() << "\n";
    out << "error=" << w.Error() << "\n";
    out << "write=" << w.Write(Sound(4)) << "\n";
  });
  EXPECT_EQ(results.at("opened"), "0");
  EXPECT_EQ(results.at("isOpen"), "0");
  EXPECT_EQ(results.at("error"), "can't create \"" + path + "\": " + c.cause);
  EXPECT_EQ(results.at("write"), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CreateFails,
    ::testing::Values(
        CreateCase{"MissingFolder",
                   [](const fs::path& d) { return (d / "missing" / "x.avi").string(); },
                   "No such file or directory", false},
        CreateCase{"AFolder",
                   [](const fs::path& d) {
                     fs::create_directory(d / "folder.avi");
                     return (d / "folder.avi").string();
                   },
                   "Is a directory", false},
        CreateCase{"ADevice", [](const fs::path&) { return std::string("/dev/full"); },
                   "not a regular file", false},
        CreateCase{"NoPermission",
                   [](const fs::path& d) {
                     fs::create_directory(d / "locked");
                     // The child may run as another user, and the test folder is open to its owner
                     // only. Execute permission for others lets it pass through to "locked", so
                     // the refusal comes from there.
                     fs::permissions(d, fs::perms::owner_all | fs::perms::group_exec |
                                            fs::perms::others_exec);
                     // Nobody may write here, so no file can be created in it, while the execute
                     // bits still allow the lookup. The owner keeps read permission so that the
                     // cleanup can list the folder.
                     fs::permissions(d / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                                       fs::perms::group_exec |
                                                       fs::perms::others_exec);
                     return (d / "locked" / "x.avi").string();
                   },
                   "Permission denied", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct FormatCase {
  const char* name;
  Bytes format;
  const char* cause;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class BadFormat : public AviWriterTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(BadFormat, IsRefusedBeforeTheFileIsTouched) {
  const FormatCase& c = GetParam();
  const std::string path = Path("kept.avi");
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the writer tries to open it.
  std::ofstream(path) << "an older recording";
  TAviAudioWriter w;
  EXPECT_FALSE(w.Open(path, c.format));
  EXPECT_FALSE(w.IsOpen());
  EXPECT_EQ(w.Error(), "can't create \"" + path + "\": " + c.cause);
  const Bytes kept = Slurp(path);
  // A writer that created or truncated the file before it looked at the format would lose this
  // text.
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "an older recording");
}

// Takes the format by value, so shared ones such as kStereo44k stay as they are. The format must
// reach at least to at + 2. Setting offset 16 of the ADPCM format to 4 makes its cbSize claim 4
// bytes where 2 follow.
Bytes With16(Bytes f, std::size_t at, std::uint16_t v) {
  f[at] = static_cast<std::uint8_t>(v);
  f[at + 1] = static_cast<std::uint8_t>(v >> 8);
  return f;
}
Bytes With32(Bytes f, std::size_t at, std::uint32_t v) {
  // Writes the low half first, in the same order as Put32.
  return With16(With16(std::move(f), at, static_cast<std::uint16_t>(v)), at + 2,
                static_cast<std::uint16_t>(v >> 16));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, BadFormat,
    ::testing::Values(
        FormatCase{"Empty", {}, "the wave format has 0 bytes, fewer than its 16 fixed ones"},
        FormatCase{"Short", Bytes(kStereo44k.begin(), kStereo44k.begin() + 14),
                   "the wave format has 14 bytes, fewer than its 16 fixed ones"},
        FormatCase{"NoChannels", With16(kStereo44k, 2, 0), "the wave format has no channels"},
        FormatCase{"NoSampleRate", With32(kStereo44k, 4, 0), "the wave format has no sample rate"},
        FormatCase{"NoByteRate", With32(kStereo44k, 8, 0),
                   "the wave format has no average byte rate"},
        FormatCase{"NoBlockAlign", With16(kStereo44k, 12, 0), "the wave format has no block align"},
        FormatCase{"CbSizeTooLarge", With16(ImaAdpcm(22050), 16, 4),
                   "the wave format's cbSize of 4 counts more bytes than the 2 that follow it"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AviWriterTest, AChunkOfPartBlocksIsRefusedAndTheRecordingGoesOn) {
  const std::string path = Path("parts.avi");
  TAviAudioWriter w;
  ASSERT_TRUE(w.Open(path, kStereo44k));
  EXPECT_TRUE(w.Write(Sound(400)));
  // 6 bytes are one and a half blocks; accepting them would shift every later sample off its
  // block.
  EXPECT_FALSE(w.Write(Sound(6)));
  EXPECT_EQ(w.Error(), "can't write \"" + path +
                           "\": a chunk of 6 bytes is not a whole number of 4-byte blocks");
  EXPECT_TRUE(w.Write({}));  // nothing to write
  // The sound continues at 400, right after the first chunk, because the refused one and the empty
  // one must not have taken up any of the stream.
  EXPECT_TRUE(w.Write(Sound(400, 400)));
  EXPECT_EQ(w.DataBytes(), 800u);
  EXPECT_EQ(w.Blocks(), 200u);
  EXPECT_TRUE(w.Close());
  EXPECT_TRUE(w.Close()) << "closing a closed writer";
  // A closed writer refuses sound but still tells the final count, as the next check shows.
  EXPECT_FALSE(w.Write(Sound(4)));
  EXPECT_EQ(w.DataBytes(), 800u);
  EXPECT_TRUE(ReadOurs(path).data == Sound(800));
  WalkFile(Slurp(path), 4);
}

struct FullCase {
  const char* name;
  std::uint64_t riffLimit;
  std::uint64_t fileLimit;  // 0: the file's size after 10 chunks, plus 4 bytes
};
void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

class DiskFull : public AviWriterTest, public ::testing::WithParamInterface<FullCase> {};

// The file may not grow past a limit (RLIMIT_FSIZE: writes fail with
// EFBIG, as on a full disk with ENOSPC). The write that hits it fails and
// is cut off, later writes are refused, and the file holds every chunk
// written before, for every reader.
TEST_P(DiskFull, TheFileKeepsTheChunksWrittenBeforeTheFailure) {
  const FullCase& c = GetParam();
  const std::string path = Path("full.avi");
  constexpr std::size_t kChunk = 4000;
  const auto results = InChild([&](std::ostream& out) {
    // The default action of this signal ends the process. Ignored, it lets the write return an
    // error that the writer can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    const auto limit = [](std::uint64_t bytes) {
      // Sets the soft and the hard limit together, for this child alone; the parent still has to
      // write freely in its checks.
      const rlimit l{bytes, bytes};
      return ::setrlimit(RLIMIT_FSIZE, &l) == 0;
    };
    if (c.fileLimit != 0 && !limit(c.fileLimit)) ::_exit(8);
    Options options;
    options.riffLimit = c.riffLimit;
    TAviAudioWriter w;
    if (!w.Open(path, kStereo44k, options)) ::_exit(7);
    int k = 0;
    // 1000 chunks of 4000 bytes are 4000000 bytes, well past the limits used here, so the loop
    // ends through a refused write.
    for (; k < 1000; ++k) {
      // The limit is set just before the eleventh write, once the file's size is known. Four more
      // bytes do not even hold that chunk's 8-byte header.
      if (c.fileLimit == 0 && k == 10 && !limit(fs::file_size(path) + 4)) ::_exit(8);
      // Leaving at the first refusal makes k the number of chunks that were accepted whole.
      if (!w.Write(Sound(kChunk, k * kChunk))) break;
    }
    out << "failedAt=" << k << "\n";
    // The message is reported before the next write and before closing, and once more after both,
    // so the parent can see whether a later step replaced it.
    out << "error=" << w.Error() << "\n";
    out << "bytes=" << w.DataBytes() << "\n";
    out << "again=" << w.Write(Sound(4)) << "\n";
    out << "bytesAgain=" << w.DataBytes() << "\n";
    out << "closed=" << w.Close() << "\n";
    out << "errorAfterClose=" << w.Error() << "\n";
  });
  ASSERT_FALSE(results.empty());
  const std::string failure = "can't write \"" + path + "\": File too large";
  EXPECT_LT(std::stoi(results.at("failedAt")), 1000);
  EXPECT_EQ(results.at("error"), failure);
  const std::uint64_t bytes = std::stoull(results.at("bytes"));
  // The count covers whole chunks only; a chunk that was partly on disk when the limit was hit may
  // not add to it.
  EXPECT_EQ(bytes, std::stoull(results.at("failedAt")) * kChunk);
  EXPECT_EQ(results.at("again"), "0") << "a write after the failure";
  EXPECT_EQ(results.at("bytesAgain"), results.at("bytes"));
  // Whatever Close runs into, the first failure is the one told.
  EXPECT_EQ(results.at("errorAfterClose"), failure);
  // Only this case fixes the result of closing. In the others it depends on how much room the
  // cut-off chunk leaves for the index.
  if (c.fileLimit == 0) {
    EXPECT_EQ(results.at("closed"), "0") << "4 bytes leave no room for the last RIFF's index";
  }

  // The walk also checks that the headers and sizes were brought back in line with the chunks that
  // remain, with or without an index at the end.
  const Structure s = WalkFile(Slurp(path), 4);
  EXPECT_EQ(s.dataBytes, bytes) << "the file holds other chunks than were written";
  const Bytes sound = Sound(bytes);
  const OurRead ours = ReadOurs(path);
  ASSERT_EQ(ours.hr, avifile::AVIERR_OK) << avifile::AVIFileLastErrorCause();
  EXPECT_TRUE(ours.data == sound) << "our reader read " << ours.data.size() << " bytes";
  EXPECT_EQ(Probe(path)["stream.codec_name"], "pcm_s16le") << "ffprobe cannot open the file";
  const auto packets = Ffmpeg(path, Path("packets.raw"));
  ASSERT_TRUE(packets) << "ffmpeg failed";
  EXPECT_TRUE(*packets == sound) << "ffmpeg found " << packets->size() << " bytes";
}

// With a limit of 24 KiB a RIFF has room for at most six chunks of 4008 bytes, header included, so
// the second case is already several RIFFs in when it reaches 150000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Limits, DiskFull,
    ::testing::Values(FullCase{"InTheFirstRiff", Options{}.riffLimit, 100000},
                      FullCase{"AfterSeveralRiffs", 24 * 1024, 150000},
                      FullCase{"WithNoRoomForTheIndex", Options{}.riffLimit, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
