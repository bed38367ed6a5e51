#pragma once
// The game scene as the editor would author it: which objects exist, where they sit on the 1080 x 1920 layer,
// which pictures and sounds they carry and how their fields are wired. Objects are named so that a player (or
// the simulated child) finds the controls by name.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/LevelsData.h"
#include "platform/runtime/Engine.h"
#include "platform/services/Video.h"

namespace fishtap {

// The intro story as the headless player plays it: as long as the committed file.
inline VideoScript StoryVideo() { return VideoScript{.length = 26.0, .file = "video/intro.webm"}; }

struct GameSceneOptions {
    std::shared_ptr<const LevelsData> levels;
    VideoScript video = StoryVideo();
    bool withVideo = true;       // false: no video player in the scene
    float endClipLength = 3.5f;  // <= 0: the end sound has no clip
    float firstTutorialDelay = 0.5f;
    float tutorialPanelDelay = 0.0f;
    bool debugging = false;   // show the on-screen debug log (a strip at the bottom)
    bool sendResults = true;  // false: saving writes both tables and sends nothing
    std::string guideUrl;     // the guide page that the settings page opens
    // What the run's record (run.json) tells of the app: the level asset's SHA-256, the screen's density
    // (dots per inch, where the backend tells it) and the kind of input the presses came from, asked at the
    // save.
    std::string levelAssetSha256;
    std::optional<float> pixelDensity;
    std::function<std::string()> inputKind;
};

// Names of the scene's controls.
namespace scene {
inline constexpr const char* kStartGameButton = "StartGameButton";
inline constexpr const char* kStartMission = "StartMission";
inline constexpr const char* kSkipTutorial = "SkipTutorial";
inline constexpr const char* kSkipVideo = "SkipVideo";
inline constexpr const char* kTutorialPanel = "TutorialPanel";
inline constexpr const char* kBubble = "Bubble";
inline constexpr const char* kFish = "Fish";
inline constexpr const char* kShark = "Shark";
inline constexpr const char* kFishA = "FishA";
inline constexpr const char* kSharkA = "SharkA";
inline constexpr const char* kEndPanel = "EndPanel";
inline constexpr const char* kSaveButton = "SaveResults";
inline constexpr const char* kUploadPanel = "UploadPanel";
inline constexpr const char* kSendAgainButton = "SendAgain";            // under the failed view
inline constexpr const char* kUploadWaitStatus = "WaitStatus";          // under the wait's word
inline constexpr const char* kGoOnWithoutServer = "GoOnWithoutServer";  // under the wait's word
inline constexpr const char* kQuitButton = "QuitButton";
inline constexpr const char* kExitButton = "ExitButton";  // under each outcome of the upload view
inline constexpr const char* kRunSummary = "RunSummary";  // under each outcome of the upload view
}  // namespace scene

// The four stimuli the child answers: their buttons' names, pictures and, for the heard ones, sounds. A run
// whose stimulus pictures or sounds do not load would record answers to white squares and silence.
struct StimulusSpec {
    const char* name;
    StimulusType type;
    Answer answer;
    StateData state;
    const char* picture;  // under images/, as kit::Picture names it
    float soundLength;    // heard stimuli: the sound's length; 0 for seen ones
};
const std::array<StimulusSpec, 4>& Stimuli();
// Each stimulus picture once, and the sound of each heard stimulus (kit::Picture, kit::Sound).
std::vector<SpritePtr> StimulusPictures();
std::vector<AudioClipPtr> StimulusSounds();

// Builds the scene's objects into the engine (call from a registered scene builder).
void BuildGameScene(Engine& engine, const GameSceneOptions& options);

}  // namespace fishtap
