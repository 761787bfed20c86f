#include "media/media_encoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "tools/atomic_file.h"
#include "tools/file_output.h"

namespace {

// The frames' pixels in memory: 0x00RRGGBB words, whatever the byte order.
constexpr AVPixelFormat kCanvasPixels = AV_PIX_FMT_0RGB32;

// The bytes that FFmpeg collects before it hands them to the file.
constexpr int kOutputBufferBytes = 1 << 16;

// GIF palette entries: the background and the sticks. The other 254 entries repeat black, so
// the encoder, which drops repeated colours, writes a colour table of two entries.
constexpr uint8_t kGifWhite = 0;
constexpr uint8_t kGifBlack = 1;

// Above this, a negative code is one of FFmpeg's own tags, not a negated errno.
constexpr int kLargestErrno = 4095;

std::string ErrorText(int code)
{
    // FFmpeg describes an errno through strerror, in the language of the process's locale,
    // which the window takes from the environment.
    if (code < 0 && -code <= kLargestErrno) {
        return ErrorDescription(AVUNERROR(code));
    }
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The file's bytes go to the FileOutput: FFmpeg writes through these, and seeks back to fill
// in sizes (MP4) and indexes (WebM) once the frames are written.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
int WriteToOutput(void* opaque, const uint8_t* data, int size)
#else
int WriteToOutput(void* opaque, uint8_t* data, int size)
#endif
{
    auto* output = static_cast<FileOutput*>(opaque);
    const std::string_view bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    if (output->Write(bytes)) {
        return size;
    }
    // The real cause (a full disk, a file too large), not FFmpeg's plain "I/O error".
    return AVERROR(output->ErrorNumber() != 0 ? output->ErrorNumber() : EIO);
}

int64_t SeekOutput(void* opaque, int64_t offset, int whence)
{
    auto* output = static_cast<FileOutput*>(opaque);
    if (whence & AVSEEK_SIZE) {
        const long long here = output->Seek(0, SEEK_CUR);
        const long long size = output->Seek(0, SEEK_END);
        if (here < 0 || size < 0 || output->Seek(here, SEEK_SET) < 0) {
            return AVERROR(EIO);
        }
        return size;
    }
    const long long position = output->Seek(offset, whence & ~AVSEEK_FORCE);
    if (position < 0) {
        return AVERROR(output->ErrorNumber() != 0 ? output->ErrorNumber() : EIO);
    }
    return position;
}

struct FormatTraits {
    const char* container;  // FFmpeg's name of the muxer
    const char* encoder;    // the encoder preferred, by name
    AVCodecID codec;        // any encoder of this codec otherwise
    AVPixelFormat pixels;
};

FormatTraits TraitsOf(MediaFormat format)
{
    switch (format) {
    case MediaFormat::Gif:
        return {"gif", "gif", AV_CODEC_ID_GIF, AV_PIX_FMT_PAL8};
    case MediaFormat::Mp4:
        return {"mp4", "libx264", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P};
    case MediaFormat::WebM:
        return {"webm", "libvpx-vp9", AV_CODEC_ID_VP9, AV_PIX_FMT_YUV420P};
    }
    return {};
}

// Encoder settings, chosen for one-pixel black lines on white. Each quality is set a little finer
// than the coarsest at which the start-up field's lines still decode dark and its white stays
// white (recorder_test checks both), and each encoder runs at its fastest: a recorded frame of
// 1920 x 1080 has 20 ms, with the program drawing on the other core. A key frame every 250
// frames (5 s at the default rate) costs about two frames' worth.
void SetEncoderOptions(MediaFormat format, AVDictionary** options)
{
    switch (format) {
    case MediaFormat::Gif:
        // Each frame carries its own two-entry table instead of one global table of 256, and
        // no pixel is made transparent: a transparent index would need a third colour.
        av_dict_set(options, "global_palette", "0", 0);
        av_dict_set(options, "gifflags", "offsetting", 0);
        break;
    case MediaFormat::Mp4:
        // The fastest preset leaves out adaptive quantization, deblocking and psychovisual
        // tuning, which here only blur lines or move bits from the lines to the white; its
        // files are large mostly for want of CABAC, which costs little and saves a third.
        av_dict_set(options, "preset", "ultrafast", 0);
        av_dict_set(options, "coder", "cabac", 0);
        av_dict_set(options, "crf", "36", 0);
        av_dict_set(options, "threads", "2", 0);
        av_dict_set(options, "g", "250", 0);
        break;
    case MediaFormat::WebM:
        // Constant quality (a CRF with no target bit rate). Screen-content tuning halves the
        // file at the same sharpness of the lines, for a quarter more time per frame. Even so
        // VP9 needs more than 20 ms for a frame of 1920 x 1080 on two cores, and the window
        // leaves frames out there.
        av_dict_set(options, "deadline", "realtime", 0);
        av_dict_set(options, "cpu-used", "8", 0);
        av_dict_set(options, "tune-content", "screen", 0);
        av_dict_set(options, "crf", "48", 0);
        av_dict_set(options, "b", "0", 0);
        av_dict_set(options, "row-mt", "1", 0);
        av_dict_set(options, "threads", "2", 0);
        av_dict_set(options, "g", "250", 0);
        break;
    }
}

}  // namespace

struct MediaEncoder::Codec {
    Codec(MediaFormat format, MediaTick tick, MediaTick nominalFrame, FileOutput& output)
        : format(format), tick(tick), nominalFrame(nominalFrame), output(output)
    {
    }
    ~Codec()
    {
        for (AVPacket*& waiting : held) {
            av_packet_free(&waiting);
        }
        if (headerWritten && !trailerWritten) {
            // A file given up: the muxer still holds packets (GIF keeps the last one back)
            // that only its trailer releases. What it writes goes nowhere.
            (void)av_write_trailer(container);
        }
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        avformat_free_context(container);
    }

