// Fragmented MP4 of an H.264 stream, as Media Source Extensions take it,
// written by libavformat's mp4 muxer: an initialization segment (ftyp and
// moov with the avcC of the stream's parameter sets) and one fragment (moof
// and mdat) per picture, flushed as soon as the picture is given, so that
// no picture waits for the next one. The pictures' bytes are copied as they
// came: nothing is decoded or encoded.
#pragma once

#include <cstdint>
#include <memory>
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

// One muxer for one track and its parameter sets. Each fragment's decode
// time is where the previous one ended (the muxer keeps the time line), so
// the caller's decode time of a picture is NextDecodeTime() before it.
class CFmp4Writer {
public:
    // startTime: the first picture's decode time, 90 kHz. Null with *why
    // when the SPS does not read or the muxer does not open.
    static std::unique_ptr<CFmp4Writer> Open(const std::string& sps, const std::string& pps, uint64_t startTime,
                                             std::string* why);
    ~CFmp4Writer();
    CFmp4Writer(const CFmp4Writer&) = delete;
    CFmp4Writer& operator=(const CFmp4Writer&) = delete;

    const std::string& InitSegment() const { return m_init; }
    const H264Format& Format() const { return m_format; }
    uint64_t NextDecodeTime() const { return m_next; }
    // moof and mdat of one picture lasting duration 90 kHz ticks; "" when
    // the muxer refuses it.
    std::string Fragment(uint32_t duration, bool key, const std::vector<std::string>& nals);

private:
    CFmp4Writer() = default;
    struct Muxer;
    std::unique_ptr<Muxer> m_muxer;
    std::string m_init;
    H264Format m_format;
    uint64_t m_next = 0;
};
