#include "platform/sdl/MixerChannels.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace fishtap::sdl {

namespace {

class SdlChannels : public MixerChannels {
  public:
    int Play(Mix_Chunk* chunk, bool loop) override {
        int channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
        if (channel < 0) {
            // Every channel busy: more of them, once.
            Mix_AllocateChannels(Mix_AllocateChannels(-1) * 2);
            channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
        }
        return channel;
    }
    void Halt(int channel) override { Mix_HaltChannel(channel); }
    bool Playing(int channel) const override { return Mix_Playing(channel) != 0; }
    bool Plays(int channel, const Mix_Chunk* chunk) const override {
        return channel >= 0 && Mix_Playing(channel) != 0 && Mix_GetChunk(channel) == chunk;
    }
    bool Paused(int channel) const override { return Mix_Paused(channel) != 0; }
    void Pause(int channel) override { Mix_Pause(channel); }
    void Resume(int channel) override { Mix_Resume(channel); }
    void Volume(int channel, int volume) override { Mix_Volume(channel, volume); }
};

Recording* installed = nullptr;

void Put16(std::FILE* f, std::uint16_t v) {
    unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}
void Put32(std::FILE* f, std::uint32_t v) {
    Put16(f, static_cast<std::uint16_t>(v));
    Put16(f, static_cast<std::uint16_t>(v >> 16));
}

// The canonical 44-byte header of 16-bit stereo PCM.
void WriteHeader(std::FILE* f, int rate, long long frames) {
    const std::uint32_t data = static_cast<std::uint32_t>(frames * 4);
    std::fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1);  // PCM
    Put16(f, 2);
    Put32(f, static_cast<std::uint32_t>(rate));
    Put32(f, static_cast<std::uint32_t>(rate * 4));
    Put16(f, 4);
    Put16(f, 16);
    std::fwrite("data", 1, 4, f);
    Put32(f, data);
}

}  // namespace

MixerChannels& Channels() {
    static SdlChannels mixer;
    if (installed) return *installed;
    return mixer;
}

Recording::Recording(const std::string& path, int rate) : rate_(rate) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) throw std::runtime_error("cannot write " + path);
    WriteHeader(file_, rate_, 0);
    installed = this;
}

Recording::~Recording() {
    if (installed == this) installed = nullptr;
    Finish();
}

void Recording::Finish() {
    if (!file_) return;
    std::fseek(file_, 0, SEEK_SET);
    WriteHeader(file_, rate_, frames_);
    std::fclose(file_);
    file_ = nullptr;
}

Recording::Voice* Recording::Find(int channel) {
    if (channel < 0 || channel >= static_cast<int>(voices_.size()) || !voices_[channel].chunk) return nullptr;
    return &voices_[channel];
}
const Recording::Voice* Recording::Find(int channel) const {
    return const_cast<Recording*>(this)->Find(channel);
}

int Recording::Play(Mix_Chunk* chunk, bool loop) {
    if (!chunk) return -1;
    auto free = std::find_if(voices_.begin(), voices_.end(), [](const Voice& v) { return !v.chunk; });
    if (free == voices_.end()) free = voices_.insert(voices_.end(), Voice{});
    *free = Voice{chunk, 0, loop, false, MIX_MAX_VOLUME};
    return static_cast<int>(free - voices_.begin());
}

void Recording::Halt(int channel) {
    if (channel < 0) {
        for (Voice& v : voices_) v = Voice{};
    } else if (Voice* v = Find(channel)) {
        *v = Voice{};
    }
}

bool Recording::Playing(int channel) const { return Find(channel) != nullptr; }
bool Recording::Plays(int channel, const Mix_Chunk* chunk) const {
    const Voice* v = Find(channel);
    return v && v->chunk == chunk;
}
bool Recording::Paused(int channel) const {
    const Voice* v = Find(channel);
    return v && v->paused;
}

void Recording::Pause(int channel) {
    for (int c = 0; c < static_cast<int>(voices_.size()); ++c)
        if ((channel < 0 || c == channel) && voices_[c].chunk) voices_[c].paused = true;
}
void Recording::Resume(int channel) {
    for (int c = 0; c < static_cast<int>(voices_.size()); ++c)
        if (channel < 0 || c == channel) voices_[c].paused = false;
}

void Recording::Volume(int channel, int volume) {
    if (Voice* v = Find(channel)) v->volume = std::clamp(volume, 0, MIX_MAX_VOLUME);
}

void Recording::MixUntil(double seconds) {
    if (!file_) return;
    const long long until = std::llround(seconds * rate_);
    if (until <= frames_) return;
    const size_t frames = static_cast<size_t>(until - frames_);
    mix_.assign(frames * 2, 0);
    for (Voice& v : voices_) {
        if (!v.chunk || v.paused) continue;
        // The chunk is at the mixer's own format: interleaved 16-bit stereo. Its volume and the channel's
        // multiply, as the mixer's do.
        const int volume = v.volume * v.chunk->volume / MIX_MAX_VOLUME;
        const auto* pcm = reinterpret_cast<const std::int16_t*>(v.chunk->abuf);
        const std::uint32_t length = v.chunk->alen / 4 * 4;
        size_t i = 0;
        while (i < frames && v.chunk) {
            if (v.at >= length) {
                if (!v.loop || length == 0) {
                    v = Voice{};
                    break;
                }
                v.at = 0;
            }
            const std::int16_t* s = pcm + v.at / 2;
            mix_[2 * i] += s[0] * volume / MIX_MAX_VOLUME;
            mix_[2 * i + 1] += s[1] * volume / MIX_MAX_VOLUME;
            v.at += 4;
            ++i;
        }
        // A clip that ends exactly at the end of this stretch is over now, not at the next.
        if (v.chunk && v.at >= length && !v.loop) v = Voice{};
    }
    out_.resize(mix_.size());
    for (size_t i = 0; i < mix_.size(); ++i)
        out_[i] = static_cast<std::int16_t>(std::clamp(mix_[i], -32768, 32767));
    std::fwrite(out_.data(), sizeof(std::int16_t), out_.size(), file_);
    frames_ = until;
}

}  // namespace fishtap::sdl
