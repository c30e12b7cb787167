// Pelco-D frames as the simulated domes read them: each command decoded,
// and frames cut from a stream with bad bytes and bad checksums counted.
#include <gtest/gtest.h>

#include "tools/zevra-camsim/Pelco.h"

namespace camsim {
namespace {

// Exercises the frame decoder, the encoder and the stream decoder on plain values, with no socket
// or camera behind them. The first test hands five-value frames straight to DecodePelcoFrame, so
// neither a sync byte nor a checksum plays a part there. The stream tests go the other way:
// EncodePelcoFrame builds whole seven-byte frames, which are joined, split or damaged and then fed
// to a PelcoStreamDecoder. That decoder carries unfinished bytes from one Feed to the next, so
// each case needs a fresh one.
TEST(CamsimPelcoFrame, DecodesEachCommand) {
  // Speeds are the data byte over 63, signed by direction: 0x20 to the left gives -32/63 and 0x3F
  // gives a full 1. The turbo value 0x40 also gives 1, while 0x41 makes the whole frame Unknown.
  // Zoom, focus and iris have no speed byte and are -1, 0 or 1.
  struct Case {
    const char* name;
    PelcoFrame frame;
    PelcoAction action;
    double pan, tilt, zoom, focus, iris;
    // Stays 0 unless the action is about a preset; a call of preset 0 is therefore Unknown.
    int preset;
  } cases[] = {
      {"stop", {1, 0, 0, 0, 0}, PelcoAction::Stop, 0, 0, 0, 0, 0, 0},
      {"right", {1, 0, 0x02, 0x3F, 0}, PelcoAction::Move, 1, 0, 0, 0, 0, 0},
      {"left half speed", {1, 0, 0x04, 0x20, 0}, PelcoAction::Move, -32 / 63.0, 0, 0, 0, 0, 0},
      {"up", {1, 0, 0x08, 0, 0x3F}, PelcoAction::Move, 0, 1, 0, 0, 0, 0},
      {"down", {1, 0, 0x10, 0, 0x3F}, PelcoAction::Move, 0, -1, 0, 0, 0, 0},
      {"up right", {1, 0, 0x0A, 0x3F, 0x3F}, PelcoAction::Move, 1, 1, 0, 0, 0, 0},
      {"up left", {1, 0, 0x0C, 0x3F, 0x3F}, PelcoAction::Move, -1, 1, 0, 0, 0, 0},
      {"down right", {1, 0, 0x12, 0x3F, 0x3F}, PelcoAction::Move, 1, -1, 0, 0, 0, 0},
      {"down left turbo", {1, 0, 0x14, 0x40, 0x3F}, PelcoAction::Move, -1, -1, 0, 0, 0, 0},
      {"zoom tele", {1, 0, 0x20, 0, 0}, PelcoAction::Move, 0, 0, 1, 0, 0, 0},
      {"zoom wide", {1, 0, 0x40, 0, 0}, PelcoAction::Move, 0, 0, -1, 0, 0, 0},
      {"focus far", {1, 0, 0x80, 0, 0}, PelcoAction::Move, 0, 0, 0, 1, 0, 0},
      {"focus near", {1, 0x01, 0, 0, 0}, PelcoAction::Move, 0, 0, 0, -1, 0, 0},
      {"iris open", {1, 0x02, 0, 0, 0}, PelcoAction::Move, 0, 0, 0, 0, 1, 0},
      {"iris close", {1, 0x04, 0, 0, 0}, PelcoAction::Move, 0, 0, 0, 0, -1, 0},
      {"call preset 5", {1, 0, 0x07, 0, 5}, PelcoAction::CallPreset, 0, 0, 0, 0, 0, 5},
      {"set preset 9", {1, 0, 0x03, 0, 9}, PelcoAction::SetPreset, 0, 0, 0, 0, 0, 9},
      {"clear preset 2", {1, 0, 0x05, 0, 2}, PelcoAction::ClearPreset, 0, 0, 0, 0, 0, 2},
      {"run pattern", {1, 0, 0x23, 0, 0}, PelcoAction::RunPattern, 0, 0, 0, 0, 0, 0},
      {"preset 0", {1, 0, 0x07, 0, 0}, PelcoAction::Unknown, 0, 0, 0, 0, 0, 0},
      {"left and right", {1, 0, 0x06, 0x3F, 0}, PelcoAction::Unknown, 0, 0, 0, 0, 0, 0},
      {"tele and wide", {1, 0, 0x60, 0, 0}, PelcoAction::Unknown, 0, 0, 0, 0, 0, 0},
      {"pan speed past turbo", {1, 0, 0x02, 0x41, 0}, PelcoAction::Unknown, 0, 0, 0, 0, 0, 0},
      {"reserved extended", {1, 0, 0x55, 0, 0}, PelcoAction::Unknown, 0, 0, 0, 0, 0, 0},
      {"camera off", {1, 0x08, 0, 0, 0}, PelcoAction::Unknown, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // All fields are compared in each case, so an Unknown frame must also leave every movement at
    // zero.
    PelcoCommand got = DecodePelcoFrame(c.frame);
    EXPECT_EQ(got.action, c.action) << c.name;
    EXPECT_DOUBLE_EQ(got.pan, c.pan) << c.name;
    EXPECT_DOUBLE_EQ(got.tilt, c.tilt) << c.name;
    EXPECT_DOUBLE_EQ(got.zoom, c.zoom) << c.name;
    EXPECT_DOUBLE_EQ(got.focus, c.focus) << c.name;
    EXPECT_DOUBLE_EQ(got.iris, c.iris) << c.name;
    EXPECT_EQ(got.preset, c.preset) << c.name;
  }
}

TEST(CamsimPelcoFrame, ChecksumIsTheSumOfBytesTwoToSixModulo256) {
  // The sync byte is left out of the sum: 0x01 + 0x00 + 0x04 + 0x3F + 0x00 = 0x44.
  std::string f = EncodePelcoFrame({0x01, 0x00, 0x04, 0x3F, 0x00});
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(static_cast<uint8_t>(f[0]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(f[6]), 0x44);
  // The largest possible sum shows the wrap: 5 * 255 = 1275, and 1275 modulo 256 is 251.
  EXPECT_EQ(static_cast<uint8_t>(EncodePelcoFrame({0xFF, 0xFF, 0xFF, 0xFF, 0xFF})[6]), (5 * 0xFF) % 256);
}

struct StreamCase {
  const char* name;
  // Each string stands for one read from the line; all of them go to the same decoder.
  std::vector<std::string> feeds;
  int frames, bad;
};

TEST(CamsimPelcoStream, CutsFramesAndCountsBadOnes) {
  std::string stop = EncodePelcoFrame({2, 0, 0, 0, 0});
  std::string left = EncodePelcoFrame({2, 0, 0x04, 0x20, 0});
  std::string broken = left;
  // The right checksum is 0x02 + 0x04 + 0x20 = 0x26, so 0x27 spoils the frame and leaves its other
  // bytes intact.
  broken[6] = static_cast<char>(broken[6] + 1);
  // A run of stray bytes counts as one bad item however many bytes or reads it spans. In the cut
  // frame case the first seven bytes reach into the stop frame, so the decoder may not throw away
  // all seven: it has to look for the next sync byte inside them. A lone sync byte is a frame
  // still to come and counts as nothing.
  StreamCase cases[] = {
      {"two frames at once", {left + stop}, 2, 0},
      {"a frame in pieces", {left.substr(0, 2), left.substr(2, 3), left.substr(5)}, 1, 0},
      {"noise before a frame", {std::string("\x01\x02\x03", 3) + stop}, 1, 1},
      {"noise in two reads counts once", {"\x01\x02", "\x03" + stop}, 1, 1},
      {"bad checksum, then a frame", {broken + stop}, 1, 1},
      {"a cut frame, then a frame", {left.substr(0, 4) + stop}, 1, 1},
      {"nothing but a sync byte", {"\xff"}, 0, 0},
  };
  for (const StreamCase& c : cases) {
    PelcoStreamDecoder decoder;
    int frames = 0, bad = 0;
    for (const std::string& feed : c.feeds)
      for (const auto& item : decoder.Feed(feed)) (item.bad ? bad : frames)++;
    EXPECT_EQ(frames, c.frames) << c.name;
    EXPECT_EQ(bad, c.bad) << c.name;
  }
}

TEST(CamsimPelcoStream, ABadChecksumKeepsTheAddressItCameWith) {
  std::string f = EncodePelcoFrame({7, 0, 0x02, 0x10, 0});
  // The true checksum is 0x07 + 0x02 + 0x10 = 0x19, so zero cannot match; the address must survive
  // for the error to be counted against the right camera.
  f[6] = 0;
  PelcoStreamDecoder decoder;
  auto items = decoder.Feed(f);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].bad);
  EXPECT_EQ(items[0].frame.address, 7);
}

}  // namespace
}  // namespace camsim
