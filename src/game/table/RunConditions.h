#pragma once
// The run's record, "run.json": what a reader needs to trust the run's times. The program (version and
// commit), the level asset it was played with (SHA-256 of its bytes), the settings page as the test began and
// the deployment in force, the backend (the engine's platform: "Headless", "Desktop" for the SDL window,
// "Web"), the screen (size in pixels, density in dots per inch where the
// backend tells it), the refresh rate, the kind of input the presses came from, the audio output's delay, the
// run's frames (how many, their median, 99th percentile and longest length, how many ran late), and when the
// test began and when its results were saved (UTC). Times are seconds. Made when the examiner saves, beside
// the tables; nothing of it is read back by the app.
//
// The test begins at the first frame the scheduler plays a level: the settings page, the frame counts and the
// refresh rate are taken then, so the frames counted are the run's own, from its first level to its save.
#include <functional>
#include <optional>
#include <string>

#include "core/GenericSingleton.h"
#include "platform/runtime/Engine.h"

namespace fishtap {

class RunConditions : public GenericSingleton<RunConditions> {
  public:
    static constexpr const char* kFileName = "run.json";

    // --- set by the app, which knows them
    std::string levelAssetSha256;            // of the level asset's bytes; empty when not known
    std::optional<float> pixelDensity;       // dots per inch; none where the backend does not tell
    std::function<std::string()> inputKind;  // asked at the save: "touch", "mouse", ...
    bool sendsResults = true;                // false: the run sends nothing (--no-upload)

    void Update() override;

    // The record as it stands now, the save being now: a JSON object, two spaces an indent, a line feed at
    // the end.
    std::string Text() const;
    bool Began() const { return began_; }

  private:
    bool began_ = false;
    long long beganAtUtc_ = 0;  // seconds since 1970
    double refreshAtStart_ = 0;
    Engine::FrameStats framesAtStart_;
    struct Page {
        bool useCombo, useFeedBack, useBubbleSFX, useOxygenTank, useStory, diamondSFX, useDiamondPrize,
            useComboSFX, useBubbleParticle, useCustomTimer;
        float visualTimer, audioTimer;
    };
    std::optional<Page> page_;
};

}  // namespace fishtap
