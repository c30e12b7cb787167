// H.264 over RTP as a camera sends it: the RTP header, and the depacketizer
// that joins single NAL units, STAP-A aggregates and FU-A fragments into
// whole access units (one picture each), bounded in bytes. Pure functions
// and one small state machine; no socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RtpPacket {
    bool marker = false;  // the last packet of an access unit
    uint8_t payloadType = 0;
    uint16_t seq = 0;
    uint32_t timestamp = 0;  // 90 kHz for video
    const uint8_t* payload = nullptr;
    size_t size = 0;
};

// Reads an RTP packet; false when the bytes are not RTP version 2 or its
// CSRC list, header extension or padding runs past the packet.
bool RtpParse(const uint8_t* data, size_t size, RtpPacket* out);

// One picture: its NAL units (without start codes or lengths).
struct H264AccessUnit {
    uint32_t timestamp = 0;
    bool key = false;  // holds an IDR slice
    std::vector<std::string> nals;
    size_t bytes = 0;  // of every NAL unit
};

class CH264Depacketizer {
public:
    explicit CH264Depacketizer(size_t maxUnitBytes) : m_max(maxUnitBytes) {}

    enum class Step {
        kMore,      // nothing complete yet
        kUnit,      // *unit holds a whole access unit
        kTooLarge,  // an access unit grew past the limit: the stream is not to be trusted
    };
    // Takes one packet. A lost packet (a gap in the sequence numbers) or a
    // malformed payload drops the picture it belongs to and every picture up
    // to the next key frame, so that no damaged picture is passed on.
    Step Push(const RtpPacket& packet, H264AccessUnit* unit);

    // The latest parameter sets seen in the stream (or given from the SDP).
    const std::string& Sps() const { return m_sps; }
    const std::string& Pps() const { return m_pps; }
    void SetParameterSets(const std::string& sps, const std::string& pps);
    // Packets and pictures dropped as damaged so far.
    size_t Damaged() const { return m_damaged; }

private:
    bool AddNal(const uint8_t* data, size_t size);
    bool Payload(const RtpPacket& p);
    void Damage();
    Step Finish(H264AccessUnit* unit);

    size_t m_max;
    H264AccessUnit m_unit;
    bool m_haveUnit = false;
    bool m_inFragment = false;
    bool m_waitKey = true;  // pictures before the first key frame are of no use
    bool m_haveSeq = false;
    uint16_t m_lastSeq = 0;
    bool m_skipping = false;  // the packets of a damaged picture's timestamp are dropped
    uint32_t m_skipTs = 0;
    std::string m_sps, m_pps;
    size_t m_damaged = 0;
};

// The NAL unit type (the low five bits of its first byte).
inline int H264NalType(const std::string& nal) { return nal.empty() ? 0 : static_cast<uint8_t>(nal[0]) & 0x1f; }
