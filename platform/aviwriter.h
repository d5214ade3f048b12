#pragma once

// Writes one audio stream into an AVI file that other programs open at any
// moment: the headers (RIFF and 'movi' sizes, the stream length, the frame
// counts) are brought up to date in place at least once a second while
// recording, so a killed program or a power cut loses at most the last
// second. Past a size limit (1 GiB by default) the file goes on in OpenDML
// 'AVIX' RIFFs with their own 'ix##' indexes, so recordings of hours stay
// readable; the first RIFF keeps an 'idx1' for older readers.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace aviwriter {

struct Options {
  // Where a RIFF ends and the next 'AVIX' begins, in bytes of the file.
  // A RIFF holds at least one chunk whatever the limit, and at most 4 GiB
  // less 1 MiB; a file has room for 256 RIFFs (its super index's size).
  std::uint64_t riffLimit = std::uint64_t{1} << 30;
  // How often the headers are brought up to date while writing.
  std::chrono::milliseconds refresh{1000};
};

// One thread at a time may call a writer's members.
class TAviAudioWriter {
 public:
  TAviAudioWriter() = default;
  TAviAudioWriter(const TAviAudioWriter&) = delete;
  TAviAudioWriter& operator=(const TAviAudioWriter&) = delete;
  ~TAviAudioWriter();  // closes as Close does

  // Creates the file (replacing one of that name) for a stream of the given
  // wave format (a WAVEFORMATEX with its cbSize extra bytes, or the
  // extensible record). False with Error() set when the file cannot be
  // created or the format is unusable (no block align or byte rate); a
  // path that names no regular file (a device, a FIFO) is refused. A bad
  // format leaves an existing file of that name as it was.
  bool Open(const std::string& path, std::span<const std::uint8_t> waveFormat,
            const Options& options = {});
  bool IsOpen() const;

  // Appends one chunk of whole blocks of the stream. False with Error() set
  // when it cannot be written (a full disk, an I/O error): the file then
  // stays readable with what was written before, and later writes are
  // refused at once. A chunk that is not whole blocks is refused alone
  // (false, Error() set); the recording goes on. An empty one is no chunk.
  bool Write(std::span<const std::uint8_t> data);

  // Finishes the file: the last RIFF's index, 'idx1' when the file never
  // left its first RIFF, every size and count. False with Error() set when
  // that fails. Closing a closed writer does nothing and answers true.
  bool Close();

  // What went wrong, with the file's name and the system's cause:
  // "can't write \"/x/y.avi\": No space left on device".
  const std::string& Error() const { return error_; }

  // Bytes of stream data written, and the stream's length in blocks.
  std::uint64_t DataBytes() const { return dataBytes_; }
  std::uint64_t Blocks() const;

 private:
  struct Impl;
  Impl* impl_ = nullptr;
  std::string error_;
  std::uint64_t dataBytes_ = 0;
  std::uint32_t blockAlign_ = 0;  // kept for Blocks() after Close
};

}  // namespace aviwriter
