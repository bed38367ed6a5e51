#pragma once
// Scene content of the upload view's wait: while the run's tables are being sent, it says what is happening
// once an attempt has failed (that the server cannot be reached, or did not take them, and which attempt of
// how many comes next) and offers the examiner a control to go on without the server. Pressed, the upload
// under way gives up at once (FileUploader::GoOffline): what did not arrive waits in the outbox, and the view
// shows the failed outcome with its send-again control. Only failures after the wait was shown count; the
// sign-up's are its own wait's.
#include "platform/ui/Ui.h"

namespace fishtap {

class UploadWaitStatus : public Component {
  public:
    Ref<Text> label;
    Ref<GameObject> goOnWithoutServer;  // hidden until an attempt has failed

    void OnEnable() override;
    void Update() override;
    // Bound to the control.
    void GoOnWithoutServer();

  private:
    int shownRetry_ = 0;
};

}  // namespace fishtap
