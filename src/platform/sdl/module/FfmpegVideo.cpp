// The video module: one file decoded with libavformat/libavcodec (see VideoDecoder.h for what it promises).
// Built as fishtap-video.so and loaded by VideoDecoder; it links FFmpeg, nothing else of the project.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <mutex>

#include "platform/sdl/VideoModule.h"

namespace fishtap::sdl {

namespace {
std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

AVCodecContext* OpenCodec(AVFormatContext* format, int stream) {
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, par);
    // Threads within a picture, as many as the machine has: a thread per picture in flight kept a set of
    // picture buffers per thread (35 MB for the story on fifteen cores) for no gain at this size.
    ctx->thread_count = 0;
    ctx->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

void (*keep)(const std::string& line) = nullptr;

void Keep(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING || !keep) return;
    char line[1024];
    int prefix = 0;  // the "[opus @ 0x...]" part names the decoder's instance: left out, so repeats are one
    av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (context) {
        if (const AVClass* cls = *static_cast<AVClass**>(context); cls && cls->item_name) {
            const size_t close = text.find("] ");
            text = std::string(cls->item_name(context)) + ": " +
                   (close == std::string::npos ? text : text.substr(close + 2));
        }
    }
    keep(text);
}

void KeepMessages(void (*to)(const std::string& line)) {
    static std::once_flag once;
    std::call_once(once, [to] {
        keep = to;
        av_log_set_callback(Keep);
    });
}

struct Decoder final : VideoSource {
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    int videoStream = -1;
    SwsContext* scale = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ended = false;
    VideoFrame current, pending;
    bool havePending = false;
    double returned = -1;

    ~Decoder() override {
        sws_freeContext(scale);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avformat_close_input(&format);
    }

    void Convert(VideoFrame& out) {
        const int w = frame->width, h = frame->height;
        scale = sws_getCachedContext(scale, w, h, static_cast<AVPixelFormat>(frame->format), w, h,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        out.width = w;
        out.height = h;
        out.yPitch = w;
        out.uPitch = out.vPitch = (w + 1) / 2;
        out.y.resize(static_cast<size_t>(w * h));
        out.u.resize(static_cast<size_t>(out.uPitch * ((h + 1) / 2)));
        out.v.resize(out.u.size());
        uint8_t* planes[4] = {out.y.data(), out.u.data(), out.v.data(), nullptr};
        int pitches[4] = {out.yPitch, out.uPitch, out.vPitch, 0};
        sws_scale(scale, frame->data, frame->linesize, 0, h, planes, pitches);
        // Times from the stream's first picture, which need not be at zero.
        const AVStream* stream = format->streams[videoStream];
        int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
        int64_t pts = frame->best_effort_timestamp == AV_NOPTS_VALUE ? start : frame->best_effort_timestamp;
        out.time = static_cast<double>(pts - start) * av_q2d(stream->time_base);
    }

    // The next picture of the stream, or false at its end.
    bool Next(VideoFrame& out) {
        while (true) {
            int got = avcodec_receive_frame(video, frame);
            if (got == 0) {
                Convert(out);
                return true;
            }
            if (got == AVERROR_EOF) return false;
            if (av_read_frame(format, packet) < 0) {
                avcodec_send_packet(video, nullptr);  // drain
                continue;
            }
            if (packet->stream_index == videoStream) avcodec_send_packet(video, packet);
            av_packet_unref(packet);
        }
    }

    // The open file, or the reason it cannot be opened.
    std::string Open() {
        int rc = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
        if (rc < 0) return path + ": " + AvError(rc);
        if ((rc = avformat_find_stream_info(format, nullptr)) < 0) return path + ": " + AvError(rc);
        videoStream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (videoStream < 0) return path + ": no video stream";
        video = OpenCodec(format, videoStream);
        if (!video) return path + ": no decoder for its video";
        return "";
    }

    int width() const override { return video->width; }
    int height() const override { return video->height; }
    double duration() const override {
        return format->duration > 0 ? static_cast<double>(format->duration) / AV_TIME_BASE : 0;
    }
    const VideoFrame* FrameAt(double seconds) override;
    std::vector<std::int16_t> DecodeSound() override;
};

const VideoFrame* Decoder::FrameAt(double seconds) {
    Decoder& d = *this;
    bool advanced = false;
    while (!d.ended) {
        if (!d.havePending) {
            if (!d.Next(d.pending)) {
                d.ended = true;
                break;
            }
            d.havePending = true;
        }
        if (d.pending.time > seconds) break;
        std::swap(d.current, d.pending);
        d.havePending = false;
        advanced = true;
    }
    if (!advanced) return nullptr;
    d.returned = d.current.time;
    return &d.current;
}

std::vector<std::int16_t> Decoder::DecodeSound() {
    std::vector<std::int16_t> pcm;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return pcm;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return pcm;
    }
    int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVCodecContext* audio = stream >= 0 ? OpenCodec(format, stream) : nullptr;
    if (!audio) {
        avformat_close_input(&format);
        return pcm;
    }
    SwrContext* swr = nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 44100, &audio->ch_layout, audio->sample_fmt,
                        audio->sample_rate, 0, nullptr);
    swr_init(swr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(audio, frame) == 0) {
            int room = swr_get_out_samples(swr, frame->nb_samples);
            size_t at = pcm.size();
            pcm.resize(at + static_cast<size_t>(room) * 2);
            uint8_t* out = reinterpret_cast<uint8_t*>(pcm.data() + at);
            int n = swr_convert(swr, &out, room, const_cast<const uint8_t**>(frame->extended_data),
                                frame->nb_samples);
            pcm.resize(at + static_cast<size_t>(std::max(n, 0)) * 2);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(audio, packet) == 0) drain();
        av_packet_unref(packet);
    }
    avcodec_send_packet(audio, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&swr);
    avcodec_free_context(&audio);
    avformat_close_input(&format);
    return pcm;
}

VideoSource* Open(const std::string& path, std::string& error) {
    auto decoder = std::make_unique<Decoder>();
    decoder->path = path;
    error = decoder->Open();
    return error.empty() ? decoder.release() : nullptr;
}

}  // namespace
}  // namespace fishtap::sdl

extern "C" {
// What VideoDecoder looks up by name once the module is loaded.
__attribute__((visibility("default"))) extern const fishtap::sdl::VideoModule fishtap_video_module;
const fishtap::sdl::VideoModule fishtap_video_module{fishtap::sdl::Open, fishtap::sdl::KeepMessages};
}
