#include "platform/sdl/VideoDecoder.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/sdl/LibraryNoise.h"

namespace fishtap::sdl {
namespace {

// The module beside the program; else, for a program of the build tree that lives elsewhere (the tests),
// the one the build made.
std::vector<std::string> ModulePlaces() {
    std::vector<std::string> places;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) places.push_back((self.parent_path() / kVideoModuleFile).string());
#ifdef FISHTAP_BUILT_VIDEO_MODULE
    places.push_back(FISHTAP_BUILT_VIDEO_MODULE);
#endif
    return places;
}

// Loaded once for the process, by the first video opened; kept until it ends.
const VideoModule& Module() {
    static std::once_flag once;
    static const VideoModule* module = nullptr;
    static std::string problem;
    std::call_once(once, [] {
        for (const std::string& place : ModulePlaces()) {
            if (!std::filesystem::exists(place)) continue;
            void* handle = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                problem = ::dlerror();
                return;
            }
            module = static_cast<const VideoModule*>(::dlsym(handle, kVideoModuleSymbol));
            if (!module) problem = place + " has no " + kVideoModuleSymbol;
            if (module) module->keepMessages(KeepDecoderMessage);
            return;
        }
        problem = std::string(kVideoModuleFile) + " is not beside the program";
    });
    if (!module) throw std::runtime_error("no video decoder: " + problem);
    return *module;
}

}  // namespace

VideoDecoder::VideoDecoder(const std::string& path) {
    std::string error;
    source_.reset(Module().open(path, error));
    if (!source_) throw std::runtime_error(error);
}

VideoDecoder::~VideoDecoder() = default;

int VideoDecoder::width() const { return source_->width(); }
int VideoDecoder::height() const { return source_->height(); }
double VideoDecoder::duration() const { return source_->duration(); }

const VideoFrame* VideoDecoder::FrameAt(double seconds) {
    const VideoFrame* frame = source_->FrameAt(seconds);
    LogDecoderMessages();
    return frame;
}

// The scene's videos are decoded on a worker: the messages of their sound tracks are logged by the next
// FrameAt, on the main thread.
std::vector<std::int16_t> VideoDecoder::DecodeSound() { return source_->DecodeSound(); }

}  // namespace fishtap::sdl
