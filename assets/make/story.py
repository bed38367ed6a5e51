#!/usr/bin/env python3
"""Renders the intro story: a little fish, its friends, a shark that passes, and a bubble the child will tap.

Frames are SVG built from the game's own pictures, drawn by rsvg-convert; the sound is the game's music with
Persian narration by espeak-ng -v fa and the two stimulus sounds where the fish and the shark first appear.
ffmpeg encodes VP9 and Opus into assets/video/intro.webm. Needs sounds.py to have run.
Run: python3 assets/make/story.py
"""
import math
import os
import subprocess
import tempfile
from concurrent.futures import ThreadPoolExecutor

from compose import page_sea
from svgkit import document, place

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..")
FPS = 24
LENGTH = 26.0  # seconds
W, H = 1080, 1920  # drawn in the game's layer units, encoded at 720 x 1280
OUT_W = 720
RATE = 48000

# (start, text): each line is spoken once the picture shows it.
LINES = [
    (0.8, "در دریای آبی، یک ماهی کوچولو زندگی می‌کرد."),
    (6.7, "ماهی کوچولو دوستان زیادی داشت."),
    (13.4, "یک روز، یک کوسه آمد. ماهی‌ها قایم شدند."),
    (18.8, "کوسه رفت. ماهی‌ها برگشتند."),
    (22.4, "تو به ماهی‌ها کمک کن!"),
]
SOUNDS = [(5.6, "FishA_sound"), (12.3, "SharkA_sound")]


def ease(x):
    x = max(0.0, min(1.0, x))
    return x * x * (3 - 2 * x)


def between(t, t0, t1):
    return ease((t - t0) / (t1 - t0))


def mix(a, b, k):
    return a + (b - a) * k


BUBBLES = [(80 + 97 * k % 920, 1900 - 137 * k % 1700, 40 + 13 * (k % 5), 8 + 3 * (k % 4)) for k in range(14)]
HIDE = (230, 1640)  # where the fish wait behind the rock while the shark passes


def rising_bubbles(t):
    out = ""
    for x, y0, speed, r in BUBBLES:
        y = (y0 - speed * t) % 2000 - 40
        x += 14 * math.sin(t * 1.3 + y0)
        out += (f'<circle cx="{x:.1f}" cy="{y:.1f}" r="{r}" fill="none" stroke="#bdf1ff" stroke-width="4" '
                f'opacity="0.55"/>\n')
    return out


def hidden(t):
    """0 in open water, 1 behind the rock."""
    return between(t, 12.0, 13.3) * (1 - between(t, 18.4, 20.0))


def hero_position(t):
    x = mix(-220, 540, between(t, 0.0, 4.0))
    y = 820 + 30 * math.sin(2 * t)
    hidden_ = hidden(t)
    x, y = mix(x, HIDE[0] + 40, hidden_), mix(y, HIDE[1], hidden_)
    return x, mix(y, 980 + 20 * math.sin(2 * t), between(t, 20.0, 21.5))


def friends(t):
    out = ""
    if t < 6.5:
        return out
    hx, hy = hero_position(t)
    for k in range(4):
        theta = 0.8 * t + k * math.pi / 2
        tight = hidden(t)  # the school huddles behind the rock
        ring_x = hx + mix(300, 80, tight) * math.cos(theta)
        ring_y = hy + mix(170, 30, tight) * math.sin(theta) + 70 * tight
        start_x = -200 if k % 2 == 0 else W + 200
        arrive = between(t, 6.5 + 0.4 * k, 8.5 + 0.4 * k)
        x, y = mix(start_x, ring_x, arrive), mix(hy + 300 * (k - 1.5), ring_y, arrive)
        going_right = -math.sin(theta) > 0 if arrive >= 1 else start_x < 0
        out += place("small_fish", x, y, height=120, flip=going_right, angle=6 * math.sin(3 * t + k))
    return out


def shark(t):
    if not 12.0 <= t <= 18.6:
        return ""
    x = mix(W + 320, -320, (t - 12.0) / 6.6)
    return place("shark", x, 700 + 25 * math.sin(1.2 * t), height=420)


