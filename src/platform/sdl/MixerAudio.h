#pragma once
// Sound through SDL2_mixer: each playing source holds mixer channels (its clip, and one-shot clips beside
// it). Clips are decoded once and kept: every clip the app has made (MakeClip: the scenes' and the level
// asset's) is decoded on a worker thread as soon as Sync sees it, so that its first play costs the frame
// nothing; one played before the worker reached it is decoded then, one the worker is decoding is waited
// for. Sync() runs once a frame and carries the sources' mute and volume
// over to their channels, and ends the channels of sources that were destroyed or switched off. Without a
// sound device the mixer runs on SDL's dummy driver, so the run is the same, only silent (one warning says
// so). With a file to record to, nothing reaches a device: the channels are mixed on the run's clock into
// that file (MixerChannels.h).
#include <SDL_mixer.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/sdl/JobQueue.h"
#include "platform/sdl/MixerChannels.h"
#include "platform/services/Audio.h"

namespace fishtap::sdl {

class MixerAudio : public AudioOutput {
  public:
    // The mixer's buffer, in sample frames (11.6 ms at 44.1 kHz).
    static constexpr int kBufferFrames = 512;

    // `assetDir`: where the clips' files are; `recordTo`: a WAV file for what sounds, or empty for the sound
    // device. Throws std::runtime_error when not even the dummy driver opens, or the file cannot be written.
    explicit MixerAudio(std::string assetDir, const std::string& recordTo = "");
    ~MixerAudio() override;
    MixerAudio(const MixerAudio&) = delete;
    MixerAudio& operator=(const MixerAudio&) = delete;

    void Play(AudioSource& source, const AudioClip& clip) override;
    void PlayOneShot(AudioSource& source, const AudioClip& clip) override;
    void Stop(AudioSource& source) override;
    void SetPaused(bool paused) override;
    // The mixer's buffer length; the device's own delay is not known through SDL.
    double OutputLatency() const override { return latency_; }
    void Sync();
    // With a recording: mixes into it what sounds up to `seconds` of the run's real-time clock.
    void RecordUntil(double seconds);

    bool silent() const { return silent_; }
    // Loads a clip as playing it would; nothing when it loads, else why not.
    std::optional<std::string> ClipProblem(const AudioClip& clip);
    // Channels sounding now.
    int playing() const;
    // Clips decoded when they were first played, not ahead.
    int decodedInFrame() const { return decodedInFrame_; }

  private:
    Mix_Chunk* Chunk(const AudioClip& clip);
    // Sends the clips made since the last look to the worker.
    void DecodeAhead();
    // Takes what the worker has decoded; with `wait`, once that file's job is done too.
    void TakeDecoded(const std::string* wait);
    void Start(AudioSource& source, const AudioClip& clip, bool main, bool loop);

    struct Voice {
        int channel;
        std::weak_ptr<Component> source;
        const AudioSource* key;
        bool main;
    };
    std::string assetDir_;
    bool silent_ = false;
    double latency_ = 0;
    std::string alsaSaid_;  // what the sound system printed while the device was opened, on one line
    // Opens the sound device with what the sound system prints meanwhile caught.
    bool OpenDevice();
    std::map<std::string, Mix_Chunk*> chunks_;
    std::map<std::string, std::string> missing_;  // file -> why it does not load
    std::vector<Voice> voices_;
    std::unique_ptr<Recording> recording_;
    int decodedInFrame_ = 0;

    struct Job {
        std::string file, name, path;
        Mix_Chunk* chunk = nullptr;
        std::string error;
        bool done = false;
    };
    std::uint64_t clipsSeen_ = 0;
    std::unique_ptr<JobQueue<Job>> jobs_;
    std::map<std::string, std::shared_ptr<Job>> pending_;  // by file, until taken
};

}  // namespace fishtap::sdl
