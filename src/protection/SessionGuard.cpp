#include "protection/SessionGuard.h"

#include "core/ScreenDebug.h"

namespace fishtap {

namespace {
constexpr int kNeverSleep = -1;
}  // namespace

void SessionGuard::Bootstrap() {
    if (instance) return;
    Engine& engine = Engine::Get();
    GameObject& object = engine.CreateGameObject("SessionGuard");
    instance = object.AddComponent<SessionGuard>();
    engine.DontDestroyOnLoad(&object);
}

bool SessionGuard::OnWantsToQuit() {
    // The refusal shows only on the on-screen log; none is created for it.
    if (!AllowQuit)
        if (ScreenDebug* log = ScreenDebug::Existing()) log->Debug("Quit blocked - test in progress");
    return AllowQuit;
}

void SessionGuard::Awake() {
    if (instance && instance.get() != this) {
        Engine::Get().Destroy(&gameObject());
        return;
    }
    instance = SelfRef<SessionGuard>();
    Engine& engine = Engine::Get();
    engine.sleepTimeout = kNeverSleep;
    quitHandler_ = engine.AddWantsToQuit(&SessionGuard::OnWantsToQuit);
}

void SessionGuard::Update() {
    if (!instance.SameTarget(this)) return;  // a copy on its way out changes nothing
    // Whoever changed it, the screen must not go dark during a test.
    Engine& engine = Engine::Get();
    if (engine.sleepTimeout != kNeverSleep) engine.sleepTimeout = kNeverSleep;
}

void SessionGuard::OnDestroy() {
    if (!quitHandler_) return;  // only the registered guard has a handler to take back
    if (Engine* engine = Engine::Current()) engine->RemoveWantsToQuit(quitHandler_);
    quitHandler_ = 0;
}

}  // namespace fishtap
