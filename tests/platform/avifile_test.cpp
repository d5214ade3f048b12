// The RIFF reader behind the file player: real WAV and AVI files made by sox
// and ffmpeg, judged against what those programs read back; hand-made files
// for every kind of broken header, cut files, OpenDML files (also past
// 4 GiB, as sparse files) and files without an index.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/avifile.h"

namespace {

using namespace avifile;
namespace fs = std::filesystem;

// --- Bytes of RIFF files ----------------------------------------------------

std::string U16(std::uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
// Little-endian, low half first, as RIFF stores its numbers: 0x00B1 comes out as the bytes B1 00
// 00 00. The fixed widths matter, because the layouts below count these bytes to find offsets.
std::string U32(std::uint32_t v) { return U16(static_cast<std::uint16_t>(v)) + U16(v >> 16); }
std::string U64(std::uint64_t v) {
  return U32(static_cast<std::uint32_t>(v)) + U32(static_cast<std::uint32_t>(v >> 32));
}

// A chunk with its true size and pad byte.
std::string Ck(const std::string& id, const std::string& data) {
  // The size field leaves out the pad byte, but the returned string includes it. Ck("01tx", "one")
  // claims 3 and is 12 bytes long: 8 of header, 3 of data and 1 of padding. Code that adds up
  // offsets must therefore use the size of the returned string, not of the data.
  std::string c = id + U32(static_cast<std::uint32_t>(data.size())) + data;
  if (data.size() % 2 != 0) c += '\0';
  return c;
}
// A chunk header that claims `size`, followed by `data` as it is.
std::string CkClaiming(const std::string& id, std::uint32_t size, const std::string& data) {
  // No pad byte is added and the claim is not checked against the data, so the caller decides
  // exactly where the lie begins and what follows it.
  return id + U32(size) + data;
}
std::string List(const std::string& type, const std::string& content) {
  // The four bytes of the list type count as content, so a list holding nothing else still claims
  // a size of 4.
  return Ck("LIST", type + content);
}
std::string Riff(const std::string& form, const std::string& content) {
  return Ck("RIFF", form + content);
}

// A WAVEFORMATEX: 16 bytes, then cbSize and the extra bytes when given.
std::string WaveFmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                    std::uint32_t avg, std::uint16_t align, std::uint16_t bits) {
  return U16(tag) + U16(channels) + U32(rate) + U32(avg) + U16(align) + U16(bits);
}
std::string WaveFmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                    std::uint32_t avg, std::uint16_t align, std::uint16_t bits,
                    std::uint16_t cbSize, const std::string& extra) {
  // The claimed cbSize is written apart from the extra bytes, so a caller can make the two
  // disagree.
  return WaveFmt(tag, channels, rate, avg, align, bits) + U16(cbSize) + extra;
}
// 16-bit mono PCM at 8000 Hz: block align 2.
const std::string kMonoFmt = WaveFmt(1, 1, 8000, 16000, 2, 16);

// Bytes that differ from their neighbours, so a misplaced byte shows.
std::string Pattern(std::size_t n, int seed = 1) {
  std::string s(n, '\0');
  // Neighbours differ by 37 or 38 modulo 256. The i / 251 term keeps the bytes from simply
  // repeating every 256, so data shifted by a whole 256 bytes shows too. The seed moves the start:
  // seed 1 begins with 101, seed 2 with 202, which tells chunks apart.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 37 + seed * 101 + i / 251) & 0xFF);
  return s;
}

std::string Wav(const std::string& fmt, const std::string& data) {
  return Riff("WAVE", Ck("fmt ", fmt) + Ck("data", data));
}

// The 56-byte stream header.
std::string Strh(const std::string& type, std::uint32_t scale, std::uint32_t rate,
                 std::uint32_t sampleSize, std::uint32_t start = 0) {
  // The stream length field, right after the start, is left at 0. The lengths the tests expect
  // therefore have to come from the chunks, not from this header. A sample size of 0 marks a
  // stream where one chunk is one sample.
  return type + std::string(4, '\0') + U32(0) + U16(0) + U16(0) + U32(0) + U32(scale) + U32(rate) +
         U32(start) + U32(0) + U32(0) + U32(0xFFFFFFFF) + U32(sampleSize) + std::string(8, '\0');
}
// The main header is all zeros, so it also gives no count of streams or frames. Files built with
// it are still expected to open.
std::string Avih() { return std::string(56, '\0'); }
std::string AudioStrl(const std::string& fmt = kMonoFmt, const std::string& extra = "") {
  // Scale 2 and rate 16000 give 8000 samples a second, matching kMonoFmt. They stay the same when
  // another format is passed, so a case can break 'strf' alone. Whatever is in `extra` follows
  // 'strf' inside the same list.
  return List("strl", Ck("strh", Strh("auds", 2, 16000, 2)) + Ck("strf", fmt) + extra);
}
std::string TextStrl(std::uint32_t scale, std::uint32_t rate, const std::string& name) {
  // The name is stored with its terminating zero, which is part of the chunk's size.
  return List("strl", Ck("strh", Strh("txts", scale, rate, 0)) + Ck("strn", name + '\0'));
}
std::string Hdrl(const std::string& strls) { return List("hdrl", Ck("avih", Avih()) + strls); }

using Chunks = std::vector<std::pair<std::string, std::string>>;  // id, data

// kNone leaves the 'idx1' chunk out, so the reader has only the 'movi' list itself to go by.
enum class Index { kNone, kRelative, kAbsolute };

// RIFF AVI { hdrl, movi { chunks }, idx1 }. The index offsets count from
// the 'movi' list type (kRelative) or from the start of the file.
std::string Avi(const std::string& hdrl, const Chunks& chunks, Index index = Index::kRelative) {
  std::string movi;
  std::string idx1;
  // File position of the 'movi' list type: 12 bytes of RIFF header and form, the header list, then
  // the 8 bytes of the list's own id and size. It holds only while `hdrl` is the first thing in
  // the RIFF, as the return statement puts it.
  const std::uint64_t moviType = 12 + hdrl.size() + 8;
  for (const auto& [id, data] : chunks) {
    // Offsets point at chunk headers, and the first one is 4 because the list type itself takes
    // four bytes. After a 5-byte chunk, which fills 8 + 6 bytes with its pad, the next offset is
    // 18. This must be computed before the chunk is appended to `movi`.
    const std::uint64_t offset = 4 + movi.size() + (index == Index::kAbsolute ? moviType : 0);
    idx1 += id + U32(0x10) + U32(static_cast<std::uint32_t>(offset)) +
            U32(static_cast<std::uint32_t>(data.size()));
    movi += Ck(id, data);
  }
  // The index follows the 'movi' list, so a file cut anywhere in its audio has lost the index as
  // well.
  return Riff("AVI ", hdrl + List("movi", movi) + (index == Index::kNone ? "" : Ck("idx1", idx1)));
}

// A file laid out at 64-bit offsets, where long runs of nothing are holes:
// written sparse, an OpenDML file past 4 GiB takes a few kilobytes of disk.
class Layout {
 public:
  std::uint64_t pos = 0;

  // Every call makes one part, and `pos` only grows, so the parts lie in file order and do not
  // overlap. Patch depends on this division: it can change only bytes that came from a single Put.
  void Put(const std::string& bytes) {
    parts_.emplace_back(pos, bytes);
    pos += bytes.size();
  }
  // Records no part. Flat shows the run as zeros and WriteSparse leaves a hole there.
  void Skip(std::uint64_t n) { pos += n; }
  // Starts a RIFF or LIST; End fills in its size.
  std::uint64_t Begin(const std::string& id, const std::string& type) {
    const std::uint64_t at = pos;
    Put(id + U32(0) + type);
    // The caller keeps this position of the id for End, and for offsets that are counted from the
    // start of the list.
    return at;
  }
  // The size counts from behind the id and size fields up to the current `pos`, so End has to be
  // called when the content is complete and before anything that belongs outside the list. The
  // size has 32 bits: one RIFF must stay below 4 GiB even where the whole file does not.
  void End(std::uint64_t at) { Patch(at + 4, U32(static_cast<std::uint32_t>(pos - at - 8))); }
  void Patch(std::uint64_t at, const std::string& bytes) {
    for (auto& [start, part] : parts_) {
      if (at >= start && at + bytes.size() <= start + part.size()) {
        part.replace(at - start, bytes.size(), bytes);
        return;
      }
    }
    // Reached when the range lies in a skipped run or straddles two parts. The test is marked as
    // failed, but the layout stays as it was and building goes on.
    ADD_FAILURE() << "nothing written at " << at;
  }
  std::string Flat() const {
    // Allocates the full length of the file, holes included, so it suits only layouts without a
    // big gap.
    std::string all(pos, '\0');
    for (const auto& [start, part] : parts_) all.replace(start, part.size(), part);
    return all;
  }
  void WriteSparse(const std::string& path) const {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Writing at explicit offsets leaves the skipped runs unwritten, which is what makes them
    // holes.
    for (const auto& [start, part] : parts_) {
      ASSERT_EQ(::pwrite(fd, part.data(), part.size(), static_cast<off_t>(start)),
                static_cast<ssize_t>(part.size()));
    }
    // The layout may end in a Skip, which writes nothing. Setting the length makes the file reach
    // `pos`, so the last RIFF's size agrees with the file.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(pos)), 0);
    ::close(fd);
  }

 private:
  std::vector<std::pair<std::uint64_t, std::string>> parts_;
};

