#include "presentation/SFXPlayer.h"

namespace fishtap {

void SFXPlayer::Awake() {
    GenericSingleton<SFXPlayer>::Awake();
    audioSource = gameObject().GetComponentRef<AudioSource>();
    if (AudioSource* source = audioSource.get()) source->playOnAwake = false;
}

void SFXPlayer::PlaySFX() {
    if (AudioSource* source = audioSource.get()) source->PlayOneShot(clip);
}

}  // namespace fishtap
