// The boxes of ISO/IEC 14496-12 that a one-track live stream needs, and the
// few fields of an H.264 SPS that the track header and avcC carry.
#include "platform/posix/gateway/Fmp4.h"

#include <cstdio>

namespace {

// ---- the SPS ----

// Exp-Golomb reader over an RBSP (the emulation prevention bytes removed);
// every read past the end fails.
class CBits {
public:
    explicit CBits(const std::string& rbsp) : m_data(rbsp) {}
    bool Bit(unsigned* out) {
        if (m_at >= m_data.size() * 8) return false;
        *out = (static_cast<uint8_t>(m_data[m_at / 8]) >> (7 - m_at % 8)) & 1;
        ++m_at;
        return true;
    }
    bool Bits(int n, unsigned* out) {
        *out = 0;
        for (int i = 0; i < n; ++i) {
            unsigned b;
            if (!Bit(&b)) return false;
            *out = (*out << 1) | b;
        }
        return true;
    }
    bool Ue(unsigned* out) {
        int zeros = 0;
        unsigned b = 0;
        while (Bit(&b) && b == 0)
            if (++zeros > 31) return false;
        if (b != 1) return false;
        unsigned rest;
        if (!Bits(zeros, &rest)) return false;
        *out = ((1u << zeros) - 1) + rest;
        return true;
    }
    bool Se(int* out) {
        unsigned u;
        if (!Ue(&u)) return false;
        *out = (u & 1) ? static_cast<int>((u + 1) / 2) : -static_cast<int>(u / 2);
        return true;
    }

private:
    const std::string& m_data;
    size_t m_at = 0;
};

std::string Rbsp(const std::string& nal) {
    std::string out;
    int zeros = 0;
    for (size_t i = 1; i < nal.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(nal[i]);
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out += static_cast<char>(b);
    }
    return out;
}

bool SkipScalingList(CBits& bits, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            int delta;
            if (!bits.Se(&delta)) return false;
            next = (last + delta + 256) % 256;
        }
        if (next != 0) last = next;
    }
    return true;
}

bool HasChromaFields(unsigned profile) {
    switch (profile) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138:
        case 139: case 134: case 135:
            return true;
        default:
            return false;
    }
}

// ---- boxes ----

void U8(std::string& s, unsigned v) { s += static_cast<char>(v & 0xff); }
void U16(std::string& s, unsigned v) {
    U8(s, v >> 8);
    U8(s, v);
}
void U32(std::string& s, uint32_t v) {
    U16(s, v >> 16);
    U16(s, v & 0xffff);
}
void U64(std::string& s, uint64_t v) {
    U32(s, static_cast<uint32_t>(v >> 32));
    U32(s, static_cast<uint32_t>(v));
}
void Zeros(std::string& s, size_t n) { s.append(n, '\0'); }

std::string Box(const char* type, const std::string& body) {
    std::string s;
    U32(s, static_cast<uint32_t>(8 + body.size()));
    s += type;
    return s + body;
}
// A full box: version and flags before the body.
std::string FullBox(const char* type, unsigned version, uint32_t flags, const std::string& body) {
    std::string head;
    U32(head, (version << 24) | (flags & 0xffffff));
    return Box(type, head + body);
}

void Matrix(std::string& s) {
    const uint32_t unity[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (uint32_t v : unity) U32(s, v);
}

std::string Avc1(const std::string& sps, const std::string& pps, const H264Format& f) {
    std::string avcc;
    U8(avcc, 1);
    U8(avcc, f.profile);
    U8(avcc, f.compatibility);
    U8(avcc, f.level);
    U8(avcc, 0xff);  // four-byte NAL unit lengths
    U8(avcc, 0xe1);  // one SPS
    U16(avcc, static_cast<unsigned>(sps.size()));
    avcc += sps;
    U8(avcc, 1);  // one PPS
    U16(avcc, static_cast<unsigned>(pps.size()));
    avcc += pps;
    std::string e;
    Zeros(e, 6);
    U16(e, 1);  // data reference index
    Zeros(e, 16);
    U16(e, static_cast<unsigned>(f.width));
    U16(e, static_cast<unsigned>(f.height));
    U32(e, 0x00480000);  // 72 dpi
    U32(e, 0x00480000);
    U32(e, 0);
    U16(e, 1);  // one frame per sample
    Zeros(e, 32);  // compressor name
    U16(e, 0x18);
    U16(e, 0xffff);
    return Box("avc1", e + Box("avcC", avcc));
}

}  // namespace