    bool Fail(std::string& error, const std::string& what, int code)
    {
        failed = true;
        error = what + ": " + ErrorText(code);
        return false;
    }

    // How long the frame of tick `pts` shows, once the next frame (or the end) is known.
    std::optional<int64_t> TakeDuration(int64_t pts)
    {
        const auto known = std::find_if(durations.begin(), durations.end(),
                                        [pts](const auto& entry) { return entry.first == pts; });
        if (known == durations.end()) {
            return std::nullopt;
        }
        const int64_t duration = known->second;
        durations.erase(known);
        return duration;
    }

    // Takes every packet the encoder has ready and writes those whose durations are known. A
    // packet of the newest frame waits for the next frame or the end, and those after it
    // wait behind it, so the file gets its packets in the encoder's order.
    bool Drain(std::string& error)
    {
        for (;;) {
            const int result = avcodec_receive_packet(encoder, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                break;
            }
            if (result < 0) {
                return Fail(error, "encoding failed", result);
            }
            AVPacket* waiting = av_packet_alloc();
            if (waiting == nullptr) {
                return Fail(error, "no memory", AVERROR(ENOMEM));
            }
            av_packet_move_ref(waiting, packet);
            held.push_back(waiting);
        }
        while (!held.empty()) {
            AVPacket* next = held.front();
            std::optional<int64_t> duration = TakeDuration(next->pts);
            if (!duration && !ending) {
                return true;
            }
            held.pop_front();
            next->duration = duration.value_or(0);
            av_packet_rescale_ts(next, encoder->time_base, stream->time_base);
            next->stream_index = stream->index;
            const int result = av_interleaved_write_frame(container, next);
            av_packet_free(&next);
            if (result < 0 || io->error < 0) {
                return Fail(error, "writing failed", result < 0 ? result : io->error);
            }
        }
        return true;
    }

