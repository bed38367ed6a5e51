#pragma once
// The reactions to a judged trial on the game screen: a school of fish flying to the fish counter (one
// credited fish per landing), the shark flying to the shark counter, the diamond flying to the diamond
// counter, the red flash of the fish counter on errors and misses, and the combo label.
//
// Flights are timed on game time here; their on-screen movement belongs to the tweening facility.
#include <functional>
#include <string>
#include <vector>

#include "core/GenericSingleton.h"
#include "platform/Audio.h"
#include "platform/Math.h"
#include "platform/Routine.h"
#include "platform/Ui.h"

namespace fishtap {

class UIAnimationController : public GenericSingleton<UIAnimationController> {
  public:
    Ref<Text> comboText;
    std::string comboExtention = "x";
    int maxFish = 0;
    float batchSpread = 0.5f;
    Ref<Image> fish;         // template and start point of the flying fish
    Ref<Image> shark;        // flies to the shark counter
    Ref<Image> diamond;      // flies to the diamond counter
    Ref<Image> fishCounter;  // the fish counter's icon, which flashes
    float duration = 1.0f;   // flight time of a fish (before staggering) and of the shark
    float diamondDuration = 2.0f;
    Ref<AudioSource> wrong;
    int shownCombo = -1;
    Vector3 diamondStartingPos;

    // What the reaction manager asked for, in order.
    struct AnimateRequest {
        bool isFish = false;
        Vector3 goal;
        int counter = 0;
        bool wasClickedOn = false;
    };
    std::vector<AnimateRequest> animateRequests;

    void Start() override;
    void Update() override;
    void OnDestroy() override;

    void Animate(bool isFish, Vector3 goal, int counter, bool wasClickedOn);
    // onComplete runs after the diamond is back; a new diamond does not stop one still in flight.
    void AnimateDiamond(Vector3 goal, std::function<void()> onComplete);
    void ShowCombo(int combo);
    void ClearCombo();
    void OnSettingMenuClosed();

    float StaggerFor(int howMany) const;
    int FishInFlight() const;

  private:
    enum class FlightKind { Fish, Shark, Diamond };
    struct Flight {
        FlightKind kind;
        float elapsed = 0;
        float total = 0;
        std::function<void()> onArrive;
    };
    void AnimateFish(int howMany, Vector3 goal);
    void Fly(FlightKind kind, float seconds, std::function<void()> onArrive);
    void SetBackAnimTransform(const Ref<Image>& object);
    Routine LerpFunction(Color endValue, float seconds);

    std::vector<Flight> flights_;
    int settingsSubscription_ = 0;
};

}  // namespace fishtap
