#pragma once
// One video file decoded with libavformat/libavcodec: its pictures in order, each converted to planar YUV
// 4:2:0 at the video's own size, and its whole sound track at once as 16-bit stereo at 44.1 kHz (a story of
// half a minute is a few megabytes). Frames are asked for by time from the start; the decoder moves forward
// only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fishtap::sdl {

struct VideoFrame {
    int width = 0, height = 0;
    double time = 0;  // seconds from the start
    std::vector<std::uint8_t> y, u, v;
    int yPitch = 0, uPitch = 0, vPitch = 0;
};

class VideoDecoder {
  public:
    // Throws std::runtime_error with the reason when the file cannot be opened or has no video stream.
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
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fishtap::sdl
