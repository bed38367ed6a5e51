#include "app/SignUpScene.h"

#include "app/SceneKit.h"
#include "core/ScreenDebug.h"
#include "net/UserCreator.h"
#include "platform/ui/ButtonPressEffect.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Toggle.h"
#include "signup/ContentHandler.h"
#include "signup/FormPager.h"
#include "signup/InstructionHandler.h"
#include "signup/SignUpHandler.h"
#include "signup/SignUpManager.h"

namespace fishtap {

using namespace kit;

std::string signup_scene::BoxName(size_t i) { return "Box" + std::to_string(i); }
std::string signup_scene::OptionName(size_t i) { return "Option" + std::to_string(i); }
std::string signup_scene::PageName(size_t i) { return "Page" + std::to_string(i); }

const std::vector<FormQuestion>& SignUpFormQuestions() {
    using Q = FormQuestion;
    static const std::vector<Q> questions = {
        {"Name", Q::FreeText, "نام و نام خانوادگی کودک", {}, {}},
        {"Sex", Q::Choice, "جنسیت", {"پسر", "دختر"}, {}},
        {"DateOfBirth", Q::FreeText, "تاریخ تولد", {}, {}},
        {"Handedness", Q::Choice, "دست غالب", {"راست", "چپ", "هر دو"}, {}},
        {"Psychologist",
         Q::DetailedChoice,
         "مراجعه به روان‌شناس یا روان‌پزشک",
         {"بله", "خیر"},
         {"علت"}},
        {"Diagnoses",
         Q::DetailedChoice,
         "تشخیص نقص توجه و بیش‌فعالی",
         {"بله", "خیر"},
         {"تشخیص‌های دیگر"}},
        {"MedicationNow", Q::DetailedChoice, "مصرف دارو در حال حاضر", {"بله", "خیر"}, {"نام و مقدار دارو"}},
        {"MedicationBefore",
         Q::DetailedChoice,
         "مصرف دارو در گذشته",
         {"بله", "خیر"},
         {"نام دارو و مدت مصرف"}},
        {"Examiner", Q::FreeText, "نام آزمونگر", {}, {}},
        {"Relation",
         Q::Choice,
         "نسبت آزمونگر با کودک",
         {"مادر", "پدر", "آموزگار", "روان‌شناس", "دیگر"},
         {}},
        {"Session", Q::Detailed, "آزمون", {}, {"تاریخ", "ساعت", "مکان"}},
        {"Distraction", Q::FreeText, "عوامل حواس‌پرتی هنگام آزمون", {}, {}},
        {"BirthOrder", Q::FreeText, "فرزند چندم خانواده", {}, {}},
        {"FamilyHistory", Q::FreeText, "سابقهٔ بیماری روانی در خانواده", {}, {}},
        {"IllToday", Q::DetailedChoice, "آیا کودک امروز بیمار است؟", {"بله", "خیر"}, {"بیماری"}},
    };
    return questions;
}

const std::vector<ListQuestion>& SignUpListQuestions() {
    static const std::vector<ListQuestion> questions = {
        {"firstLastName", "نام و نام خانوادگی", "مثلاً سارا رضایی"},
        {"sex", "جنسیت", "پسر / دختر"},
        {"dateOfBirth", "تاریخ تولد", "۱۳۹۶/۰۵/۱۲"},
        {"isLeftHanded", "آیا کودک چپ‌دست است؟", "بله / خیر"},
        {"beenToShrink",
         "آیا تاکنون به روان‌شناس یا روان‌پزشک مراجعه کرده "
         "است؟",
         "بله / خیر، علت"},
        {"hasADHD", "آیا تشخیص نقص توجه و بیش‌فعالی دارد؟", "بله / خیر"},
        {"hasOtherProblems", "مشکلات دیگر", "در صورت وجود بنویسید"},
        {"isUsingMediceneForADHD",
         "آیا اکنون برای نقص توجه دارو مصرف می‌کند؟", "نام و مقدار دارو"},
        {"uedMedicene", "داروهایی که در گذشته مصرف کرده است", "نام دارو و مدت مصرف"},
        {"examinerName", "نام آزمونگر", "نام و نام خانوادگی"},
        {"examinerRelation", "نسبت آزمونگر با کودک", "مادر، پدر، آموزگار…"},
        {"date", "تاریخ آزمون", "۱۴۰۳/۰۹/۰۱"},
        {"time", "ساعت آزمون", "۱۰:۳۰"},
        {"place", "مکان آزمون", "خانه، مدرسه، مطب…"},
        {"distraction", "عوامل حواس‌پرتی", "صدا، رفت‌وآمد…"},
        {"nThChild", "فرزند چندم خانواده است؟", "مثلاً دوم از سه فرزند"},
        {"areRelativesNuts", "سابقهٔ بیماری روانی در خانواده", "بله / خیر، کدام"},
        {"isSick", "آیا کودک امروز بیمار است؟", "بله / خیر"},
        {"isDistracted", "آیا کودک هنگام آزمون حواس‌پرت بود؟", "بله / خیر"},
    };
    return questions;
}

namespace {

constexpr const char* kNameQuestion = "Name";  // its answer labels every upload of the run

// Sizes in layout units of the 1080 x 1920 layer, 3 units to a dp. Every box, option and button is at least
// 48 dp high (150 units) and apart from its neighbours, so an examiner's finger lands on the one it means.
constexpr float kControlHeight = 150, kControlGap = 24, kRowGap = 40;
// A row of the form: the question on the right, the answer area on the left.
constexpr float kRowWidth = 1040, kAreaLeft = -520, kAreaWidth = 680, kQuestionWidth = 340;
// Options narrower than this do not hold their label: the row then puts them on a line of their own, under
// its question, across the whole row.
constexpr float kMinOptionWidth = 180, kQuestionLineHeight = 64;
// The part of the area a choice with boxes gives its options.
constexpr float kChoiceWidth = 2 * (kControlHeight + kControlGap);
// The rows of a page lie between the title and the page's buttons.
constexpr float kPageTop = 820, kPageBottom = -770;
constexpr float kNavY = -855, kNavWidth = 440;
// Flat colours where the form has no pictures of its own: dark text on light boxes, light text on the sheet.
const Color kHintColor{0.40f, 0.45f, 0.52f, 1};
const Color kInkColor{0.06f, 0.10f, 0.18f, 1};
const Color kBoxColor{0.97f, 0.98f, 1.0f, 1};
const Color kOptionColor{0.78f, 0.87f, 0.95f, 1};
const Color kChosenColor{1.0f, 0.74f, 0.28f, 1};
const Color kSheetColor{0.03f, 0.14f, 0.26f, 0.9f};

Ref<Image> AddPlain(GameObject& o, Color color) {
    auto img = o.AddComponent<Image>();
    img->color = color;
    return img;
}

bool OptionsOnOwnLine(size_t count) { return kAreaWidth / static_cast<float>(count) < kMinOptionWidth; }

float RowHeight(const FormQuestion& q) {
    bool ownLine = q.kind == FormQuestion::Choice && OptionsOnOwnLine(q.options.size());
    return ownLine ? kQuestionLineHeight + kControlHeight : kControlHeight;
}

struct Row {
    GameObject* root;
    Ref<Text> question;
    float controlsY = 0;  // the controls' centre line, in the row
};
Row StartRow(Engine& e, GameObject& parent, const std::string& name, float y, bool ownLine = false) {
    float height = ownLine ? kQuestionLineHeight + kControlHeight : kControlHeight;
    GameObject& root = Node(e, name, &parent, {0, y}, {kRowWidth, height});
    // Prepared only when complete: the widget's creation step reads what is set below.
    root.SetActive(false);
    if (ownLine) {
        auto label =
            AddLabel(e, "Question", &root, {0, kControlHeight / 2}, {kRowWidth, kQuestionLineHeight}, "", 29);
        return {&root, label, -kQuestionLineHeight / 2};
    }
    float x = kAreaLeft + kAreaWidth + (kRowWidth - kAreaWidth) / 2;
    auto label = AddLabel(e, "Question", &root, {x, 0}, {kQuestionWidth, kControlHeight}, "", 29);
    return {&root, label, 0};
}

// An input field with its text and placeholder labels, placed inside `parent`.
struct Field {
    GameObject* object;
    Ref<InputField> field;
    Ref<Text> placeholder;
};
Field AddField(Engine& e, GameObject& parent, const std::string& name, Vector2 pos, Vector2 size) {
    GameObject& o = Node(e, name, &parent, pos, size);
    AddPlain(o, kBoxColor);
    auto text = AddLabel(e, "Text", &o, {0, 0}, {size.x - 20, size.y}, "", 30);
    text->color = kInkColor;
    text->persianDigits = false;  // what the examiner typed is shown as typed, and sent so
    auto hint = AddLabel(e, "Placeholder", &o, {0, 0}, {size.x - 20, size.y}, "", 28);
    hint->color = kHintColor;
    auto field = o.AddComponent<InputField>();
    field->textComponent = text;
    field->placeholder = hint;
    return {&o, field, hint};
}

Ref<BlankBoxAnswer> AddBox(Engine& e, GameObject& parent, size_t i, Vector2 centre, float width) {
    Field f = AddField(e, parent, signup_scene::BoxName(i), centre, {width - kControlGap, kControlHeight});
    auto box = f.object->AddComponent<BlankBoxAnswer>();
    box->answerInputField = f.field;
    box->placeHolder = f.placeholder;
    return box;
}

// Options right to left from the right end of the area.
void AddOptions(Engine& e, GameObject& parent, size_t count, float right, float width, float y) {
    float w = width / static_cast<float>(count);
    Vector2 size{w - kControlGap, kControlHeight};
    for (size_t i = 0; i < count; ++i) {
        float x = right - (static_cast<float>(i) + 0.5f) * w;
        GameObject& o = Node(e, signup_scene::OptionName(i), &parent, {x, y}, size);
        AddPlain(o, kOptionColor);
        GameObject& mark = Node(e, "Checkmark", &o, {0, 0}, size);
        auto toggle = o.AddComponent<Toggle>();
        toggle->graphic = AddPlain(mark, kChosenColor);
        o.AddComponent<ButtonPressEffect>();
        auto option = o.AddComponent<ToggleAnswer>();
        option->toggle = toggle;
        option->answerText = AddLabel(e, "Label", &o, {0, 0}, {size.x - 16, kControlHeight}, "", 28);
        option->answerText->color = kInkColor;
    }
}

// Boxes right to left, as the labels are read.
void AddBoxes(Engine& e, GameObject& parent, size_t count, float left, float width) {
    float w = width / static_cast<float>(count);
    for (size_t i = 0; i < count; ++i)
        AddBox(e, parent, i, {left + width - (static_cast<float>(i) + 0.5f) * w, 0}, w);
}

template <class W>
Ref<W> Finish(Row row, Ref<W> widget, const std::string& question) {
    widget->questionText = row.question;
    widget->question = question;
    row.root->SetActive(true);
    return widget;
}

}  // namespace

namespace form {

Ref<SimpleBlankSpaceAnswer> FreeText(Engine& e, GameObject& parent, const std::string& name,
                                     const std::string& question, float y) {
    Row row = StartRow(e, parent, name, y);
    auto widget = row.root->AddComponent<SimpleBlankSpaceAnswer>();
    AddBox(e, *row.root, 0, {kAreaLeft + kAreaWidth / 2, 0}, kAreaWidth);
    return Finish(row, widget, question);
}

Ref<CheckBoxAnswer> Choice(Engine& e, GameObject& parent, const std::string& name,
                           const std::string& question, const std::vector<std::string>& options, float y) {
    bool ownLine = OptionsOnOwnLine(options.size());
    Row row = StartRow(e, parent, name, y, ownLine);
    auto widget = row.root->AddComponent<CheckBoxAnswer>();
    widget->toggleAnswersStrings = options;
    if (ownLine)
        AddOptions(e, *row.root, options.size(), kRowWidth / 2, kRowWidth, row.controlsY);
    else
        AddOptions(e, *row.root, options.size(), kAreaLeft + kAreaWidth, kAreaWidth, 0);
    return Finish(row, widget, question);
}

Ref<DetailedAnswer> Detailed(Engine& e, GameObject& parent, const std::string& name,
                             const std::string& question, const std::vector<std::string>& labels, float y) {
    Row row = StartRow(e, parent, name, y);
    auto widget = row.root->AddComponent<DetailedAnswer>();
    widget->blankBoxesQuestion = labels;
    AddBoxes(e, *row.root, labels.size(), kAreaLeft, kAreaWidth);
    return Finish(row, widget, question);
}

Ref<DetailedWithCheckBoxAnswer> DetailedChoice(Engine& e, GameObject& parent, const std::string& name,
                                               const std::string& question,
                                               const std::vector<std::string>& options,
                                               const std::vector<std::string>& labels, float y) {
    Row row = StartRow(e, parent, name, y);
    auto widget = row.root->AddComponent<DetailedWithCheckBoxAnswer>();
    widget->toggleAnswersStrings = options;
    widget->blankBoxesQuestion = labels;
    AddOptions(e, *row.root, options.size(), kAreaLeft + kAreaWidth, kChoiceWidth, 0);
    AddBoxes(e, *row.root, labels.size(), kAreaLeft, kAreaWidth - kChoiceWidth);
    return Finish(row, widget, question);
}

Ref<AnswerBase> Widget(Engine& e, GameObject& parent, const FormQuestion& q, float y) {
    switch (q.kind) {
        case FormQuestion::FreeText:
            return FreeText(e, parent, q.name, q.question, y);
        case FormQuestion::Choice:
            return Choice(e, parent, q.name, q.question, q.options, y);
        case FormQuestion::Detailed:
            return Detailed(e, parent, q.name, q.question, q.boxes, y);
        case FormQuestion::DetailedChoice:
            return DetailedChoice(e, parent, q.name, q.question, q.options, q.boxes, y);
    }
    return {};
}

}  // namespace form

namespace {

struct FormFrame {
    GameObject* view;
    GameObject* wait;
    Ref<FormPager> pager;
    GameObject* rows;  // where the pages go
    Ref<Text> waitStatus;
};

GameObject& AddNavButton(Engine& e, GameObject& view, const std::string& name, float x,
                         const std::string& label, std::function<void()> onClick) {
    GameObject& button = Node(e, name, &view, {x, kNavY}, {kNavWidth, kControlHeight});
    AddImage(button, "overlay_button", kChosenColor);
    AddLabel(e, "Label", &button, {0, 0}, {kNavWidth - 40, kControlHeight - 20}, label, 44)->color =
        kInkColor;
    AddButton(button, std::move(onClick));
    return button;
}

// The form's view with its title, its page buttons and submit button, and the wait indicator shown once it
// is submitted. Forward lies to the left, as the form is read right to left.
FormFrame AddFormFrame(Engine& e, GameObject& canvas, const std::string& rowsName,
                       std::function<void()> submit) {
    GameObject& view = Node(e, signup_scene::kForm, &canvas, {0, 0}, {1080, 1920});
    GameObject& sheet = Node(e, "Sheet", &view, {0, -10}, {1064, 1900});
    AddPlain(sheet, kSheetColor)->raycastTarget = false;
    AddLabel(e, "Title", &view, {0, 890}, {1000, 100}, "پرسش‌نامهٔ پیش از آزمون", 52);
    GameObject& rows = Node(e, rowsName, &view, {0, 0}, {1080, 1920});

    auto pager = view.AddComponent<FormPager>();
    Ref<FormPager> weak = pager;
    const float forward = -(kNavWidth / 2 + kControlGap), back = kNavWidth / 2 + kControlGap;
    pager->submit =
        AddNavButton(e, view, signup_scene::kSubmit, forward, "ثبت و ادامه", std::move(submit)).ref();
    pager->next = AddNavButton(e, view, signup_scene::kNextPage, forward, "صفحهٔ بعد", [weak] {
                      if (FormPager* p = weak.get()) p->Next();
                  }).ref();
    pager->previous = AddNavButton(e, view, signup_scene::kPreviousPage, back, "صفحهٔ قبل", [weak] {
                          if (FormPager* p = weak.get()) p->Previous();
                      }).ref();

    GameObject& wait = Node(e, signup_scene::kWait, &canvas, {0, 0}, {1080, 1920});
    AddImage(wait, "upload_panel").get()->raycastTarget = false;
    // The word, the spinner and what the wait is for, all inside the panel (it spans -150 to 710).
    AddLabel(e, "Label", &wait, {0, 470}, {900, 200}, "لطفاً صبر کنید…", 70);
    GameObject& spinner = Node(e, "Spinner", &wait, {0, 220}, {160, 160});
    AddImage(spinner, "spinner").get()->raycastTarget = false;
    auto status = AddLabel(e, signup_scene::kWaitStatus, &wait, {0, 10}, {960, 180}, "", 44);
    wait.SetActive(false);
    return {&view, &wait, pager, &rows, status};
}

GameObject& AddPage(Engine& e, FormFrame& frame) {
    GameObject& page =
        Node(e, signup_scene::PageName(frame.pager->pages.size()), frame.rows, {0, 0}, {1080, 1920});
    frame.pager->pages.push_back(page.ref());
    return page;
}

void BuildWidgetForm(Engine& e, GameObject& canvas, const SignUpSceneOptions& options) {
    auto handler = Service<SignUpHandler>(e, "SignUpHandler");
    Ref<SignUpHandler> weak = handler;
    FormFrame frame = AddFormFrame(e, canvas, "Questions", [weak] {
        if (SignUpHandler* h = weak.get()) h->SignUp();
    });
    // Rows fill a page from the top and go on over the next page when they reach its buttons.
    GameObject* page = nullptr;
    float top = kPageBottom;
    for (const FormQuestion& q : SignUpFormQuestions()) {
        float height = RowHeight(q);
        if (!page || top - height < kPageBottom) {
            page = &AddPage(e, frame);
            top = kPageTop;
        }
        auto widget = form::Widget(e, *page, q, top - height / 2);
        if (q.name == kNameQuestion)
            handler->nameBox = widget->gameObject().GetComponentRef<SimpleBlankSpaceAnswer>();
        top -= height + kRowGap;
    }
    handler->questionairesParent = frame.rows->ref();
    handler->viewPort = frame.view->ref();
    handler->wait = frame.wait->ref();
    handler->waitStatus = frame.waitStatus;
    // Shown only once a registration try or an upload attempt of the answers has failed.
    GameObject& goOn =
        Node(e, signup_scene::kGoOnWithoutServer, frame.wait, {0, -330}, {640, kControlHeight});
    AddImage(goOn, "overlay_button", kChosenColor);
    AddLabel(e, "Label", &goOn, {0, 0}, {600, kControlHeight - 20}, "ادامه بدون سرور", 44)->color = kInkColor;
    AddButton(goOn, [weak] {
        if (SignUpHandler* h = weak.get()) h->GoOnWithoutServer();
    });
    goOn.SetActive(false);
    handler->goOnWithoutServer = goOn.ref();
    // The registration service and the uploader are made on demand, so they outlive this scene: the game
    // scene's uploads wait for the user registered here and carry the location fixed here.
    if (UserCreator* users = UserCreator::Instance()) handler->userCreator = users->SelfRef<UserCreator>();
    handler->sendAnswers = options.sendAnswers;
}

void BuildListForm(Engine& e, GameObject& canvas) {
    auto manager = Service<SignUpManager>(e, "SignUpManager");
    Ref<SignUpManager> weak = manager;
    FormFrame frame = AddFormFrame(e, canvas, signup_scene::kList, [weak] {
        if (SignUpManager* m = weak.get()) m->SignUp();
    });
    auto content = frame.rows->AddComponent<ContentHandler>();
    content->spacing = kControlHeight + kRowGap;
    content->rowsPerPage = static_cast<int>((kPageTop - kPageBottom + kRowGap) / content->spacing);
    auto records = manager->Records();
    const auto& questions = SignUpListQuestions();
    GameObject* page = nullptr;
    for (size_t k = 0; k < questions.size(); ++k) {
        if (k % static_cast<size_t>(content->rowsPerPage) == 0) page = &AddPage(e, frame);
        // Every row starts at the top of its page; the content handler stacks them.
        GameObject& row = Node(e, questions[k].field, page, {0, kPageTop - kControlHeight / 2},
                               {kRowWidth, kControlHeight});
        auto questionnaire = row.AddComponent<Questionnaire>();
        questionnaire->question = AddLabel(e, "Question", &row, {270, 0}, {480, kControlHeight}, "", 28);
        Field f = AddField(e, row, signup_scene::kRowInput, {-270, 0}, {480, kControlHeight});
        questionnaire->inputFieldPlaceHolder = f.placeholder;
        Ref<Questionnaire> weakRow = questionnaire;
        f.field->onEndEdit.AddListener([weakRow](const std::string& text) {
            if (Questionnaire* r = weakRow.get()) r->OnRecieveAnswer(text);
        });
        records[k]->question = questions[k].question;
        records[k]->sampleAnswer = questions[k].sampleAnswer;
    }
    manager->ch = content;
    manager->viewPort = frame.view->ref();
    manager->wait = frame.wait->ref();
}

}  // namespace

void BuildSignUpScene(Engine& e, const SignUpSceneOptions& options) {
    auto screenDebug = Service<ScreenDebug>(e, "ScreenDebug");
    auto instructions = Service<InstructionHandler>(e, "InstructionHandler");

    GameObject& canvas = ScreenLayer(e);
    SeaBackground(e, canvas);

    if (options.form == SignUpForm::List)
        BuildListForm(e, canvas);
    else
        BuildWidgetForm(e, canvas, options);

    // The instructions lie over the form and take every press until they are passed.
    GameObject& panel = Node(e, signup_scene::kInstructionPanel, &canvas, {0, 0}, {1080, 1920});
    AddPlain(panel, {0, 0, 0, 0});  // unseen, it takes the presses that would reach the form
    GameObject& pageObject = Node(e, "Page", &panel, {0, 0}, {1080, 1920});
    auto page = pageObject.AddComponent<Image>();
    page->raycastTarget = false;
    GameObject& next = Node(e, signup_scene::kNextButton, &panel, {0, -820}, {420, 160});
    auto nextImage = AddImage(next, "start_mission");
    Ref<InstructionHandler> weakInstructions = instructions;
    AddButton(next, [weakInstructions] {
        if (InstructionHandler* h = weakInstructions.get()) h->Next();
    });
    for (const std::string& picture : options.instructionPictures)
        instructions->instructions.push_back(Picture(picture));
    instructions->instructionsImage = page;
    instructions->button = nextImage;
    instructions->instructionsPanel = panel.ref();
    instructions->signUp = Picture("start_button");

    // Under the page buttons, the one strip of the layer the form leaves free.
    auto debugPanel = AddDebugStrip(e, canvas, {0, -946}, {1040, 28}, 1, 20);
    screenDebug->debug = debugPanel;
    screenDebug->debugging = options.debugging;
}

}  // namespace fishtap
