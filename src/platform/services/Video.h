#pragma once
// The video player: prepare, play, stop, length, and the end and error notifications. The headless player
// follows a script (how long preparing takes, the clip's length, whether it fails or never reports its end)
// on real time; a desktop backend can put a decoder behind the same component.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Engine.h"

namespace fishtap {

struct VideoScript {
    double length = 20.0;         // seconds
    double prepareSeconds = 0.5;  // real time from Prepare() to ready
    bool neverPrepares = false;
    bool failOnPrepare = false;    // reports an error instead of becoming ready
    double failAfterSeconds = -1;  // >= 0: reports an error that long after Play()
    std::string errorMessage = "Cannot read file";
    bool reportsEnd = true;  // false: the end-of-clip notification is lost
    std::string file;        // relative to the assets folder; the headless player never opens it
};

class VideoPlayer : public Component {
  public:
    using ErrorHandler = std::function<void(VideoPlayer&, const std::string&)>;
    using EndHandler = std::function<void(VideoPlayer&)>;

    bool playOnAwake = true;
    bool isLooping = false;  // a looping clip starts over at its end and never reports an end
    VideoScript script;

    // The player has a clip to play: its file is named.
    bool hasClip() const { return !script.file.empty(); }

    void Prepare();
    // Plays a prepared clip; an unprepared one is prepared first and plays once it is ready.
    void Play();
    void Stop();
    bool isPrepared() const { return prepared_; }
    bool isPlaying() const { return playing_; }
    double length() const { return script.length; }
    // The real time (the engine's clock) at which the clip began to play, or began again when it loops.
    double playStartedAt() const { return playStarted_; }

    int AddErrorHandler(ErrorHandler handler);
    void RemoveErrorHandler(int id);
    int AddEndHandler(EndHandler handler);
    void RemoveEndHandler(int id);

    void OnEnable() override;
    void Update() override;

  private:
    void RaiseError();
    bool preparing_ = false;
    bool prepared_ = false;
    bool playing_ = false;
    bool playWhenPrepared_ = false;
    bool failed_ = false;
    double prepareStarted_ = 0;
    double playStarted_ = 0;
    int nextId_ = 1;
    std::map<int, ErrorHandler> errorHandlers_;
    // Shared, so that the ones being called are held without copying their closures.
    std::map<int, std::shared_ptr<EndHandler>> endHandlers_;
    std::vector<std::shared_ptr<EndHandler>> ending_;
};

}  // namespace fishtap
