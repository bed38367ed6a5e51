// Sound through the mixer on SDL's dummy audio driver: what sounds while sources play, loop, mute, pause,
// stop and go away; and the same heard back from a recording on the run's clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "platform/headless/SteppedEngine.h"
#include "platform/sdl/MixerAudio.h"
#include "platform/sdl/VideoView.h"
#include "platform/services/Audio.h"
#include "platform/services/Video.h"
#include "process.h"
#include "scratch_dir.h"

namespace fishtap {
namespace {

std::atomic<int> mixedFrames{0};

TEST(MixerAudioTest, TheDeviceIsFedInBuffersOfAtMost512FramesAndTheLatencySaysSo) {
    auto mixer = std::make_shared<sdl::MixerAudio>(FISHTAP_SOURCE_ASSETS);
    // Every buffer the device asks for passes the post-mix hook: its length is the mixer's delay.
    Mix_SetPostMix([](void*, Uint8*, int bytes) { mixedFrames = bytes / 4; }, nullptr);
    for (int i = 0; i < 100 && mixedFrames == 0; ++i) SDL_Delay(5);
    Mix_SetPostMix(nullptr, nullptr);
    EXPECT_GT(mixedFrames.load(), 0);
    EXPECT_LE(mixedFrames.load(), 512);
    EXPECT_DOUBLE_EQ(mixer->OutputLatency(), 512.0 / 44100.0);
}

TEST(MixerAudioTest, SourcesSoundWhilePlayingAndStopWithTheirObjects) {
    SteppedEngine engine;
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

TEST(MixerAudioTest, AClipTheAppMadeIsDecodedBeforeItIsFirstPlayed) {
    SteppedEngine engine;
    auto mixer = std::make_shared<sdl::MixerAudio>(FISHTAP_SOURCE_ASSETS);
    SetAudioOutput(mixer);
    const AudioClipPtr narration = MakeClip("narration", "audio/tutorial_training_2.ogg", 9);
    const AudioClipPtr broken = MakeClip("none", "audio/no_such_clip.ogg", 1);
    auto source = engine.CreateGameObject("A").AddComponent<AudioSource>();
    mixer->Sync();  // a frame sees the clips made
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        mixer->Sync();
    }
    source->clip = narration;
    source->Play();
    mixer->Sync();
    EXPECT_EQ(mixer->playing(), 1);
    EXPECT_EQ(mixer->decodedInFrame(), 0) << "decoded by the frame that played it";
    // One the worker could not decode is said once and plays nothing; a clip made only for the moment is
    // decoded when it plays.
    source->clip = broken;
    source->Play();
    EXPECT_EQ(mixer->ClipProblem(*broken).value_or(""), "is missing");
    source->PlayOneShot(std::make_shared<AudioClip>(AudioClip{"click", "audio/click.ogg", 0.15f}));
    EXPECT_EQ(mixer->decodedInFrame(), 1);
    SetAudioOutput(nullptr);
}

TEST(MixerAudioTest, ARecordingHoldsEachSoundFromItsStartOnTheRunsClockThroughPausesAndMutes) {
    const std::filesystem::path dir = testing::ScratchDir("fishtap-record");
    const std::filesystem::path file = dir / "sound.wav";
    SteppedEngine engine;
    auto click = std::make_shared<AudioClip>(AudioClip{"click", "audio/click.ogg", 0.15f});
    auto music = std::make_shared<AudioClip>(AudioClip{"music", "audio/music.ogg", 16});
    std::vector<std::int16_t> clickPcm, musicPcm;
    {
        auto mixer = std::make_shared<sdl::MixerAudio>(FISHTAP_SOURCE_ASSETS, file.string());
        ASSERT_FALSE(mixer->silent());
        SetAudioOutput(mixer);
        // The clips as the mixer decodes them, for comparison.
        for (auto [clip, pcm] : {std::pair{click, &clickPcm}, std::pair{music, &musicPcm}}) {
            Mix_Chunk* chunk = Mix_LoadWAV((std::string(FISHTAP_SOURCE_ASSETS) + "/" + clip->file).c_str());
            ASSERT_NE(chunk, nullptr);
            const auto* samples = reinterpret_cast<const std::int16_t*>(chunk->abuf);
            pcm->assign(samples, samples + chunk->alen / 2);
            Mix_FreeChunk(chunk);
        }
        GameObject& a = engine.CreateGameObject("A");
        auto effect = a.AddComponent<AudioSource>();
        effect->clip = click;
        GameObject& b = engine.CreateGameObject("B");
        auto looped = b.AddComponent<AudioSource>();
        looped->loop = true;
        looped->clip = music;

        mixer->RecordUntil(0.1);
        effect->Play();
        looped->Play();
        mixer->RecordUntil(0.5);
        // Paused, nothing sounds and the music stands still; muted, it goes on unheard.
        AudioListener::SetPause(true);
        mixer->RecordUntil(1.0);
        AudioListener::SetPause(false);
        looped->mute = true;
        mixer->Sync();
        mixer->RecordUntil(1.5);
        looped->mute = false;
        mixer->Sync();
        mixer->RecordUntil(2.0);
        // Stopped with its object, it is heard no more.
        b.SetActive(false);
        mixer->Sync();
        mixer->RecordUntil(2.5);
        SetAudioOutput(nullptr);
    }
    const std::string wav = testing::Slurp(file);
    ASSERT_EQ(wav.size(), 44u + 44100 * 4 * 5 / 2);  // 2.5 s
    const auto* pcm = reinterpret_cast<const std::int16_t*>(wav.data() + 44);
    // Interleaved stereo, by sample frame: what stands in the recording from `from` for `frames`.
    auto expect = [&](const char* what, size_t from, size_t frames, auto value) {
        size_t differ = 0;
        for (size_t i = 2 * from; i < 2 * (from + frames); ++i)
            if (pcm[i] != value(i - 2 * from)) ++differ;
        EXPECT_EQ(differ, 0u) << what;
    };
    auto silence = [](size_t) { return std::int16_t{0}; };
    const size_t clickFrames = clickPcm.size() / 2;
    ASSERT_LT(clickFrames, 44100u * 4 / 10);
    auto mixed = [&](size_t offsetInMusic) {
        return [&, offsetInMusic](size_t i) {
            const int sum = (i < clickPcm.size() ? clickPcm[i] : 0) + musicPcm[i + 2 * offsetInMusic];
            return static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
        };
    };
    expect("before the first sound", 0, 4410, silence);
    expect("the click over the music", 4410, 44100 * 4 / 10, mixed(0));
    expect("paused", 22050, 22050, silence);
    expect("muted", 44100, 22050, silence);
    expect("unmuted, the music goes on where it was", 66150, 22050,
           [&](size_t i) { return musicPcm[i + 2 * (17640 + 22050)]; });
    expect("stopped", 88200, 22050, silence);
    if (!HasFailure()) std::filesystem::remove_all(dir);
}

TEST(MixerAudioTest, AStoryThatEndsAfterItsSoundTrackLeavesTheNextSoundOnThatChannelAlone) {
    const std::filesystem::path dir = testing::ScratchDir("fishtap-story-channel");
    SteppedEngine engine;
    auto mixer = std::make_shared<sdl::MixerAudio>(FISHTAP_SOURCE_ASSETS, (dir / "sound.wav").string());
    SetAudioOutput(mixer);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    {
        sdl::VideoView view(renderer, FISHTAP_SOURCE_ASSETS);
        GameObject& story = engine.CreateGameObject("Story");
        auto player = story.AddComponent<VideoPlayer>();
        player->playOnAwake = false;
        player->script.file = "video/intro.webm";
        player->script.length = 27;
        player->script.prepareSeconds = 0;
        player->Play();
        engine.RunFrames(1);
        ASSERT_TRUE(player->isPlaying());
        SDL_Texture* picture = nullptr;
        SDL_FRect where{};
        EXPECT_TRUE(view.Draw(*player, SDL_FRect{0, 0, 64, 64}, engine.realtime(), picture, where));
        view.EndFrame();
        // The sound track (26 s) is over a moment before the picture; a sound starting then takes its
        // channel.
        mixer->RecordUntil(26.5);
        GameObject& a = engine.CreateGameObject("Narration");
        auto narration = a.AddComponent<AudioSource>();
        narration->clip =
            std::make_shared<AudioClip>(AudioClip{"narration", "audio/tutorial_visual.ogg", 9.38f});
        narration->Play();
        mixer->Sync();
        ASSERT_EQ(mixer->playing(), 1);
        player->Stop();
        view.EndFrame();  // not drawn since: the story is no longer shown
        mixer->Sync();
        EXPECT_EQ(mixer->playing(), 1) << "the story's end cut the narration";
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    SetAudioOutput(nullptr);
    if (!HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace fishtap
