// Fragmented MP4 of an H.264 stream, as Media Source Extensions take it: an
// initialization segment (ftyp and moov with the avcC of the stream's
// parameter sets) and one fragment (moof and mdat) per picture, written as
// soon as the picture is whole. The pictures' bytes are copied as they
// came: nothing is decoded or encoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct H264Format {
    int profile = 0, compatibility = 0, level = 0;
    int width = 0, height = 0;
};
// Reads the profile, level and picture size of a sequence parameter set
// (with its NAL header byte); false when it is cut short or not an SPS.
bool H264ReadSps(const std::string& sps, H264Format* out);
// The codec string of the format, "avc1.PPCCLL".
std::string H264CodecString(const H264Format& format);

// The 90 kHz time scale of the track, as RTP carries H.264.
const uint32_t kFmp4Timescale = 90000;

// ftyp and moov for one video track; "" when the SPS does not read.
std::string Fmp4InitSegment(const std::string& sps, const std::string& pps);
// moof and mdat of one picture: decodeTime and duration in 90 kHz ticks.
std::string Fmp4Fragment(uint32_t sequence, uint64_t decodeTime, uint32_t duration, bool key,
                         const std::vector<std::string>& nals);