bool H264ReadSps(const std::string& sps, H264Format* out) {
    if (sps.size() < 4 || (static_cast<uint8_t>(sps[0]) & 0x1f) != 7) return false;
    std::string rbsp = Rbsp(sps);
    CBits bits(rbsp);
    unsigned profile, compat, level, id;
    if (!bits.Bits(8, &profile) || !bits.Bits(8, &compat) || !bits.Bits(8, &level) || !bits.Ue(&id)) return false;
    unsigned chroma = 1, flag, value;
    if (HasChromaFields(profile)) {
        if (!bits.Ue(&chroma) || chroma > 3) return false;
        if (chroma == 3 && !bits.Bit(&flag)) return false;
        unsigned depthLuma, depthChroma, bypass, matrix;
        if (!bits.Ue(&depthLuma) || !bits.Ue(&depthChroma) || !bits.Bit(&bypass) || !bits.Bit(&matrix)) return false;
        if (matrix) {
            for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i) {
                if (!bits.Bit(&flag)) return false;
                if (flag && !SkipScalingList(bits, i < 6 ? 16 : 64)) return false;
            }
        }
    }
    unsigned pocType;
    if (!bits.Ue(&value) || !bits.Ue(&pocType)) return false;  // log2_max_frame_num
    if (pocType == 0) {
        if (!bits.Ue(&value)) return false;
    } else if (pocType == 1) {
        int s;
        unsigned cycle;
        if (!bits.Bit(&flag) || !bits.Se(&s) || !bits.Se(&s) || !bits.Ue(&cycle) || cycle > 255) return false;
        for (unsigned i = 0; i < cycle; ++i)
            if (!bits.Se(&s)) return false;
    }
    unsigned widthMbs, heightUnits, frameMbsOnly;
    if (!bits.Ue(&value) || !bits.Bit(&flag) || !bits.Ue(&widthMbs) || !bits.Ue(&heightUnits) ||
        !bits.Bit(&frameMbsOnly))
        return false;
    if (!frameMbsOnly && !bits.Bit(&flag)) return false;
    unsigned cropping;
    if (!bits.Bit(&flag) || !bits.Bit(&cropping)) return false;
    unsigned left = 0, right = 0, top = 0, bottom = 0;
    if (cropping && (!bits.Ue(&left) || !bits.Ue(&right) || !bits.Ue(&top) || !bits.Ue(&bottom))) return false;
    unsigned cropX = chroma == 1 || chroma == 2 ? 2 : 1;
    unsigned cropY = (chroma == 1 ? 2 : 1) * (2 - frameMbsOnly);
    long width = static_cast<long>(widthMbs + 1) * 16 - static_cast<long>(cropX) * (left + right);
    long height = static_cast<long>(2 - frameMbsOnly) * (heightUnits + 1) * 16 - static_cast<long>(cropY) * (top + bottom);
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    out->profile = static_cast<int>(profile);
    out->compatibility = static_cast<int>(compat);
    out->level = static_cast<int>(level);
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    return true;
}

std::string H264CodecString(const H264Format& f) {
    char text[16];
    std::snprintf(text, sizeof text, "avc1.%02X%02X%02X", f.profile & 0xff, f.compatibility & 0xff, f.level & 0xff);
    return text;
}

