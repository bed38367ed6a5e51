#pragma once
// One video file decoded with libavformat/libavcodec: its pictures in order, each converted to planar YUV
// 4:2:0 at the video's own size, and its whole sound track at once as 16-bit stereo at 44.1 kHz (a story of
// half a minute is a few megabytes). Frames are asked for by time from the start; the decoder moves forward
// only. The decoding is the video module's (VideoModule.h), loaded by the first decoder made.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sdl/VideoModule.h"

namespace fishtap::sdl {

class VideoDecoder {
  public:
    // Throws std::runtime_error with the reason when the file cannot be opened or has no video stream, or
    // when the video module cannot be loaded.
    explicit VideoDecoder(const std::string& path);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    int width() const;
    int height() const;
    double duration() const;  // seconds, 0 when the file does not say
    // The latest picture whose time is at or before `seconds`, once it is newer than the one returned before;
    // null when there is none newer (or the video has ended).
    const VideoFrame* FrameAt(double seconds);
    // The sound track, interleaved stereo; empty without one.
    std::vector<std::int16_t> DecodeSound();

  private:
    std::unique_ptr<VideoSource> source_;
};

}  // namespace fishtap::sdl
