#include "presentation/AudioManager.h"

namespace fishtap {

namespace {
Ref<AudioSource> MakeSource(GameObject& parent, const char* name) {
    GameObject& holder = Engine::Get().CreateGameObject(name, &parent);
    Ref<AudioSource> source = holder.AddComponent<AudioSource>();
    source->playOnAwake = false;
    source->loop = false;
    return source;
}
}  // namespace

void AudioManager::Start() { Setup(); }

void AudioManager::Setup() {
    if (!sfxAudioSource) sfxAudioSource = MakeSource(gameObject(), "sfxAudioSource");
    if (!musicAudioSource) musicAudioSource = MakeSource(gameObject(), "musicAudioSource");
}

void AudioManager::PlayClip(const AudioClipPtr& clip) {
    if (!clip) return;
    if (!sfxAudioSource) Setup();
    if (AudioSource* source = sfxAudioSource.get()) source->PlayOneShot(clip);
}

}  // namespace fishtap
