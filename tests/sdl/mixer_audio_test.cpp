// Sound through the mixer on SDL's dummy audio driver: what sounds while sources play, loop, mute, pause,
// stop and go away.
#include <gtest/gtest.h>

#include "platform/Audio.h"
#include "platform/headless/HeadlessEngine.h"
#include "platform/sdl/MixerAudio.h"

namespace fishtap {
namespace {

TEST(MixerAudioTest, SourcesSoundWhilePlayingAndStopWithTheirObjects) {
    HeadlessEngine engine;
    auto mixer = std::make_shared<sdl::MixerAudio>(FISHTAP_SOURCE_ASSETS);
    SetAudioOutput(mixer);
    // Long clips, so none ends on its own while the test looks.
    auto clip = std::make_shared<AudioClip>(AudioClip{"narration", "audio/tutorial_training_1.ogg", 9});
    auto music = std::make_shared<AudioClip>(AudioClip{"music", "audio/music.ogg", 30});
    auto missing = std::make_shared<AudioClip>(AudioClip{"none", "audio/no_such_clip.ogg", 1});

    GameObject& a = engine.CreateGameObject("A");
    auto source = a.AddComponent<AudioSource>();
    GameObject& b = engine.CreateGameObject("B");
    auto looped = b.AddComponent<AudioSource>();
    looped->loop = true;
    looped->clip = music;

    looped->Play();
    source->PlayOneShot(clip);
    mixer->Sync();
    EXPECT_EQ(mixer->playing(), 2);

    // Playing again replaces the source's clip; a one-shot plays beside it.
    looped->Play();
    mixer->Sync();
    EXPECT_EQ(mixer->playing(), 2);

    // The global pause silences everything and lets it go on afterwards.
    AudioListener::SetPause(true);
    EXPECT_EQ(mixer->playing(), 0);
    AudioListener::SetPause(false);
    EXPECT_EQ(mixer->playing(), 2);

    // A clip that cannot be loaded plays nothing and breaks nothing.
    source->clip = missing;
    source->Play();
    mixer->Sync();
    EXPECT_EQ(mixer->playing(), 2);

    // Switching an object off ends its sounds; destroying it too.
    b.SetActive(false);
    mixer->Sync();
    EXPECT_EQ(mixer->playing(), 1);
    b.SetActive(true);
    looped->Play();
    engine.DestroyImmediate(&b);
    mixer->Sync();
    EXPECT_EQ(mixer->playing(), 1);
    source->Stop();
    mixer->Sync();
    EXPECT_EQ(mixer->playing(), 0);
    SetAudioOutput(nullptr);
}

}  // namespace
}  // namespace fishtap
