#!/usr/bin/env python3
"""Speaks the tutorial narrations in Persian and writes their lengths into assets/levels.json.

Each narration/NAME.txt holds one sentence a line; a line "[SOUND]" plays assets/audio/SOUND.ogg there, so the
child hears what a fish and a shark sound like. The result is assets/audio/NAME.ogg, padded to a whole number
of hundredths of a second so the length in the level asset is exact. Needs espeak-ng and sox; run sounds.py
first. Run: python3 assets/make/narrations.py
"""
import glob
import os
import re
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..")
RATE = 44100
STEP = RATE // 100  # lengths are whole hundredths of a second
VOICE = ["espeak-ng", "-v", "fa", "-s", "140", "-p", "50"]


def samples(path):
    return int(subprocess.run(["soxi", "-s", path], check=True, capture_output=True, text=True).stdout)


def speak(name, tmp):
    with open(os.path.join(HERE, "narration", name + ".txt"), encoding="utf-8") as f:
        lines = [line.strip() for line in f if line.strip()]
    parts = []
    for i, line in enumerate(lines):
        part = os.path.join(tmp, f"{name}-{i}.wav")
        sound = re.fullmatch(r"\[(\w+)\]", line)
        if sound:
            source = os.path.join(ASSETS, "audio", sound.group(1) + ".ogg")
            subprocess.run(["sox", source, "-r", str(RATE), "-c", "1", part, "pad", "0.15", "0.35"], check=True)
        else:
            spoken = os.path.join(tmp, f"{name}-{i}-voice.wav")
            subprocess.run(VOICE + ["-w", spoken, line], check=True)
            # espeak leaves a little silence around a sentence; trim it and set our own pause.
            trimmed = os.path.join(tmp, f"{name}-{i}-trimmed.wav")
            subprocess.run(["sox", spoken, "-r", str(RATE), "-c", "1", trimmed, "silence", "1", "0.01", "0.1%",
                            "reverse", "silence", "1", "0.01", "0.1%", "reverse"], check=True)
            subprocess.run(["sox", trimmed, part, "fade", "h", "0.01", "-0", "0.03", "pad", "0", "0.3"], check=True)
        parts.append(part)
    joined = os.path.join(tmp, name + ".wav")
    subprocess.run(["sox"] + parts + [joined, "norm", "-3", "pad", "0.2", "0"], check=True)
    n = samples(joined)
    padded = os.path.join(tmp, name + "-padded.wav")
    subprocess.run(["sox", joined, padded, "pad", "0", f"{(-n) % STEP}s"], check=True)
    out = os.path.join(ASSETS, "audio", name + ".ogg")
    subprocess.run(["sox", padded, "-C", "3", out], check=True)
    return samples(out) / RATE


def write_lengths(lengths):
    path = os.path.join(ASSETS, "levels.json")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for name, seconds in lengths.items():
        text, count = re.subn(r'("file": "audio/' + re.escape(name) + r'\.ogg", "length": )[0-9.]+',
                              lambda m: m.group(1) + f"{seconds:.2f}", text)
        if count == 0:
            print(f"note: no clip in levels.json plays audio/{name}.ogg")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    lengths = {}
    with tempfile.TemporaryDirectory() as tmp:
        for text in sorted(glob.glob(os.path.join(HERE, "narration", "*.txt"))):
            name = os.path.splitext(os.path.basename(text))[0]
            lengths[name] = speak(name, tmp)
            print(f"{name}.ogg {lengths[name]:.2f} s")
    write_lengths(lengths)
    print(f"{sum(lengths.values()):.2f} s of narration in all")
