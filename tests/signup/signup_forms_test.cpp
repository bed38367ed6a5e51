// The sign-up forms: the widget form's file, registration and upload and the scene that follows; the fixed
// list's file inside the data directory; what happens when a file cannot be written; the instruction pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/SignUpScene.h"
#include "export/Outbox.h"
#include "export/OutboxRun.h"
#include "net/FileUploader.h"
#include "net/UserCreator.h"
#include "net_fixture.h"
#include "platform/services/Files.h"
#include "scratch_dir.h"
#include "signup/InstructionHandler.h"
#include "signup/SignUpHandler.h"
#include "signup/SignUpManager.h"

using namespace fishtap;
using namespace fishtap::nettest;
namespace fs = std::filesystem;

namespace {

const std::string kNone = "  بی پاسخ  ";

class SignUpFormsTest : public ::testing::Test {
  protected:
    NetScene net;
    SteppedEngine& engine = net.engine;
    fs::path root, data;
    std::string previousData = PersistentDataPath();

    void SetUp() override {
        root = fishtap::testing::ScratchDir("fishtap-signup");
        data = root / "data";
        fs::create_directories(data);
        SetPersistentDataPath(data.string());
        // The test's log, panel and all, across the scenes.
        engine.DontDestroyOnLoad(&ScreenDebug::Instance()->gameObject());
        engine.DontDestroyOnLoad(&ScreenDebug::Instance()->debug->gameObject());
        engine.RegisterScene(1, "next", [](Engine& e) { e.CreateGameObject("NextScene"); });
    }
    void TearDown() override {
        SetPersistentDataPath(previousData);
        fs::remove_all(root);
    }

    std::string Slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool NextSceneLoaded() { return engine.activeSceneIndex() == 1 && engine.Find("NextScene"); }
    void Type(GameObject& box, const std::string& text) {
        engine.Tap(box);
        engine.QueueTextInput(text);
        engine.QueueKey(KeyCode::Return);
        engine.RunFrames(1);
    }

