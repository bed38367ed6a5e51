#include "app/GameScene.h"

#include <array>

#include "app/PlaysWhenShown.h"
#include "app/Report.h"
#include "app/RunSummary.h"
#include "app/SceneKit.h"
#include "app/SettingsPage.h"
#include "app/ShowsAlong.h"
#include "app/StoryEndsVideoGate.h"
#include "app/UploadWaitStatus.h"
#include "core/ScreenDebug.h"
#include "game/rewards/ProgressBar.h"
#include "game/rewards/UIAnimationController.h"
#include "game/scheduler/RandomButtonGenerator.h"
#include "game/scoring/Bubble.h"
#include "game/scoring/BubbleController.h"
#include "game/scoring/InputDataController.h"
#include "game/scoring/ReactionButton.h"
#include "game/scoring/ReactionManager.h"
#include "game/scoring/SettingsManager.h"
#include "game/table/CSVBuilder.h"
#include "game/table/RunConditions.h"
#include "game/table/TimingAudit.h"
#include "game/tutorials/IntroVideoPlayer.h"
#include "game/tutorials/PanelExclusivity.h"
#include "game/tutorials/TutorialSkipButton.h"
#include "game/tutorials/VideoSkipButton.h"
#include "platform/services/Audio.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Particles.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Ui.h"
#include "presentation/AudioManager.h"
#include "presentation/SFXPlayer.h"
#include "presentation/SafeArea.h"

