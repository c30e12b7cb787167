// The muxer that writes the fragments (libavformat's mp4), and the few
// fields of an H.264 SPS that the codec string and the track's size carry.
#include "platform/posix/gateway/Fmp4.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace {

// ---- the SPS ----


// Exp-Golomb reader over an RBSP (the emulation prevention bytes removed);
// every read past the end fails.
class CBits {
public:
    // Only a reference to the bytes is kept, so the string passed in must outlive the reader;
    // H264ReadSps keeps it in a local beside the reader.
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
    // Counts the zeros before the first 1, then reads that many more bits. Example: 00101 has two
    // zeros and the rest 01, so the value is (4 - 1) + 1 = 4; a lone 1 gives 0. The limit of 31
    // zeros keeps the shift inside 32 bits.
    bool Ue(unsigned* out) {
        int zeros = 0;
        unsigned b = 0;
        while (Bit(&b) && b == 0)
            if (++zeros > 31) return false;
        // b is still 0 when the data ran out before a 1 was found, so a run of trailing zeros
        // fails here.
        if (b != 1) return false;
        unsigned rest;
        if (!Bits(zeros, &rest)) return false;
        *out = ((1u << zeros) - 1) + rest;
        return true;
    }
    // Maps the unsigned codes 0, 1, 2, 3, 4 to 0, 1, -1, 2, -2: odd codes are positive, even ones
    // negative or zero.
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

// Starts at index 1 to leave the NAL header byte out, and drops a 3 that follows two zeros: 00 00
// 03 01 becomes 00 00 01.
std::string Rbsp(const std::string& nal) {
    std::string out;
    int zeros = 0;
    for (size_t i = 1; i < nal.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(nal[i]);
        if (zeros >= 2 && b == 3) {
            // The count starts afresh after a dropped byte, so in 00 00 03 00 00 03 both threes
            // go.
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out += static_cast<char>(b);
    }
    return out;
}

// The values are of no interest, but the list has no length field, so it must be decoded to find
// where the next field begins. A delta that makes next 0, such as -8 at the start, ends the coded
// part: the remaining entries take no bits.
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

// The profiles whose SPS has the chroma format, bit depths and scaling lists after its id. A wrong
// answer here would shift the fields read after it.
bool HasChromaFields(unsigned profile) {
    switch (profile) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138:
        case 139: case 134: case 135:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Walks the fields in bitstream order up to the cropping rectangle; fields that are not wanted are
// still read, because their lengths vary. *out is written only after the last check, so a failure
// leaves it as it was.
bool H264ReadSps(const std::string& sps, H264Format* out) {
    if (sps.size() < 4 || (static_cast<uint8_t>(sps[0]) & 0x1f) != 7) return false;
    std::string rbsp = Rbsp(sps);
    CBits bits(rbsp);
    unsigned profile, compat, level, id;
    if (!bits.Bits(8, &profile) || !bits.Bits(8, &compat) || !bits.Bits(8, &level) || !bits.Ue(&id)) return false;
    // 1 means 4:2:0, which holds for the profiles that do not carry the field.
    unsigned chroma = 1, flag, value;
    if (HasChromaFields(profile)) {
        if (!bits.Ue(&chroma) || chroma > 3) return false;
        if (chroma == 3 && !bits.Bit(&flag)) return false;
        unsigned depthLuma, depthChroma, bypass, matrix;
        if (!bits.Ue(&depthLuma) || !bits.Ue(&depthChroma) || !bits.Bit(&bypass) || !bits.Bit(&matrix)) return false;
        if (matrix) {
            // The first six lists are 4x4 (16 entries), the others 8x8 (64); 4:4:4 has twelve
            // lists in place of eight. A list whose flag is 0 has no data.
            for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i) {
                if (!bits.Bit(&flag)) return false;
                if (flag && !SkipScalingList(bits, i < 6 ? 16 : 64)) return false;
            }
        }
    }
    unsigned pocType;
    if (!bits.Ue(&value) || !bits.Ue(&pocType)) return false;  // log2_max_frame_num
    // Type 0 has one more field and type 1 a list of offsets; type 2 adds nothing, so it needs no
    // branch.
    if (pocType == 0) {
        if (!bits.Ue(&value)) return false;
    } else if (pocType == 1) {
        int s;
        unsigned cycle;
        // The standard allows at most 255 offsets; the check also bounds the loop below.
        if (!bits.Bit(&flag) || !bits.Se(&s) || !bits.Se(&s) || !bits.Ue(&cycle) || cycle > 255) return false;
        for (unsigned i = 0; i < cycle; ++i)
            if (!bits.Se(&s)) return false;
    }
    unsigned widthMbs, heightUnits, frameMbsOnly;
    if (!bits.Ue(&value) || !bits.Bit(&flag) || !bits.Ue(&widthMbs) || !bits.Ue(&heightUnits) ||
        !bits.Bit(&frameMbsOnly))
        return false;
    // This flag is present only when the stream may hold field-coded pictures; reading it
    // otherwise would put the cropping fields one bit off.
    if (!frameMbsOnly && !bits.Bit(&flag)) return false;
    unsigned cropping;
    if (!bits.Bit(&flag) || !bits.Bit(&cropping)) return false;
    unsigned left = 0, right = 0, top = 0, bottom = 0;
    if (cropping && (!bits.Ue(&left) || !bits.Ue(&right) || !bits.Ue(&top) || !bits.Ue(&bottom))) return false;
    // Cropping is counted in chroma sample units, and in pairs of lines for field coding. Example
    // for 1080 lines: heightUnits 67 with frameMbsOnly 1 gives 68 * 16 = 1088; in 4:2:0 cropY is
    // 2, and bottom 4 takes off 8.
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

// Example: profile 100, compatibility 0 and level 31 give avc1.64001F. The masks hold each number
// to two digits, so the text always fits the buffer.
std::string H264CodecString(const H264Format& f) {
    char text[16];
    std::snprintf(text, sizeof text, "avc1.%02X%02X%02X", f.profile & 0xff, f.compatibility & 0xff, f.level & 0xff);
    return text;
}


// ---- the muxer ----

namespace {

const char kStartCode[] = {0, 0, 0, 1};

// The muxer gets both the parameter sets and the pictures in this form. It sees from the extradata
// that they are not avcC and replaces the start codes with lengths itself, so the two must stay in
// the same form.
std::string AnnexB(const std::vector<std::string>& nals) {
    std::string out;
    for (const std::string& nal : nals) {
        out.append(kStartCode, sizeof kStartCode);
        out += nal;
    }
    return out;
}

// Everything the muxer writes lands in out, through a small AVIO buffer.
int Collect(void* opaque, uint8_t* data, int size) {
    static_cast<std::string*>(opaque)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    return size;
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

// Holds the libav objects of one writer. The AVIO context keeps a pointer to out, so this object
// must stay at one address; the writer holds it on the heap.
struct CFmp4Writer::Muxer {
    AVFormatContext* ctx = nullptr;
    AVIOContext* io = nullptr;
    AVPacket* packet = nullptr;
    std::string out;
    // Also runs for a half-built muxer when Open fails, hence the null checks. The AVIO context is
    // ours, as the format context does not free a custom one, and its buffer is freed through
    // io->buffer, since the library may have replaced the one first given.
    ~Muxer() {
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (ctx) avformat_free_context(ctx);
        av_packet_free(&packet);
    }
};

// On an early return the unique_ptr frees whatever was built so far, so the error paths need no
// cleanup of their own.
std::unique_ptr<CFmp4Writer> CFmp4Writer::Open(const std::string& sps, const std::string& pps, uint64_t startTime,
                                               std::string* why) {
    std::unique_ptr<CFmp4Writer> w(new CFmp4Writer());
    if (!H264ReadSps(sps, &w->m_format) || pps.empty()) {
        *why = "the stream's parameter sets do not read";
        return nullptr;
    }
    w->m_muxer = std::make_unique<Muxer>();
    Muxer& m = *w->m_muxer;
    m.packet = av_packet_alloc();
    int r = avformat_alloc_output_context2(&m.ctx, nullptr, "mp4", nullptr);
    if (r < 0 || !m.packet) {
        *why = "the mp4 muxer does not open: " + AvError(r);
        return nullptr;
    }
    const int kBuffer = 64 * 1024;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
    // Opened for writing with no seek callback: the muxer cannot go back to patch what it has
    // written, which the fragmented layout does not need.
    m.io = buffer ? avio_alloc_context(buffer, kBuffer, 1, &m.out, nullptr, Collect, nullptr) : nullptr;
    if (!m.io) {
        // Without a context nobody has taken the buffer over; av_free accepts null when that
        // allocation was the one that failed.
        av_free(buffer);
        *why = "out of memory for the mp4 muxer";
        return nullptr;
    }
    m.ctx->pb = m.io;
    m.ctx->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    AVStream* st = avformat_new_stream(m.ctx, nullptr);
    if (!st) {
        *why = "out of memory for the mp4 muxer";
        return nullptr;
    }
    // Must be set before the header is written; the times given in Fragment are in these units.
    st->time_base = AVRational{1, static_cast<int>(kFmp4Timescale)};
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = w->m_format.width;
    par->height = w->m_format.height;
    std::string extradata = AnnexB({sps, pps});
    // Allocated with libav's allocator because the format context frees it along with the stream.
    // The zeroed padding at the end is required by the library and is not counted in
    // extradata_size.
    par->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) {
        *why = "out of memory for the mp4 muxer";
        return nullptr;
    }
    std::memcpy(par->extradata, extradata.data(), extradata.size());
    par->extradata_size = static_cast<int>(extradata.size());
    AVDictionary* options = nullptr;
    // one fragment whenever we flush, the moov without samples, offsets from
    // the moof (as MSE wants), and the first decode time as given
    av_dict_set(&options, "movflags", "frag_custom+empty_moov+default_base_moof+frag_discont", 0);
    av_dict_set(&options, "use_editlist", "0", 0);
    av_dict_set(&options, "avoid_negative_ts", "disabled", 0);
    r = avformat_write_header(m.ctx, &options);
    // avformat_write_header leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&options);
    if (r < 0) {
        *why = "the mp4 muxer refused the stream: " + AvError(r);
        return nullptr;
    }
    // The header may still sit in the AVIO buffer; only after this flush does out hold the whole
    // initialization segment. The swap then leaves out empty for the fragments.
    avio_flush(m.io);
    w->m_init.swap(m.out);
    w->m_next = startTime;
    return w;
}

// Defined here rather than in the header because Muxer is complete only in this file.
CFmp4Writer::~CFmp4Writer() = default;  // no trailer: a live stream has no end to write

// Example: with m_next at 90000 and a duration of 3000, the fragment decodes at 90000 and the next
// one at 93000. A refused picture returns before m_next moves, so it takes up no time on the time
// line.
std::string CFmp4Writer::Fragment(uint32_t duration, bool key, const std::vector<std::string>& nals) {
    Muxer& m = *m_muxer;
    std::string data = AnnexB(nals);
    if (av_new_packet(m.packet, static_cast<int>(data.size())) < 0) return "";
    std::memcpy(m.packet->data, data.data(), data.size());
    m.packet->stream_index = 0;
    // Decode and presentation time are the same, so pictures are expected in the order they are
    // shown.
    m.packet->pts = m.packet->dts = static_cast<int64_t>(m_next);
    m.packet->duration = duration;
    m.packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    // Drops bytes that a failed earlier call may have left behind, which would otherwise be put in
    // front of this fragment.
    m.out.clear();
    // the picture, then the flush that writes its moof and mdat at once
    int r = av_write_frame(m.ctx, m.packet);
    // av_write_frame leaves the packet with the caller; releasing its data here lets the same
    // packet serve the next picture.
    av_packet_unref(m.packet);
    if (r < 0 || av_write_frame(m.ctx, nullptr) < 0) return "";
    avio_flush(m.io);
    m_next += duration;
    std::string fragment;
    fragment.swap(m.out);
    return fragment;
}