    // A widget form of a free-text name, a question left open, a choice, and a widget hidden at creation.
    struct Form {
        Ref<SignUpHandler> handler;
        Ref<AnswerBase> name, open, choice, hidden;
    };
    Form form;
    void BuildForm(bool sendAnswers = true) {
        engine.RegisterScene(0, "form", [this, sendAnswers](Engine& e) {
            auto& canvas = e.CreateGameObject("Canvas");
            canvas.AddComponent<Canvas>();
            auto& view = e.CreateGameObject("View", &canvas);
            auto& waitPanel = e.CreateGameObject("Wait", &canvas);
            waitPanel.SetActive(false);
            form.name = form::FreeText(e, view, "Name", "Name", 600);
            form.open = form::FreeText(e, view, "Open", "Q2", 400);
            form.hidden = form::FreeText(e, view, "Hidden", "Later", 200);
            form.hidden->gameObject().SetActive(false);
            form.choice = form::Choice(e, view, "Choice", "Q3", {"A", "B"}, 0);
            form.handler = e.CreateGameObject("SignUpHandler").AddComponent<SignUpHandler>();
            form.handler->questionairesParent = view.ref();
            form.handler->viewPort = view.ref();
            form.handler->wait = waitPanel.ref();
            form.handler->nameBox = form.name->gameObject().GetComponentRef<SimpleBlankSpaceAnswer>();
            form.handler->userCreator = UserCreator::Instance()->SelfRef<UserCreator>();
            form.handler->sendAnswers = sendAnswers;
        });
        engine.LoadScene(0);
        engine.RunFrames(1);  // the form has started before the examiner types, as it has on a screen
    }
    // Answers as the examiner would, shows and answers the late widget, and submits.
    void FillAndSubmit() {
        Type(*form.name->gameObject().FindChild(signup_scene::BoxName(0)), "سارا");
        engine.Tap(*form.choice->gameObject().FindChild(signup_scene::OptionName(1)));
        engine.RunFrames(1);
        form.hidden->gameObject().SetActive(true);
        Type(*form.hidden->gameObject().FindChild(signup_scene::BoxName(0)), "late");
        form.handler->SignUp();
        EXPECT_FALSE(form.handler->viewPort->activeSelf());
        EXPECT_TRUE(form.handler->wait->activeSelf());
    }
};

const std::string kFormFile = "Name    سارا\n\nQ2    " + kNone + "\n\nQ3    B\n\n";

TEST_F(SignUpFormsTest, WidgetFormWritesItsFileRegistersUploadsUnderTheNameAndThenLoadsTheNextScene) {
    auto& http = net.Script([](const WebRequest& r) {
        return Answer(r.url().find("/Users") != std::string::npos ? 201 : 200, 0.5);
    });
    BuildForm();
    FillAndSubmit();
    form.handler->SignUp();  // a second press does not submit again
    // Before the upload has answered, the answers wait in the outbox, as they are to be uploaded.
    engine.RunFrames(2);
    Outbox outbox = Outbox::InDataDirectory();
    ASSERT_EQ(outbox.List().size(), 1u);
    EXPECT_EQ(outbox.Read(outbox.List()[0], "SignUp"), kFormFile);
    EXPECT_EQ(outbox.List()[0].location, "سارا");
    // Once the server knows the user, the entry says so, before the upload has answered: sent again, the
    // answers would go under the same user.
    ASSERT_TRUE(engine.RunUntil([&] { return UserCreator::Instance()->isRegistered; }, 30));
    engine.RunFrames(2);
    ASSERT_EQ(http.sent().size(), 2u);
    EXPECT_EQ(outbox.List()[0].userId, UserCreator::Instance()->userid);
    EXPECT_TRUE(outbox.List()[0].registered);
    ASSERT_TRUE(engine.RunUntil([&] { return NextSceneLoaded(); }, 30));
    EXPECT_TRUE(outbox.List().empty());  // taken by the server: nothing waits

    EXPECT_EQ(Slurp(data / "SignUp.txt"), kFormFile);
    ASSERT_EQ(http.sent().size(), 2u);
    EXPECT_NE(http.sent()[0].url.find("/Users"), std::string::npos);
    const SentRequest& upload = http.sent()[1];
    std::map<std::string, std::string> parts;
    for (const FormPart& p : upload.form) parts[p.name] = p.data;
    EXPECT_EQ(parts["fileName"], "SignUp");
    EXPECT_EQ(parts["rawdata"], kFormFile);
    EXPECT_EQ(parts["location"], "سارا SignUp");
    EXPECT_EQ(parts["userid"], UserCreator::Instance()->userid.value_or(""));
    // The services outlive the form's scene, with the location kept for the uploads that follow.
    EXPECT_EQ(FileUploader::Instance()->location, "سارا");
    EXPECT_TRUE(UserCreator::Instance()->isRegistered);
}

TEST_F(SignUpFormsTest, WhenTheFileCannotBeWrittenTheAnswersAreSentFromMemoryAndTheFlowGoesOn) {
    // A directory in the way that is not empty cannot be removed.
    fs::create_directories(data / "SignUp.txt" / "keep");
    auto& http = net.Script([](const WebRequest& r) {
        return Answer(r.url().find("/Users") != std::string::npos ? 201 : 500);  // the upload fails as well
    });
    BuildForm();
    FillAndSubmit();
    FileUploader::Instance()->uploadAttempts = 1;
    ASSERT_TRUE(engine.RunUntil([&] { return NextSceneLoaded(); }, 60));

    ASSERT_EQ(http.sent().size(), 2u);
    for (const FormPart& p : http.sent()[1].form) {
        if (p.name == "rawdata") {
            EXPECT_EQ(p.data, kFormFile);
        }
    }
    ASSERT_EQ(net.errors.size(), 2u) << "the write and the upload";
    EXPECT_EQ(net.errors[0].rfind("Sign-up write failed: Could not delete directory ", 0), 0u)
        << net.errors[0];
    auto screen = net.Texts();
    EXPECT_NE(std::find(screen.begin(), screen.end(), net.errors[0]), screen.end()) << "on the screen too";
    EXPECT_TRUE(fs::is_directory(data / "SignUp.txt" / "keep"));
}

TEST_F(SignUpFormsTest, AnswersThatDidNotArriveWaitInTheOutboxUnderTheirUserAndTheNextSignUpLeavesThem) {
    auto& http = net.Script(
        [](const WebRequest& r) { return Answer(r.url().find("/Users") != std::string::npos ? 201 : 503); });
    BuildForm();
    FillAndSubmit();
    FileUploader::Instance()->uploadAttempts = 1;
    ASSERT_TRUE(engine.RunUntil([&] { return NextSceneLoaded(); }, 60));
    const std::string firstUser = UserCreator::Instance()->userid.value_or("");
    Outbox outbox = Outbox::InDataDirectory();
    ASSERT_EQ(outbox.List().size(), 1u);
    const OutboxEntry first = outbox.List()[0];
    EXPECT_EQ(outbox.Read(first, "SignUp"), kFormFile);
    // Registered, so a later send goes under the same user as the upload that failed.
    EXPECT_EQ(first.userId, firstUser);
    EXPECT_TRUE(first.registered);
    // The game of this run keeps its tables in the same entry.
    const std::string key = OutboxRun::TakeKey();
    EXPECT_EQ(key, first.runStart);
    EXPECT_NE(OutboxRun::TakeKey(), key);  // handed out once

    // The next child signs up, and its upload fails too: its answers go beside the first child's.
    BuildForm();
    Type(*form.name->gameObject().FindChild(signup_scene::BoxName(0)), "علی");
    form.handler->SignUp();
    ASSERT_TRUE(engine.RunUntil([&] { return NextSceneLoaded(); }, 60));
    ASSERT_EQ(http.sent().size(), 4u);
    auto entries = outbox.List();
    ASSERT_EQ(entries.size(), 2u);
    const auto kept = std::find_if(entries.begin(), entries.end(),
                                   [&](const OutboxEntry& e) { return e.runStart == first.runStart; });
    ASSERT_NE(kept, entries.end());
    EXPECT_EQ(outbox.Read(*kept, "SignUp"), kFormFile);
    EXPECT_EQ(kept->location, "سارا");
}

// The sign-up scene's wait with the server away: after the first failed try the wait says which try of how
// many is under way and shows the control to go on; a tap on it lets the game follow at once, with the
// answers in the outbox.
TEST_F(SignUpFormsTest, WithTheServerAwayTheWaitSaysWhichTryAndTheExaminerCanGoOn) {
    auto& http = net.Script([](const WebRequest&) {
        return Failed(0, WebRequestResult::ConnectionError, "Couldn't connect to server");
    });
    SignUpSceneOptions options;
    options.instructionPictures.clear();
    engine.RegisterScene(0, "signup", [&](Engine& e) { BuildSignUpScene(e, options); });
    engine.LoadScene(0);
    engine.RunFrames(1);
    EXPECT_FALSE(engine.Find(signup_scene::kInstructionPanel));  // no pages: nothing to read
    engine.FindObjectOfType<SignUpHandler>()->SignUp();
    GameObject* wait = engine.Find(signup_scene::kWait);
    ASSERT_TRUE(wait);
    auto status = wait->FindChild(signup_scene::kWaitStatus)->GetComponentRef<Text>();
    GameObject* goOn = wait->FindChild(signup_scene::kGoOnWithoutServer);
    ASSERT_TRUE(goOn);
    EXPECT_EQ(status->text, "");
    EXPECT_FALSE(goOn->activeSelf());
    engine.RunFrames(3);  // the first registration has failed
    EXPECT_EQ(status->text, "سرور در دسترس نیست، تلاش ۱ از ۵");
    EXPECT_TRUE(goOn->activeSelf());
    // The uploader's next try, 20 s on.
    engine.RunFor(20.5, 64);
    EXPECT_EQ(status->text, "سرور در دسترس نیست، تلاش ۲ از ۵");
    EXPECT_EQ(http.sent().size(), 2u);
    const auto screen = net.Texts();
    EXPECT_EQ(std::count(screen.begin(), screen.end(), "The server cannot be reached, try 2 of 5"), 1);

    engine.Tap(*goOn);
    ASSERT_TRUE(engine.RunUntil([&] { return NextSceneLoaded(); }, 1));
    EXPECT_EQ(http.sent().size(), 2u);  // no further try
    EXPECT_TRUE(FileUploader::Instance()->offline);
    Outbox outbox = Outbox::InDataDirectory();
    ASSERT_EQ(outbox.List().size(), 1u);
    EXPECT_EQ(outbox.Read(outbox.List()[0], "SignUp"), Slurp(data / "SignUp.txt"));
    EXPECT_FALSE(outbox.List()[0].registered);
}

// The server registers the user but does not take the answers: the wait says so, attempt by attempt, and the
// control to go on comes back; a tap ends the upload's pause at once, with the answers in the outbox under
// the registered user.
TEST_F(SignUpFormsTest, OnceRegisteredTheWaitFollowsTheAnswersUploadAndTheExaminerCanStillGoOn) {
    auto& http = net.Script([](const WebRequest& r) {
        return r.url().find("/Users") != std::string::npos ? Answer(201) : Answer(503);
    });
    SignUpSceneOptions options;
    options.instructionPictures.clear();
    engine.RegisterScene(0, "signup", [&](Engine& e) { BuildSignUpScene(e, options); });
    engine.LoadScene(0);
    engine.RunFrames(1);
    engine.FindObjectOfType<SignUpHandler>()->SignUp();
    GameObject* wait = engine.Find(signup_scene::kWait);
    auto status = wait->FindChild(signup_scene::kWaitStatus)->GetComponentRef<Text>();
    GameObject* goOn = wait->FindChild(signup_scene::kGoOnWithoutServer);
    engine.RunFrames(6);  // registered, and the first attempt has failed
    EXPECT_TRUE(UserCreator::Instance()->isRegistered);
    EXPECT_EQ(status->text, "سرور پاسخ‌ها را نگرفت (کد ۵۰۳)، تلاش ۲ از ۵");
    EXPECT_TRUE(goOn->activeSelf());
    engine.RunFor(3.5, 64);
    EXPECT_EQ(status->text, "سرور پاسخ‌ها را نگرفت (کد ۵۰۳)، تلاش ۳ از ۵");
    const size_t sent = http.sent().size();
    EXPECT_EQ(sent, 3u);  // the registration and two attempts

    engine.Tap(*goOn);
    ASSERT_TRUE(engine.RunUntil([&] { return NextSceneLoaded(); }, 0.1));
    EXPECT_EQ(http.sent().size(), sent);
    Outbox outbox = Outbox::InDataDirectory();
    ASSERT_EQ(outbox.List().size(), 1u);
    EXPECT_EQ(outbox.Read(outbox.List()[0], "SignUp"), Slurp(data / "SignUp.txt"));
    EXPECT_TRUE(outbox.List()[0].registered);
    EXPECT_EQ(outbox.List()[0].userId, UserCreator::Instance()->userid);
}

TEST_F(SignUpFormsTest, WithSendingOffTheFormWritesItsFileAndGoesOnWithoutTheNetwork) {
    auto& http = net.Script([](const WebRequest&) { return Answer(200); });
    fs::create_directories(data / "SignUp.txt");  // an empty directory in the way is removed
    BuildForm(false);
    FillAndSubmit();
    ASSERT_TRUE(engine.RunUntil([&] { return NextSceneLoaded(); }, 5));
    EXPECT_EQ(Slurp(data / "SignUp.txt"), kFormFile);
    EXPECT_TRUE(http.sent().empty());
    EXPECT_FALSE(UserCreator::Instance()->userid.has_value());
    EXPECT_TRUE(Outbox::InDataDirectory().List().empty());
}

TEST_F(SignUpFormsTest, FixedListAppendsABlockPerSubmissionInsideTheDataDirectory) {
    // The list an earlier version kept beside the data directory, shared with every data folder there, is
    // moved in by the first submission and not again.
    fs::create_directories(root / "signup");
    std::ofstream(root / "signup" / "signup.txt") << "earlier : q\n\n";
    SignUpSceneOptions options;
    options.form = SignUpForm::List;
    options.instructionPictures.clear();
    engine.RegisterScene(0, "list", [&](Engine& e) { BuildSignUpScene(e, options); });
    const auto& questions = SignUpListQuestions();
    ASSERT_EQ(questions.size(), 19u);
    for (int submission = 0; submission < 2; ++submission) {
        engine.LoadScene(0);
        engine.RunFrames(1);
        auto* manager = engine.FindObjectOfType<SignUpManager>();
        ASSERT_EQ(manager->questionnaires.size(), 19u);
        EXPECT_EQ(manager->questionnaires[3]->question->text, questions[3].question);
        Type(*engine.Find(questions[0].field)->FindChild(signup_scene::kRowInput),
             "Sara " + std::to_string(submission));
        // The list is sent from its last page.
        for (int page = 0; page < 3; ++page) {
            EXPECT_FALSE(engine.Find(signup_scene::kSubmit));
            engine.Tap(*engine.Find(signup_scene::kNextPage));
            engine.RunFrames(1);
            if (!engine.Find(signup_scene::kNextPage)) break;
        }
        ASSERT_TRUE(engine.Find(signup_scene::kSubmit));
        engine.Tap(*engine.Find(signup_scene::kSubmit));
        ASSERT_TRUE(engine.RunUntil([&] { return NextSceneLoaded(); }, 5));
    }
    EXPECT_EQ(SignUpManager().Directory(), (data / "signup").string());
    std::string file = Slurp(data / "signup" / "signup.txt");
    std::string block;
    for (const auto& q : questions) block += " : " + q.question + "\n\n";
    std::string first = "Sara 0" + block, second = "Sara 1" + block;
    EXPECT_EQ(file, "earlier : q\n\n" + first + second) << "38 entries, in row order, after the earlier ones";
    EXPECT_FALSE(fs::exists(root / "signup" / "signup.txt"));
    EXPECT_FALSE(fs::exists(data / "signup.txt"));
}

TEST_F(SignUpFormsTest, FixedListThatCannotWriteItsDirectoryKeepsTheBlockInTheDataDirectory) {
    std::ofstream(data / "signup") << "a file where the directory belongs";
    SignUpSceneOptions options;
    options.form = SignUpForm::List;
    options.instructionPictures.clear();
    engine.RegisterScene(0, "list", [&](Engine& e) { BuildSignUpScene(e, options); });
    engine.LoadScene(0);
    engine.RunFrames(1);
    engine.FindObjectOfType<SignUpManager>()->SignUp();
    ASSERT_TRUE(engine.RunUntil([&] { return NextSceneLoaded(); }, 5));
    std::string file = Slurp(data / "signup.txt");
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 38);
    ASSERT_EQ(net.errors.size(), 1u);
    EXPECT_EQ(net.errors[0].rfind("Sign-up list write failed: Could not create directory ", 0), 0u)
        << net.errors[0];
    EXPECT_NE(net.errors[0].find("the answers were added to " + (data / "signup.txt").string()),
              std::string::npos);
}

