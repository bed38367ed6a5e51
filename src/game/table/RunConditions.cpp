#include "game/table/RunConditions.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>

#include "common/BuildInfo.h"
#include "game/scheduler/RandomButtonGenerator.h"
#include "game/scoring/SettingsManager.h"
#include "net/Backend.h"
#include "platform/services/Audio.h"
#include "platform/ui/Screen.h"

namespace fishtap {
namespace {

using Json = nlohmann::ordered_json;

long long NowUtc() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string UtcText(long long seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Seconds to the microsecond, as the timing audit writes them.
double Micro(double seconds) { return std::round(seconds * 1e6) / 1e6; }

// A setting held as a float, as it was set: the shortest decimal that reads back as that float (0.1 stays
// 0.1, not 0.10000000149011612).
double AsSet(float value) { return std::stod(fmt::format("{}", value)); }

}  // namespace

void RunConditions::Update() {
    if (began_) return;
    const RandomButtonGenerator* scheduler = RandomButtonGenerator::Existing();
    if (!scheduler || !scheduler->gameIsPlaying) return;
    began_ = true;
    beganAtUtc_ = NowUtc();
    const Engine& engine = Engine::Get();
    refreshAtStart_ = engine.refreshInterval();
    framesAtStart_ = engine.frameStats();
    if (const SettingsManager* s = SettingsManager::Existing())
        page_ = Page{s->useCombo,          s->useFeedBack,    s->useBubbleSFX,    s->useOxygenTank,
                     s->useStory,          s->diamondSFX,     s->useDiamondPrize, s->useComboSFX,
                     s->useBubbleParticle, s->useCustomTimer, s->visualTimer,     s->audioTimer};
}

std::string RunConditions::Text() const {
    Json run;
    run["program"] = {{"version", ProgramVersion()}, {"commit", ProgramCommit()}};
    run["levelAssetSha256"] = levelAssetSha256.empty() ? Json(nullptr) : Json(levelAssetSha256);

    Json page = nullptr;
    if (page_) {
        const Page& p = *page_;
        page = {{"useCombo", p.useCombo},
                {"useFeedBack", p.useFeedBack},
                {"useBubbleSFX", p.useBubbleSFX},
                {"useOxygenTank", p.useOxygenTank},
                {"useStory", p.useStory},
                {"diamondSFX", p.diamondSFX},
                {"useDiamondPrize", p.useDiamondPrize},
                {"useComboSFX", p.useComboSFX},
                {"useBubbleParticle", p.useBubbleParticle},
                {"useCustomTimer", p.useCustomTimer},
                {"visualTimer", AsSet(p.visualTimer)},
                {"audioTimer", AsSet(p.audioTimer)}};
    }
    run["settingsPage"] = page;

    const DeploymentSettings& d = Backend::Settings();
    run["deployment"] = {{"baseUrl", d.baseUrl},
                         {"appId", d.appId},
                         {"guideHost", d.guideHost},
                         {"signUpForm", d.signUpForm},
                         {"caFile", d.caFile},
                         {"registrationTimeout", AsSet(d.registrationTimeout)},
                         {"retryDelaySeconds", AsSet(d.retryDelaySeconds)},
                         {"uploadTimingAudit", d.uploadTimingAudit}};
    run["sendsResults"] = sendsResults;

    const Engine* engine = Engine::Current();
    run["backend"] = engine ? engine->platformName : std::string();
    run["screen"] = {{"width", Screen::width()},
                     {"height", Screen::height()},
                     {"pixelDensity", pixelDensity ? Json(AsSet(*pixelDensity)) : Json(nullptr)}};
    run["refreshRateHz"] = refreshAtStart_ > 0 ? Json(Micro(1.0 / refreshAtStart_)) : Json(nullptr);
    run["input"] = inputKind ? inputKind() : std::string("unknown");
    const AudioOutput* output = CurrentAudioOutput();
    run["audioOutputLatency"] = Micro(output ? output->OutputLatency() : 0.0);

    // The run's frames: every frame since the test began, counted as the engine bins them.
    Engine::FrameStats frames;
    if (engine) {
        const Engine::FrameStats& now = engine->frameStats();
        const Engine::FrameStats none;
        const Engine::FrameStats& before = began_ ? framesAtStart_ : none;
        frames.count = now.count - before.count;
        frames.late = now.late - before.late;
        int highest = -1;
        for (size_t i = 0; i < frames.bins.size(); ++i) {
            frames.bins[i] = now.bins[i] - before.bins[i];
            if (frames.bins[i] > 0) highest = static_cast<int>(i);
        }
        // The longest frame to its bin, and never past the longest the engine saw.
        frames.worst = highest < 0 ? 0 : std::min(now.worst, (highest + 1) * Engine::FrameStats::kBin);
    }
    run["frames"] = {{"count", frames.count},
                     {"median", Micro(frames.Quantile(0.5))},
                     {"p99", Micro(frames.Quantile(0.99))},
                     {"worst", Micro(frames.worst)},
                     {"lateFrames", frames.late}};
    run["startUtc"] = began_ ? Json(UtcText(beganAtUtc_)) : Json(nullptr);
    run["endUtc"] = UtcText(NowUtc());
    // Text from a settings file or the system is written as it is; bytes that are not UTF-8 are replaced, not
    // thrown on.
    return run.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace fishtap
