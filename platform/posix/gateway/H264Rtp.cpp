// The RTP header and the H.264 payload formats a camera uses (RFC 6184,
// non-interleaved mode): single NAL units, STAP-A and FU-A. A picture ends
// at the packet with the marker bit, or when the timestamp moves on.
#include "platform/posix/gateway/H264Rtp.h"

namespace {

const int kStapA = 24;
const int kFuA = 28;

}  // namespace

bool RtpParse(const uint8_t* data, size_t size, RtpPacket* out) {
    if (size < 12 || (data[0] >> 6) != 2) return false;
    size_t at = 12 + 4u * (data[0] & 0x0f);
    if (data[0] & 0x10) {  // header extension: 4 bytes, then its length in words
        if (at + 4 > size) return false;
        at += 4 + 4u * ((static_cast<size_t>(data[at + 2]) << 8) | data[at + 3]);
    }
    size_t end = size;
    if (data[0] & 0x20) {  // padding: its count is the last byte
        uint8_t padding = data[size - 1];
        if (padding == 0 || padding > size) return false;
        end -= padding;
    }
    if (at > end) return false;
    out->marker = (data[1] & 0x80) != 0;
    out->payloadType = data[1] & 0x7f;
    out->seq = static_cast<uint16_t>((data[2] << 8) | data[3]);
    out->timestamp = (static_cast<uint32_t>(data[4]) << 24) | (static_cast<uint32_t>(data[5]) << 16) |
                     (static_cast<uint32_t>(data[6]) << 8) | data[7];
    out->payload = data + at;
    out->size = end - at;
    return true;
}

void CH264Depacketizer::SetParameterSets(const std::string& sps, const std::string& pps) {
    if (!sps.empty()) m_sps = sps;
    if (!pps.empty()) m_pps = pps;
}

CH264Depacketizer::Step CH264Depacketizer::Push(const RtpPacket& p, H264AccessUnit* unit) {
    if (m_haveSeq && p.seq != static_cast<uint16_t>(m_lastSeq + 1)) Damage();
    m_haveSeq = true;
    m_lastSeq = p.seq;
    // the rest of a damaged picture goes with it
    if (m_skipping && p.timestamp == m_skipTs) return Step::kMore;
    m_skipping = false;
    Step step = Step::kMore;
    if (m_haveUnit && p.timestamp != m_unit.timestamp) {
        // the camera set no marker: the picture ended with the last packet
        if (m_inFragment) Damage();
        else step = Finish(unit);
    }
    if (!m_haveUnit) {
        m_unit = H264AccessUnit();
        m_unit.timestamp = p.timestamp;
        m_haveUnit = true;
    }
    m_unit.bytes += p.size;
    if (m_unit.bytes > m_max) {
        Damage();
        return Step::kTooLarge;
    }
    if (!Payload(p)) {
        Damage();
        return step;
    }
    if (p.marker && step == Step::kMore) {
        if (m_inFragment) Damage();
        else step = Finish(unit);
    }
    return step;
}

bool CH264Depacketizer::AddNal(const uint8_t* data, size_t size) {
    if (size == 0 || (data[0] & 0x80) != 0) return false;  // empty, or the forbidden bit
    m_unit.nals.emplace_back(reinterpret_cast<const char*>(data), size);
    return true;
}

bool CH264Depacketizer::Payload(const RtpPacket& p) {
    if (p.size == 0) return false;
    int type = p.payload[0] & 0x1f;
    if (type >= 1 && type <= 23) return !m_inFragment && AddNal(p.payload, p.size);
    if (type == kStapA) {
        if (m_inFragment) return false;
        size_t at = 1;
        while (at < p.size) {
            if (at + 2 > p.size) return false;
            size_t length = (static_cast<size_t>(p.payload[at]) << 8) | p.payload[at + 1];
            at += 2;
            if (length == 0 || at + length > p.size || !AddNal(p.payload + at, length)) return false;
            at += length;
        }
        return true;
    }
    if (type == kFuA) {
        if (p.size < 2) return false;
        bool start = (p.payload[1] & 0x80) != 0, end = (p.payload[1] & 0x40) != 0;
        if (start) {
            if (m_inFragment) return false;
            uint8_t header = static_cast<uint8_t>((p.payload[0] & 0xe0) | (p.payload[1] & 0x1f));
            if (!AddNal(&header, 1)) return false;
            m_inFragment = true;
        } else if (!m_inFragment) {
            return false;  // its start was lost
        }
        m_unit.nals.back().append(reinterpret_cast<const char*>(p.payload + 2), p.size - 2);
        if (end) m_inFragment = false;
        return true;
    }
    return false;  // STAP-B, MTAP and FU-B belong to the interleaved mode
}

void CH264Depacketizer::Damage() {
    if (m_haveUnit) {
        ++m_damaged;
        m_skipping = true;
        m_skipTs = m_unit.timestamp;
    }
    m_haveUnit = false;
    m_inFragment = false;
    m_waitKey = true;
}

CH264Depacketizer::Step CH264Depacketizer::Finish(H264AccessUnit* unit) {
    m_haveUnit = false;
    m_inFragment = false;
    size_t bytes = 0;
    for (const std::string& nal : m_unit.nals) {
        int type = H264NalType(nal);
        if (type == 5) m_unit.key = true;
        if (type == 7) m_sps = nal;
        if (type == 8) m_pps = nal;
        bytes += nal.size();
    }
    m_unit.bytes = bytes;
    if (m_unit.nals.empty() || (m_waitKey && !m_unit.key)) return Step::kMore;
    m_waitKey = false;
    *unit = std::move(m_unit);
    m_unit = H264AccessUnit();
    return Step::kUnit;
}