std::string Fmp4InitSegment(const std::string& sps, const std::string& pps) {
    H264Format f;
    if (!H264ReadSps(sps, &f) || pps.empty() || sps.size() > 0xffff || pps.size() > 0xffff) return "";
    std::string ftyp;
    ftyp += "isom";
    U32(ftyp, 0x200);
    ftyp += "isomiso6avc1mp41";

    std::string mvhd;
    Zeros(mvhd, 8);  // creation and modification times
    U32(mvhd, 1000);
    U32(mvhd, 0);  // duration: a live stream has none
    U32(mvhd, 0x00010000);
    U16(mvhd, 0x0100);
    Zeros(mvhd, 10);
    Matrix(mvhd);
    Zeros(mvhd, 24);
    U32(mvhd, 2);  // next track id

    std::string tkhd;
    Zeros(tkhd, 8);
    U32(tkhd, 1);  // track id
    Zeros(tkhd, 4);
    U32(tkhd, 0);
    Zeros(tkhd, 8);
    U16(tkhd, 0);  // layer
    U16(tkhd, 0);  // alternate group
    U16(tkhd, 0);  // volume: video
    Zeros(tkhd, 2);
    Matrix(tkhd);
    U32(tkhd, static_cast<uint32_t>(f.width) << 16);
    U32(tkhd, static_cast<uint32_t>(f.height) << 16);

    std::string mdhd;
    Zeros(mdhd, 8);
    U32(mdhd, kFmp4Timescale);
    U32(mdhd, 0);
    U16(mdhd, 0x55c4);  // language "und"
    U16(mdhd, 0);

    std::string hdlr;
    U32(hdlr, 0);
    hdlr += "vide";
    Zeros(hdlr, 12);
    hdlr += "Video";
    hdlr += '\0';

    std::string vmhd;
    Zeros(vmhd, 8);
    std::string dref;
    U32(dref, 1);
    dref += FullBox("url ", 0, 1, "");
    std::string stsd;
    U32(stsd, 1);
    stsd += Avc1(sps, pps, f);
    std::string none;
    U32(none, 0);
    std::string stsz;
    U32(stsz, 0);
    U32(stsz, 0);
    std::string stbl = FullBox("stsd", 0, 0, stsd) + FullBox("stts", 0, 0, none) + FullBox("stsc", 0, 0, none) +
                       FullBox("stsz", 0, 0, stsz) + FullBox("stco", 0, 0, none);
    std::string minf = FullBox("vmhd", 0, 1, vmhd) + Box("dinf", FullBox("dref", 0, 0, dref)) + Box("stbl", stbl);
    std::string mdia = FullBox("mdhd", 0, 0, mdhd) + FullBox("hdlr", 0, 0, hdlr) + Box("minf", minf);
    std::string trak = FullBox("tkhd", 0, 3, tkhd) + Box("mdia", mdia);

    std::string trex;
    U32(trex, 1);  // track id
    U32(trex, 1);  // sample description
    U32(trex, 0);
    U32(trex, 0);
    U32(trex, 0);
    std::string moov = FullBox("mvhd", 0, 0, mvhd) + Box("trak", trak) + Box("mvex", FullBox("trex", 0, 0, trex));
    return Box("ftyp", ftyp) + Box("moov", moov);
}

std::string Fmp4Fragment(uint32_t sequence, uint64_t decodeTime, uint32_t duration, bool key,
                         const std::vector<std::string>& nals) {
    std::string mdat;
    for (const std::string& nal : nals) {
        U32(mdat, static_cast<uint32_t>(nal.size()));
        mdat += nal;
    }
    std::string mfhd;
    U32(mfhd, sequence);
    std::string tfhd;
    U32(tfhd, 1);  // track id
    std::string tfdt;
    U64(tfdt, decodeTime);
    std::string trun;
    U32(trun, 1);  // one sample
    U32(trun, 0);  // the data offset, set below
    U32(trun, duration);
    U32(trun, static_cast<uint32_t>(mdat.size()));
    // a key frame depends on no other; any other picture is not a sync sample
    U32(trun, key ? 0x02000000 : 0x01010000);
    std::string traf = FullBox("tfhd", 0, 0x020000, tfhd) + FullBox("tfdt", 1, 0, tfdt) + FullBox("trun", 0, 0x000701, trun);
    std::string moof = Box("moof", FullBox("mfhd", 0, 0, mfhd) + Box("traf", traf));
    // the offset counts from the moof's first byte to the mdat's body; the
    // trun is the moof's last box, its offset 16 bytes from the trun's end
    std::string offset;
    U32(offset, static_cast<uint32_t>(moof.size() + 8));
    moof.replace(moof.size() - 16, 4, offset);
    return moof + Box("mdat", mdat);
}
