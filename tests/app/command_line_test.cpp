// The command line read as the program reads it, before any window: what
// each option asks for, and the one-line error with exit code 2 for each
// kind of mistake.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

// Puts a program name in front, as in argv, so that each case lists only what follows it.
TCommandLine Parse(const std::vector<QString>& arguments) {
  QStringList list{"signal-monitor"};
  for (const QString& a : arguments) list << a;
  return ParseCommandLine(list);
}

// Goes from no options, through each kind of value, to the ends of the number range. The temporary
// folder is deleted when `folder` goes out of scope, so the WAV path is good only inside this
// test.
TEST(CommandLine, OptionsAskForWhatTheyName) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString wav = folder.filePath("tone.wav");
  QFile file(wav);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Four bytes are enough: the parse has to accept the path without a playable WAV behind it.
  file.write("RIFF");
  file.close();

  const TCommandLine none = Parse({});
  ASSERT_TRUE(none.run);
  EXPECT_FALSE(none.options.waveform || none.options.frequency || none.options.amplitude ||
               none.options.sampleRate || none.options.playFile || none.options.outputDevice ||
               none.options.captureDevice || none.options.listDevices);

  // Mixes both ways of giving a value: `--amplitude=700` is one argument, the others take two.
  // `--play` is left out because it is refused together with `--waveform`. The device names need
  // not exist here, since CheckDeviceNames compares them with the present ones in a separate step.
  const TCommandLine all = Parse({"--waveform", "square", "--frequency", "250", "--amplitude=700",
                                  "--sample-rate", "96000", "--output-device", "Test sound server",
                                  "--capture-device", "None", "--list-devices"});
  ASSERT_TRUE(all.run) << all.error;
  EXPECT_EQ(all.options.waveform, TWaveformChoice::Square);
  EXPECT_EQ(all.options.frequency, 250);
  EXPECT_EQ(all.options.amplitude, 700);
  EXPECT_EQ(all.options.sampleRate, 96000u);
  EXPECT_EQ(all.options.outputDevice, "Test sound server");
  EXPECT_EQ(all.options.captureDevice, "None");
  EXPECT_TRUE(all.options.listDevices);

  struct Waveform {
    const char* name;
    TWaveformChoice choice;
  };
  for (const Waveform& w : {Waveform{"sine", TWaveformChoice::Sine},
                            Waveform{"triangle", TWaveformChoice::Triangle},
                            Waveform{"off", TWaveformChoice::Off}}) {
    EXPECT_EQ(Parse({"--waveform", w.name}).options.waveform, w.choice) << w.name;
  }
  // A file given relative to the current folder is kept as an absolute path.
  const QString here = QDir::currentPath();
  // The current folder belongs to the whole process. It is put back before the ASSERT on the
  // result, because a failed ASSERT returns at once and would leave later tests in a folder that
  // is about to be deleted.
  ASSERT_TRUE(QDir::setCurrent(folder.path()));
  const TCommandLine play = Parse({"--play", "tone.wav"});
  QDir::setCurrent(here);
  ASSERT_TRUE(play.run) << play.error;
  EXPECT_EQ(play.options.playFile, QFileInfo(wav).absoluteFilePath().toStdString());
  // The ends of the fields' range are accepted.
  EXPECT_EQ(Parse({"--frequency", "1"}).options.frequency, 1);
  // The frequency cases in the next test hold the refused neighbours, 0 and 20001.
  EXPECT_EQ(Parse({"--amplitude", "20000"}).options.amplitude, 20000);
}

