#include "app/UploadWaitStatus.h"

#include "core/ScreenDebug.h"
#include "net/FileUploader.h"

namespace fishtap {

void UploadWaitStatus::OnEnable() {
    const FileUploader* uploader = FileUploader::Existing();
    shownRetry_ = uploader ? uploader->latestRetry.serial : 0;
    if (Text* shown = label.get()) shown->text.clear();
    if (GameObject* control = goOnWithoutServer.get()) control->SetActive(false);
}

void UploadWaitStatus::Update() {
    const FileUploader* uploader = FileUploader::Existing();
    if (!uploader || uploader->latestRetry.serial == shownRetry_) return;
    shownRetry_ = uploader->latestRetry.serial;
    if (Text* shown = label.get()) shown->text = RetryStatusText(uploader->latestRetry);
    if (GameObject* control = goOnWithoutServer.get()) control->SetActive(!uploader->offline);
}

void UploadWaitStatus::GoOnWithoutServer() {
    if (FileUploader* uploader = FileUploader::Existing()) uploader->GoOffline();
    if (ScreenDebug* screen = ScreenDebug::Instance())
        screen->Debug("Going on without the server: the results wait in the outbox");
    if (GameObject* control = goOnWithoutServer.get()) control->SetActive(false);
}

}  // namespace fishtap
