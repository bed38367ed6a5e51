#pragma once
// Sound through SDL2_mixer: each playing source holds mixer channels (its clip, and one-shot clips beside
// it). Clips are decoded once and kept. Sync() runs once a frame and carries the sources' mute and volume
// over to their channels, and ends the channels of sources that were destroyed or switched off. Without a
// sound device the mixer runs on SDL's dummy driver, so the run is the same, only silent (one warning says
// so).
#include <SDL_mixer.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Audio.h"

namespace fishtap::sdl {

class MixerAudio : public AudioOutput {
  public:
    // `assetDir`: where the clips' files are. Throws std::runtime_error when not even the dummy driver opens.
    explicit MixerAudio(std::string assetDir);
    ~MixerAudio() override;
    MixerAudio(const MixerAudio&) = delete;
    MixerAudio& operator=(const MixerAudio&) = delete;

    void Play(AudioSource& source, const AudioClip& clip) override;
    void PlayOneShot(AudioSource& source, const AudioClip& clip) override;
    void Stop(AudioSource& source) override;
    void SetPaused(bool paused) override;
    void Sync();

    bool silent() const { return silent_; }
    // Channels sounding now.
    int playing() const;

  private:
    Mix_Chunk* Chunk(const AudioClip& clip);
    void Start(AudioSource& source, const AudioClip& clip, bool main, bool loop);

    struct Voice {
        int channel;
        std::weak_ptr<Component> source;
        const AudioSource* key;
        bool main;
    };
    std::string assetDir_;
    bool silent_ = false;
    std::map<std::string, Mix_Chunk*> chunks_;
    std::set<std::string> missing_;
    std::vector<Voice> voices_;
};

}  // namespace fishtap::sdl
