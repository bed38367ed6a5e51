#include "app/SceneKit.h"

#include "app/CameraMatchesLayer.h"
#include "app/ShowsAlong.h"
#include "platform/ui/ButtonPressEffect.h"
#include "platform/ui/World.h"
#include "presentation/CameraBackgroundFit.h"
#include "presentation/ResponsiveCanvasScaler.h"

namespace fishtap::kit {

AudioClipPtr Sound(const std::string& name, float length) {
    return MakeClip(name, "audio/" + name + ".ogg", length);
}

SpritePtr Picture(const std::string& name) {
    return std::make_shared<Sprite>(Sprite{name, "images/" + name + ".svg"});
}

GameObject& Node(Engine& e, const std::string& name, GameObject* parent, Vector2 pos, Vector2 size) {
    GameObject& o = e.CreateGameObject(name, parent);
    ui::Place(o, pos, size);
    return o;
}

GameObject& ScreenLayer(Engine& e) {
    GameObject& canvas = e.CreateGameObject("Canvas");
    canvas.AddComponent<Canvas>();
    canvas.AddComponent<CanvasScaler>();  // 1080 x 1920 reference
    // Follows the width on screens narrower than the reference and the height on wider ones, so the whole
    // layer stays visible on a tablet or a landscape window as well as on a tall phone.
    canvas.AddComponent<ResponsiveCanvasScaler>();
    ui::Place(canvas, {0, 0}, {1080, 1920});
    return canvas;
}

Ref<Image> AddImage(GameObject& o, const std::string& picture, Color color) {
    auto img = o.AddComponent<Image>();
    img->sprite = Picture(picture);
    img->color = color;
    return img;
}

Ref<Text> AddLabel(Engine& e, const std::string& name, GameObject* parent, Vector2 pos, Vector2 size,
                   const std::string& text, int fontSize) {
    GameObject& o = Node(e, name, parent, pos, size);
    auto label = o.AddComponent<Text>();
    label->font = kPersianFont;
    label->rightToLeft = true;
    label->persianDigits = true;
    label->text = text;
    label->fontSize = fontSize;
    return label;
}

Ref<Button> AddButton(GameObject& o, std::function<void()> onClick) {
    auto button = o.AddComponent<Button>();
    button->targetGraphic = o.GetComponentRef<Image>();
    button->AddListener(std::move(onClick));
    o.AddComponent<ButtonPressEffect>();
    return button;
}

namespace {
// The sea picture is 4160 x 2400 with the 1080 x 1920 layer in its middle, drawn at the layer's scale.
constexpr Vector2 kSeaSize{4160, 2400};
}  // namespace

void SeaBackground(Engine& e, GameObject& layer) {
    constexpr float kLayerHalfHeight = 960;
    GameObject& sea = e.CreateGameObject("Background");
    auto picture = sea.AddComponent<SpriteRenderer>();
    picture->sprite = Picture("sea_background");
    picture->spriteSize = kSeaSize;
    GameObject& eye = e.CreateGameObject("Main Camera");
    eye.AddComponent<Camera>()->orthographicSize = kLayerHalfHeight;
    auto fit = eye.AddComponent<CameraBackgroundFit>();
    fit->background = picture;
    fit->maxOrthographicSize = kLayerHalfHeight;
    auto match = eye.AddComponent<CameraMatchesLayer>();
    match->fit = fit;
    match->scaler = layer.GetComponentRef<CanvasScaler>();
}

GameObject& PageWater(Engine& e, GameObject& layer, const std::string& name) {
    GameObject& water = Node(e, name, &layer, {0, 0}, kSeaSize);
    AddImage(water, "sea_background").get()->raycastTarget = false;
    water.SetActive(false);
    return water;
}

void ShowWith(GameObject& water, GameObject& page) { page.AddComponent<ShowsAlong>()->target = water.ref(); }

Ref<Text> AddDebugStrip(Engine& e, GameObject& canvas, Vector2 pos, Vector2 size, int lines, int fontSize) {
    auto panel = AddLabel(e, "DebugPanel", &canvas, pos, size, "", fontSize);
    panel->color = {1, 1, 0.6f, 1};
    panel->font = "NotoSans-Regular.ttf";
    panel->rightToLeft = false;
    panel->persianDigits = false;  // the log is English
    panel->maxLines = lines;
    return panel;
}

}  // namespace fishtap::kit