TEST(CommandLine, MistakesEndWithOneLineAndCodeTwo) {
  struct Case {
    const char* name;
    std::vector<QString> arguments;
    // Part of the error's text, either the option or the refused value, so the wording around it
    // may change freely.
    const char* mentions;
  };
  // Each row should fail for its own reason only. 99999999999 is beyond a 32-bit int's 2147483647
  // and must be refused, not wrapped into range. `/proc/self/status` is a file that exists on
  // Linux, so its row fails on the combination with `--waveform` and not on a missing file. `/`
  // exists but is no file, and a device name of one space counts as empty.
  const Case cases[] = {
      {"unknown option", {"--bogus"}, "bogus"},
      {"missing value", {"--frequency"}, "--frequency"},
      {"frequency zero", {"--frequency", "0"}, "--frequency"},
      {"frequency above the field", {"--frequency", "20001"}, "20001"},
      {"frequency with a fraction", {"--frequency", "440.5"}, "440.5"},
      {"frequency no number", {"--frequency", "loud"}, "loud"},
      {"amplitude negative", {"--amplitude", "-5"}, "--amplitude"},
      {"amplitude beyond an int", {"--amplitude", "99999999999"}, "--amplitude"},
      {"waveform unknown", {"--waveform", "sawtooth"}, "sawtooth"},
      {"waveform file", {"--waveform", "file"}, "--waveform"},
      {"waveform in capitals", {"--waveform", "SINE"}, "SINE"},
      {"rate not listed", {"--sample-rate", "8000"}, "8000"},
      {"rate no number", {"--sample-rate", "fast"}, "fast"},
      {"file missing", {"--play", "/nonexistent/tone.wav"}, "/nonexistent/tone.wav"},
      {"file is a folder", {"--play", "/"}, "--play"},
      {"play and waveform", {"--play", "/proc/self/status", "--waveform", "sine"}, "--play"},
      {"empty device name", {"--capture-device", " "}, "--capture-device"},
      {"stray argument", {"tone.wav"}, "tone.wav"},
  };
  for (const Case& c : cases) {
    const TCommandLine result = Parse(c.arguments);
    EXPECT_FALSE(result.run) << c.name;
    EXPECT_EQ(result.exitCode, 2) << c.name;
    EXPECT_TRUE(result.output.empty()) << c.name;
    // This also rules out a newline at the end of the error.
    EXPECT_EQ(result.error.find('\n'), std::string::npos) << c.name << ": " << result.error;
    EXPECT_NE(result.error.find(c.mentions), std::string::npos) << c.name << ": " << result.error;
  }
}

TEST(CommandLine, HelpAndVersionPrintAndEndWithZero) {
  for (const QString& option : {QString("--help"), QString("-h")}) {
    const TCommandLine help = Parse({option});
    EXPECT_FALSE(help.run);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.error.empty());
    // rfind limited to position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(help.output.rfind("Usage: signal-monitor", 0), 0u) << help.output;
    for (const char* named : {"--waveform", "--sample-rate", "--play", "--list-devices"}) {
      EXPECT_NE(help.output.find(named), std::string::npos) << named;
    }
  }
  const TCommandLine version = Parse({"--version"});
  EXPECT_FALSE(version.run);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output.rfind("signal-monitor ", 0), 0u) << version.output;
  // The bare name, space and newline make 16 characters; a longer output shows that something
  // stands where the version belongs.
  EXPECT_GT(version.output.size(), std::string("signal-monitor \n").size());
}

TEST(CommandLine, DeviceNamesAreCheckedAgainstThePresentOnesInAnyCase) {
  // Fixed lists, outputs first and captures second, keep the result independent of the machine's
  // sound devices. "None" is among the captures only, which is why the last case refuses it as an
  // output.
  const TDeviceNames names{{"Default", "Test sound server"},
                           {"Default", "None", "Test sine source", "Twin input (2)"}};
  struct Case {
    const char* name;
    std::optional<std::string> output;
    std::optional<std::string> capture;
    const char* refusedFor;  // nullptr: accepted
  };
  // "Twin input (3)" differs from a present name in one character, so a near match has to be
  // refused while a difference in letter case is not. The error quotes the name as it was given.
  const Case cases[] = {
      {"none given", std::nullopt, std::nullopt, nullptr},
      {"both present", "Test sound server", "Twin input (2)", nullptr},
      {"other letter case", "TEST SOUND SERVER", "none", nullptr},
      {"default", "default", "DEFAULT", nullptr},
      {"unknown output", "Speakers", std::nullopt, "output device 'Speakers'"},
      {"unknown capture", std::nullopt, "Twin input (3)", "capture device 'Twin input (3)'"},
      {"None is no output", "None", std::nullopt, "output device 'None'"},
  };
  for (const Case& c : cases) {
    TStartOptions options;
    options.outputDevice = c.output;
    options.captureDevice = c.capture;
    const auto error = CheckDeviceNames(options, names);
    if (c.refusedFor == nullptr) {
      EXPECT_FALSE(error) << c.name << ": " << error.value_or("");
    } else {
      // An ASSERT, because the checks after it dereference `error`.
      ASSERT_TRUE(error) << c.name;
      EXPECT_NE(error->find(c.refusedFor), std::string::npos) << c.name << ": " << *error;
      EXPECT_EQ(error->find('\n'), std::string::npos) << c.name;
    }
  }
  const std::string list = DeviceListText(names);
  EXPECT_NE(list.find("  Test sound server\n"), std::string::npos) << list;
  // The heading parts the two lists, so a name's position before or after it tells which list it
  // was printed in.
  EXPECT_LT(list.find("Test sound server"), list.find("Capture devices")) << list;
  EXPECT_GT(list.find("Twin input (2)"), list.find("Capture devices")) << list;
}

}  // namespace
