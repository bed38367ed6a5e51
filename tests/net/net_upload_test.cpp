// Uploads on virtual time, against the scripted transport: the registration wait, attempts, hops, pauses,
// the form and the callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/FileUploader.h"
#include "net/UserCreator.h"
#include "net_fixture.h"

namespace fishtap {
namespace {

using nettest::Answer;
using nettest::Failed;
using nettest::kFrame;
using nettest::NetScene;
using nettest::Redirect;
using Lines = std::vector<std::string>;

constexpr const char* kUser = "0d6f4a2e-1c3b-4d5e-8f70-9a8b7c6d5e4f";
const std::string kDataUrl =
    "http://127.0.0.1:8470/Data/apps/3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12/users/"
    "0d6f4a2e-1c3b-4d5e-8f70-9a8b7c6d5e4f";

// The callback's calls, with the real time of each.
struct Outcome {
    std::vector<std::pair<bool, double>> calls;
    std::function<void(bool)> Callback(SteppedEngine& engine) {
        return [this, &engine](bool ok) { calls.push_back({ok, engine.realtime()}); };
    }
};

// A scene whose test user is already registered, so uploads go straight to the send phase.
struct Registered : NetScene {
    UserCreator* creator;
    FileUploader* uploader;
    Registered() {
        creator = UserCreator::Instance();
        creator->userid = kUser;
        creator->isRegistered = true;
        uploader = FileUploader::Instance();
    }
    void Upload(Outcome& outcome, std::string file = "a,b\n1  ,  2", std::string name = "export",
                std::optional<std::string> location = std::nullopt) {
        uploader->StartCoroutine(
            "PostRequest", uploader->PostRequest(std::move(file), std::move(name), outcome.Callback(engine),
                                                 std::move(location)));
    }
};

std::string Failure(int a, int of, long status, const std::string& result, const std::string& error) {
    return "Upload attempt " + std::to_string(a) + "/" + std::to_string(of) + " failed " +
           std::to_string(status) + " " + result + ": " + error + " -> " + kDataUrl;
}

TEST(FileUploaderTest, DefaultsAndTheFormItSends) {
    Registered scene;
    FileUploader* uploader = scene.uploader;
    EXPECT_EQ(uploader->appId, Backend::AppId());
    EXPECT_FALSE(uploader->location.has_value());
    EXPECT_FALSE(uploader->hasLocation);
    EXPECT_EQ(uploader->registrationTimeout, 20.0f);
    EXPECT_EQ(uploader->requestTimeout, 60);
    EXPECT_EQ(uploader->uploadAttempts, 5);
    EXPECT_EQ(uploader->retryDelaySeconds, 3.0f);

    auto& http = scene.Script([](const WebRequest&) { return Answer(201); });
    Outcome outcome;
    const std::string text = "level  ,  trial\n\xd8\xb3\xd8\xb7\xd8\xad 1  ,  2";
    scene.Upload(outcome, text, "export");
    scene.engine.RunFrames(3);

    ASSERT_EQ(http.sent().size(), 1u);
    const SentRequest& sent = http.sent()[0];
    EXPECT_EQ(sent.url, kDataUrl);
    EXPECT_TRUE(sent.isForm);
    EXPECT_EQ(sent.timeout, 60);
    EXPECT_EQ(sent.redirectLimit, 0);
    const std::vector<FormPart> expected = {
        {"userid", kUser, "", ""},
        {"appid", "3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12", "", ""},
        {"file", text, "file.dat", "application/octet-stream"},
        {"fileName", "export", "", ""},
        {"rawdata", text, "", ""},
        {"location", " export", "", ""},  // no location stored: an empty one, then the space
    };
    ASSERT_EQ(sent.form.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sent.form[i].name, expected[i].name);
        EXPECT_EQ(sent.form[i].data, expected[i].data) << expected[i].name;
        EXPECT_EQ(sent.form[i].fileName, expected[i].fileName) << expected[i].name;
        EXPECT_EQ(sent.form[i].contentType, expected[i].contentType) << expected[i].name;
    }
    EXPECT_EQ(scene.Texts(), (Lines{"PostRequest", "Upload TRY", "Upload Process", "Done!!!!!"}));
    EXPECT_EQ(outcome.calls, (std::vector<std::pair<bool, double>>{{true, kFrame}}));
    EXPECT_TRUE(scene.errors.empty());
}

TEST(FileUploaderTest, TheFirstLocationGivenServesEveryLaterUpload) {
    Registered scene;
    auto& http = scene.Script([](const WebRequest&) { return Answer(201); });
    Outcome outcome;
    scene.Upload(outcome, "signup", "SignUp", "Tehran");
    scene.Upload(outcome, "table", "export", "Shiraz");
    scene.Upload(outcome, "motion", "gyro", std::nullopt);
    scene.engine.RunFrames(3);
    ASSERT_EQ(http.sent().size(), 3u);
    EXPECT_EQ(http.sent()[0].form[5].data, "Tehran SignUp");
    EXPECT_EQ(http.sent()[1].form[5].data, "Tehran export");
    EXPECT_EQ(http.sent()[2].form[5].data, "Tehran gyro");
    EXPECT_EQ(scene.uploader->location, "Tehran");
    EXPECT_TRUE(scene.uploader->hasLocation);
    EXPECT_EQ(outcome.calls.size(), 3u);
}

TEST(FileUploaderTest, ARefusedRequestIsNotRepeated) {
    for (long status : {400L, 403L, 404L, 413L}) {
        SCOPED_TRACE(status);
        Registered scene;
        auto& http = scene.Script([&](const WebRequest&) { return Answer(status); });
        Outcome outcome;
        scene.Upload(outcome);
        scene.engine.RunFor(60, 64);
        EXPECT_EQ(http.sent().size(), 1u);
        const std::string reason = status == 400   ? "Bad Request"
                                   : status == 403 ? "Forbidden"
                                   : status == 404 ? "Not Found"
                                                   : "Content Too Large";
        const std::string failure =
            Failure(1, 5, status, "ProtocolError", "HTTP/1.1 " + std::to_string(status) + " " + reason);
        EXPECT_EQ(scene.Texts(), (Lines{"PostRequest", "Upload TRY", "Upload Process", failure,
                                        "Upload not retried - the server rejected the request itself"}));
        EXPECT_EQ(scene.errors, Lines{failure});
        EXPECT_EQ(outcome.calls, (std::vector<std::pair<bool, double>>{{false, kFrame}}));
    }
}

TEST(FileUploaderTest, ServerTroubleOnEveryAttemptPausesThreeSixNineTwelveSeconds) {
    Registered scene;
    auto& http = scene.Script([](const WebRequest&) { return Answer(503); });
    Outcome outcome;
    scene.Upload(outcome);
    scene.engine.RunFor(60, 64);

    ASSERT_EQ(http.sent().size(), 5u);
    // Each answer comes one frame after its request; the pause starts there.
    double expectedSend = 0;
    Lines expected{"PostRequest", "Upload TRY", "Upload Process"};
    for (int a = 1; a <= 5; ++a) {
        EXPECT_EQ(http.sent()[a - 1].sendTime, expectedSend) << "attempt " << a;
        EXPECT_EQ(http.sent()[a - 1].url, kDataUrl);
        expected.push_back(Failure(a, 5, 503, "ProtocolError", "HTTP/1.1 503 Service Unavailable"));
        if (a < 5) {
            expected.push_back("Retrying upload in " + std::to_string(3 * a) + "s");
            EXPECT_EQ(scene.TimeOf(expected.back()), expectedSend + kFrame);
        }
        expectedSend += kFrame + 3.0 * a;
    }
    EXPECT_EQ(scene.Texts(), expected);
    EXPECT_EQ(scene.errors.size(), 5u);
    // The last failure answers at once; no pause after it.
    EXPECT_EQ(outcome.calls,
              (std::vector<std::pair<bool, double>>{{false, http.sent()[4].sendTime + kFrame}}));
    // The scripted server lives in simulated time: nothing waited on the wall clock.
    EXPECT_EQ(scene.engine.throttledFrames(), 0);
}

TEST(FileUploaderTest, TimeOutsRateLimitsAndLostConnectionsAreRetried) {
    struct Case {
        ScriptedResponse first;
        std::string failure;
    };
    const Case cases[] = {
        {Answer(408), Failure(1, 5, 408, "ProtocolError", "HTTP/1.1 408 Request Timeout")},
        {Answer(429), Failure(1, 5, 429, "ProtocolError", "HTTP/1.1 429 Too Many Requests")},
        {Answer(500), Failure(1, 5, 500, "ProtocolError", "HTTP/1.1 500 Internal Server Error")},
        {Answer(0), Failure(1, 5, 0, "ConnectionError", "Cannot connect to destination host")},
        {Answer(201, 90), Failure(1, 5, 0, "ConnectionError", "Request timeout")},
        {Failed(200, WebRequestResult::DataProcessingError, "Received data cut short"),
         Failure(1, 5, 200, "DataProcessingError", "Received data cut short")},
        // A redirect that cannot be followed is a final answer below 400 that did not store the file.
        {Answer(304), Failure(1, 5, 304, "ConnectionError", "Redirect limit exceeded")},
        {Answer(301), Failure(1, 5, 301, "ConnectionError", "Redirect limit exceeded")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        Registered scene;
        int n = 0;
        auto& http = scene.Script([&](const WebRequest&) { return n++ == 0 ? c.first : Answer(201); });
        Outcome outcome;
        scene.Upload(outcome);
        scene.engine.RunFor(70, 64);
        ASSERT_EQ(http.sent().size(), 2u);
        const double failedAt = scene.TimeOf(c.failure);
        ASSERT_GE(failedAt, 0);
        EXPECT_EQ(http.sent()[1].sendTime, failedAt + 3);
        EXPECT_EQ(scene.Texts(), (Lines{"PostRequest", "Upload TRY", "Upload Process", c.failure,
                                        "Retrying upload in 3s", "Done!!!!!"}));
        EXPECT_EQ(outcome.calls, (std::vector<std::pair<bool, double>>{{true, failedAt + 3 + kFrame}}));
    }
}

TEST(FileUploaderTest, AFifthRedirectFailsTheAttemptAndTheNextStartsAtTheDataUrl) {
    Registered scene;
    scene.uploader->uploadAttempts = 2;
    int hop = 0;
    auto& http =
        scene.Script([&](const WebRequest&) { return Redirect(302, "hop" + std::to_string(++hop)); });
    Outcome outcome;
    scene.Upload(outcome);
    scene.engine.RunFor(10, 64);

    ASSERT_EQ(http.sent().size(), 10u);
    const std::string base = kDataUrl.substr(0, kDataUrl.rfind('/') + 1);
    Lines expected{"PostRequest", "Upload TRY", "Upload Process"};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        // Each attempt: the data URL, then four hops; the answer to the fifth request is one redirect too
        // many.
        EXPECT_EQ(http.sent()[i].url, i % 5 == 0 ? kDataUrl : base + "hop" + std::to_string(i));
        EXPECT_EQ(http.sent()[i].form.size(), 6u);
        for (size_t p = 0; p < 6; ++p) EXPECT_EQ(http.sent()[i].form[p].data, http.sent()[0].form[p].data);
        expected.push_back("Upload redirected -> " + base + "hop" + std::to_string(i + 1));
        if (i == 4) expected.push_back("Retrying upload in 3s");
    }
    EXPECT_EQ(scene.Texts(), expected);
    EXPECT_TRUE(scene.errors.empty());
    EXPECT_EQ(outcome.calls.size(), 1u);
    EXPECT_FALSE(outcome.calls[0].first);
}

TEST(FileUploaderTest, WaitsTwentySecondsThenRegistersAgain) {
    NetScene scene;
    auto& http = scene.Script([](const WebRequest&) { return Answer(201); });
    scene.engine.RunFrames(64);
    const double start = scene.engine.realtime();
    FileUploader* uploader = FileUploader::Instance();
    Outcome outcome;
    uploader->StartCoroutine(
        "PostRequest", uploader->PostRequest("t", "export", outcome.Callback(scene.engine), std::nullopt));
    scene.engine.RunFor(19.9, 64);
    EXPECT_TRUE(http.sent().empty());  // the first try only waits for a registration already under way
    scene.engine.RunFor(1, 64);

    ASSERT_EQ(http.sent().size(), 2u);
    EXPECT_EQ(scene.TimeOf("Registering again (2/5)"), start + 20);
    EXPECT_EQ(http.sent()[0].url, "http://127.0.0.1:8470/Users");
    EXPECT_EQ(http.sent()[0].sendTime, start + 20);
    // The answer arrives one frame later; the uploader, created before the user creator, sees it one frame
    // on.
    EXPECT_EQ(scene.TimeOf("Status Code: 201"), start + 20 + kFrame);
    EXPECT_EQ(http.sent()[1].sendTime, start + 20 + 2 * kFrame);
    EXPECT_EQ(http.sent()[1].form[0].data, UserCreator::Instance()->userid.value());
    EXPECT_EQ(scene.Texts(), (Lines{"PostRequest", "Registering again (2/5)", "requested", "ApiUser Created",
                                    "Status Code: 201", "Upload TRY", "Upload Process", "Done!!!!!"}));
    EXPECT_EQ(outcome.calls.size(), 1u);
}

TEST(FileUploaderTest, GivesUpAfterEveryRegistrationTryFailed) {
    // The default wait, and the deployment's own (taken by an uploader made after the settings).
    for (double wait : {20.0, 0.25}) {
        SCOPED_TRACE(wait);
        NetScene scene;
        DeploymentSettings settings;
        settings.registrationTimeout = static_cast<float>(wait);
        ASSERT_TRUE(Backend::Configure(settings));
        auto& http = scene.Script([](const WebRequest&) { return Answer(500); });
        FileUploader* uploader = FileUploader::Instance();
        Outcome outcome;
        uploader->StartCoroutine(
            "PostRequest",
            uploader->PostRequest("t", "export", outcome.Callback(scene.engine), std::nullopt));
        scene.engine.RunFor(120, 64);
        EXPECT_EQ(http.sent().size(), 4u);  // tries 2 to 5 each register
        for (int n = 2; n <= 5; ++n)
            EXPECT_EQ(scene.TimeOf("Registering again (" + std::to_string(n) + "/5)"), wait * (n - 1));
        EXPECT_EQ(scene.TimeOf("User not registered - upload aborted"), 5 * wait);
        EXPECT_EQ(outcome.calls, (std::vector<std::pair<bool, double>>{{false, 5 * wait}}));
        for (const auto& sent : http.sent()) EXPECT_FALSE(sent.isForm);
    }
}

TEST(FileUploaderTest, ARegistrationThatSucceedsDuringTheWaitStartsTheUploadAtOnce) {
    NetScene scene;
    auto& http = scene.Script([](const WebRequest& r) { return Answer(201, r.isForm() ? 0.0 : 5.0); });
    // The sign-up scene's registration, under way before the upload is asked for.
    UserCreator::Instance()->CreateUser();
    scene.engine.RunFor(1, 64);
    FileUploader* uploader = FileUploader::Instance();
    Outcome outcome;
    uploader->StartCoroutine(
        "PostRequest", uploader->PostRequest("t", "export", outcome.Callback(scene.engine), std::nullopt));
    scene.engine.RunFor(6, 64);
    ASSERT_EQ(http.sent().size(), 2u);
    // The creator's routine runs before the uploader's (it was created first), so the upload leaves in the
    // very frame the answer arrives.
    EXPECT_EQ(scene.TimeOf("Status Code: 201"), 5);
    EXPECT_EQ(http.sent()[1].sendTime, 5);
    EXPECT_EQ(scene.Texts(), (Lines{"requested", "ApiUser Created", "PostRequest", "Status Code: 201",
                                    "Upload TRY", "Upload Process", "Done!!!!!"}));
    EXPECT_EQ(outcome.calls.size(), 1u);
}

TEST(FileUploaderTest, AttemptsBelowOneCountAsOne) {
    for (int attempts : {0, -1}) {
        SCOPED_TRACE(attempts);
        {
            // Not registered: one try of twenty seconds, no registration of its own.
            NetScene scene;
            auto& http = scene.Script([](const WebRequest&) { return Answer(201); });
            FileUploader* uploader = FileUploader::Instance();
            uploader->uploadAttempts = attempts;
            Outcome outcome;
            uploader->UploadFile("t", "export", outcome.Callback(scene.engine), std::nullopt);
            scene.engine.RunFor(30, 64);
            EXPECT_TRUE(http.sent().empty());
            EXPECT_EQ(scene.Texts(), (Lines{"PostRequest", "User not registered - upload aborted"}));
            EXPECT_EQ(outcome.calls, (std::vector<std::pair<bool, double>>{{false, 20}}));
        }
        {
            // Registered: one attempt, no pause.
            Registered scene;
            scene.uploader->uploadAttempts = attempts;
            auto& http = scene.Script([](const WebRequest&) { return Answer(503); });
            Outcome outcome;
            scene.Upload(outcome);
            scene.engine.RunFor(30, 64);
            EXPECT_EQ(http.sent().size(), 1u);
            const std::string failure =
                Failure(1, 1, 503, "ProtocolError", "HTTP/1.1 503 Service Unavailable");
            EXPECT_EQ(scene.Texts(), (Lines{"PostRequest", "Upload TRY", "Upload Process", failure}));
            EXPECT_EQ(outcome.calls, (std::vector<std::pair<bool, double>>{{false, kFrame}}));
        }
    }
}

TEST(FileUploaderTest, AStoppedUploadAnswersFalseOnceAndADestroyedUploaderNotAtAll) {
    {
        Registered scene;
        auto& http = scene.Script([](const WebRequest&) { return Answer(503); });
        Outcome outcome;
        scene.Upload(outcome);
        scene.engine.RunFor(1, 64);  // in the pause after the first attempt
        scene.uploader->StopCoroutine("PostRequest");
        scene.engine.RunFrames(1);
        EXPECT_EQ(outcome.calls, (std::vector<std::pair<bool, double>>{{false, 65 * kFrame}}));
        scene.engine.RunFor(30, 64);
        EXPECT_EQ(outcome.calls.size(), 1u);
        EXPECT_EQ(http.sent().size(), 1u);
    }
    {
        Registered scene;
        auto& http = scene.Script([](const WebRequest&) { return Answer(201, 10); });
        Outcome outcome;
        scene.Upload(outcome);
        scene.engine.RunFor(1, 64);
        EXPECT_EQ(http.pending(), 1u);
        scene.engine.Destroy(&scene.uploader->gameObject());
        scene.engine.RunFor(15, 64);
        EXPECT_TRUE(outcome.calls.empty());
        EXPECT_EQ(http.pending(), 0u);  // the request in flight went with it
    }
}

// The examiner goes on without the server: an upload in its pause or with a request in the air gives up in
// that frame, and one that starts afterwards makes a single attempt. Before that, the attempt to come is
// there for a screen to show.
TEST(FileUploaderTest, GoingOnWithoutTheServerEndsTheUploadWhereverItWaits) {
    const std::string aborted = Failure(1, 5, 0, "ConnectionError", "Request aborted");
    const std::string unreachable = Failure(1, 5, 0, "ConnectionError", "Cannot connect to destination host");
    struct Case {
        const char* name;
        ScriptedResponse answer;
        bool offlineFirst;    // gone offline before the upload starts
        std::string failure;  // the attempt's failure line
        Lines after;          // the lines after it
    };
    const Case cases[] = {
        {"in the pause",
         Answer(503),
         false,
         Failure(1, 5, 503, "ProtocolError", "HTTP/1.1 503 Service Unavailable"),
         {"Retrying upload in 3s", "Upload not retried - going on without the server"}},
        {"in the air", Answer(201, 30), false, aborted, {"Upload not retried - going on without the server"}},
        {"before", Answer(0), true, unreachable, {"Upload not retried - going on without the server"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Registered scene;
        auto& http = scene.Script([&](const WebRequest&) { return c.answer; });
        if (c.offlineFirst) scene.uploader->GoOffline();
        Outcome outcome;
        scene.Upload(outcome);
        scene.engine.RunFor(1, 64);
        if (!c.offlineFirst) {
            EXPECT_TRUE(outcome.calls.empty());
            scene.uploader->GoOffline();
            scene.engine.RunFrames(1);
        }
        ASSERT_EQ(outcome.calls.size(), 1u);
        EXPECT_FALSE(outcome.calls[0].first);
        EXPECT_LE(outcome.calls[0].second, 66 * kFrame);
        scene.engine.RunFor(30, 64);
        EXPECT_EQ(outcome.calls.size(), 1u);
        EXPECT_EQ(http.sent().size(), 1u);
        Lines expected{"PostRequest", "Upload TRY", "Upload Process", c.failure};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(scene.Texts(), expected);
        // Only an attempt that was to be tried again is shown as coming.
        const FileUploader::Retry& retry = scene.uploader->latestRetry;
        EXPECT_EQ(retry.serial, c.answer.status == 503 ? 1 : 0);
    }
}

TEST(FileUploaderTest, TheAttemptToComeIsSaidInPersianWithWhyTheLastFailed) {
    Registered scene;
    int n = 0;
    scene.Script([&](const WebRequest&) { return n++ == 0 ? Answer(503) : Answer(0); });
    Outcome outcome;
    scene.Upload(outcome, "a", "SignUp");
    scene.engine.RunFor(1, 64);
    FileUploader::Retry retry = scene.uploader->latestRetry;
    EXPECT_EQ(retry.serial, 1);
    EXPECT_EQ(retry.fileName, "SignUp");
    EXPECT_EQ(retry.next, 2);
    EXPECT_EQ(retry.attempts, 5);
    EXPECT_EQ(RetryStatusText(retry),
              "سرور پاسخ‌ها را نگرفت (کد ۵۰۳)، تلاش ۲ از ۵");
    scene.engine.RunFor(3, 64);
    retry = scene.uploader->latestRetry;
    EXPECT_EQ(retry.serial, 2);
    EXPECT_EQ(RetryStatusText(retry),
              "سرور در دسترس نیست، فرستادن پاسخ‌ها: تلاش ۳ از ۵");
    retry.fileName = "export";
    EXPECT_EQ(RetryStatusText(retry),
              "سرور در دسترس نیست، فرستادن نتیجه‌ها: تلاش ۳ از ۵");
}

}  // namespace
}  // namespace fishtap