struct OpenDmlOptions {
  bool indx = true;          // the super index in the stream's 'strl'
  bool idx1 = false;         // the old index of the first RIFF
  bool damageIds = false;    // the audio chunks' ids overwritten ("JUNK")
  std::uint64_t gap = 0;     // a JUNK run at the end of every RIFF
};

// An OpenDML AVI with one 16-bit stereo audio stream: one RIFF per element
// of `riffs` (the first 'AVI ', the others 'AVIX'), each with a 'movi' list
// holding an 'ix00' standard index and the audio chunks; the 'indx' super
// index points at the 'ix00' chunks.
Layout OpenDmlAvi(const std::vector<std::vector<std::string>>& riffs, const OpenDmlOptions& o) {
  Layout f;
  const std::string fmt = WaveFmt(1, 2, 44100, 176400, 4, 16);
  // This first RIFF stays open while the headers are written and is closed in the first round of
  // the loop below, after its 'movi' list.
  const std::uint64_t riff0 = f.Begin("RIFF", "AVI ");
  const std::uint64_t hdrl = f.Begin("LIST", "hdrl");
  f.Put(Ck("avih", Avih()));
  const std::uint64_t strl = f.Begin("LIST", "strl");
  f.Put(Ck("strh", Strh("auds", 4, 176400, 4)) + Ck("strf", fmt));
  const std::uint64_t indx = f.pos;
  // Room for the super index, filled in at the end when the positions of the 'ix00' chunks are
  // known: 24 bytes of header and 16 for each RIFF. Without the option the same bytes go under the
  // id "JUNK", so every later offset is equal in both variants.
  f.Put(Ck(o.indx ? "indx" : "JUNK", std::string(24 + 16 * riffs.size(), '\0')));
  f.End(strl);
  f.End(hdrl);
  // The 24 header bytes: 2 for the entry size in 32-bit words (4, thus 16 bytes), two type bytes,
  // 4 for the entry count, 4 for the chunk id and 12 reserved.
  std::string superIndex = U16(4) + '\0' + '\0' + U32(static_cast<std::uint32_t>(riffs.size())) +
                           "00wb" + std::string(12, '\0');
  for (std::size_t r = 0; r < riffs.size(); ++r) {
    const std::uint64_t riff = r == 0 ? riff0 : f.Begin("RIFF", "AVIX");
    const std::uint64_t movi = f.Begin("LIST", "movi");
    const std::size_t n = riffs[r].size();
    const std::uint64_t ix = f.pos;
    // The standard index has a 24-byte header and 8 bytes per chunk. It stands before the chunks
    // it describes, so its space is reserved now and patched after they are laid out.
    const std::uint32_t ixSize = static_cast<std::uint32_t>(24 + 8 * n);
    f.Put(Ck("ix00", std::string(ixSize, '\0')));
    std::string entries;
    std::string idx1;
    for (const std::string& data : riffs[r]) {
      // This index points at a chunk's data, hence the 8, counted from the LIST id of 'movi'. With
      // two chunks the list header takes 12 bytes and 'ix00' takes 48, so the first entry is 60 +
      // 8 = 68.
      entries += U32(static_cast<std::uint32_t>(f.pos + 8 - movi)) +
                 U32(static_cast<std::uint32_t>(data.size()));
      // The old index instead points at the chunk header and counts from the 'movi' type, 8 bytes
      // into the list. The same first chunk gets 60 - 8 = 52 here. The id stays "00wb" even when
      // the chunk itself is written as "JUNK".
      idx1 += std::string("00wb") + U32(0x10) + U32(static_cast<std::uint32_t>(f.pos - (movi + 8))) +
              U32(static_cast<std::uint32_t>(data.size()));
      f.Put(Ck(o.damageIds ? "JUNK" : "00wb", data));
    }
    // Closed before the old index and the gap are written, so that both lie in the RIFF but
    // outside the 'movi' list.
    f.End(movi);
    // The base is the 64-bit file position of the list, and the entries are 32-bit distances from
    // it. That is how chunks past 4 GiB stay reachable with short entries. The 8 skips the chunk's
    // own id and size.
    f.Patch(ix + 8, U16(2) + '\0' + '\x01' + U32(static_cast<std::uint32_t>(n)) + "00wb" +
                        U64(movi) + U32(0) + entries);
    // An entry gives the absolute position of the 'ix00' chunk and its size with the 8-byte
    // header, unlike the chunk's own size field, which leaves that header out.
    superIndex += U64(ix) + U32(ixSize + 8) + U32(static_cast<std::uint32_t>(n));
    if (r == 0 && o.idx1) f.Put(Ck("idx1", idx1));
    if (o.gap > 0) {
      // Only the header is Put; the body is skipped and so costs no disk when written sparse. The
      // RIFF is closed after it, so its size covers the gap and a walk from RIFF to RIFF has to
      // jump over it.
      f.Put("JUNK" + U32(static_cast<std::uint32_t>(o.gap)));
      f.Skip(o.gap + (o.gap & 1));
    }
    f.End(riff);
  }
  // With `indx` off this fills the "JUNK" chunk. The index bytes are then in the file, but under
  // an id that does not announce them.
  f.Patch(indx + 8, superIndex);
  return f;
}

// --- Handles and reading ----------------------------------------------------

struct FileHandle {
  // Owns one reference, dropped when the test leaves its scope, also by a failed ASSERT. Copying
  // is deleted because two owners would release the same reference twice. The member is public so
  // that its address can be passed as the output argument.
  PAVIFILE p = nullptr;
  FileHandle() = default;
  FileHandle(const FileHandle&) = delete;
  ~FileHandle() {
    if (p != nullptr) AVIFileRelease(p);
  }
};
struct StreamHandle {
  // Usually declared after the FileHandle, so streams are released before their file.
  PAVISTREAM p = nullptr;
  StreamHandle() = default;
  StreamHandle(const StreamHandle&) = delete;
  ~StreamHandle() {
    if (p != nullptr) AVIStreamRelease(p);
  }
};

AVISTREAMINFOA Info(PAVISTREAM s) {
  AVISTREAMINFOA info{};
  // EXPECT rather than ASSERT, here and in the other helpers that return a value: ASSERT returns
  // without one and compiles only in void functions.
  EXPECT_EQ(AVIStreamInfo(s, &info, sizeof info), AVIERR_OK);
  return info;
}

std::string Format(PAVISTREAM s) {
  LONG size = 0;
  // A null buffer asks for the size alone. The second call passes that size as the capacity and
  // must report the same number written.
  EXPECT_EQ(AVIStreamReadFormat(s, 0, nullptr, &size), AVIERR_OK);
  std::string f(static_cast<std::size_t>(size), '\0');
  EXPECT_EQ(AVIStreamReadFormat(s, 0, f.data(), &size), AVIERR_OK);
  EXPECT_EQ(static_cast<std::size_t>(size), f.size());
  return f;
}

std::uint16_t At16(const std::string& s, std::size_t i) {
  // The casts to unsigned come first because char may be signed: a byte of 0xFE would otherwise
  // widen to a negative number and spoil the high bits. The caller makes sure that i + 1 is inside
  // the string.
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[i]) |
                                    static_cast<std::uint8_t>(s[i + 1]) << 8);
}
std::uint32_t At32(const std::string& s, std::size_t i) {
  // The high half is widened before the shift; shifted as an int, a value with its top bit set
  // would not fit.
  return At16(s, i) | static_cast<std::uint32_t>(At16(s, i + 2)) << 16;
}

// Every sample of a stream of fixed-size samples, read `perRead` at a time.
std::string ReadAll(PAVISTREAM s, LONG perRead = 1000) {
  const AVISTREAMINFOA info = Info(s);
  std::string all;
  // Sized by the stream's sample size, so a stream with sample size 0 would get an empty buffer;
  // such streams go through ReadEach.
  std::string buffer(static_cast<std::size_t>(perRead) * info.dwSampleSize, '\0');
  LONG at = AVIStreamStart(s);
  const LONG end = at + AVIStreamLength(s);
  // The loop does not stop at the computed end but reads on until a call delivers 0 samples. So it
  // also checks that a read exactly at the end succeeds with nothing, and the last comparison
  // checks that this point is where the reported length says it is.
  for (;;) {
    LONG bytes = -1;
    LONG samples = -1;
    const HRESULT hr = AVIStreamRead(s, at, perRead, buffer.data(),
                                     static_cast<LONG>(buffer.size()), &bytes, &samples);
    EXPECT_EQ(hr, AVIERR_OK) << AVIFileLastErrorCause();
    if (hr != AVIERR_OK || samples == 0) break;
    EXPECT_EQ(bytes, samples * static_cast<LONG>(info.dwSampleSize));
    all.append(buffer, 0, static_cast<std::size_t>(bytes));
    at += samples;
  }
  EXPECT_EQ(at, end);
  return all;
}

// Every sample of a stream of one sample per chunk.
std::vector<std::string> ReadEach(PAVISTREAM s) {
  std::vector<std::string> all;
  const LONG end = AVIStreamStart(s) + AVIStreamLength(s);
  for (LONG at = AVIStreamStart(s); at < end; ++at) {
    LONG bytes = -1;
    // A null buffer asks for the size of this one sample; the buffer is then made to fit exactly,
    // so a sample cut short or padded would show.
    EXPECT_EQ(AVIStreamRead(s, at, 1, nullptr, 0, &bytes, nullptr), AVIERR_OK);
    std::string sample(static_cast<std::size_t>(bytes), '\0');
    LONG samples = 0;
    EXPECT_EQ(AVIStreamRead(s, at, 1, sample.data(), bytes, &bytes, &samples), AVIERR_OK);
    EXPECT_EQ(samples, 1);
    all.push_back(sample);
  }
  return all;
}

class AviFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Paired with AVIFileExit in TearDown. Handles local to a test body are destroyed before
    // TearDown runs, so their releases come before that exit.
    AVIFileInit();
    std::string pattern = (fs::temp_directory_path() / "avifile-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string must be writable and holds the
    // real name only after the call. A directory per test keeps equal file names in parallel runs
    // apart.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw for a file system error, so a failed clean-up
    // does not fail the test.
    fs::remove_all(dir_, ignored);
    AVIFileExit();
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // path is returned and the file is opened by the reader. Binary mode and `<<` on a string
    // write zero bytes as they are.
    std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
    return Path(name);
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, not an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Run(const std::string& command) {
    // The command goes through the shell, so callers put paths in single quotes. A failed ASSERT
    // leaves only this function and the calling test runs on, so a missing sox or ffmpeg also
    // shows up as later failures in the same test.
    ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
  }
  // The audio stream's bytes as ffmpeg finds them, copied without decoding.
  std::string FfmpegAudioBytes(const std::string& path) const {
    const std::string out = Path("ffmpeg-audio.raw");
    // -nostdin keeps ffmpeg from reading the terminal the tests run in, and -y lets it overwrite
    // the output of an earlier call in the same test.
    Run("ffmpeg -nostdin -loglevel error -y -i '" + path + "' -map 0:a:0 -c copy -f data '" +
        out + "'");
    return Slurp(out);
  }

  fs::path dir_;
};

// --- Real WAV files -----------------------------------------------------------

struct SoxCase {
  const char* name;
  const char* options;  // sox's output options
  // From here on, the values expected in the WAVEFORMATEX that the reader returns, not parameters
  // given to sox. The options string has to ask for a file that matches them.
  std::uint16_t tag, channels;
  std::uint32_t rate;
  std::uint16_t bits, align, cbSize;
};

// googletest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const SoxCase& c, std::ostream* os) { *os << c.name; }

class SoxWav : public AviFileTest, public ::testing::WithParamInterface<SoxCase> {};

TEST_P(SoxWav, StreamInfoFormatAndSamplesAreWhatTheFileHolds) {
  const SoxCase& c = GetParam();
  const std::string path = Path(std::string(c.name) + ".wav");
  Run(std::string("sox -n ") + c.options + " '" + path + "' synth 0.5 sine 440");

  FileHandle file;
  ASSERT_EQ(AVIFileOpen(&file.p, path.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr),
            AVIERR_OK)
      << AVIFileLastErrorCause();
  StreamHandle audio;
  ASSERT_EQ(AVIFileGetStream(file.p, &audio.p, streamtypeAUDIO, 0), AVIERR_OK);
  StreamHandle none;
  EXPECT_EQ(AVIFileGetStream(file.p, &none.p, streamtypeTEXT, 0), AVIERR_NODATA);
  EXPECT_EQ(none.p, nullptr);
  // The last argument counts among streams of the asked type, from 0. A WAV file has a single
  // stream, so 1 finds nothing.
  EXPECT_EQ(AVIFileGetStream(file.p, &none.p, streamtypeAUDIO, 1), AVIERR_NODATA);

  const std::string format = Format(audio.p);
  // The returned format includes the cbSize field, so its size is 18 bytes plus the extra ones,
  // also for PCM, where cbSize is 0.
  ASSERT_EQ(format.size(), 18u + c.cbSize);
  EXPECT_EQ(At16(format, 0), c.tag);
  EXPECT_EQ(At16(format, 2), c.channels);
  EXPECT_EQ(At32(format, 4), c.rate);
  EXPECT_EQ(At16(format, 12), c.align);
  EXPECT_EQ(At16(format, 14), c.bits);
  EXPECT_EQ(At16(format, 16), c.cbSize);

  const std::string expected = FfmpegAudioBytes(path);
  const AVISTREAMINFOA info = Info(audio.p);
  EXPECT_EQ(info.fccType, streamtypeAUDIO);
  // One stream sample is one block, so the rate over the scale is blocks per second: 176400 / 4 =
  // 44100 for 16-bit stereo. For the ADPCM case a sample is a whole 256-byte block holding many
  // audio samples.
  EXPECT_EQ(info.dwScale, c.align);
  EXPECT_EQ(info.dwRate, At32(format, 8));
  EXPECT_EQ(info.dwStart, 0u);
  EXPECT_EQ(info.dwSampleSize, c.align);
  EXPECT_EQ(info.dwLength, expected.size() / c.align);
  EXPECT_EQ(AVIStreamStart(audio.p), 0);
  EXPECT_EQ(AVIStreamLength(audio.p), static_cast<LONG>(info.dwLength));
  // 333 does not divide the usual lengths, so the last read comes up short: 22050 samples take 66
  // full reads and one of 72.
  EXPECT_EQ(ReadAll(audio.p, 333), expected);
}

// The align of the PCM cases is channels times bytes per sample: 2 * 3 = 6 for 24-bit stereo, 6 *
// 2 = 12 for six channels. The cases with tag 0xFFFE carry the 22 extra bytes of the extensible
// format. The case name becomes part of the test name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, SoxWav,
    ::testing::Values(
        // 1103 data bytes: the chunk has a pad byte.
        SoxCase{"u8_mono_odd", "-r 11025 -c 1 -b 8 -e unsigned-integer", 1, 1, 11025, 8, 1, 0},
        SoxCase{"s16_stereo", "-r 44100 -c 2 -b 16", 1, 2, 44100, 16, 4, 0},
        SoxCase{"s24_stereo", "-r 48000 -c 2 -b 24", 0xFFFE, 2, 48000, 24, 6, 22},
        SoxCase{"s32_mono", "-r 8000 -c 1 -b 32", 0xFFFE, 1, 8000, 32, 4, 22},
        SoxCase{"float_mono", "-r 44100 -c 1 -e floating-point -b 32", 3, 1, 44100, 32, 4, 0},
        SoxCase{"s16_6ch", "-r 48000 -c 6 -b 16", 0xFFFE, 6, 48000, 16, 12, 22},
        SoxCase{"mulaw", "-r 8000 -c 1 -e mu-law", 7, 1, 8000, 8, 1, 0},
        // 32 extra bytes: samples per block and the coefficient table.
        SoxCase{"ms_adpcm", "-r 8000 -c 1 -e ms-adpcm", 2, 1, 8000, 4, 256, 32}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AviFileTest, ASoxToneReadsBackAsThatTone) {
  const std::string path = Path("tone.wav");
  // Without dither, both channels carry the same samples.
  Run("sox -D -n -r 44100 -c 2 -b 16 '" + path + "' synth 1 sine 440");
  FileHandle file;
  ASSERT_EQ(AVIFileOpen(&file.p, path.c_str(), OF_READ, nullptr), AVIERR_OK);
  StreamHandle audio;
  ASSERT_EQ(AVIFileGetStream(file.p, &audio.p, streamtypeAUDIO, 0), AVIERR_OK);
  // One second at 44100 Hz. The count is of stereo frames, not of single channel values.
  ASSERT_EQ(AVIStreamLength(audio.p), 44100);
  const std::string pcm = ReadAll(audio.p);
  // Upward zero crossings of the left channel: one per period.
  int crossings = 0;
  // A frame is 4 bytes, left then right. Starting at the second frame keeps i - 4 in range, and
  // the bound keeps the right channel's two bytes inside the string.
  for (std::size_t i = 4; i + 4 <= pcm.size(); i += 4) {
    const auto prev = static_cast<std::int16_t>(At16(pcm, i - 4));
    const auto now = static_cast<std::int16_t>(At16(pcm, i));
    if (prev < 0 && now >= 0) ++crossings;
    EXPECT_EQ(At16(pcm, i), At16(pcm, i + 2));  // both channels carry the tone
  }
  // The tolerance is for the edges: a tone that starts at zero has no negative sample before its
  // first rise, so that period is not counted.
  EXPECT_NEAR(crossings, 440, 1);
}

