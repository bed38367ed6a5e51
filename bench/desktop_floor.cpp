// The floor of the desktop benchmark: the least a window can cost on this machine. It opens a window as the
// game's does (same size, the first renderer the driver offers, with vsync), clears it and presents it at the
// display's rate, paced as the game's loop paces itself, for the seconds given, and writes the same frame log
// as `fishtap play --frame-log`: desktop_floor SECONDS FILE.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace {
double NowMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: desktop_floor SECONDS FILE\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::fprintf(stderr, "%s\n", SDL_GetError()), 2;
    SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 540, 960,
                                          SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
    if (!renderer) return std::fprintf(stderr, "%s\n", SDL_GetError()), 2;
    struct Frame {
        double wall, cpu, length;
    };
    std::vector<Frame> frames;
    const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    const double begin = static_cast<double>(SDL_GetPerformanceCounter()) / frequency;
    double last = begin;
    for (bool running = true; running;) {
        const double start = static_cast<double>(SDL_GetPerformanceCounter()) / frequency;
        if (!frames.empty()) frames.back().length = (start - last) * 1000;
        last = start;
        if (start - begin >= seconds) break;
        for (SDL_Event e; SDL_PollEvent(&e);)
            if (e.type == SDL_QUIT) running = false;
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        frames.push_back({NowMs(CLOCK_REALTIME), NowMs(CLOCK_PROCESS_CPUTIME_ID), 0});
        const double next = start + 1.0 / 60;
        double now = static_cast<double>(SDL_GetPerformanceCounter()) / frequency;
        if (next > now + 0.0005)
            std::this_thread::sleep_for(std::chrono::duration<double>(next - now - 0.0003));
        while (static_cast<double>(SDL_GetPerformanceCounter()) / frequency < next) {
        }
    }
    FILE* out = std::fopen(argv[2], "w");
    if (!out) return 2;
    std::fprintf(out, "wall_ms cpu_ms frame_ms drawn phase redrawn_pct loads\n");
    for (const Frame& f : frames)
        std::fprintf(out, "%.3f %.3f %.3f 1 floor 100.0 0\n", f.wall, f.cpu, f.length);
    std::fclose(out);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
