/*
 * Drives a sound format through its setters and reads the results back from its getters and from
 * the wave header it derives. The fixture shares one lock with the format, and its change handler
 * counts notices while checking that each arrives under that lock, so a test can compare the
 * running count after a group of calls. Separate tests cover the speaker mask conversions and a
 * small component that publishes a format, through which stored text is read and written back.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "dataflow/ALAudioFormat.h"
#include "platform/vcl/Streaming.h"

namespace {

struct FormatFixture : ::testing::Test {
  // Declared before the format, because members are built in declaration order and the format's
  // initializer passes this lock on.
  std::shared_ptr<TOWLock> lock = std::make_shared<TOWLock>();
  TALAudioFormat format{nullptr, lock};
  int changes = 0;
  void SetUp() override {
    format.OnChange = [this](vcl::TPersistent* changed) {
      EXPECT_EQ(changed, &format);
      // The handler runs under the owner's write section.
      EXPECT_TRUE(lock->OwnedByCurrentThread());
      ++changes;
    };
  }
};

TEST_F(FormatFixture, DefaultsAndTheirHeader) {
  EXPECT_EQ(format.Channels(), 2u);
  EXPECT_EQ(format.Bits(), 16u);
  EXPECT_EQ(format.SampleRate(), 11025u);
  EXPECT_EQ(format.ChannelMask(), (TALSpeakers{TALSpeaker::spFrontLeft, TALSpeaker::spFrontRight}));
  EXPECT_EQ(format.BufferSize(), 1024u);
  const auto h = format.WaveFormat();
  // This tag announces the extensible header, so the actual encoding has to be read from
  // SubFormat.
  EXPECT_EQ(h.Format.wFormatTag, 0xFFFE);
  EXPECT_EQ(h.Format.nChannels, 2);
  EXPECT_EQ(h.Format.nSamplesPerSec, 11025u);
  // Two channels of 16 bits take 2 * 2 = 4 bytes a frame, and 4 * 11025 frames a second give the
  // 44100 below.
  EXPECT_EQ(h.Format.nBlockAlign, 4);
  EXPECT_EQ(h.Format.nAvgBytesPerSec, 44100u);
  EXPECT_EQ(h.Format.wBitsPerSample, 16);
  EXPECT_EQ(h.Format.cbSize, 22);
  EXPECT_EQ(h.Samples.wValidBitsPerSample, 16);
  // Front left is bit 0 and front right bit 1, so the default pair gives 1 + 2 = 3.
  EXPECT_EQ(h.dwChannelMask, 3u);
  EXPECT_EQ(h.SubFormat, wave::KSDATAFORMAT_SUBTYPE_PCM);
}

// A row pairs a setter with its getter through member pointers, so one test body serves several
// properties. The name becomes the test's suffix and must be unique in the table.
struct ClampCase {
  const char* name;
  void (TALAudioFormat::*set)(unsigned);
  unsigned (TALAudioFormat::*get)() const;
  unsigned given, kept;
};

class FormatClamps : public FormatFixture, public ::testing::WithParamInterface<ClampCase> {};

// A value outside the range ends at the nearer limit: 4 bits become 8 and 40 become 32, while 20
// is kept as given.
TEST_P(FormatClamps, ValuesAreClampedNotRefused) {
  const ClampCase& c = GetParam();
  (format.*c.set)(c.given);
  EXPECT_EQ((format.*c.get)(), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatClamps,
    ::testing::Values(
        ClampCase{"ChannelsZero", &TALAudioFormat::SetChannels, &TALAudioFormat::Channels, 0, 1},
        ClampCase{"ChannelsForty", &TALAudioFormat::SetChannels, &TALAudioFormat::Channels, 40, 32},
        ClampCase{"ChannelsSix", &TALAudioFormat::SetChannels, &TALAudioFormat::Channels, 6, 6},
        ClampCase{"BitsFour", &TALAudioFormat::SetBits, &TALAudioFormat::Bits, 4, 8},
        ClampCase{"BitsForty", &TALAudioFormat::SetBits, &TALAudioFormat::Bits, 40, 32},
        ClampCase{"BitsTwenty", &TALAudioFormat::SetBits, &TALAudioFormat::Bits, 20, 20},
        ClampCase{"BufferSizeZero", &TALAudioFormat::SetBufferSize, &TALAudioFormat::BufferSize,
                  0, 1},
        ClampCase{"BufferSizeHuge", &TALAudioFormat::SetBufferSize, &TALAudioFormat::BufferSize,
                  4000000000u, TALAudioFormat::kMaxBufferSize},
        ClampCase{"BufferSizeLargest", &TALAudioFormat::SetBufferSize,
                  &TALAudioFormat::BufferSize, 1u << 20, 1u << 20},
        ClampCase{"RateHuge", &TALAudioFormat::SetSampleRate, &TALAudioFormat::SampleRate,
                  4000000000u, TALAudioFormat::kMaxSampleRate},
        ClampCase{"RateHighest", &TALAudioFormat::SetSampleRate, &TALAudioFormat::SampleRate,
                  768000, 768000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormatFixture, TwentyBitsUseA24BitContainer) {
  format.SetBits(20);
  const auto h = format.WaveFormat();
  // 20 bits are rounded up to whole bytes, giving 3 bytes a sample and 6 a stereo frame. The valid
  // bits still say 20, so a reader can tell the padding.
  EXPECT_EQ(h.Format.wBitsPerSample, 24);
  EXPECT_EQ(h.Format.nBlockAlign, 6);
  EXPECT_EQ(h.Samples.wValidBitsPerSample, 20);
  EXPECT_EQ(h.Format.nAvgBytesPerSec, 6u * 11025u);
}

TEST_F(FormatFixture, OnlyRateAndMaskNotifyWithoutAChange) {
  format.SetChannels(2);
  format.SetBits(16);
  format.SetBufferSize(1024);
  EXPECT_EQ(changes, 0);
  // Both calls store the value already held, yet each raises a notice. The three setters above
  // compare first and stay silent.
  format.SetSampleRate(11025);
  format.SetChannelMask(format.ChannelMask());
  EXPECT_EQ(changes, 2);
  format.SetChannels(1);
  format.SetBits(24);
  format.SetBufferSize(111);
  EXPECT_EQ(changes, 5);
  // A clamped value equal to the current one is no change either.
  format.SetChannels(0);
  // 0 is clamped to 1, the count set just before.
  EXPECT_EQ(changes, 5);
}

TEST_F(FormatFixture, ChangesAreDroppedWhileTheOwnerStops) {
  auto stop = lock->StopLock();
  // Another thread's change is refused at once and leaves everything as it was.
  std::async(std::launch::async, [this] {
    // These calls need a thread of their own because the stopping thread is exempt. get() waits
    // for them, so the checks below see their final effect.
    format.SetChannels(1);
    format.SetSampleRate(48000);
    format.SetBufferSize(7);
  }).get();
  EXPECT_EQ(format.Channels(), 2u);
  EXPECT_EQ(format.SampleRate(), 11025u);
  EXPECT_EQ(format.BufferSize(), 1024u);
  // SetSampleRate notifies even for an unchanged value, so a count of 0 shows that the refused
  // call did not get as far as the handler.
  EXPECT_EQ(changes, 0);
  // The stopping thread itself may still change it.
  format.SetSampleRate(8000);
  EXPECT_EQ(format.WaveFormat().Format.nSamplesPerSec, 8000u);
}

TEST(AudioFormatSpeakers, MaskBitsFollowTheSpeakerOrder) {
  EXPECT_EQ(SpeakerMask(TALSpeakers{TALSpeaker::spFrontCenter}), 4u);
  EXPECT_EQ(SpeakerMask(TALSpeakers{TALSpeaker::spTopBackRight}), 1u << 17);
  // 0x3F sets bits 0 to 5, which are these six speakers in order.
  EXPECT_EQ(SpeakersFromMask(0x3F), (TALSpeakers{TALSpeaker::spFrontLeft, TALSpeaker::spFrontRight,
                                                  TALSpeaker::spFrontCenter, TALSpeaker::spSubwoofer,
                                                  TALSpeaker::spBackLeft, TALSpeaker::spBackRight}));
  // Bits beyond the known speakers are dropped.
  EXPECT_EQ(SpeakerMask(SpeakersFromMask(0xFFFFFFFF)), (1u << 18) - 1);
}

// A component that publishes a format, as audio components do.
class TFormatOwner : public vcl::TComponent {
 public:
  explicit TFormatOwner(vcl::TComponent* owner) : TComponent(owner) {}
  // The description is a local static, built once on the first call. Building it fetches the
  // parent's description, so the parent's is ready first.
  static const vcl::ClassInfo& StaticClass() {
    static const vcl::ClassInfo info =
        vcl::ClassBuilder<TFormatOwner>("TFormatOwner", &vcl::TComponent::StaticClass())
            .Object("AudioFormat", &TFormatOwner::AudioFormat)
            .Build();
    return info;
  }
  // Lets code that holds only a base reference reach this class's description, and with it
  // AudioFormat.
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  TALAudioFormat* AudioFormat() { return &format_; }

 private:
  std::shared_ptr<TOWLock> lock_ = std::make_shared<TOWLock>();
  TALAudioFormat format_{this, lock_};
};

TEST(AudioFormatStoring, StoredSettingsReadAndWriteBack) {
  // The registry can stay empty because the text below describes no child components.
  vcl::ClassRegistry none;
  std::unique_ptr<TFormatOwner, vcl::ComponentDeleter> owner(new TFormatOwner(nullptr));
  // Channels is read after the mask, and the header check below shows that setting it leaves the
  // stored mask in place.
  vcl::ReadComponentText(
      "object Gen: TFormatOwner\n"
      "  AudioFormat.BufferSize = 2000\n"
      "  AudioFormat.ChannelMask = [spFrontCenter]\n"
      "  AudioFormat.Channels = 1\n"
      "end\n",
      *owner, none);
  EXPECT_EQ(owner->AudioFormat()->BufferSize(), 2000u);
  EXPECT_EQ(owner->AudioFormat()->Channels(), 1u);
  EXPECT_EQ(owner->AudioFormat()->WaveFormat().dwChannelMask, 4u);
  const std::string written = vcl::WriteComponentText(*owner);
  EXPECT_NE(written.find("AudioFormat.BufferSize = 2000"), std::string::npos) << written;
  EXPECT_NE(written.find("AudioFormat.ChannelMask = [spFrontCenter]"), std::string::npos);
  EXPECT_EQ(written.find("SampleRate"), std::string::npos);  // still the default
}

}  // namespace