TEST_F(AviFileTest, ReadsBySampleWithPartialBuffersAndAtTheEnd) {
  const std::string data = Pattern(2 * 1000);
  const std::string path = Write("reads.wav", Wav(kMonoFmt, data));
  FileHandle file;
  ASSERT_EQ(AVIFileOpen(&file.p, path.c_str(), OF_READ, nullptr), AVIERR_OK);
  StreamHandle s;
  // Type 0 accepts a stream of any type, here the only one.
  ASSERT_EQ(AVIFileGetStream(file.p, &s.p, 0, 0), AVIERR_OK);

  std::string buffer(64, '\0');
  LONG bytes = -1;
  LONG samples = -1;
  // A slice from the middle.
  ASSERT_EQ(AVIStreamRead(s.p, 101, 7, buffer.data(), 64, &bytes, &samples), AVIERR_OK);
  EXPECT_EQ(samples, 7);
  // Sample 101 starts at byte 202, and 7 samples of 2 bytes make 14.
  EXPECT_EQ(bytes, 14);
  EXPECT_EQ(buffer.substr(0, 14), data.substr(202, 14));
  // More asked than the buffer holds: the whole samples that fit (an odd
  // size holds no half sample).
  ASSERT_EQ(AVIStreamRead(s.p, 0, 100, buffer.data(), 63, &bytes, &samples), AVIERR_OK);
  // 63 / 2 = 31 whole samples, thus 62 bytes; the last byte of the buffer is not used.
  EXPECT_EQ(samples, 31);
  EXPECT_EQ(bytes, 62);
  ASSERT_EQ(AVIStreamRead(s.p, 0, AVISTREAMREAD_CONVENIENT, buffer.data(), 64, &bytes, &samples),
            AVIERR_OK);
  // The convenient amount is checked here as a full buffer: 64 / 2 = 32.
  EXPECT_EQ(samples, 32);
  // The size of a read, without reading.
  ASSERT_EQ(AVIStreamRead(s.p, 990, 100, nullptr, 0, &bytes, &samples), AVIERR_OK);
  // The answer is clipped at the end of the stream: of 100 samples asked from 990 on, 10 exist.
  EXPECT_EQ(samples, 10);
  EXPECT_EQ(bytes, 20);
  // The last samples, then nothing at and past the end.
  ASSERT_EQ(AVIStreamRead(s.p, 998, 5, buffer.data(), 64, &bytes, &samples), AVIERR_OK);
  EXPECT_EQ(samples, 2);
  EXPECT_EQ(buffer.substr(0, 4), data.substr(1996, 4));
  // 1000 is the first position past the end and 5000 lies far beyond it; both are a success with
  // nothing read, not an error. Resetting to -1 shows that the zeros were written by the call.
  for (const LONG at : {1000, 5000}) {
    bytes = samples = -1;
    EXPECT_EQ(AVIStreamRead(s.p, at, 5, buffer.data(), 64, &bytes, &samples), AVIERR_OK);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(bytes, 0);
  }
  // No room for one sample.
  EXPECT_EQ(AVIStreamRead(s.p, 0, 1, buffer.data(), 1, &bytes, &samples), AVIERR_BUFFERTOOSMALL);
  EXPECT_EQ(samples, 0);
  // On this error `bytes` is the room one sample needs, so a caller can enlarge the buffer and try
  // again, while `samples` says nothing was read.
  EXPECT_EQ(bytes, 2);
  EXPECT_FALSE(AVIFileLastErrorCause().empty());
  // Impossible arguments.
  EXPECT_EQ(AVIStreamRead(s.p, -1, 1, buffer.data(), 64, nullptr, nullptr), AVIERR_BADPARAM);
  // A negative count is refused here, although AVISTREAMREAD_CONVENIENT was accepted above.
  EXPECT_EQ(AVIStreamRead(s.p, 0, -5, buffer.data(), 64, nullptr, nullptr), AVIERR_BADPARAM);
  EXPECT_EQ(AVIStreamRead(s.p, 0, 1, buffer.data(), -1, nullptr, nullptr), AVIERR_BADPARAM);
  // A format buffer shorter than the format gets its beginning.
  std::string head(4, '\0');
  // In and out: the capacity on entry, the bytes written on return.
  LONG size = 4;
  ASSERT_EQ(AVIStreamReadFormat(s.p, 0, head.data(), &size), AVIERR_OK);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(head, kMonoFmt.substr(0, 4));
  // Part of the stream information.
  AVISTREAMINFOA info{};
  // The fill pattern makes untouched bytes visible. A size of 4 covers only the first field, so
  // the second must still be 0x55555555 afterwards.
  std::memset(&info, 0x55, sizeof info);
  ASSERT_EQ(AVIStreamInfo(s.p, &info, 4), AVIERR_OK);
  EXPECT_EQ(info.fccType, streamtypeAUDIO);
  EXPECT_EQ(info.fccHandler, 0x55555555u);
}

TEST_F(AviFileTest, SamplesAndTimesMapBothWays) {
  // 44100 Hz stereo: scale 4, rate 176400.
  const std::string path =
      Write("time.wav", Wav(WaveFmt(1, 2, 44100, 176400, 4, 16), Pattern(4 * 100)));
  FileHandle file;
  ASSERT_EQ(AVIFileOpen(&file.p, path.c_str(), OF_READ, nullptr), AVIERR_OK);
  StreamHandle s;
  ASSERT_EQ(AVIFileGetStream(file.p, &s.p, streamtypeAUDIO, 0), AVIERR_OK);
  // Times are in milliseconds: sample * scale * 1000 / rate, here 44100 * 4 * 1000 / 176400 =
  // 1000.
  EXPECT_EQ(AVIStreamSampleToTime(s.p, 44100), 1000);
  EXPECT_EQ(AVIStreamSampleToTime(s.p, 44099), 999);  // rounded down
  EXPECT_EQ(AVIStreamTimeToSample(s.p, 1000), 44100);
  // 1 ms is 44.1 samples, rounded down. Because both directions round down, going there and back
  // may land on an earlier sample.
  EXPECT_EQ(AVIStreamTimeToSample(s.p, 1), 44);
  // Times past the length map as well; large ones do not overflow.
  EXPECT_EQ(AVIStreamTimeToSample(s.p, 3600000), 44100 * 3600);
  // 2147483647 * 4 * 1000 needs more than 32 bits before the division brings the result back into
  // range.
  EXPECT_EQ(AVIStreamSampleToTime(s.p, 0x7FFFFFFF), 48695774);
  // Negative input gives -1, the same answer these functions give for a null handle.
  EXPECT_EQ(AVIStreamSampleToTime(s.p, -1), -1);
  EXPECT_EQ(AVIStreamTimeToSample(s.p, -1), -1);
}

// --- Real AVI files -----------------------------------------------------------

struct FfmpegCase {
  const char* name;
  const char* inputs;  // ffmpeg's inputs and output options
  std::uint16_t tag, channels;
  std::uint32_t rate;
  std::uint16_t align;
  // Also decides which type is expected at position 0, since the video stream comes first in a
  // file that has one.
  bool video;
};

void PrintTo(const FfmpegCase& c, std::ostream* os) { *os << c.name; }

class FfmpegAvi : public AviFileTest, public ::testing::WithParamInterface<FfmpegCase> {};

TEST_P(FfmpegAvi, TheAudioStreamIsWhatFfmpegReadsBack) {
  const FfmpegCase& c = GetParam();
  const std::string path = Path(std::string(c.name) + ".avi");
  Run(std::string("ffmpeg -nostdin -loglevel error -y ") + c.inputs + " '" + path + "'");

  FileHandle file;
  ASSERT_EQ(AVIFileOpen(&file.p, path.c_str(), OF_READ, nullptr), AVIERR_OK)
      << AVIFileLastErrorCause();
  StreamHandle audio;
  ASSERT_EQ(AVIFileGetStream(file.p, &audio.p, streamtypeAUDIO, 0), AVIERR_OK);
  StreamHandle video;
  EXPECT_EQ(AVIFileGetStream(file.p, &video.p, streamtypeVIDEO, 0),
            c.video ? AVIERR_OK : AVIERR_NODATA);
  // Streams of any type, in the file's order.
  StreamHandle first;
  ASSERT_EQ(AVIFileGetStream(file.p, &first.p, 0, 0), AVIERR_OK);
  EXPECT_EQ(Info(first.p).fccType, c.video ? streamtypeVIDEO : streamtypeAUDIO);

  const std::string format = Format(audio.p);
  // Checked as fatal because the reads below go up to byte 17 of the string.
  ASSERT_GE(format.size(), 18u);  // ffmpeg writes 16 bytes for PCM
  EXPECT_EQ(At16(format, 0), c.tag);
  EXPECT_EQ(At16(format, 2), c.channels);
  EXPECT_EQ(At32(format, 4), c.rate);
  EXPECT_EQ(At16(format, 12), c.align);
  // cbSize must account for exactly the bytes that follow the 18-byte header.
  EXPECT_EQ(At16(format, 16), format.size() - 18);

  const std::string expected = FfmpegAudioBytes(path);
  const AVISTREAMINFOA info = Info(audio.p);
  EXPECT_EQ(info.dwSampleSize, c.align);
  EXPECT_EQ(info.dwLength, expected.size() / c.align);
  // The stream runs at the file's sample rate.
  EXPECT_EQ(info.dwRate, std::uint64_t{c.rate} * info.dwScale);
  EXPECT_EQ(ReadAll(audio.p, 1001), expected);
}