namespace fishtap {

using namespace kit;

namespace {

// A skip button on the layer, placing itself in its corner and hiding itself as the game starts; shown
// exactly while `shownWith` is.
template <class SkipButton>
GameObject& AddSkipButton(Engine& e, GameObject& layer, const char* name, GameObject& shownWith) {
    GameObject& skip = Node(e, name, &layer, {0, 0}, {150, 160});
    AddImage(skip, "skip_button");
    Ref<SkipButton> weak = skip.AddComponent<SkipButton>();
    AddButton(skip, [weak] {
        if (SkipButton* b = weak.get()) b->Skip();
    });
    shownWith.AddComponent<ShowsAlong>()->target = skip.ref();
    return skip;
}

AudioClipPtr StimulusSound(const StimulusSpec& s) {
    return Sound(std::string(s.name) + "_sound", s.soundLength);
}

}  // namespace

const std::array<StimulusSpec, 4>& Stimuli() {
    static const std::array<StimulusSpec, 4> stimuli = {{
        {scene::kFish, StimulusType::Visual, Answer::Right, {true, false, false, false}, "fish", 0},
        {scene::kShark, StimulusType::Visual, Answer::Wrong, {false, false, true, false}, "shark", 0},
        {scene::kFishA, StimulusType::Auditory, Answer::Right, {false, true, false, false}, "speaker", 0.9f},
        {scene::kSharkA, StimulusType::Auditory, Answer::Wrong, {false, false, false, true}, "speaker", 0.9f},
    }};
    return stimuli;
}

std::vector<SpritePtr> StimulusPictures() {
    std::vector<SpritePtr> pictures;
    for (const StimulusSpec& s : Stimuli())
        if (std::none_of(pictures.begin(), pictures.end(),
                         [&](const SpritePtr& p) { return p->name == s.picture; }))
            pictures.push_back(Picture(s.picture));
    return pictures;
}

std::vector<AudioClipPtr> StimulusSounds() {
    std::vector<AudioClipPtr> sounds;
    for (const StimulusSpec& s : Stimuli())
        if (s.soundLength > 0) sounds.push_back(StimulusSound(s));
    return sounds;
}

namespace {

// What the sections of the game scene make and a later section builds on or wires into the services.
struct GameSceneParts {
    // The services, made first.
    Ref<RandomButtonGenerator> scheduler;
    Ref<ReactionManager> reactions;
    Ref<SettingsManager> settings;
    Ref<CSVBuilder> csv;
    Ref<UIAnimationController> animations;
    Ref<AudioManager> audioManager;
    Ref<SFXPlayer> sfx;
    Ref<ScreenDebug> screenDebug;
    Ref<RunConditions> conditions;
    // The layer, the sea and the play area.
    GameObject* canvas = nullptr;
    GameObject* ambient = nullptr;
    GameObject* gameplay = nullptr;
    GameObject* regions = nullptr;
    GameObject* fishHolder = nullptr;
    GameObject* sharkHolder = nullptr;
    GameObject* diamondHolder = nullptr;
    Ref<Text> levelLabel, fishCounterText, sharkCounterText, diamondCounterText, comboText;
    Ref<ProgressBar> progressBar;
    std::array<Ref<ReactionButton>, 4> buttons;
    Ref<Bubble> bubble;
    Ref<BubbleController> controller;
    // The examiner's start control and the pre-game video.
    GameObject* startButton = nullptr;
    GameObject* videoHolder = nullptr;
    // The pages over the play area.
    GameObject* tutorial = nullptr;
    Ref<Image> tutorialPicture;
    Ref<AudioSource> narration, starButtonSFX, endAudio;
    GameObject* endPanel = nullptr;
    GameObject* upload = nullptr;
    Ref<Text> wait, completed, failed, saved;
    GameObject* spinner = nullptr;
    Ref<Text> debugPanel;
};

void MakeServices(Engine& e, GameSceneParts& b) {
    b.scheduler = Service<RandomButtonGenerator>(e, "RandomButtonGenerator");
    b.reactions = Service<ReactionManager>(e, "ReactionManager");
    b.settings = Service<SettingsManager>(e, "SettingsManager");
    b.csv = Service<CSVBuilder>(e, "CSVBuilder");
    b.animations = Service<UIAnimationController>(e, "UIAnimationController");
    b.audioManager = Service<AudioManager>(e, "AudioManager");
    b.sfx = Service<SFXPlayer>(e, "SFXPlayer");
    b.sfx->gameObject().AddComponent<AudioSource>();  // the click sound plays from the player's own object
    b.screenDebug = Service<ScreenDebug>(e, "ScreenDebug");
    // When each stimulus was seen or heard and each press made, beside the trial table.
    Service<TimingAudit>(e, "TimingAudit");
    // What the run was played on and with, for its record.
    b.conditions = Service<RunConditions>(e, "RunConditions");
}

// The layer over the whole screen, the sea and the idle bubbles.
void BuildSea(Engine& e, GameSceneParts& b) {
    GameObject& canvas = ScreenLayer(e);
    SeaBackground(e, canvas);

    // Idle bubbles rise in a column along the left edge, clear of the stimulus, the response bubble and the
    // tank, whenever nothing else moves.
    GameObject& ambient = Node(e, "AmbientBubbles", &canvas, {-460, -980}, {100, 10});
    auto rising = ambient.AddComponent<ParticleSystem>();
    rising->ratePerSecond = 0.8f;
    rising->lifetime = 7;
    rising->speed = 110;
    rising->startSize = 22;
    rising->seed = 3;
    rising->playOnAwake = true;
    ambient.AddComponent<ParticleSystemRenderer>();

    b.canvas = &canvas;
    b.ambient = &ambient;
}

void BuildPlayArea(Engine& e, GameSceneParts& b) {
    GameObject& canvas = *b.canvas;
    GameObject& ambient = *b.ambient;
    Ref<ReactionManager> reactions = b.reactions;
    // --- the play area, over the whole screen; what it holds is placed about the screen's centre, the
    // counters along the top of the safe area.
    GameObject& gameplay = e.CreateGameObject("Gameplay", &canvas);
    ui::Place(gameplay, {0, 0}, {0, 0}).Stretch();

    // The nine touch regions lie under everything else, three by three over the screen.
    GameObject& regions = Node(e, "TouchRegions", &gameplay, {0, 0}, {1080, 1920});
    static const std::array<const char*, 9> kRegionNames = {"upperLeft",   "middleLeft",   "lowerLeft",
                                                            "upperMiddle", "middleMiddle", "lowerMiddle",
                                                            "upperRight",  "middleRight",  "lowerRight"};
    for (int i = 0; i < 9; ++i) {
        int column = i / 3;  // left, middle, right
        int row = i % 3;     // upper, middle, lower
        Vector2 pos{-360.0f + 360.0f * static_cast<float>(column), 640.0f - 640.0f * static_cast<float>(row)};
        GameObject& region = Node(e, kRegionNames[static_cast<size_t>(i)], &regions, pos, {360, 640});
        AddImage(region, "region", {1, 1, 1, 0});
        auto controller = region.AddComponent<InputDataController>();
        controller->touchType = static_cast<TouchType>(i);
        AddLabel(e, "Count", &region, {0, 0}, {300, 120}, "0", 80);
    }

    // The level's name, the counters, the streak and the quit button stand under the top edge of the part of
    // the screen that no notch or system bar covers; on a 9:16 screen where they always stood.
    GameObject& safe = e.CreateGameObject("SafeArea", &gameplay);
    ui::Place(safe, {0, 0}, {0, 0}).Stretch();
    safe.AddComponent<SafeArea>();
    GameObject& top = e.CreateGameObject("TopBar", &safe);
    ui::Place(top, {0, 0}, {1080, 480}, {0.5f, 1}, {0.5f, 1}).pivot = {0.5f, 1};

    auto levelLabel = AddLabel(e, "LevelDescription", &top, {0, 160}, {900, 100}, "", 48);

    // Counters and the points the rewards fly to.
    GameObject& hud = Node(e, "Hud", &top, {0, 60}, {1080, 200});
    GameObject& fishHolder = Node(e, "FishHolder", &hud, {-380, 0}, {120, 120});
    AddImage(fishHolder, "fish_counter").get()->raycastTarget = false;
    auto fishCounterText = AddLabel(e, "FishCounter", &hud, {-260, 0}, {140, 100}, "0", 60);
    GameObject& sharkHolder = Node(e, "SharkHolder", &hud, {-60, 0}, {120, 120});
    AddImage(sharkHolder, "shark_counter").get()->raycastTarget = false;
    auto sharkCounterText = AddLabel(e, "SharkCounter", &hud, {60, 0}, {140, 100}, "0", 60);
    GameObject& diamondHolder = Node(e, "DiamondHolder", &hud, {260, 0}, {120, 120});
    AddImage(diamondHolder, "diamond_counter").get()->raycastTarget = false;
    auto diamondCounterText = AddLabel(e, "DiamondCounter", &diamondHolder, {120, 0}, {140, 100}, "0", 60);
    auto comboText = AddLabel(e, "Combo", &top, {380, -120}, {240, 120}, "", 72);

    // The oxygen tank.
    GameObject& tank = Node(e, "ProgressBar", &gameplay, {470, 0}, {100, 900});
    auto tankFill = AddImage(tank, "tank_body");
    tankFill->raycastTarget = false;
    tankFill->filled = true;
    auto tankSlider = tank.AddComponent<Slider>();
    auto progressBar = tank.AddComponent<ProgressBar>();
    progressBar->slider = tankSlider;
    progressBar->fillImage = tankFill;
    progressBar->type = AnimateType::Backward;
    progressBar->playAnimation = true;
    // The tank's outline stands over the fill whatever is left in it, so an empty tank is seen as one.
    GameObject& tankOutline = Node(e, "TankOutline", &tank, {0, 0}, {100, 900});
    AddImage(tankOutline, "tank_outline").get()->raycastTarget = false;
    GameObject& tankBubble = Node(e, "TankBubble", &tank, {0, 470}, {80, 80});
    AddImage(tankBubble, "tank_bubble").get()->raycastTarget = false;
    progressBar->bubble = tankBubble.ref();

    // The four stimulus buttons: the pictures appear in the upper half; the auditory ones carry their sounds.
    const std::array<StimulusSpec, 4>& stimuli = Stimuli();
    std::array<Ref<ReactionButton>, 4>& buttons = b.buttons;
    for (size_t i = 0; i < stimuli.size(); ++i) {
        const StimulusSpec& s = stimuli[i];
        GameObject& o = Node(e, s.name, &gameplay, {0, 300}, {420, 420});
        auto img = AddImage(o, s.picture);
        auto button = o.AddComponent<ReactionButton>();
        button->type = s.type;
        button->answer = s.answer;
        button->stateData = s.state;
        button->image = img;
        if (s.soundLength > 0) {
            auto source = o.AddComponent<AudioSource>();
            source->clip = StimulusSound(s);
            button->audioSource = source;
            o.AddComponent<PlaysWhenShown>()->button = button;  // the sound starts as the button comes up
        }
        // The button takes its response when the finger lands (ReactionButton); it keeps its size under the
        // finger, so the area a response lands in never changes during a press.
        o.SetActive(false);
        buttons[i] = button;
    }

    // The response bubble, up for the whole trial. A tap's burst hides only its visible body, so the trial is
    // recorded when its window closes: a call that cuts the window then flags it, tapped or not, and the
    // touches up to the close count towards it.
    GameObject& bubbleObject = Node(e, scene::kBubble, &gameplay, {0, -500}, {360, 360});
    GameObject& bubbleBody = Node(e, "BubbleBody", &bubbleObject, {0, 0}, {360, 360});
    AddImage(bubbleBody, "bubble");
    // The bubble takes its response when the finger lands on its body, judged by the press's own time.
    auto bubble = bubbleObject.AddComponent<Bubble>();
    bubble->body = bubbleBody.ref();

    // A tap bursts the bubble into a handful of small ones, which rise and fade within its own place, so
    // nothing moves where the stimulus appears. The settings' floating-bubbles switch shows or hides the idle
    // bubbles.
    GameObject& particles = Node(e, "BubbleParticles", &gameplay, {0, -500}, {260, 10});
    auto burst = particles.AddComponent<ParticleSystem>();
    burst->burstCount = 12;
    burst->lifetime = 0.5f;
    burst->speed = 240;
    burst->startSize = 26;
    burst->seed = 5;
    particles.AddComponent<ParticleSystemRenderer>();
    auto controller = particles.AddComponent<BubbleController>();
    controller->particleSystem = burst;
    controller->bubble = bubbleBody.ref();
    controller->twoBubbleParticles = ambient.ref();

    GameObject& quit = Node(e, scene::kQuitButton, &top, {-470, 160}, {120, 120});
    AddImage(quit, "quit");
    Ref<ReactionManager> weakReactions = reactions;
    AddButton(quit, [weakReactions] {
        if (ReactionManager* rm = weakReactions.get()) rm->QuitGame();
    });

    b.gameplay = &gameplay;
    b.regions = &regions;
    b.fishHolder = &fishHolder;
    b.sharkHolder = &sharkHolder;
    b.diamondHolder = &diamondHolder;
    b.levelLabel = levelLabel;
    b.fishCounterText = fishCounterText;
    b.sharkCounterText = sharkCounterText;
    b.diamondCounterText = diamondCounterText;
    b.comboText = comboText;
    b.progressBar = progressBar;
    b.bubble = bubble;
    b.controller = controller;
}

void BuildStartAndVideo(Engine& e, const GameSceneOptions& options, GameSceneParts& b) {
    GameObject& canvas = *b.canvas;
    Ref<RandomButtonGenerator> scheduler = b.scheduler;
    // --- examiner's start control and the pre-game video
    GameObject& startButton = Node(e, scene::kStartGameButton, &canvas, {0, 0}, {600, 220});
    AddImage(startButton, "start_button");
    Ref<RandomButtonGenerator> weakScheduler = scheduler;
    AddButton(startButton, [weakScheduler] {
        if (RandomButtonGenerator* s = weakScheduler.get()) s->StartVideoGame();
    });

    GameObject& videoHolder = Node(e, "VideoPlayer", &canvas, {0, 0}, {1080, 1920});
    const bool story = options.withVideo && !options.video.file.empty();
    if (options.withVideo) {
        // The pre-game video is the story, on an object of its own: its player draws its pulsing skip button
        // while the story plays (the one skip control on the screen), and when it is done the gate lets the
        // game start. Switched off on the settings page, the story leaves the holder, so the game starts at
        // once. A gate video with no file is the gate's alone, with the gate's skip button.
        GameObject& video = story ? Node(e, "Story", &videoHolder, {0, 0}, {1080, 1920}) : videoHolder;
        // It takes the touches that land on it, so that none reaches the examiner's controls beneath.
        AddImage(video, "video_surface", {0, 0, 0, 1});
        auto player = video.AddComponent<VideoPlayer>();
        player->script = options.video;
        if (story) {
            auto intro = video.AddComponent<IntroVideoPlayer>();
            intro->videoPlayer = player;
            intro->skipIcon = Texture2D::FromFile("skip_icon", "images/skip_icon.svg", 118, 72);
            GameObject& storyEnd = e.CreateGameObject("StoryEnd", &video);
            storyEnd.AddComponent<StoryEndsVideoGate>();
            storyEnd.SetActive(false);
            intro->menu = storyEnd.ref();
            GameObject& storySwitch = e.CreateGameObject("StorySwitch");
            GameObject& shelf = e.CreateGameObject("StoryShelf", &storySwitch);
            shelf.SetActive(false);
            auto follows = storySwitch.AddComponent<StoryFollowsItsSwitch>();
            follows->story = video.ref();
            follows->holder = videoHolder.ref();
            follows->shelf = shelf.ref();
        }
    }
    videoHolder.SetActive(false);
    if (options.withVideo && !story)
        AddSkipButton<VideoSkipButton>(e, canvas, scene::kSkipVideo, videoHolder);

    b.startButton = &startButton;
    b.videoHolder = &videoHolder;
}

void BuildPages(Engine& e, const GameSceneOptions& options, GameSceneParts& b) {
    GameObject& canvas = *b.canvas;
    Ref<RandomButtonGenerator> weakScheduler = b.scheduler;
    Ref<ReactionManager> weakReactions = b.reactions;
    Ref<CSVBuilder> csv = b.csv;
    // --- the tutorial panel, the end of the run and the upload view: pages over the whole screen, the sea
    // around their pictures on any screen's shape, so nothing of the play area shows beside or above them.
    GameObject& tutorialWater = PageWater(e, canvas, "TutorialWater");
    GameObject& tutorial = Node(e, scene::kTutorialPanel, &canvas, {0, 0}, {1080, 1920});
    ShowWith(tutorialWater, tutorial);
    auto tutorialPicture = AddImage(tutorial, "tutorial");
    tutorialPicture->raycastTarget = false;
    GameObject& startMission = Node(e, scene::kStartMission, &tutorial, {0, -700}, {420, 200});
    AddImage(startMission, "start_mission");
    AddButton(startMission, [weakScheduler] {
        if (RandomButtonGenerator* s = weakScheduler.get()) s->OnStartMission();
    });
    auto narration = tutorial.AddComponent<AudioSource>();
    GameObject& startSound = Node(e, "StartSound", &canvas, {0, 0}, {1, 1});
    auto starButtonSFX = startSound.AddComponent<AudioSource>();
    starButtonSFX->clip = Sound("start_pressed", 0.4f);
    tutorial.SetActive(false);
    // The tutorial's skip button stands over the whole layer on a sorting order of its own, shown while the
    // tutorial is; the settings page never hides it.
    AddSkipButton<TutorialSkipButton>(e, canvas, scene::kSkipTutorial, tutorial).AddComponent<Canvas>();

    GameObject& endWater = PageWater(e, canvas, "EndWater");
    GameObject& endPanel = Node(e, scene::kEndPanel, &canvas, {0, 0}, {1080, 1920});
    ShowWith(endWater, endPanel);
    AddImage(endPanel, "end_panel").get()->raycastTarget = false;
    AddLabel(e, "Thanks", &endPanel, {0, 300}, {900, 200}, "آفرین!", 90);
    GameObject& save = Node(e, scene::kSaveButton, &endPanel, {0, -300}, {520, 200});
    AddImage(save, "save_button");
    Ref<CSVBuilder> weakCsv = csv;
    AddButton(save, [weakCsv] {
        if (CSVBuilder* c = weakCsv.get()) c->SaveToFile();
    });
    // The examiner's control: the cloud alone does not say that pressing it ends the test's export.
    AddLabel(e, "SaveLabel", &save, {0, -165}, {620, 110}, options.sendResults ? "ذخیره و ارسال" : "ذخیره",
             56);
    endPanel.SetActive(false);
    GameObject& endSound = Node(e, "EndSound", &canvas, {0, 0}, {1, 1});
    auto endAudio = endSound.AddComponent<AudioSource>();
    if (options.endClipLength > 0) endAudio->clip = Sound("end", options.endClipLength);

    GameObject& uploadWater = PageWater(e, canvas, "UploadWater");
    GameObject& upload = Node(e, scene::kUploadPanel, &canvas, {0, 0}, {1080, 1920});
    ShowWith(uploadWater, upload);
    AddImage(upload, "upload_panel").get()->raycastTarget = false;
    // The outcome's word at the top of the panel, the run's summary under it; the controls below the panel.
    constexpr float kOutcomeY = 620;
    auto wait = AddLabel(e, "Wait", &upload, {0, kOutcomeY}, {900, 160}, "در حال ارسال…", 70);
    // Under the spinner, inside the panel: what the wait is for once an attempt has failed; below the panel,
    // the control to go on without the server, shown then (the look of the sign-up wait's).
    auto waitStatus =
        AddLabel(e, scene::kUploadWaitStatus, &wait->gameObject(), {0, 80 - kOutcomeY}, {900, 180}, "", 44);
    auto waitFollows = wait->gameObject().AddComponent<UploadWaitStatus>();
    waitFollows->label = waitStatus;
    GameObject& goOn =
        Node(e, scene::kGoOnWithoutServer, &wait->gameObject(), {0, -330 - kOutcomeY}, {640, 150});
    AddImage(goOn, "overlay_button", {1.0f, 0.74f, 0.28f, 1});
    AddLabel(e, "Label", &goOn, {0, 0}, {600, 130}, "ادامه بدون سرور", 44)->color = {0.06f, 0.10f, 0.18f, 1};
    Ref<UploadWaitStatus> weakWait = waitFollows;
    AddButton(goOn, [weakWait] {
        if (UploadWaitStatus* w = weakWait.get()) w->GoOnWithoutServer();
    });
    goOn.SetActive(false);
    waitFollows->goOnWithoutServer = goOn.ref();
    auto completed = AddLabel(e, "Completed", &upload, {0, kOutcomeY}, {900, 160}, "ارسال شد", 70);
    auto failed = AddLabel(e, "Failed", &upload, {0, kOutcomeY}, {900, 160}, "ارسال نشد", 70);
    // What did not arrive waits in the outbox; this sends it again.
    GameObject& sendAgain =
        Node(e, scene::kSendAgainButton, &failed->gameObject(), {0, -250 - kOutcomeY}, {520, 200});
    AddImage(sendAgain, "save_button");
    AddButton(sendAgain, [weakCsv] {
        if (CSVBuilder* c = weakCsv.get()) c->SendAgain();
    });
    // The picture alone looks like the save control just pressed; the words say what this one does.
    AddLabel(e, "SendAgainLabel", &sendAgain, {0, -165}, {620, 110}, "ارسال دوباره", 56);
    auto saved = AddLabel(e, "Saved", &upload, {0, kOutcomeY}, {900, 160}, "ذخیره شد", 70);
    // Once the results are out, whatever came of them, the app may close: each outcome carries the control
    // that closes it, since the page covers the one in the top bar. Each also carries the run's summary for
    // the examiner, made when the outcome is shown.
    const std::set<std::string> training =
        options.levels ? TrainingLevels(*options.levels) : std::set<std::string>{};
    for (Text* outcome : {completed.get(), failed.get(), saved.get()}) {
        auto summary =
            AddLabel(e, scene::kRunSummary, &outcome->gameObject(), {0, 245 - kOutcomeY}, {860, 560}, "", 40);
        auto fills = summary->gameObject().AddComponent<RunSummary>();
        fills->label = summary;
        fills->trainingLevels = training;
        GameObject& exit =
            Node(e, scene::kExitButton, &outcome->gameObject(), {0, -580 - kOutcomeY}, {200, 200});
        AddImage(exit, "quit");
        AddButton(exit, [weakReactions] {
            if (ReactionManager* rm = weakReactions.get()) rm->QuitGame();
        });
        AddLabel(e, "ExitLabel", &exit, {0, -165}, {400, 110}, "خروج", 56);
    }
    GameObject& spinner = Node(e, "Spinner", &upload, {0, 300}, {160, 160});
    AddImage(spinner, "spinner").get()->raycastTarget = false;
    upload.SetActive(false);

    // In the bottom-left corner, which no control of any panel uses: the log never covers one.
    auto debugPanel = AddDebugStrip(e, canvas, {-390, -895}, {290, 120}, 3, 22);

    b.tutorial = &tutorial;
    b.tutorialPicture = tutorialPicture;
    b.narration = narration;
    b.starButtonSFX = starButtonSFX;
    b.endPanel = &endPanel;
    b.endAudio = endAudio;
    b.upload = &upload;
    b.wait = wait;
    b.completed = completed;
    b.failed = failed;
    b.saved = saved;
    b.spinner = &spinner;
    b.debugPanel = debugPanel;
}

// The scene references of the scheduler, the reaction manager, the settings and the trial table.
void WireServices(Engine& e, const GameSceneOptions& options, GameSceneParts& b) {
    GameObject& canvas = *b.canvas;
    RandomButtonGenerator* scheduler = b.scheduler.get();
    ReactionManager* reactions = b.reactions.get();
    auto& buttons = b.buttons;
    scheduler->levelsData = options.levels;
    scheduler->levelDescriptionText = b.levelLabel;
    scheduler->fish = buttons[0];
    scheduler->shark = buttons[1];
    scheduler->fishA = buttons[2];
    scheduler->sharkA = buttons[3];
    scheduler->bubble = b.bubble;
    scheduler->startGameButton = b.startButton->ref();
    scheduler->gameplay = b.gameplay->ref();
    scheduler->videoplayer = b.videoHolder->ref();
    scheduler->endPanel = b.endPanel->ref();
    scheduler->endAudio = b.endAudio;
    scheduler->firstTutorialDelay = options.firstTutorialDelay;
    scheduler->tutorialPanelDelay = options.tutorialPanelDelay;
    scheduler->tutorialPanel = b.tutorial->ref();
    scheduler->tutorialImage = b.tutorialPicture;
    scheduler->tutorialAudioSource = b.narration;
    scheduler->starButtonSFX = b.starButtonSFX;

    reactions->magn = 2.0f;
    reactions->rough = 8.0f;
    reactions->fadeIn = 0.05f;
    reactions->fadeOut = 0.3f;
    reactions->fishHolder = b.fishHolder->GetComponentRef<RectTransform>();
    reactions->sharkHolder = b.sharkHolder->GetComponentRef<RectTransform>();
    reactions->diamondHolder = b.diamondHolder->GetComponentRef<RectTransform>();
    reactions->progressBar = b.progressBar;
    reactions->maxCombo = 5;
    reactions->fishCounterText = b.fishCounterText;
    reactions->sharkCounterText = b.sharkCounterText;
    reactions->diamondCounterText = b.diamondCounterText;
    reactions->bubbleController = b.controller;
    GameObject& diamondSound = Node(e, "DiamondSound", &canvas, {0, 0}, {1, 1});
    auto diamondSFX = diamondSound.AddComponent<AudioSource>();
    diamondSFX->clip = Sound("diamond", 0.6f);
    reactions->diamondSFX = diamondSFX;

    b.settings->inputGettersParent = b.regions->ref();

    b.csv->panel = b.upload->ref();
    b.csv->wait = b.wait->gameObjectRef();
    b.csv->completed = b.completed->gameObjectRef();
    b.csv->failed = b.failed->gameObjectRef();
    b.csv->saved = b.saved->gameObjectRef();
    b.csv->sendResults = options.sendResults;
    b.csv->endPanel = b.endPanel->ref();
    b.csv->spinner = b.spinner->ref();

    b.conditions->levelAssetSha256 = options.levelAssetSha256;
    b.conditions->pixelDensity = options.pixelDensity;
    b.conditions->inputKind = options.inputKind;
    b.conditions->sendsResults = options.sendResults;
}

// The streak, the flying rewards and the sounds of the feedback.
void WireRewards(Engine& e, GameSceneParts& b) {
    GameObject& canvas = *b.canvas;
    GameObject& gameplay = *b.gameplay;
    UIAnimationController* animations = b.animations.get();
    Ref<Text> comboText = b.comboText;
    animations->comboText = comboText;
    auto comboPulse = comboText->gameObject().AddComponent<Animator>();
    comboPulse->states.push_back(PulseClip("Combo"));
    animations->comboAnimator = comboPulse;
    GameObject& cheer = Node(e, "ComboSound", &canvas, {0, 0}, {1, 1});
    animations->comboSound = cheer.AddComponent<AudioSource>();
    animations->comboSound->clip = Sound("pos_enforcer", 0.6f);
    animations->maxFish = 6;
    animations->duration = 0.8f;
    // Rewards fly in the band under the counters: the next trial's stimulus comes up while they are still in
    // flight, and nothing but the stimulus may move where it appears.
    const Vector2 rewardStart{0, 650};
    GameObject& flyingFish = Node(e, "FlyingFish", &gameplay, rewardStart, {90, 90});
    animations->fish = AddImage(flyingFish, "small_fish");
    animations->fish->raycastTarget = false;
    GameObject& flyingShark = Node(e, "FlyingShark", &gameplay, rewardStart, {160, 160});
    animations->shark = AddImage(flyingShark, "shark");
    animations->shark->raycastTarget = false;
    GameObject& flyingDiamond = Node(e, "FlyingDiamond", &gameplay, rewardStart, {90, 90});
    animations->diamond = AddImage(flyingDiamond, "diamond");
    animations->diamond->raycastTarget = false;
    flyingDiamond.SetActive(false);  // shown only in flight, so it never sits where the stimulus appears
    animations->fishCounter = b.fishHolder->GetComponentRef<Image>();
    GameObject& wrongSound = Node(e, "WrongSound", &canvas, {0, 0}, {1, 1});
    animations->wrong = wrongSound.AddComponent<AudioSource>();
    animations->wrong->clip = Sound("wrong", 0.5f);

    GameObject& popSound = Node(e, "BubblePopSound", &canvas, {0, 0}, {1, 1});
    auto clips = std::make_shared<Clips>();
    auto entry = [](const char* name, float length, bool loop = false) {
        return std::make_shared<fishtap::Clip>(fishtap::Clip{Sound(name, length), loop});
    };
    clips->buttonClick = entry("click", 0.15f);
    clips->levelCompleted = entry("level_completed", 1.4f);
    clips->bubblePopped = entry("bubble_pop", 0.3f);
    clips->levelFailed = entry("level_failed", 1.1f);
    clips->negEnforcer = entry("neg_enforcer", 0.4f);
    clips->posEnforcer = entry("pos_enforcer", 0.6f);
    clips->gamePlayMusic = entry("music", 16.0f, true);
    b.audioManager->clips = clips;
    b.audioManager->sfxAudioSource = popSound.AddComponent<AudioSource>();
    b.sfx->clip = Sound("click", 0.15f);
}

// The examiner's settings page over everything, and the debug strip.
void BuildSettingsAndLog(Engine& e, const GameSceneOptions& options, GameSceneParts& b) {
    GameObject& canvas = *b.canvas;
    // The examiner's settings page, the pop-up of the layer: open, it stands in front of all the rest.
    GameObject& panels = Node(e, "Panels", &canvas, {0, 0}, {0, 0});
    panels.GetComponent<RectTransform>()->Stretch();
    BuildSettingsPage(e, panels, *b.startButton, *b.settings, options.guideUrl);
    canvas.AddComponent<PanelExclusivity>();

    b.screenDebug->debug = b.debugPanel;
    b.screenDebug->debugging = options.debugging;
}

}  // namespace

// The game scene, built section by section in the order its objects stand in the hierarchy (which is the
// order their components run in): the services, the sea, the play area, the examiner's start and the video,
// the pages over the play area; then the services get their scene references, the rewards and sounds are
// wired, and the settings page goes over everything.
void BuildGameScene(Engine& e, const GameSceneOptions& options) {
    GameSceneParts b;
    MakeServices(e, b);
    BuildSea(e, b);
    BuildPlayArea(e, b);
    BuildStartAndVideo(e, options, b);
    BuildPages(e, options, b);
    WireServices(e, options, b);
    WireRewards(e, b);
    BuildSettingsAndLog(e, options, b);
}

}  // namespace fishtap
