#pragma once
// A list of listeners for one event of a UI control (a toggle's value change, an input field's end of edit).
// Listeners are called in the order they were added. A listener may add or remove listeners, itself included,
// while the event runs: the call goes to those that were there when it started and are still there.
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace fishtap {

template <class... Args>
class UiEvent {
  public:
    using Listener = std::function<void(Args...)>;

    // Returns the id that removes the listener again.
    int AddListener(Listener listener) {
        int id = nextId_++;
        listeners_.push_back(std::make_shared<Entry>(Entry{id, std::move(listener), true}));
        return id;
    }
    void RemoveListener(int id) {
        for (auto& e : listeners_)
            if (e->id == id) e->live = false;
        std::erase_if(listeners_, [](auto& e) { return !e->live; });
    }
    void RemoveAllListeners() {
        for (auto& e : listeners_) e->live = false;
        listeners_.clear();
    }
    int listenerCount() const { return static_cast<int>(listeners_.size()); }

    void Invoke(Args... args) const {
        auto snapshot = listeners_;
        for (auto& e : snapshot)
            if (e->live && e->call) e->call(args...);
    }

  private:
    struct Entry {
        int id;
        Listener call;
        bool live;
    };
    std::vector<std::shared_ptr<Entry>> listeners_;
    int nextId_ = 1;
};

}  // namespace fishtap