// The lavfi inputs generate tone and picture, so no media files are needed. Each tone lasts 1 s.
// The expected align is channels times bytes per sample, 2 * 2 = 4 for the first case.
INSTANTIATE_TEST_SUITE_P(
    Files, FfmpegAvi,
    ::testing::Values(
        FfmpegCase{"audio_only", "-f lavfi -i sine=f=440:r=22050:d=1 -ac 2 -c:a pcm_s16le", 1, 2,
                   22050, 4, false},
        FfmpegCase{"mulaw", "-f lavfi -i sine=f=440:r=8000:d=1 -c:a pcm_mulaw", 7, 1, 8000, 1,
                   false},
        FfmpegCase{"with_video",
                   "-f lavfi -i testsrc=size=32x24:rate=5:d=1 -f lavfi -i sine=f=440:r=11025:d=1 "
                   "-c:v mjpeg -c:a pcm_u8",
                   1, 1, 11025, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AviFileTest, CaptionsOfATextStreamMapToTheAudioByTime) {
  // 3 s of audio in 1 s chunks, with one caption per second.
  const std::string a0 = Pattern(16000, 1), a1 = Pattern(16000, 2), a2 = Pattern(16000, 3);
  // The first two characters of a chunk id are the stream number, which ties "00" to the audio
  // list and "01" to the text list. The audio runs at 16000 bytes per second and the text at one
  // sample per second, so both cover 3 s.
  const std::string path = Write(
      "captions.avi", Avi(Hdrl(AudioStrl() + TextStrl(1, 1, "Captions")),
                          {{"00wb", a0}, {"01tx", "one"}, {"00wb", a1}, {"01tx", "two!"},
                           {"00wb", a2}, {"01tx", "three"}}));
  FileHandle file;
  ASSERT_EQ(AVIFileOpen(&file.p, path.c_str(), OF_READ, nullptr), AVIERR_OK)
      << AVIFileLastErrorCause();
  StreamHandle audio, text;
  ASSERT_EQ(AVIFileGetStream(file.p, &audio.p, streamtypeAUDIO, 0), AVIERR_OK);
  ASSERT_EQ(AVIFileGetStream(file.p, &text.p, streamtypeTEXT, 0), AVIERR_OK);
  EXPECT_EQ(ReadAll(audio.p), a0 + a1 + a2);

  const AVISTREAMINFOA info = Info(text.p);
  EXPECT_EQ(info.fccType, streamtypeTEXT);
  EXPECT_EQ(info.dwSampleSize, 0u);
  // Counted from the three "01tx" chunks, as the stream header gives a length of 0.
  EXPECT_EQ(info.dwLength, 3u);
  EXPECT_STREQ(info.szName, "Captions");
  // "one" and "three" have odd sizes; the pad byte behind them must not appear in the sample.
  EXPECT_EQ(ReadEach(text.p), (std::vector<std::string>{"one", "two!", "three"}));

  // As the player asks: the text samples under audio samples 12000..19999.
  const LONG h = AVIStreamTimeToSample(text.p, AVIStreamSampleToTime(audio.p, 12000));
  const LONG m = AVIStreamTimeToSample(text.p, AVIStreamSampleToTime(audio.p, 20000));
  // Sample 12000 at 8000 Hz is 1500 ms, which falls in caption 1; sample 20000 is 2500 ms, in
  // caption 2. Rounding down is what picks the caption already showing.
  EXPECT_EQ(h, 1);
  EXPECT_EQ(m, 2);
  // Several samples at once: the size first, then the text.
  LONG bytes = 0;
  LONG samples = 0;
  ASSERT_EQ(AVIStreamRead(text.p, 0, 3, nullptr, 0, &bytes, &samples), AVIERR_OK);
  // 3 + 4 + 5 bytes; samples of different sizes are packed together without separators or pad
  // bytes.
  EXPECT_EQ(bytes, 12);
  EXPECT_EQ(samples, 3);
  std::string all(12, '\0');
  ASSERT_EQ(AVIStreamRead(text.p, 0, 3, all.data(), 12, &bytes, &samples), AVIERR_OK);
  EXPECT_EQ(all, "onetwo!three");
  // Whole samples only: 8 bytes hold "one" and "two!".
  ASSERT_EQ(AVIStreamRead(text.p, 0, 3, all.data(), 8, &bytes, &samples), AVIERR_OK);
  EXPECT_EQ(samples, 2);
  // After 3 + 4 = 7 bytes one byte is free, and "three" needs 5, so the read stops there and still
  // succeeds.
  EXPECT_EQ(bytes, 7);
  EXPECT_EQ(AVIStreamRead(text.p, 2, 1, all.data(), 4, &bytes, &samples), AVIERR_BUFFERTOOSMALL);
  // The first sample asked for does not fit, which is an error rather than a short read, and the
  // size it needs is reported.
  EXPECT_EQ(bytes, 5);
  EXPECT_EQ(AVIStreamRead(text.p, 3, 1, all.data(), 12, &bytes, &samples), AVIERR_OK);
  EXPECT_EQ(samples, 0);
}

TEST_F(AviFileTest, SamplesSpanChunkBoundariesAndStreamsStartWhereTheirHeaderSays) {
  // Block align 2, chunks of odd sizes (with pad bytes); the stream starts
  // at sample 10.
  const std::string fmt = kMonoFmt;
  const std::string hdrl =
      Hdrl(List("strl", Ck("strh", Strh("auds", 2, 16000, 2, 10)) + Ck("strf", fmt)));
  // The 15 bytes put sample boundaries inside chunks: the stream's third sample takes the last
  // byte of `a` and the only byte of `b`. Bytes of padding that slipped in would shift everything
  // after them.
  const std::string a = Pattern(5, 1), b = Pattern(1, 2), c = Pattern(9, 3);
  const std::string path = Write("spans.avi", Avi(hdrl, {{"00wb", a}, {"00wb", b}, {"00wb", c}}));
  FileHandle file;
  ASSERT_EQ(AVIFileOpen(&file.p, path.c_str(), OF_READ, nullptr), AVIERR_OK);
  StreamHandle s;
  ASSERT_EQ(AVIFileGetStream(file.p, &s.p, streamtypeAUDIO, 0), AVIERR_OK);
  EXPECT_EQ(AVIStreamStart(s.p), 10);
  EXPECT_EQ(AVIStreamLength(s.p), 7);  // 15 bytes: the last half sample is not one
  const std::string all = a + b + c;
  EXPECT_EQ(ReadAll(s.p, 1), all.substr(0, 14));
  // Reading 1 and 3 samples at a time has to give the same bytes, whether or not a read crosses
  // into the next chunk.
  EXPECT_EQ(ReadAll(s.p, 3), all.substr(0, 14));
  // Sample numbers begin at the stream's start, so 9 is before the first one. That is a bad
  // parameter, whereas a position past the end is an empty success.
  EXPECT_EQ(AVIStreamRead(s.p, 9, 1, nullptr, 0, nullptr, nullptr), AVIERR_BADPARAM);
}

// --- OpenDML ------------------------------------------------------------------

struct OpenDmlCase {
  const char* name;
  OpenDmlOptions options;
  // False where neither an index nor the chunk ids lead to the audio. The file must still open
  // then, with a stream of length 0.
  bool whole;  // all the audio reads back; otherwise none
};

void PrintTo(const OpenDmlCase& c, std::ostream* os) { *os << c.name; }

class OpenDml : public AviFileTest, public ::testing::WithParamInterface<OpenDmlCase> {};

// Three RIFFs; chunks of sizes that are no multiple of the block align (4),
// so samples straddle chunks and RIFFs.
const std::vector<std::vector<std::string>> kOpenDmlAudio = {
    {Pattern(5, 1), Pattern(11, 2)}, {Pattern(8, 3)}, {Pattern(3, 4), Pattern(9, 5)}};

// For kOpenDmlAudio this gives 16 + 8 + 12 = 36 bytes, or 9 samples. In the first RIFF the second
// sample takes one byte from the 5-byte chunk and three from the 11-byte one.
std::string Joined(const std::vector<std::vector<std::string>>& riffs) {
  std::string all;
  for (const auto& r : riffs) {
    for (const auto& d : r) all += d;
  }
  return all;
}

TEST_P(OpenDml, TheAudioOfEveryRiffReadsInOrder) {
  const OpenDmlCase& c = GetParam();
  const Layout layout = OpenDmlAvi(kOpenDmlAudio, c.options);
  const std::string path = Path("odml.avi");
  // With the gap the layout is over 10 GiB long, so it is not built in memory. On a file system
  // that cannot keep holes it would need that much disk.
  if (c.options.gap > 0) {
    layout.WriteSparse(path);
    ASSERT_GT(fs::file_size(path), std::uint64_t{1} << 32);
  } else {
    Write("odml.avi", layout.Flat());
  }
  FileHandle file;
  ASSERT_EQ(AVIFileOpen(&file.p, path.c_str(), OF_READ, nullptr), AVIERR_OK)
      << AVIFileLastErrorCause();
  StreamHandle s;
  ASSERT_EQ(AVIFileGetStream(file.p, &s.p, streamtypeAUDIO, 0), AVIERR_OK);
  const std::string all = Joined(kOpenDmlAudio);
  // Dividing and multiplying by the block align drops a trailing part of a sample; the 36 bytes
  // here are whole samples already.
  const std::string expected = c.whole ? all.substr(0, all.size() / 4 * 4) : "";
  EXPECT_EQ(AVIStreamLength(s.p), static_cast<LONG>(expected.size() / 4));
  EXPECT_EQ(ReadAll(s.p, 1), expected);
  // Nine samples read five at a time give a full read and a short one, with the first crossing
  // from the first RIFF into the second.
  EXPECT_EQ(ReadAll(s.p, 5), expected);
}

// The gap and the RIFF around it must fit 32-bit size fields, and this leaves 512 MiB for the
// rest. The second RIFF starts just past 3.5 GiB and the third just past 7 GiB, where a position
// no longer fits in 32 bits.
constexpr std::uint64_t kBigGap = 0xE0000000;  // 3.5 GiB of holes per RIFF

// Damaged ids prove which way was taken: with them, audio can come back only through the super
// index. The scan past 4 GiB instead has to step over each gap by the sizes in the headers. The
// designated initialisers must keep the order in which OpenDmlOptions declares its members.
INSTANTIATE_TEST_SUITE_P(
    Files, OpenDml,
    ::testing::Values(
        OpenDmlCase{"super_index", {.indx = true, .idx1 = true}, true},
        // The index is followed even where the chunks cannot be found by
        // their ids (damaged headers).
        OpenDmlCase{"super_index_only", {.indx = true, .idx1 = false, .damageIds = true}, true},
        // idx1 for the first RIFF, the AVIX RIFFs walked.
        OpenDmlCase{"idx1_and_walk", {.indx = false, .idx1 = true}, true},
        // No index at all (a recording cut short): the 'movi' lists are walked.
        OpenDmlCase{"movi_scan", {.indx = false, .idx1 = false}, true},
        // Without an index, chunks that are not the stream's hold nothing of it.
        OpenDmlCase{"movi_scan_damaged", {.indx = false, .idx1 = false, .damageIds = true}, false},
        // Past 4 GiB: the second and third RIFFs lie beyond 32-bit offsets.
        OpenDmlCase{"past_4GiB", {.indx = true, .idx1 = false, .damageIds = true, .gap = kBigGap},
                    true},
        OpenDmlCase{"past_4GiB_scan", {.indx = false, .idx1 = false, .gap = kBigGap}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Broken files -------------------------------------------------------------

struct BrokenCase {
  std::string name;
  // A std::string rather than a C string, because the files contain zero bytes.
  std::string bytes;
  HRESULT open;        // what AVIFileOpen answers
  // Matched as a substring, so a cause can be reworded around it. It is not looked at when the
  // file is expected to open.
  std::string cause;   // a part of the cause, when it fails
  std::string audio;   // when it opens: the audio that reads back
};

const std::string kData = Pattern(40);  // 20 samples of kMonoFmt
// 3 and 5 samples of kMonoFmt, with different seeds so that a lost or swapped chunk is noticed.
const std::string kA = Pattern(6, 7), kB = Pattern(10, 8);

std::string AviAudio(const std::string& hdrlStrls, Index index = Index::kRelative) {
  return Avi(Hdrl(hdrlStrls), {{"00wb", kA}, {"00wb", kB}}, index);
}

// An AVI whose 'movi' list holds `movi` as it is, after a one-stream header.
std::string AviRawMovi(const std::string& movi, std::uint32_t moviSize, const std::string& tail = "",
                       const std::string& extraStrl = "") {
  // Only the 'movi' size can be wrong here: the RIFF size around it is the true one. A truthful
  // `moviSize` includes the 4 bytes of the list type. `tail` follows the list, which is where an
  // 'idx1' goes.
  return Riff("AVI ", Hdrl(AudioStrl(kMonoFmt, extraStrl)) +
                          CkClaiming("LIST", moviSize, "movi" + movi) + tail);
}

// The second audio chunk's id in the 'movi' list overwritten.
std::string DamageSecondId(std::string avi) {
  // Starting the second search 4 bytes on skips the first match. The index entries carry the same
  // id but come after the 'movi' list, so they stay intact and still name the damaged chunk.
  const std::size_t second = avi.find("00wb", avi.find("00wb") + 4);
  return avi.replace(second, 4, "JUNK");
}

std::string NestedRec(int depth, const std::string& inner) {
  // Wraps `inner` in `depth` lists. The cases below set the limit between 16, which reads, and 17,
  // which is refused.
  return depth == 0 ? inner : List("rec ", NestedRec(depth - 1, inner));
}

std::vector<BrokenCase> BrokenFiles() {
  // Without the RIFF id and size, so that cases can put a header of their own in front.
  const std::string wavBody = "WAVE" + Ck("fmt ", kMonoFmt) + Ck("data", kData);
  // Claims 1000 extra bytes and has none. For PCM this is forgiven and cbSize becomes 0; the ADPCM
  // format below, which claims 32 and has 4, is refused.
  const std::string pcmOddCb = WaveFmt(1, 1, 8000, 16000, 2, 16, 1000, "");
  const std::string adpcmShortCb = WaveFmt(2, 1, 8000, 4096, 256, 4, 32, "abcd");
  const std::string moviAB = Ck("00wb", kA) + Ck("00wb", kB);
  // The true list size: 4 for the type, 14 for the first chunk and 18 for the second, 36 in all.
  const auto moviSize = static_cast<std::uint32_t>(4 + moviAB.size());
  // An 'indx' chunk (24-byte header, one entry) pointing at `ix`.
  auto superIndex = [](std::uint32_t inUse, std::uint64_t ix) {
    // `inUse` is the claimed number of entries, while the chunk always has room for just one, so a
    // claim of 1000 runs past it.
    return Ck("indx", U16(4) + '\0' + '\0' + U32(inUse) + "00wb" + std::string(12, '\0') +
                          U64(ix) + U32(32) + U32(1));
  };
  const std::string ab = kA + kB;
  // Indexes that cannot be relied on must not lose audio. In "avi_idx1_outside_movi" the first
  // entry is right and the second points at 5000, yet both chunks are expected, not only the
  // first. The mismatch case has 2 channels of 16 bits, which need a block align of 4, not 2. In
  // "data_past_file" 41 bytes are there and the last one, half a sample, is dropped.
  return {
      // Not a file this reader knows.
      {"empty", "", AVIERR_BADFORMAT, "empty", ""},
      {"not_riff", "ID3\x03" + std::string(40, 'x'), AVIERR_UNSUPPORTED, "no RIFF header", ""},
      {"rf64", "RF64" + U32(0xFFFFFFFF) + wavBody, AVIERR_UNSUPPORTED, "RF64", ""},
      {"other_form", Riff("RMID", Ck("data", kData)), AVIERR_UNSUPPORTED, "'RMID'", ""},
      {"cut_riff_header", "RIFF" + U16(4), AVIERR_BADFORMAT, "RIFF header", ""},
      // WAV headers.
      {"short_fmt", Riff("WAVE", Ck("fmt ", kMonoFmt.substr(0, 12)) + Ck("data", kData)),
       AVIERR_BADFORMAT, "too short", ""},
      {"ends_inside_fmt", "RIFF" + U32(100) + "WAVE" + CkClaiming("fmt ", 16, kMonoFmt.substr(0, 10)),
       AVIERR_BADFORMAT, "the file ends inside its 'fmt ' chunk", ""},
      {"cbsize_past_chunk", Wav(adpcmShortCb, kData), AVIERR_BADFORMAT, "cbSize", ""},
      {"fmt_zero_channels", Wav(WaveFmt(1, 0, 8000, 16000, 2, 16), kData), AVIERR_BADFORMAT,
       "0 channels", ""},
      {"fmt_zero_rate", Wav(WaveFmt(1, 1, 0, 16000, 2, 16), kData), AVIERR_BADFORMAT,
       "sample rate of 0", ""},
      {"fmt_zero_block_align", Wav(WaveFmt(1, 1, 8000, 16000, 0, 16), kData), AVIERR_BADFORMAT,
       "block align of 0", ""},
      {"fmt_block_align_mismatch", Wav(WaveFmt(1, 2, 8000, 16000, 2, 16), kData),
       AVIERR_BADFORMAT, "block align of 2, not 4", ""},
      {"fmt_zero_bits", Wav(WaveFmt(1, 1, 8000, 16000, 2, 0), kData), AVIERR_BADFORMAT,
       "0 bits", ""},
      {"extensible_short_cbsize", Wav(WaveFmt(0xFFFE, 1, 8000, 16000, 2, 16, 2, "xx"), kData),
       AVIERR_BADFORMAT, "below 22", ""},
      {"compressed_zero_avg", Wav(WaveFmt(2, 1, 8000, 0, 256, 4, 0, ""), kData), AVIERR_BADFORMAT,
       "0 average bytes", ""},
      {"no_fmt", Riff("WAVE", Ck("data", kData)), AVIERR_BADFORMAT, "no 'fmt '", ""},
      {"no_data", Riff("WAVE", Ck("fmt ", kMonoFmt)), AVIERR_NODATA, "no 'data'", ""},
      // WAV recoveries.
      {"pcm_cbsize_past_chunk", Wav(pcmOddCb, kData), AVIERR_OK, "", kData},
      {"pcm_zero_avg", Wav(WaveFmt(1, 1, 8000, 0, 2, 16), kData), AVIERR_OK, "", kData},
      {"data_before_fmt", Riff("WAVE", Ck("data", kData) + Ck("fmt ", kMonoFmt)), AVIERR_OK, "",
       kData},
      {"skipped_chunks", Riff("WAVE", Ck("JUNK", "odd") + List("INFO", Ck("ISFT", "sox")) +
                                          Ck("fmt ", kMonoFmt) + Ck("fact", U32(20)) +
                                          Ck("data", kData) + Ck("LIST", "x")),
       AVIERR_OK, "", kData},
      {"data_past_file", "RIFF" + U32(4000) + "WAVE" + Ck("fmt ", kMonoFmt) +
                             CkClaiming("data", 4000, kData + "x"),
       AVIERR_OK, "", kData},
      {"data_size_unknown", "RIFF" + U32(0xFFFFFFFF) + "WAVE" + Ck("fmt ", kMonoFmt) +
                                CkClaiming("data", 0xFFFFFFFF, kData),
       AVIERR_OK, "", kData},
      {"riff_size_zero", "RIFF" + U32(0) + wavBody, AVIERR_OK, "", kData},
      // AVI headers.
      {"avi_no_hdrl", Riff("AVI ", List("movi", moviAB)), AVIERR_BADFORMAT, "no 'hdrl'", ""},
      {"avi_ends_inside_hdrl", AviAudio(AudioStrl()).substr(0, 100), AVIERR_BADFORMAT,
       "inside its 'hdrl'", ""},
      {"avi_short_strh",
       AviAudio(List("strl", Ck("strh", Strh("auds", 2, 16000, 2).substr(0, 40)) +
                                 Ck("strf", kMonoFmt))),
       AVIERR_BADFORMAT, "'strh' chunk of stream 0 is too short", ""},
      {"avi_no_strh", AviAudio(List("strl", Ck("strf", kMonoFmt))), AVIERR_BADFORMAT,
       "no 'strh'", ""},
      {"avi_audio_no_strf", AviAudio(List("strl", Ck("strh", Strh("auds", 2, 16000, 2)))),
       AVIERR_BADFORMAT, "no 'strf'", ""},
      {"avi_strf_past_list",
       AviAudio(List("strl", Ck("strh", Strh("auds", 2, 16000, 2)) +
                                 CkClaiming("strf", 200, kMonoFmt))),
       AVIERR_BADFORMAT, "runs past the end", ""},
      {"avi_bad_audio_format", AviAudio(AudioStrl(WaveFmt(1, 0, 8000, 16000, 2, 16))),
       AVIERR_BADFORMAT, "'strf' chunk of stream 0 gives 0 channels", ""},
      {"avi_text_rate_zero", AviAudio(AudioStrl() + TextStrl(1, 0, "t")), AVIERR_BADFORMAT,
       "stream 1 gives a rate of 0", ""},
      {"avi_rec_too_deep", AviRawMovi(NestedRec(17, moviAB), 0), AVIERR_BADFORMAT,
       "nested deeper", ""},
      // AVI recoveries.
      {"avi_audio_rate_zero",
       AviAudio(List("strl", Ck("strh", Strh("auds", 0, 0, 2)) + Ck("strf", kMonoFmt))), AVIERR_OK,
       "", ab},
      // The index is followed even where a chunk's id is damaged, with its
      // offsets counted either way.
      {"avi_idx1_relative", DamageSecondId(AviAudio(AudioStrl())), AVIERR_OK, "", ab},
      {"avi_idx1_absolute", DamageSecondId(AviAudio(AudioStrl(), Index::kAbsolute)), AVIERR_OK,
       "", ab},
      // Without an index the damaged chunk is not the stream's.
      {"avi_no_index_damaged", DamageSecondId(AviAudio(AudioStrl(), Index::kNone)), AVIERR_OK, "",
       kA},
      {"avi_idx1_outside_movi",
       AviRawMovi(moviAB, moviSize,
                  Ck("idx1", std::string("00wb") + U32(0) + U32(4) + U32(6) + "00wb" + U32(0) +
                                 U32(5000) + U32(10))),
       AVIERR_OK, "", ab},
      {"avi_idx1_matches_nothing",
       AviRawMovi(moviAB, moviSize, Ck("idx1", std::string("00wb") + U32(0) + U32(7) + U32(6))),
       AVIERR_OK, "", ab},
      {"avi_rec_lists", AviRawMovi(NestedRec(16, moviAB), 0), AVIERR_OK, "", ab},
      {"avi_movi_size_zero", AviRawMovi(moviAB, 0), AVIERR_OK, "", ab},
      {"avi_movi_past_file", AviRawMovi(moviAB, 100000), AVIERR_OK, "", ab},
      {"avi_riff_size_zero", [&] {
         // No index, so the chunks must be found by walking even though the RIFF claims to hold
         // nothing. The size field is at byte 4, behind the id.
         std::string f = AviAudio(AudioStrl(), Index::kNone);
         f.replace(4, 4, U32(0));
         return f;
       }(),
       AVIERR_OK, "", ab},
      {"avi_indx_past_file", AviRawMovi(moviAB, moviSize, "", superIndex(1, std::uint64_t{1} << 40)), AVIERR_OK,
       "", ab},
      {"avi_indx_empty", AviRawMovi(moviAB, moviSize, "", superIndex(0, 0)), AVIERR_OK, "", ab},
      {"avi_indx_too_many_entries", AviRawMovi(moviAB, moviSize, "", superIndex(1000, 0)),
       AVIERR_OK, "", ab},
      {"avi_ix_count_past_chunk",
       // The super index points at an 'ix00' of 24 bytes that claims 1000
       // entries (it sits at the start of the 'movi' list).
       [&] {
         // The body is exactly the 24-byte index header, so not one of the 1000 claimed entries is
         // present. The audio has to come from walking the 'movi' list.
         const std::string ix = Ck("ix00", U16(2) + '\0' + '\x01' + U32(1000) + "00wb" +
                                               U64(0) + U32(0));
         // A first build only to learn where 'ix00' lands. Position and sizes are fixed-width
         // fields, so the second build, with the real position in the super index, has the same
         // layout.
         const std::string probe = AviRawMovi(ix + moviAB, 0, "", superIndex(1, 0));
         const std::size_t at = probe.find("ix00");
         return AviRawMovi(ix + moviAB, static_cast<std::uint32_t>(4 + ix.size() + moviAB.size()),
                           "", superIndex(1, at));
       }(),
       AVIERR_OK, "", ab},
      {"avi_chunk_size_unknown",
       // The last chunk claims more than is there: what is there reads.
       AviRawMovi(Ck("00wb", kA) + CkClaiming("00wb", 0xFFFFFFFF, kB + "x"), 0), AVIERR_OK, "",
       kA + kB},
      {"avi_garbage_after_chunks", AviRawMovi(moviAB + std::string(30, '\0'), 0), AVIERR_OK, "",
       ab},
  };
}

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenFile : public AviFileTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenFile, GivesItsErrorOrReadsWhatIsThere) {
  const BrokenCase& c = GetParam();
  const std::string path = Write(c.name, c.bytes);
  FileHandle file;
  ASSERT_EQ(AVIFileOpen(&file.p, path.c_str(), OF_READ, nullptr), c.open)
      << AVIFileLastErrorCause();
  if (c.open != AVIERR_OK) {
    // A failed open must leave null in the output, which also keeps the handle's destructor from
    // releasing anything.
    EXPECT_EQ(file.p, nullptr);
    EXPECT_NE(AVIFileLastErrorCause().find(c.cause), std::string::npos)
        << AVIFileLastErrorCause();
    return;
  }
  StreamHandle audio;
  ASSERT_EQ(AVIFileGetStream(file.p, &audio.p, streamtypeAUDIO, 0), AVIERR_OK);
  EXPECT_EQ(ReadAll(audio.p, 3), c.audio);
  const std::string format = Format(audio.p);
  // One set of expectations serves every file that opens, because they all describe kMonoFmt in
  // the end. Its 'fmt ' chunk has 16 bytes; the reader returns 18, with cbSize added.
  ASSERT_EQ(format.size(), 18u);
  // For "pcm_zero_avg" the file says 0, and the value is worked out as 8000 * 2.
  EXPECT_EQ(At32(format, 8), 16000u);  // average bytes per second, filled in
  EXPECT_EQ(At16(format, 16), 0u);     // cbSize
  const AVISTREAMINFOA info = Info(audio.p);
  // Also for "avi_audio_rate_zero", whose header has 0 for both scale and rate: they are then
  // taken from the format, as block align and average bytes per second.
  EXPECT_EQ(info.dwScale, 2u);
  EXPECT_EQ(info.dwRate, 16000u);
}

// The names serve as file names and test names alike, so two cases must not share one.
INSTANTIATE_TEST_SUITE_P(Files, BrokenFile, ::testing::ValuesIn(BrokenFiles()),
                         [](const auto& info) { return info.param.name; });

// --- Cut files ----------------------------------------------------------------

// Cuts `whole` at every length: each cut either fails to open with a format
// error or reads the start of every stream.
void CheckEveryCut(const std::string& path, const std::string& whole,
                   const std::function<void(const std::string&)>& write) {
  // The uncut file goes first and supplies the reference. `write` has to write to the same file
  // that `path` names, since the checks open it by that path.
  write(whole);
  // One of the two is filled per stream: the joined bytes for fixed-size samples, the list for
  // streams of one sample per chunk. The position in the vector is the stream number.
  std::vector<std::pair<std::string, std::vector<std::string>>> full;  // per stream
  {
    // The inner block releases the handles before the file is rewritten by the first cut.
    FileHandle file;
    ASSERT_EQ(AVIFileOpen(&file.p, path.c_str(), OF_READ, nullptr), AVIERR_OK);
    for (LONG i = 0;; ++i) {
      StreamHandle s;
      // Type 0 counts streams of every type; the first number without a stream ends the loop.
      if (AVIFileGetStream(file.p, &s.p, 0, i) != AVIERR_OK) break;
      if (Info(s.p).dwSampleSize != 0) {
        full.emplace_back(ReadAll(s.p), std::vector<std::string>{});
      } else {
        full.emplace_back("", ReadEach(s.p));
      }
    }
  }
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    write(whole.substr(0, cut));
    FileHandle file;
    const HRESULT hr = AVIFileOpen(&file.p, path.c_str(), OF_READ, nullptr);
    if (hr != AVIERR_OK) {
      // Unsupported is not accepted: what is left of the file is right as far as it goes, so even
      // a cut in the first four bytes has to be reported as broken, not as foreign.
      EXPECT_TRUE(hr == AVIERR_BADFORMAT || hr == AVIERR_NODATA) << std::hex << hr;
      EXPECT_FALSE(AVIFileLastErrorCause().empty());
      continue;
    }
    for (std::size_t i = 0; i < full.size(); ++i) {
      StreamHandle s;
      // A cut file that opens must still have every stream. One cut inside the stream headers
      // therefore has to fail, instead of opening with fewer streams.
      ASSERT_EQ(AVIFileGetStream(file.p, &s.p, 0, static_cast<LONG>(i)), AVIERR_OK);
      if (Info(s.p).dwSampleSize != 0) {
        const std::string got = ReadAll(s.p);
        // Longer output than the original fails too, since substr stops at the end of the
        // reference. An empty result passes: the cut may lie before the first sample.
        EXPECT_EQ(got, full[i].first.substr(0, got.size())) << "stream " << i;
      } else {
        const std::vector<std::string> got = ReadEach(s.p);
        // Fatal, because std::equal below would otherwise run past the end of the reference.
        ASSERT_LE(got.size(), full[i].second.size());
        // Samples are compared whole, so a caption cut in the middle has to be left out: "b" would
        // not pass for "bc".
        EXPECT_TRUE(std::equal(got.begin(), got.end(), full[i].second.begin())) << "stream " << i;
      }
    }
  }
}

TEST_F(AviFileTest, ACutWavFileFailsOrReadsItsStart) {
  const std::string path = Path("cut.wav");
  const std::string whole =
      Riff("WAVE", List("INFO", Ck("ISFT", "x")) + Ck("fmt ", kMonoFmt) + Ck("data", Pattern(60)));
  CheckEveryCut(path, whole, [&](const std::string& bytes) { Write("cut.wav", bytes); });
}

TEST_F(AviFileTest, ACutAviFileFailsOrReadsItsStart) {
  const std::string path = Path("cut.avi");
  // Chunks of odd size put a pad byte in the path of the cut, and the 17 audio bytes end in half a
  // sample. Cuts in the last part remove only the index.
  const std::string whole =
      Avi(Hdrl(AudioStrl() + TextStrl(1, 2, "t")),
          {{"00wb", Pattern(10, 1)}, {"01tx", "a"}, {"00wb", Pattern(7, 2)}, {"01tx", "bc"}});
  CheckEveryCut(path, whole, [&](const std::string& bytes) { Write("cut.avi", bytes); });
}

TEST_F(AviFileTest, ACutOpenDmlFileFailsOrReadsItsStart) {
  const std::string path = Path("cut-odml.avi");
  // Both indexes are present. The super index stands in the header, so most cuts leave it whole
  // but pointing past the end of the file, while the old index sits behind the first 'movi' list
  // and is lost sooner.
  const std::string whole = OpenDmlAvi(kOpenDmlAudio, {.indx = true, .idx1 = true}).Flat();
  CheckEveryCut(path, whole,
                [&](const std::string& bytes) { Write("cut-odml.avi", bytes); });
}

// --- Handles, names and the file under the reader -------------------------------

TEST_F(AviFileTest, AStreamOutlivesItsFileAndHandlesAreCounted) {
  const std::string path = Write("refs.wav", Wav(kMonoFmt, kData));
  // Plain pointers, because the test does the releases itself and checks the counts they return.
  PAVIFILE file = nullptr;
  ASSERT_EQ(AVIFileOpen(&file, path.c_str(), OF_READ, nullptr), AVIERR_OK);
  PAVISTREAM s = nullptr;
  ASSERT_EQ(AVIFileGetStream(file, &s, streamtypeAUDIO, 0), AVIERR_OK);
  EXPECT_EQ(AVIFileAddRef(file), 2u);
  EXPECT_EQ(AVIFileRelease(file), 1u);
  // The count reaches 0 although a stream is still open: streams are not counted as references to
  // the file handle.
  EXPECT_EQ(AVIFileRelease(file), 0u);
  // On POSIX systems an unlinked file keeps its data while it is open. The read below works only
  // if the stream itself keeps the file open after the last release.
  fs::remove(path);  // the open file stays readable
  EXPECT_EQ(ReadAll(s), kData);
  EXPECT_EQ(AVIStreamAddRef(s), 2u);
  EXPECT_EQ(AVIStreamRelease(s), 1u);
  EXPECT_EQ(AVIStreamRelease(s), 0u);
}

TEST_F(AviFileTest, BadArgumentsAndNamesGetTheirCodes) {
  const std::string wav = Write("args.wav", Wav(kMonoFmt, kData));
  // Starts as a non-null junk value, so the check below proves that a failed open overwrites it.
  PAVIFILE file = reinterpret_cast<PAVIFILE>(1);
  EXPECT_EQ(AVIFileOpen(&file, Path("missing.wav").c_str(), OF_READ, nullptr), AVIERR_FILEOPEN);
  EXPECT_EQ(file, nullptr);
  // The cause is the system's own text for the error, so this comparison depends on the platform's
  // wording.
  EXPECT_EQ(AVIFileLastErrorCause(), "No such file or directory");
  EXPECT_EQ(AVIFileOpen(&file, dir_.c_str(), OF_READ, nullptr), AVIERR_FILEOPEN);
  EXPECT_EQ(AVIFileLastErrorCause(), "Is a directory");
  // A FIFO without a writer is refused at once, not waited on.
  const std::string fifo = Path("fifo");
  // A plain blocking open for reading would wait here until some writer came, and the test would
  // hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(AVIFileOpen(&file, fifo.c_str(), OF_READ, nullptr), AVIERR_FILEOPEN);
  EXPECT_EQ(AVIFileLastErrorCause(), "not a regular file");

  EXPECT_EQ(AVIFileOpen(&file, wav.c_str(), OF_WRITE, nullptr), AVIERR_READONLY);
  EXPECT_EQ(AVIFileOpen(&file, wav.c_str(), OF_CREATE | OF_READWRITE, nullptr), AVIERR_READONLY);
  EXPECT_EQ(AVIFileOpen(&file, wav.c_str(), 0x8000, nullptr), AVIERR_BADFLAGS);
  const TGUID handler = MakeGUID("{00000001-0000-0010-8000-00AA00389B71}");
  // Asking for a particular handler is refused whatever the file holds; the same file opens fine
  // without one below.
  EXPECT_EQ(AVIFileOpen(&file, wav.c_str(), OF_READ, &handler), AVIERR_UNSUPPORTED);
  EXPECT_EQ(AVIFileOpen(&file, nullptr, OF_READ, nullptr), AVIERR_BADPARAM);
  EXPECT_EQ(AVIFileOpen(nullptr, wav.c_str(), OF_READ, nullptr), AVIERR_BADPARAM);
  // Still null after the whole series of refused calls.
  EXPECT_EQ(file, nullptr);

  PAVISTREAM s = nullptr;
  EXPECT_EQ(AVIFileGetStream(nullptr, &s, streamtypeAUDIO, 0), AVIERR_BADHANDLE);
  FileHandle open;
  ASSERT_EQ(AVIFileOpen(&open.p, wav.c_str(), OF_READ, nullptr), AVIERR_OK);
  // A negative number is a bad parameter, unlike a number too high, which finds no data.
  EXPECT_EQ(AVIFileGetStream(open.p, &s, streamtypeAUDIO, -1), AVIERR_BADPARAM);
  EXPECT_EQ(AVIFileGetStream(open.p, nullptr, streamtypeAUDIO, 0), AVIERR_BADPARAM);
  AVISTREAMINFOA info{};
  LONG size = 0;
  EXPECT_EQ(AVIStreamInfo(nullptr, &info, sizeof info), AVIERR_BADHANDLE);
  EXPECT_EQ(AVIStreamReadFormat(nullptr, 0, nullptr, &size), AVIERR_BADHANDLE);
  EXPECT_EQ(AVIStreamRead(nullptr, 0, 1, nullptr, 0, nullptr, nullptr), AVIERR_BADHANDLE);
  // These functions return a position or a time and have no error code to give, so a null handle
  // yields -1.
  EXPECT_EQ(AVIStreamStart(nullptr), -1);
  EXPECT_EQ(AVIStreamLength(nullptr), -1);
  EXPECT_EQ(AVIStreamSampleToTime(nullptr, 0), -1);
  EXPECT_EQ(AVIStreamTimeToSample(nullptr, 0), -1);
  // Releasing null is allowed and reports 0, as the last release does.
  EXPECT_EQ(AVIFileRelease(nullptr), 0u);
  EXPECT_EQ(AVIStreamRelease(nullptr), 0u);
}

TEST_F(AviFileTest, AFileCutAfterItWasOpenedFailsItsReads) {
  const std::string data = Pattern(2000);
  const std::string path = Write("shrinks.wav", Wav(kMonoFmt, data));
  FileHandle file;
  ASSERT_EQ(AVIFileOpen(&file.p, path.c_str(), OF_READ, nullptr), AVIERR_OK);
  StreamHandle s;
  ASSERT_EQ(AVIFileGetStream(file.p, &s.p, streamtypeAUDIO, 0), AVIERR_OK);
  // The headers take 44 bytes, so 956 bytes of data stay, or 478 samples. The stream was measured
  // when it was opened and still counts 1000.
  ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
  std::string buffer(2000, '\0');
  LONG samples = -1;
  // 200 bytes from the start are still there, so this read is not affected by the cut.
  EXPECT_EQ(AVIStreamRead(s.p, 0, 100, buffer.data(), 2000, nullptr, &samples), AVIERR_OK);
  EXPECT_EQ(AVIStreamRead(s.p, 0, 1000, buffer.data(), 2000, nullptr, &samples), AVIERR_FILEREAD);
  // A read that runs into the missing part reports no samples at all, not the 478 that could still
  // be had.
  EXPECT_EQ(samples, 0);
  EXPECT_NE(AVIFileLastErrorCause().find("ends sooner"), std::string::npos);
}

}  // namespace
