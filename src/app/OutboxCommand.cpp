#include "app/OutboxCommand.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "app/NetworkClient.h"
#include "core/ScreenDebug.h"
#include "export/Outbox.h"
#include "export/OutboxRecovery.h"
#include "net/Backend.h"
#include "platform/services/Files.h"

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

OutboxSender::Result SendOutbox(SteppedEngine& engine) {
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

// A name as one line of the listing: whatever was typed, its line breaks and other controls as spaces.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
}

std::string Runs(size_t n) { return std::to_string(n) + (n == 1 ? " run" : " runs"); }

void ListEntries(const std::string& title, const Outbox& outbox, bool held) {
    const auto entries = outbox.List();
    std::cout << title << ": " << outbox.Directory() << " (" << Runs(entries.size()) << ")\n";
    for (const OutboxEntry& e : entries) {
        std::string tables;
        for (const std::string& table : e.Tables()) tables += (tables.empty() ? "" : ", ") + table;
        std::cout << "  " << e.name << "  " << tables << "  user " << e.userId.value_or("none")
                  << (e.registered ? "" : " (not registered)") << "  "
                  << (held        ? "held"
                      : e.refused ? "refused: " + e.refused->substr(0, e.refused->find('\n'))
                                  : "waiting")
                  << "\n";
        if (e.location) std::cout << "    name: " << OneLine(*e.location) << "\n";
        if (e.interrupted) std::cout << "    kept from the autosaves of a run cut short\n";
    }
}

// Counted in blocks: a motion autosave can be far larger than what is worth holding for a listing.
long Rows(const FileStart& table) {
    long rows = 0;
    ReadBytesInPieces(table,
                      [&](std::string_view piece) { rows += std::count(piece.begin(), piece.end(), '\n'); });
    return rows;
}

// The outbox, the held runs, and a run whose tables are still only in the autosaves; returns whether
// something waits to be sent (refused and held entries aside).
bool List(const Outbox& outbox) {
    ListEntries("outbox", outbox, false);
    ListEntries("held, never sent", Outbox::HeldInDataDirectory(), true);
    const std::optional<InterruptedRun> run = FindInterruptedRun();
    if (run) {
        std::cout << "not yet kept: run " << run->owner.run;
        if (run->owner.location) std::cout << " (name: " << OneLine(*run->owner.location) << ")";
        std::cout << ", cut short or still going:";
        const std::string data = PersistentDataPath();
        if (run->trialTable)
            std::cout << " " << Rows(*run->trialTable) << " trial rows in "
                      << PathCombine(data, "export_autosave.txt") << (run->motionTable ? "," : "");
        if (run->motionTable)
            std::cout << " " << Rows(*run->motionTable) << " motion rows in "
                      << PathCombine(data, "gyro_autosave.txt");
        std::cout << "; the app's next start keeps them "
                  << (run->owner.sends ? "in the outbox" : "held, never sent") << "\n";
    }
    for (const OutboxEntry& e : outbox.List())
        if (!e.refused) return true;
    return run && run->owner.sends;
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
    // A data folder that is not there holds nothing, and listing it as "0 runs" would hide a mistyped name.
    if (!DirectoryExists(options.dataDir)) {
        std::cerr << "fishtap outbox: there is no data folder " << options.dataDir
                  << (FileExists(options.dataDir) ? " (a file of that name is there)" : "")
                  << "; --data-dir names the folder a run was played with\n";
        return 2;
    }
    SetPersistentDataPath(options.dataDir);
    Outbox outbox = Outbox::InDataDirectory();
    if (!options.send) {
        try {
            return List(outbox) ? 1 : 0;
        } catch (const std::exception& e) {
            std::cerr << "fishtap outbox: " << e.what() << "\n";
            return 2;
        }
    }
    std::optional<DeploymentSettings> settings =
        LoadSettingsForCommand(options.settingsPath, options.baseUrl);
    if (!settings) return 2;
    Backend::Configure(*settings);
    SteppedEngine engine;
    engine.SetHttp(MakeNetworkHttpClient(settings->caFile));
    // A scene of its own: the debug log's panel, whose lines the command prints.
    engine.RegisterScene(0, "outbox", [](Engine& e) {
        auto screen = e.CreateGameObject("ScreenDebug").AddComponent<ScreenDebug>();
        screen->debug = e.CreateGameObject("DebugPanel").AddComponent<Text>();
    });
    engine.LoadScene(0);
    MirrorScreenDebug();
    OutboxSender::Result r = SendOutbox(engine);
    std::cout << "sent: " << r.delivered << (r.delivered == 1 ? " table" : " tables");
    if (r.answers > 0)
        std::cout << " and " << r.answers << (r.answers == 1 ? " set" : " sets") << " of sign-up answers";
    std::cout << " delivered, " << r.waiting << " waiting, " << r.refused << " refused ("
              << Backend::BaseUrl() << ")\n";
    if (r.unreachable)
        std::cout << "the server cannot be reached at " << Backend::BaseUrl()
                  << " (gave up at the first try); what waits stays in the outbox\n";
    bool waiting = r.waiting > 0;
    try {
        waiting = List(outbox) || waiting;
    } catch (const std::exception& e) {
        std::cerr << "fishtap outbox: " << e.what() << "\n";
    }
    return waiting ? 1 : 0;
}

}  // namespace fishtap
