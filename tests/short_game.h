#pragma once
// The game scene with one short level and nothing before it: no video, the first tutorial at once, trials of
// 1 s with the stimulus up for 0.5 s, and a short end sound.
#include <memory>
#include <vector>

#include "app/GameScene.h"

namespace fishtap::testing {

inline GameSceneOptions ShortGame(std::vector<StateData> states, float endClipLength) {
    auto levels = std::make_shared<LevelsData>();
    Level level;
    level.states = std::move(states);
    level.timeBetweenStimulus = level.otherTime = 1;
    level.visualTimer = level.audioTimer = 0.5f;
    level.levelDescription = "level";
    levels->levels = {level};
    GameSceneOptions options;
    options.levels = levels;
    options.withVideo = false;
    options.firstTutorialDelay = 0;
    options.endClipLength = endClipLength;
    return options;
}

}  // namespace fishtap::testing
