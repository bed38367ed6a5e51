#pragma once
// Plays the background music and the sound effects through two audio sources.
#include "core/GenericSingleton.h"
#include "platform/Audio.h"

namespace fishtap {

class AudioManager : public GenericSingleton<AudioManager> {
  public:
    Ref<AudioSource> musicAudioSource;  // scene-set, or made by Setup
    Ref<AudioSource> sfxAudioSource;    // scene-set, or made by Setup
    AudioClipPtr bubblePopped;          // a tapped bubble

    void Start() override;
    // Makes the audio sources that the scene did not set, on child objects.
    void Setup();
    // Plays the clip once on the effects source, over whatever plays there; nothing for no clip.
    void PlayClip(const AudioClipPtr& clip);
};

}  // namespace fishtap
