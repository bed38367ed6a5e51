#pragma once
// Audio sources with clips, and the global audio pause. The headless backend plays nothing but keeps time: a
// source is playing from Play() until its clip's length has passed in real time (time under the global pause
// does not count), and every play and stop is recorded for tests.
#include <string>
#include <vector>

#include "platform/Assets.h"
#include "platform/Engine.h"

namespace fishtap {

class AudioSource : public Component {
public:
    AudioClipPtr clip;
    bool playOnAwake = false;
    bool loop = false;
    bool mute = false;
    float volume = 1.0f;

    void Play();
    void PlayOneShot(const AudioClipPtr& oneShot);
    void Stop();
    bool isPlaying() const;

    void OnEnable() override;
    void OnDisable() override;

private:
    bool playing_ = false;
    double startedAt_ = 0;      // real time of Play()
    double pausedBefore_ = 0;   // global pause time accumulated before Play()
    bool awakePlayed_ = false;
};

struct AudioEvent {
    double realtime;
    std::string source;  // name of the source's scene object
    std::string clip;    // clip name, empty for none
    std::string action;  // "play", "oneshot", "stop"
};

struct AudioListener {
    static bool pause();
    static void SetPause(bool paused);
    // Real time spent under the global pause so far.
    static double PausedTime();
    static const std::vector<AudioEvent>& Events();
    static void Record(AudioEvent event);
};

}  // namespace fishtap
