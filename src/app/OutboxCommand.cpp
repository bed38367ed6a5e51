#include "app/OutboxCommand.h"

#include <cstdio>
#include <iostream>

#include "core/ScreenDebug.h"
#include "export/Outbox.h"
#include "net/Backend.h"
#include "platform/Files.h"
#include "platform/curl/CurlHttpClient.h"

namespace fishtap {

std::optional<DeploymentSettings> LoadSettingsForCommand(const std::string& settingsPath,
                                                         const std::string& baseUrl) {
    std::vector<std::string> errors;
    std::optional<DeploymentSettings> settings = DeploymentSettings::Load(settingsPath, errors);
    if (settings && !baseUrl.empty()) {
        settings->baseUrl = baseUrl;
        if (auto problem = DeploymentSettings::BaseUrlProblem(baseUrl)) {
            errors.push_back("--base-url " + baseUrl + ": " + *problem);
            settings.reset();
        }
    }
    if (!settings)
        for (const auto& e : errors) std::cerr << "error: " << e << "\n";
    return settings;
}

void MirrorScreenDebug() {
    if (ScreenDebug* screen = ScreenDebug::Instance()) {
        screen->mirror = [](const std::string& line) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        };
    }
}

OutboxSender::Result SendOutbox(HeadlessEngine& engine) {
    OutboxSender::Result result;
    bool done = false;
    OutboxSender* sender = OutboxSender::Instance();
    sender->StartCoroutine("SendAll", sender->SendAll([&](OutboxSender::Result r) {
        result = r;
        done = true;
    }));
    // Each upload gives up within minutes (attempts, pauses and time-outs are bounded); this is a safety net.
    if (!engine.RunUntil([&] { return done; }, 24 * 3600.0)) {
        sender->StopAllCoroutines();
        result.interrupted = true;
    }
    return result;
}

namespace {

void List(const Outbox& outbox) {
    const auto entries = outbox.List();
    std::cout << "outbox: " << outbox.Directory() << " (" << entries.size()
              << (entries.size() == 1 ? " run)\n" : " runs)\n");
    for (const OutboxEntry& e : entries) {
        std::string tables;
        for (const std::string& table : e.Tables()) tables += (tables.empty() ? "" : ", ") + table;
        std::cout << "  " << e.name << "  " << tables << "  user " << e.userId.value_or("none")
                  << (e.registered ? "" : " (not registered)") << "  "
                  << (e.refused ? "refused: " + e.refused->substr(0, e.refused->find('\n')) : "waiting")
                  << "\n";
    }
}

}  // namespace

bool OutboxWaiting() {
    try {
        for (const OutboxEntry& e : Outbox::InDataDirectory().List())
            if (!e.refused) return true;
    } catch (const std::exception& e) {
        std::cerr << "fishtap: the outbox cannot be read: " << e.what() << "\n";
    }
    return false;
}

int RunOutbox(const OutboxOptions& options) {
    SetPersistentDataPath(options.dataDir);
    Outbox outbox = Outbox::InDataDirectory();
    if (!options.send) {
        try {
            List(outbox);
        } catch (const std::exception& e) {
            std::cerr << "fishtap outbox: " << e.what() << "\n";
            return 2;
        }
        return OutboxWaiting() ? 1 : 0;
    }
    std::optional<DeploymentSettings> settings =
        LoadSettingsForCommand(options.settingsPath, options.baseUrl);
    if (!settings) return 2;
    Backend::Configure(*settings);
    HeadlessEngine engine;
    engine.SetHttp(MakeCurlHttpClient(settings->caFile));
    // A scene of its own: the debug log's panel, whose lines the command prints.
    engine.RegisterScene(0, "outbox", [](Engine& e) {
        auto screen = e.CreateGameObject("ScreenDebug").AddComponent<ScreenDebug>();
        screen->debug = e.CreateGameObject("DebugPanel").AddComponent<Text>();
    });
    engine.LoadScene(0);
    MirrorScreenDebug();
    OutboxSender::Result r = SendOutbox(engine);
    std::cout << "sent: " << r.delivered << (r.delivered == 1 ? " table" : " tables") << " delivered, "
              << r.waiting << " waiting, " << r.refused << " refused (" << Backend::BaseUrl() << ")\n";
    try {
        List(outbox);
    } catch (const std::exception& e) {
        std::cerr << "fishtap outbox: " << e.what() << "\n";
    }
    return r.waiting > 0 ? 1 : 0;
}

}  // namespace fishtap