def rock():
    return ('<path d="M20 1800 C10 1690 90 1610 210 1600 C330 1590 440 1660 450 1790 L450 1920 L20 1920 Z" '
            'fill="#24464c" stroke="#13292d" stroke-width="8"/>\n'
            '<path d="M90 1690 C110 1660 150 1645 190 1645" fill="none" stroke="#3f6a70" stroke-width="10" '
            'stroke-linecap="round"/>\n')


def bubble_and_hand(t):
    grow = between(t, 20.5, 21.5)
    if grow <= 0:
        return ""
    pulse = 1 + 0.04 * math.sin(3 * t)
    out = place("bubble", 540, 1450, height=360 * grow * pulse)
    show = between(t, 23.0, 23.6)
    if show > 0:
        press = 18 * max(0.0, math.sin(4 * (t - 23.0)))
        out += place("parts/tap_hand", 600, 1390 + press, height=220, opacity=show)
    return out


def frame(t):
    body = page_sea()
    body += rising_bubbles(t)
    body += shark(t)
    hx, hy = hero_position(t)
    body += friends(t)
    body += place("fish", hx, hy, height=260, flip=True, angle=4 * math.sin(3 * t))
    body += rock()
    body += bubble_and_hand(t)
    dark = max(1 - between(t, 0.0, 0.8), between(t, LENGTH - 1.0, LENGTH))
    if dark > 0:
        body += f'<rect x="0" y="0" width="{W}" height="{H}" fill="#04121c" opacity="{dark:.3f}"/>\n'
    return document(W, H, body, "a frame of the intro story")


def render_frames(tmp):
    def one(i):
        svg = os.path.join(tmp, f"f{i:04d}.svg")
        with open(svg, "w", encoding="utf-8") as f:
            f.write(frame(i / FPS))
        subprocess.run(["rsvg-convert", "-w", str(OUT_W), svg, "-o", os.path.join(tmp, f"f{i:04d}.png")],
                       check=True)
        os.remove(svg)

    frames = round(LENGTH * FPS)
    with ThreadPoolExecutor(max_workers=4) as pool:
        list(pool.map(one, range(frames)))


def soundtrack(tmp):
    music = os.path.join(tmp, "music.wav")
    subprocess.run(["sox", os.path.join(ASSETS, "audio", "music.ogg"), "-r", str(RATE), "-c", "2", music,
                    "repeat", "2", "trim", "0", str(LENGTH), "fade", "t", "1.0", str(LENGTH), "1.5"], check=True)
    inputs = ["-v", "1.2", music]
    for i, (at, text) in enumerate(LINES):
        voice = os.path.join(tmp, f"line{i}.wav")
        subprocess.run(["espeak-ng", "-v", "fa", "-s", "140", "-w", voice + ".raw.wav", text], check=True)
        subprocess.run(["sox", voice + ".raw.wav", "-r", str(RATE), "-c", "2", voice, "norm", "-3", "pad", str(at),
                        "0"], check=True)
        inputs += ["-v", "1.0", voice]
    for i, (at, name) in enumerate(SOUNDS):
        effect = os.path.join(tmp, f"sound{i}.wav")
        subprocess.run(["sox", os.path.join(ASSETS, "audio", name + ".ogg"), "-r", str(RATE), "-c", "2", effect,
                        "pad", str(at), "0"], check=True)
        inputs += ["-v", "1.0", effect]
    out = os.path.join(tmp, "sound.wav")
    subprocess.run(["sox", "-m"] + inputs + [out, "trim", "0", str(LENGTH), "norm", "-1"], check=True)
    return out


def main():
    os.makedirs(os.path.join(ASSETS, "video"), exist_ok=True)
    target = os.path.join(ASSETS, "video", "intro.webm")
    with tempfile.TemporaryDirectory() as tmp:
        render_frames(tmp)
        sound = soundtrack(tmp)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-framerate", str(FPS), "-i",
                        os.path.join(tmp, "f%04d.png"), "-i", sound, "-c:v", "libvpx-vp9", "-b:v", "0", "-crf",
                        "38", "-row-mt", "1", "-g", str(2 * FPS), "-pix_fmt", "yuv420p", "-c:a", "libopus",
                        "-b:a", "64k", "-t", str(LENGTH), target], check=True)
    print(f"{target}: {os.path.getsize(target)} bytes")


if __name__ == "__main__":
    main()
