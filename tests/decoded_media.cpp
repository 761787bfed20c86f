#include "decoded_media.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

std::string ErrorText(const char* what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

struct Reader {
    ~Reader()
    {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&container);
    }

    // Takes every frame the decoder has ready; false on a decoding error.
    bool Receive(DecodedMedia& media, bool keepPixels)
    {
        for (;;) {
            const int result = avcodec_receive_frame(decoder, frame);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                return true;
            }
            if (result < 0) {
                media.error = ErrorText("decoding", result);
                return false;
            }
            media.pixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
            const int64_t pts = frame->best_effort_timestamp;
            media.timesMs.push_back(
                av_rescale_q(pts, container->streams[stream]->time_base, AVRational{1, 1000}));
            if (keepPixels) {
                std::vector<uint32_t> pixels(static_cast<size_t>(frame->width) * frame->height);
                scaler = sws_getCachedContext(
                    scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                    frame->width, frame->height, AV_PIX_FMT_0RGB32,
                    SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
                uint8_t* to[1] = {reinterpret_cast<uint8_t*>(pixels.data())};
                const int stride[1] = {frame->width * 4};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, to, stride);
                // The unused byte is whatever the conversion left there; the canvas's frames
                // hold it opaque.
                for (uint32_t& p : pixels) {
                    p |= 0xFF000000u;
                }
                media.frames.push_back(std::move(pixels));
            }
            av_frame_unref(frame);
        }
    }

    AVFormatContext* container = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    int stream = -1;
};

}  // namespace

DecodedMedia DecodeMedia(const std::string& path, bool keepPixels)
{
    DecodedMedia media;
    Reader r;
    // GIF delays of one hundredth are read as written; the demuxer's default takes them for
    // the ten hundredths that browsers show them as.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "min_delay", "1", 0);
    int result = avformat_open_input(&r.container, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        media.error = ErrorText("opening", result);
        return media;
    }
    result = avformat_find_stream_info(r.container, nullptr);
    if (result < 0) {
        media.error = ErrorText("reading the streams", result);
        return media;
    }
    media.container = r.container->iformat->name;
    if (r.container->duration > 0) {
        media.durationMs = av_rescale(r.container->duration, 1000, AV_TIME_BASE);
    }
    const AVCodec* codec = nullptr;
    r.stream = av_find_best_stream(r.container, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (r.stream < 0 || codec == nullptr) {
        media.error = ErrorText("finding a video stream", r.stream);
        return media;
    }
    const AVStream* stream = r.container->streams[r.stream];
    media.codec = codec->name;
    media.width = stream->codecpar->width;
    media.height = stream->codecpar->height;
    if (stream->avg_frame_rate.den != 0) {
        media.frameRate = av_q2d(stream->avg_frame_rate);
    }
    if (stream->r_frame_rate.den != 0) {
        media.baseRate = av_q2d(stream->r_frame_rate);
    }
    r.decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(r.decoder, stream->codecpar);
    r.decoder->thread_count = 1;
    result = avcodec_open2(r.decoder, codec, nullptr);
    if (result < 0) {
        media.error = ErrorText("opening the decoder", result);
        return media;
    }
    while ((result = av_read_frame(r.container, r.packet)) >= 0) {
        if (r.packet->stream_index == r.stream) {
            if (r.packet->pts != AV_NOPTS_VALUE) {
                media.endMs = std::max(
                    media.endMs, av_rescale_q(r.packet->pts + r.packet->duration,
                                              r.container->streams[r.stream]->time_base,
                                              AVRational{1, 1000}));
            }
            result = avcodec_send_packet(r.decoder, r.packet);
            av_packet_unref(r.packet);
            if (result < 0) {
                media.error = ErrorText("decoding", result);
                return media;
            }
            if (!r.Receive(media, keepPixels)) {
                return media;
            }
        } else {
            av_packet_unref(r.packet);
        }
    }
    if (result != AVERROR_EOF) {
        media.error = ErrorText("reading", result);
        return media;
    }
    avcodec_send_packet(r.decoder, nullptr);
    r.Receive(media, keepPixels);
    return media;
}
