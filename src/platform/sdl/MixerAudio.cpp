#include "platform/sdl/MixerAudio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "platform/runtime/Log.h"
#include "platform/sdl/LibraryNoise.h"

namespace fishtap::sdl {

namespace {
bool OpenMixer() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    // A small buffer: a sound started by a frame is mixed into the next buffer the device asks for, so the
    // buffer's length is the delay the mixer adds to every heard stimulus.
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, MixerAudio::kBufferFrames) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}
int VolumeOf(const AudioSource& source) {
    return source.mute
               ? 0
               : static_cast<int>(std::lround(std::clamp(source.volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}
}  // namespace

bool MixerAudio::OpenDevice() {
    bool opened = false;
    alsaSaid_ = OneLine(CatchStandardError([&] { opened = OpenMixer(); }));
    if (opened && !alsaSaid_.empty()) Debug::Log("sound: the sound system said: " + alsaSaid_);
    return opened;
}

MixerAudio::MixerAudio(std::string assetDir, const std::string& recordTo) : assetDir_(std::move(assetDir)) {
    Mix_Init(MIX_INIT_OGG);
    if (!recordTo.empty()) {
        // The recording takes the place of the device: the mixer opens on the silent driver only to decode
        // the clips to its format.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        if (!OpenMixer()) throw std::runtime_error("no mixer to record with: " + std::string(Mix_GetError()));
        int rate = 0, channels = 0;
        Uint16 format = 0;
        if (!Mix_QuerySpec(&rate, &format, &channels) || rate != 44100 || format != AUDIO_S16SYS ||
            channels != 2)
            throw std::runtime_error("the mixer to record with is not 16-bit stereo at 44.1 kHz");
        recording_ = std::make_unique<Recording>(recordTo);
    } else if (!OpenDevice()) {
        // No sound device: SDL does not fall back by itself. What the sound system printed looking for one
        // is the detail of the one warning.
        std::string why = Mix_GetError();
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        if (!OpenMixer())
            throw std::runtime_error("no audio, not even silent: " + std::string(Mix_GetError()));
        silent_ = true;
        Debug::LogWarning("no sound device (" + why + "): the test runs silent" +
                          (alsaSaid_.empty() ? "" : "; the sound system said: " + alsaSaid_));
    }
    Mix_AllocateChannels(32);
    // SDL does not tell the device's own delay: what is known is the mixer's buffer. A recording is mixed on
    // the run's clock and adds none.
    int rate = 0, channels = 0;
    Uint16 format = 0;
    if (!recording_ && Mix_QuerySpec(&rate, &format, &channels) && rate > 0)
        latency_ = static_cast<double>(kBufferFrames) / rate;
    jobs_ = std::make_unique<JobQueue<Job>>([](Job& job) {
        job.chunk = Mix_LoadWAV(job.path.c_str());
        if (!job.chunk) job.error = Mix_GetError();
    });
}

MixerAudio::~MixerAudio() {
    jobs_->Stop();
    for (auto& [file, job] : pending_)
        if (job->chunk) Mix_FreeChunk(job->chunk);
    Channels().Halt(-1);
    recording_.reset();
    for (auto& [file, chunk] : chunks_) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::optional<std::string> MixerAudio::ClipProblem(const AudioClip& clip) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(assetDir_ + "/" + clip.file, error)) return "is missing";
    if (Chunk(clip)) return std::nullopt;
    auto it = missing_.find(clip.file);
    return it != missing_.end() ? it->second : "cannot be played";
}

void MixerAudio::DecodeAhead() {
    if (ClipsMade() == clipsSeen_) return;
    clipsSeen_ = ClipsMade();
    for (const AudioClipPtr& clip : LiveClips()) {
        if (chunks_.count(clip->file) || missing_.count(clip->file) || pending_.count(clip->file)) continue;
        auto job = std::make_shared<Job>();
        job->file = clip->file;
        job->name = clip->name;
        job->path = assetDir_ + "/" + clip->file;
        pending_[clip->file] = job;
        jobs_->Send(job);
    }
}

void MixerAudio::TakeDecoded(const std::string* wait) {
    if (wait) jobs_->Wait(*pending_.at(*wait));
    jobs_->TakeDone(pending_, [&](Job& job) {
        if (job.chunk) {
            chunks_[job.file] = job.chunk;
        } else {
            missing_[job.file] = "cannot be played: " + job.error;
            Debug::LogWarning("sound " + job.name + " (" + job.path + ") " + missing_[job.file]);
        }
    });
}

Mix_Chunk* MixerAudio::Chunk(const AudioClip& clip) {
    if (auto it = chunks_.find(clip.file); it != chunks_.end()) return it->second;
    if (missing_.count(clip.file)) return nullptr;
    // On its way from the worker: waited for once begun, else taken back and decoded here at once.
    bool begun = false;
    if (auto it = pending_.find(clip.file); it != pending_.end()) {
        if (jobs_->TakeBack(it->second))
            pending_.erase(it);
        else
            begun = true;
    }
    if (begun) {
        TakeDecoded(&clip.file);
        return chunks_.count(clip.file) ? chunks_.at(clip.file) : nullptr;
    }
    std::string path = assetDir_ + "/" + clip.file;
    Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
    if (!chunk) {
        missing_[clip.file] = std::string("cannot be played: ") + Mix_GetError();
        Debug::LogWarning("sound " + clip.name + " (" + path + ") " + missing_[clip.file]);
        return nullptr;
    }
    chunks_[clip.file] = chunk;
    return chunk;
}

void MixerAudio::Start(AudioSource& source, const AudioClip& clip, bool main, bool loop) {
    TakeDecoded(nullptr);
    const bool decoded = chunks_.count(clip.file) > 0;
    Mix_Chunk* chunk = Chunk(clip);
    if (!chunk) return;
    if (!decoded) ++decodedInFrame_;
    int channel = Channels().Play(chunk, loop);
    if (channel < 0) return;
    // A channel that ended on its own may still be listed for a source that is gone.
    std::erase_if(voices_, [&](const Voice& v) { return v.channel == channel; });
    voices_.push_back({channel, source.weak_from_this(), &source, main});
    Channels().Volume(channel, VolumeOf(source));
    if (AudioListener::pause()) Channels().Pause(channel);
}

void MixerAudio::Play(AudioSource& source, const AudioClip& clip) {
    for (const Voice& v : voices_)
        if (v.key == &source && v.main) Channels().Halt(v.channel);
    std::erase_if(voices_, [&](const Voice& v) { return v.key == &source && v.main; });
    Start(source, clip, true, source.loop);
}

void MixerAudio::PlayOneShot(AudioSource& source, const AudioClip& clip) {
    Start(source, clip, false, false);
}

void MixerAudio::Stop(AudioSource& source) {
    for (const Voice& v : voices_)
        if (v.key == &source) Channels().Halt(v.channel);
    std::erase_if(voices_, [&](const Voice& v) { return v.key == &source; });
}

void MixerAudio::SetPaused(bool paused) {
    if (paused) {
        Channels().Pause(-1);
    } else {
        Channels().Resume(-1);
    }
}

void MixerAudio::Sync() {
    DecodeAhead();
    TakeDecoded(nullptr);
    std::erase_if(voices_, [](const Voice& v) {
        if (!Channels().Playing(v.channel)) return true;
        auto source = std::static_pointer_cast<AudioSource>(v.source.lock());
        if (!source || !source->isActiveAndEnabled()) {
            Channels().Halt(v.channel);
            return true;
        }
        Channels().Volume(v.channel, VolumeOf(*source));
        return false;
    });
}

void MixerAudio::RecordUntil(double seconds) {
    if (recording_) recording_->MixUntil(seconds);
}

int MixerAudio::playing() const {
    int n = 0;
    for (const Voice& v : voices_)
        if (Channels().Playing(v.channel) && !Channels().Paused(v.channel)) ++n;
    return n;
}

}  // namespace fishtap::sdl
