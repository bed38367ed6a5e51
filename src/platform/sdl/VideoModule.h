#pragma once
// Between the desktop backend and its video module. FFmpeg and its codecs are some eighty shared libraries,
// which took a window's start longer to load than everything else it loads; they sit in a module of their
// own (fishtap-video.so, beside the program), which VideoDecoder loads when the first video is opened, on
// the worker that opens the scene's videos. The module exports one table of functions under
// kVideoModuleSymbol; nothing of FFmpeg crosses this line.
#include <cstdint>
#include <string>
#include <vector>

namespace fishtap::sdl {

struct VideoFrame {
    int width = 0, height = 0;
    double time = 0;  // seconds from the start
    std::vector<std::uint8_t> y, u, v;
    int yPitch = 0, uPitch = 0, vPitch = 0;
};

// One opened file, as VideoDecoder describes it.
class VideoSource {
  public:
    virtual ~VideoSource() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual double duration() const = 0;
    virtual const VideoFrame* FrameAt(double seconds) = 0;
    virtual std::vector<std::int16_t> DecodeSound() = 0;
};

struct VideoModule {
    // Opens the file: a new source, or null with the reason (the path and the library's words) in `error`.
    VideoSource* (*open)(const std::string& path, std::string& error);
    // From now on the decoder's messages (warnings and worse) go to `keep`, one line each, without the
    // instance the library names, from whichever thread decodes.
    void (*keepMessages)(void (*keep)(const std::string& line));
};

inline constexpr const char* kVideoModuleFile = "fishtap-video.so";
inline constexpr const char* kVideoModuleSymbol = "fishtap_video_module";

}  // namespace fishtap::sdl