TEST_F(SignUpFormsTest, InstructionsCoverTheFormUntilTheirLastPageIsPassed) {
    for (int pages : {1, 3}) {
        SCOPED_TRACE(pages);
        SignUpSceneOptions options;
        options.instructionPictures.resize(static_cast<size_t>(pages), "page");
        options.sendAnswers = false;
        engine.RegisterScene(0, "signup", [&](Engine& e) { BuildSignUpScene(e, options); });
        engine.LoadScene(0);
        engine.RunFrames(1);
        auto* instructions = engine.FindObjectOfType<InstructionHandler>();
        ASSERT_TRUE(instructions);
        GameObject* panel = engine.Find(signup_scene::kInstructionPanel);
        ASSERT_TRUE(panel);
        const Sprite* next = instructions->button->sprite.get();
        for (int page = 0; page < pages; ++page) {
            EXPECT_EQ(instructions->instructionsImage->sprite,
                      instructions->instructions[static_cast<size_t>(page)]);
            bool last = page == pages - 1;
            EXPECT_EQ(instructions->button->sprite.get(),
                      last && pages > 1 ? instructions->signUp.get() : next);
            // A press on the form does not reach it through the panel.
            engine.Tap(*engine.Find("Name")->FindChild(signup_scene::BoxName(0)));
            engine.RunFrames(1);
            EXPECT_EQ(engine.selectedObject(), nullptr);
            engine.Tap(*engine.Find(signup_scene::kNextButton));
            engine.RunFrames(1);
        }
        EXPECT_FALSE(panel->activeSelf());
        engine.Tap(*engine.Find("Name")->FindChild(signup_scene::BoxName(0)));
        engine.RunFrames(1);
        EXPECT_EQ(engine.selectedObject(), engine.Find("Name")->FindChild(signup_scene::BoxName(0)));
    }
}

}  // namespace
