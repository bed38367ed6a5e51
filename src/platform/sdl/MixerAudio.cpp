#include "platform/sdl/MixerAudio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/Log.h"

namespace fishtap::sdl {

namespace {
bool OpenMixer() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}
}  // namespace

MixerAudio::MixerAudio(std::string assetDir) : assetDir_(std::move(assetDir)) {
    Mix_Init(MIX_INIT_OGG);
    if (!OpenMixer()) {
        // No sound device: SDL does not fall back by itself.
        std::string why = Mix_GetError();
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        if (!OpenMixer())
            throw std::runtime_error("no audio, not even silent: " + std::string(Mix_GetError()));
        silent_ = true;
        Debug::LogWarning("no sound device (" + why + "): the test runs silent");
    }
    Mix_AllocateChannels(32);
}

MixerAudio::~MixerAudio() {
    Mix_HaltChannel(-1);
    for (auto& [file, chunk] : chunks_) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Chunk* MixerAudio::Chunk(const AudioClip& clip) {
    if (auto it = chunks_.find(clip.file); it != chunks_.end()) return it->second;
    if (missing_.count(clip.file)) return nullptr;
    std::string path = assetDir_ + "/" + clip.file;
    Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
    if (!chunk) {
        missing_.insert(clip.file);
        Debug::LogWarning("sound " + clip.name + " (" + path + ") cannot be played: " + Mix_GetError());
        return nullptr;
    }
    chunks_[clip.file] = chunk;
    return chunk;
}

void MixerAudio::Start(AudioSource& source, const AudioClip& clip, bool main, bool loop) {
    Mix_Chunk* chunk = Chunk(clip);
    if (!chunk) return;
    int channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    if (channel < 0) {
        // Every channel busy: more of them, once.
        Mix_AllocateChannels(Mix_AllocateChannels(-1) * 2);
        channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
        if (channel < 0) return;
    }
    // A channel that ended on its own may still be listed for a source that is gone.
    std::erase_if(voices_, [&](const Voice& v) { return v.channel == channel; });
    voices_.push_back({channel, source.weak_from_this(), &source, main});
    Mix_Volume(channel,
               source.mute ? 0 : static_cast<int>(std::lround(std::clamp(source.volume, 0.0f, 1.0f) * 128)));
    if (AudioListener::pause()) Mix_Pause(channel);
}

void MixerAudio::Play(AudioSource& source, const AudioClip& clip) {
    for (const Voice& v : voices_)
        if (v.key == &source && v.main) Mix_HaltChannel(v.channel);
    std::erase_if(voices_, [&](const Voice& v) { return v.key == &source && v.main; });
    Start(source, clip, true, source.loop);
}

void MixerAudio::PlayOneShot(AudioSource& source, const AudioClip& clip) {
    Start(source, clip, false, false);
}

void MixerAudio::Stop(AudioSource& source) {
    for (const Voice& v : voices_)
        if (v.key == &source) Mix_HaltChannel(v.channel);
    std::erase_if(voices_, [&](const Voice& v) { return v.key == &source; });
}

void MixerAudio::SetPaused(bool paused) {
    if (paused) {
        Mix_Pause(-1);
    } else {
        Mix_Resume(-1);
    }
}

void MixerAudio::Sync() {
    std::erase_if(voices_, [](const Voice& v) {
        if (!Mix_Playing(v.channel)) return true;
        auto source = std::static_pointer_cast<AudioSource>(v.source.lock());
        if (!source || !source->isActiveAndEnabled()) {
            Mix_HaltChannel(v.channel);
            return true;
        }
        Mix_Volume(
            v.channel,
            source->mute ? 0 : static_cast<int>(std::lround(std::clamp(source->volume, 0.0f, 1.0f) * 128)));
        return false;
    });
}

int MixerAudio::playing() const {
    int n = 0;
    for (const Voice& v : voices_)
        if (Mix_Playing(v.channel) && !Mix_Paused(v.channel)) ++n;
    return n;
}

}  // namespace fishtap::sdl
