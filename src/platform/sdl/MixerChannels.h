#pragma once
// The mixer channels that every sound of the desktop backend plays on (the sources' clips, a video's sound
// track). Normally they are SDL_mixer's own, which the sound device drains in real time. While a recording is
// installed they are the recording's instead: it mixes the same chunks, with the same volumes, loops and
// pauses, frame by frame on the run's own clock, and writes the mix to a WAV file. A run on a fixed step then
// sounds in the file exactly as it would have sounded on a device, wherever a sound started or stopped in the
// run, however fast or slow the machine ran it.
#include <SDL_mixer.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fishtap::sdl {

class MixerChannels {
  public:
    virtual ~MixerChannels() = default;
    // Starts the chunk from its beginning on a free channel and returns that channel, or -1 when none is
    // free.
    virtual int Play(Mix_Chunk* chunk, bool loop) = 0;
    virtual void Halt(int channel) = 0;
    // Sounding or paused, not yet at its end.
    virtual bool Playing(int channel) const = 0;
    // Playing this chunk: a channel whose sound ended is free, and may carry another sound by now.
    virtual bool Plays(int channel, const Mix_Chunk* chunk) const = 0;
    virtual bool Paused(int channel) const = 0;
    // -1: every channel.
    virtual void Pause(int channel) = 0;
    virtual void Resume(int channel) = 0;
    // 0 to MIX_MAX_VOLUME.
    virtual void Volume(int channel, int volume) = 0;
};

// The channels installed now: the recording's while one is installed, else SDL_mixer's.
MixerChannels& Channels();

// A recording of everything the channels play, as 16-bit stereo PCM at the mixer's rate (44.1 kHz), from time
// 0 of the run's clock. Installed while it lives.
class Recording : public MixerChannels {
  public:
    // Throws std::runtime_error when the file cannot be written.
    explicit Recording(const std::string& path, int rate = 44100);
    ~Recording() override;
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Mixes what sounds up to `seconds` on the run's clock. Called before each frame with that frame's time,
    // so that a sound started during the frame begins in the file at the frame's time.
    void MixUntil(double seconds);

    int Play(Mix_Chunk* chunk, bool loop) override;
    void Halt(int channel) override;
    bool Playing(int channel) const override;
    bool Plays(int channel, const Mix_Chunk* chunk) const override;
    bool Paused(int channel) const override;
    void Pause(int channel) override;
    void Resume(int channel) override;
    void Volume(int channel, int volume) override;

  private:
    struct Voice {
        Mix_Chunk* chunk = nullptr;  // none: the channel is free
        std::uint32_t at = 0;        // next byte of the chunk
        bool loop = false;
        bool paused = false;
        int volume = MIX_MAX_VOLUME;
    };
    Voice* Find(int channel);
    const Voice* Find(int channel) const;
    void Finish();

    std::FILE* file_ = nullptr;
    int rate_;
    long long frames_ = 0;  // stereo frames written
    std::vector<Voice> voices_;
    std::vector<std::int32_t> mix_;
    std::vector<std::int16_t> out_;
};

}  // namespace fishtap::sdl