    MediaFormat format;
    MediaTick tick;
    MediaTick nominalFrame;
    FileOutput& output;
    MediaSize size;
    AVFormatContext* container = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // The frames sent whose packets are not written yet: tick and duration, in ticks.
    std::deque<std::pair<int64_t, int64_t>> durations;
    std::deque<AVPacket*> held;
    std::optional<int64_t> lastTick;  // of the frame sent last
    bool ending = false;              // every frame is sent: no packet waits any more
    bool open = false;
    bool failed = false;
    bool headerWritten = false;
    bool trailerWritten = false;
};

MediaEncoder::MediaEncoder(MediaFormat format, MediaTick tick, MediaTick nominalFrame,
                           FileOutput& output)
    : m_codec(std::make_unique<Codec>(format, tick, nominalFrame, output))
{
}

MediaEncoder::~MediaEncoder() = default;

bool MediaEncoder::Open(MediaSize size, std::string& error)
{
    Codec& c = *m_codec;
    if (c.open || c.failed) {
        error = "the file is already open";
        return false;
    }
    c.size = size;
    // The libraries' notes would go to standard error; failures reach the user as results.
    av_log_set_level(AV_LOG_QUIET);
    const FormatTraits traits = TraitsOf(c.format);
    int result = avformat_alloc_output_context2(&c.container, nullptr, traits.container, nullptr);
    if (result < 0 || c.container == nullptr) {
        return c.Fail(error, std::string("no ") + traits.container + " writer", result);
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(kOutputBufferBytes));
    if (buffer == nullptr) {
        return c.Fail(error, "no memory", AVERROR(ENOMEM));
    }
    c.io = avio_alloc_context(buffer, kOutputBufferBytes, 1, &c.output, nullptr, WriteToOutput,
                              SeekOutput);
    if (c.io == nullptr) {
        av_free(buffer);
        return c.Fail(error, "no memory", AVERROR(ENOMEM));
    }
    c.container->pb = c.io;
    // Bit-exact: no random identifiers (Matroska's segment and track UIDs), so the same frames
    // make the same bytes every time.
    c.container->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;

    const AVCodec* codec = avcodec_find_encoder_by_name(traits.encoder);
    if (codec == nullptr) {
        codec = avcodec_find_encoder(traits.codec);
    }
    if (codec == nullptr) {
        return c.Fail(error, std::string("no ") + traits.encoder + " encoder",
                      AVERROR_ENCODER_NOT_FOUND);
    }
    c.encoder = avcodec_alloc_context3(codec);
    c.frame = av_frame_alloc();
    c.packet = av_packet_alloc();
    if (c.encoder == nullptr || c.frame == nullptr || c.packet == nullptr) {
        return c.Fail(error, "no memory", AVERROR(ENOMEM));
    }
    c.encoder->width = size.width;
    c.encoder->height = size.height;
    c.encoder->pix_fmt = traits.pixels;
    c.encoder->time_base = AVRational{c.tick.num, c.tick.den};
    c.encoder->framerate = AVRational{c.nominalFrame.den, c.nominalFrame.num};
    c.encoder->sample_aspect_ratio = AVRational{1, 1};
    if (traits.pixels == AV_PIX_FMT_YUV420P) {
        // What the scaler below makes: BT.601 in the limited range.
        c.encoder->color_range = AVCOL_RANGE_MPEG;
        c.encoder->colorspace = AVCOL_SPC_SMPTE170M;
        c.encoder->color_primaries = AVCOL_PRI_SMPTE170M;
        c.encoder->color_trc = AVCOL_TRC_SMPTE170M;
    }
    if (c.container->oformat->flags & AVFMT_GLOBALHEADER) {
        c.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    SetEncoderOptions(c.format, &options);
    result = avcodec_open2(c.encoder, codec, &options);
    av_dict_free(&options);
    if (result < 0) {
        // The libraries' reason may stand for a size the codec takes no frames of, or for
        // memory or a thread it could not have.
        return c.Fail(error, "the encoder could not start for frames of " +
                                 std::to_string(size.width) + " x " +
                                 std::to_string(size.height),
                      result);
    }
    c.stream = avformat_new_stream(c.container, nullptr);
    if (c.stream == nullptr) {
        return c.Fail(error, "no memory", AVERROR(ENOMEM));
    }
    c.stream->time_base = c.encoder->time_base;
    c.stream->avg_frame_rate = c.encoder->framerate;
    c.stream->sample_aspect_ratio = c.encoder->sample_aspect_ratio;
    result = avcodec_parameters_from_context(c.stream->codecpar, c.encoder);
    if (result < 0) {
        return c.Fail(error, "no memory", result);
    }

    c.frame->format = traits.pixels;
    c.frame->width = size.width;
    c.frame->height = size.height;
    result = av_frame_get_buffer(c.frame, 0);
    if (result < 0) {
        return c.Fail(error, "no memory for a frame", result);
    }
    if (traits.pixels == AV_PIX_FMT_YUV420P) {
        c.scaler = sws_getContext(size.width, size.height, kCanvasPixels, size.width, size.height,
                                  AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (c.scaler == nullptr) {
            return c.Fail(error, "no colour conversion", AVERROR(EINVAL));
        }
    }
    result = avformat_write_header(c.container, nullptr);
    c.headerWritten = result >= 0;
    if (result < 0 || c.io->error < 0) {
        return c.Fail(error, "writing failed", result < 0 ? result : c.io->error);
    }
    c.open = true;
    return true;
}

bool MediaEncoder::Encode(const uint32_t* pixels, int64_t tick, std::string& error)
{
    Codec& c = *m_codec;
    if (!c.open || c.failed) {
        error = "the file is not open";
        return false;
    }
    if (c.lastTick && tick <= *c.lastTick) {
        error = "frame times must grow";
        return false;
    }
    // The encoder may still hold the last frame (GIF compares with it): write into a fresh one.
    int result = av_frame_make_writable(c.frame);
    if (result < 0) {
        return c.Fail(error, "no memory for a frame", result);
    }
    const int width = c.size.width;
    const int height = c.size.height;
    if (c.format == MediaFormat::Gif) {
        auto* palette = reinterpret_cast<uint32_t*>(c.frame->data[1]);
        std::fill(palette, palette + AVPALETTE_COUNT, 0xFF000000u);
        palette[kGifWhite] = 0xFFFFFFFFu;
        for (int y = 0; y < height; ++y) {
            const uint32_t* from = pixels + static_cast<size_t>(y) * width;
            uint8_t* to = c.frame->data[0] + static_cast<ptrdiff_t>(y) * c.frame->linesize[0];
            for (int x = 0; x < width; ++x) {
                // Frames hold black and white only; anything else goes to the nearer one.
                const uint32_t p = from[x];
                const unsigned sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
                to[x] = sum >= 384 ? kGifWhite : kGifBlack;
            }
        }
    } else {
        const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(pixels)};
        const int stride[1] = {width * 4};
        sws_scale(c.scaler, source, stride, 0, height, c.frame->data, c.frame->linesize);
    }
    c.frame->pts = tick;
    if (c.lastTick) {
        c.durations.emplace_back(*c.lastTick, tick - *c.lastTick);
    }
    c.lastTick = tick;
    result = avcodec_send_frame(c.encoder, c.frame);
    if (result < 0) {
        return c.Fail(error, "encoding failed", result);
    }
    return c.Drain(error);
}

bool MediaEncoder::Finish(int64_t endTick, std::string& error)
{
    Codec& c = *m_codec;
    if (!c.open || c.failed) {
        error = "the file is not open";
        return false;
    }
    c.open = false;
    if (c.lastTick) {
        const int64_t last = std::max<int64_t>(1, endTick - *c.lastTick);
        c.durations.emplace_back(*c.lastTick, last);
        if (c.format == MediaFormat::Gif) {
            // A GIF frame shows until the next one; the last one's delay is the muxer's to
            // write, in hundredths of a second, and it would repeat the one before it (or
            // give 0 to a lone frame).
            const int64_t hundredths = last * c.tick.num * 100 / c.tick.den;
            (void)av_opt_set_int(c.container->priv_data, "final_delay",
                                 std::clamp<int64_t>(hundredths, 1, 65535), 0);
        }
    }
    int result = avcodec_send_frame(c.encoder, nullptr);
    if (result < 0) {
        return c.Fail(error, "encoding failed", result);
    }
    c.ending = true;
    if (!c.Drain(error)) {
        return false;
    }
    result = av_write_trailer(c.container);
    c.trailerWritten = true;
    avio_flush(c.io);
    if (result < 0 || c.io->error < 0) {
        return c.Fail(error, "writing failed", result < 0 ? result : c.io->error);
    }
    return true;
}
