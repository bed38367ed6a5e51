#include "presentation/UIAnimationController.h"

#include <algorithm>

#include "core/RandomButtonGenerator.h"
#include "platform/Time.h"
#include "scoring/ReactionManager.h"
#include "scoring/SettingsManager.h"

namespace fishtap {

namespace {
void Show(const Ref<Image>& image, bool visible) {
    if (Image* i = image.get()) i->gameObject().SetActive(visible);
}
}  // namespace

void UIAnimationController::Start() {
    Ref<UIAnimationController> self = SelfRef<UIAnimationController>();
    settingsSubscription_ = SettingsManager::Instance()->settingPageClosed.Subscribe([self] {
        if (auto* c = self.get()) c->OnSettingMenuClosed();
    });
    Show(shark, false);
    Show(fish, false);
    if (Text* label = comboText.get()) label->text.clear();
    if (Image* d = diamond.get())
        if (RectTransform* rt = d->rectTransform()) diamondStartingPos = rt->position();
}

void UIAnimationController::OnDestroy() {
    GenericSingleton<UIAnimationController>::OnDestroy();
    if (auto* settings = SettingsManager::Existing())
        settings->settingPageClosed.Unsubscribe(settingsSubscription_);
}

void UIAnimationController::Update() {
    float dt = Time::deltaTime();
    std::vector<Flight> arrived;
    for (auto& flight : flights_) flight.elapsed += dt;
    auto landed = [](const Flight& f) { return f.elapsed >= f.total; };
    std::copy_if(flights_.begin(), flights_.end(), std::back_inserter(arrived), landed);
    std::erase_if(flights_, landed);
    // Arrivals may start new flights; those begin counting next frame.
    for (auto& flight : arrived)
        if (flight.onArrive) flight.onArrive();
}

void UIAnimationController::Fly(FlightKind kind, float seconds, std::function<void()> onArrive) {
    flights_.push_back(Flight{kind, 0.0f, seconds, std::move(onArrive)});
}

int UIAnimationController::FishInFlight() const {
    return static_cast<int>(std::count_if(flights_.begin(), flights_.end(),
                                          [](const Flight& f) { return f.kind == FlightKind::Fish; }));
}

float UIAnimationController::StaggerFor(int howMany) const {
    return howMany < 2 ? 0.0f : batchSpread / static_cast<float>(howMany);
}

void UIAnimationController::Animate(bool isFish, Vector3 goal, int counter, bool wasClickedOn) {
    animateRequests.push_back({isFish, goal, counter, wasClickedOn});
    SettingsManager* settings = SettingsManager::Instance();
    if (isFish && wasClickedOn) {
        // A correct tap: with combos off the caller has already counted the fish.
        if (settings->useCombo) {
            AnimateFish(counter, goal);
        } else if (auto* manager = ReactionManager::Instance()) {
            manager->UpdateText();
        }
        return;
    }
    if (!isFish) {
        Show(shark, true);
        Fly(FlightKind::Shark, duration, [self = SelfRef<UIAnimationController>()] {
            if (auto* c = self.get()) c->SetBackAnimTransform(c->shark);
        });
    }
    if (settings->useFeedBack) {
        StartCoroutine("LerpFunction", LerpFunction(Color{1, 0, 0, 1}, 0.5f));
        auto* scheduler = RandomButtonGenerator::Instance();
        if (scheduler && scheduler->level.isTraining)
            if (AudioSource* source = wrong.get()) source->Play();
    }
}

void UIAnimationController::AnimateFish(int howMany, Vector3 /*goal*/) {
    if (howMany <= 0) return;
    float stagger = StaggerFor(howMany);
    // Fish of the previous school land (and are credited) before the new school leaves.
    std::vector<Flight> early;
    for (auto& flight : flights_)
        if (flight.kind == FlightKind::Fish) early.push_back(std::move(flight));
    std::erase_if(flights_, [](const Flight& f) { return f.kind == FlightKind::Fish; });
    for (auto& flight : early)
        if (flight.onArrive) flight.onArrive();
    for (int order = 1; order <= howMany; ++order) {
        Fly(FlightKind::Fish, static_cast<float>(order) * stagger + duration, [] {
            if (auto* manager = ReactionManager::Instance()) manager->CreditFish(1);
        });
    }
}

void UIAnimationController::SetBackAnimTransform(const Ref<Image>& object) {
    Show(object, false);
    if (auto* manager = ReactionManager::Instance()) manager->UpdateText();
}

void UIAnimationController::AnimateDiamond(Vector3 /*goal*/, std::function<void()> onComplete) {
    Show(diamond, true);
    Fly(FlightKind::Diamond, diamondDuration,
        [self = SelfRef<UIAnimationController>(), onComplete = std::move(onComplete)] {
            if (auto* c = self.get()) c->SetBackAnimTransform(c->diamond);
            if (onComplete) onComplete();
        });
}

Routine UIAnimationController::LerpFunction(Color endValue, float seconds) {
    Image* icon = fishCounter.get();
    if (!icon) co_return;
    Ref<Image> iconRef = fishCounter;
    auto lerp = [](Color a, Color b, float t) {
        t = std::clamp(t, 0.0f, 1.0f);
        return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                     a.a + (b.a - a.a) * t};
    };
    Color start = icon->color;
    float time = 0;
    while (time < seconds) {
        if (Image* i = iconRef.get()) i->color = lerp(start, endValue, time / seconds);
        time += Time::deltaTime();
        co_await NextFrame{};
    }
    if (Image* i = iconRef.get()) i->color = endValue;
    time = 0;
    while (time < seconds) {
        if (Image* i = iconRef.get()) i->color = lerp(endValue, start, time / seconds);
        time += Time::deltaTime();
        co_await NextFrame{};
    }
    if (Image* i = iconRef.get()) i->color = Color{1, 1, 1, 1};
}

void UIAnimationController::ShowCombo(int combo) {
    if (!SettingsManager::Instance()->useCombo) combo = 0;
    if (combo > 0) {
        if (Text* label = comboText.get()) label->text = comboExtention + std::to_string(combo);
        shownCombo = combo;
        // The pulse animation comes with the animation player.
        return;
    }
    shownCombo = 0;
    ClearCombo();
}

void UIAnimationController::ClearCombo() {
    shownCombo = 0;
    if (Text* label = comboText.get()) label->text.clear();
}

void UIAnimationController::OnSettingMenuClosed() {
    if (Text* label = comboText.get()) label->gameObject().SetActive(SettingsManager::Instance()->useCombo);
}

}  // namespace fishtap
