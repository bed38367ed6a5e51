#include "app/SceneKit.h"

namespace fishtap::kit {

AudioClipPtr Sound(const std::string& name, float length) {
    return std::make_shared<AudioClip>(AudioClip{name, "audio/" + name + ".ogg", length});
}

SpritePtr Picture(const std::string& name) {
    return std::make_shared<Sprite>(Sprite{name, "images/" + name + ".svg"});
}

GameObject& Node(Engine& e, const std::string& name, GameObject* parent, Vector2 pos, Vector2 size) {
    GameObject& o = e.CreateGameObject(name, parent);
    ui::Place(o, pos, size);
    return o;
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
    label->text = text;
    label->fontSize = fontSize;
    return label;
}

Ref<Button> AddButton(GameObject& o, std::function<void()> onClick) {
    auto button = o.AddComponent<Button>();
    button->targetGraphic = o.GetComponentRef<Image>();
    button->AddListener(std::move(onClick));
    return button;
}

}  // namespace fishtap::kit
