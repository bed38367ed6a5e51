#!/usr/bin/env python3
"""Makes the game's sound effects and music, written as Ogg Vorbis into assets/audio/.

Everything is synthesised here from sine partials, sweeps and a little seeded noise; sox only encodes. Each
effect is cut to the exact length the game scene states for it. Run: python3 assets/make/sounds.py
"""
import math
import os
import random
import struct
import subprocess
import tempfile
import wave

RATE = 44100
AUDIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "audio")


def silence(seconds):
    return [0.0] * round(seconds * RATE)


def add(track, sound, at):
    start = round(at * RATE)
    if len(track) < start + len(sound):
        track.extend([0.0] * (start + len(sound) - len(track)))
    for i, v in enumerate(sound):
        track[start + i] += v


def tone(freq, seconds, partials=((1, 1.0),), attack=0.005, decay=None, release=0.02, vibrato=0.0):
    """A note: `partials` are (multiple, amplitude); `decay` is an exponential time constant, None = held."""
    n = round(seconds * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        f = freq * (1 + vibrato * math.sin(2 * math.pi * 5.5 * t))
        v = sum(a * math.sin(2 * math.pi * f * m * t) for m, a in partials)
        env = min(1.0, t / attack) if attack > 0 else 1.0
        if decay:
            env *= math.exp(-t / decay)
        env *= min(1.0, (seconds - t) / release) if release > 0 else 1.0
        out.append(v * env)
    return out


def sweep(f0, f1, seconds, partials=((1, 1.0),), attack=0.01, release=0.05, curve=1.0, tremolo=0.0):
    """A tone gliding from f0 to f1."""
    n = round(seconds * RATE)
    out, phase = [], 0.0
    for i in range(n):
        t = i / RATE
        x = (t / seconds) ** curve
        f = f0 + (f1 - f0) * x
        phase += 2 * math.pi * f / RATE
        v = sum(a * math.sin(m * phase) for m, a in partials)
        env = min(1.0, t / attack) * min(1.0, (seconds - t) / release)
        if tremolo:
            env *= 1 - tremolo * (0.5 + 0.5 * math.sin(2 * math.pi * 7 * t))
        out.append(v * env)
    return out


def noise(seconds, decay, seed):
    rng = random.Random(seed)
    n = round(seconds * RATE)
    out, low = [], 0.0
    for i in range(n):
        low += 0.25 * (rng.uniform(-1, 1) - low)  # a soft, not a hissing, noise
        out.append(low * math.exp(-(i / RATE) / decay))
    return out


BELL = ((1, 1.0), (2.0, 0.35), (3.01, 0.18), (4.2, 0.08))
MALLET = ((1, 1.0), (4.0, 0.25), (10.0, 0.04))
midi = lambda n: 440.0 * 2 ** ((n - 69) / 12)


def fit(sound, seconds, peak=0.8):
    """Exactly `seconds` long, faded at the cut, scaled to `peak`."""
    n = round(seconds * RATE)
    sound = (sound + [0.0] * n)[:n]
    fade = min(n, round(0.01 * RATE))
    for i in range(fade):
        sound[n - 1 - i] *= i / fade
    top = max(abs(v) for v in sound) or 1.0
    return [v * peak / top for v in sound]


def write_ogg(name, samples):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, name + ".wav")
        with wave.open(path, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, round(v * 32767)))) for v in samples))
        subprocess.run(["sox", path, "-C", "4", os.path.join(AUDIO, name + ".ogg")], check=True)


# --- the two auditory stimuli: a fish chirps high and upwards, a shark rumbles low and downwards. The low
# shark is given a higher peak so the two sound about as loud.
def fish_sound():
    track = []
    for k, at in enumerate((0.0, 0.29, 0.58)):
        add(track, sweep(520 + 60 * k, 1250 + 120 * k, 0.24, ((1, 1.0), (2, 0.25)), attack=0.01, release=0.08,
                         curve=0.6), at)
    return fit(track, 0.9, peak=0.5)


def shark_sound():
    harmonics = tuple((m, 1.0 / m) for m in range(1, 8))
    return fit(sweep(190, 92, 0.9, harmonics, attack=0.06, release=0.25, curve=1.4, tremolo=0.35), 0.9, peak=0.6)


# --- feedback
def bubble_pop():
    track = sweep(380, 1500, 0.09, ((1, 1.0), (2, 0.2)), attack=0.002, release=0.05, curve=0.5)
    add(track, [v * 0.3 for v in noise(0.05, 0.012, 1)], 0.0)
    add(track, tone(1900, 0.12, BELL, decay=0.035), 0.06)
    return fit(track, 0.3)


def click():
    track = tone(1600, 0.08, MALLET, attack=0.001, decay=0.012)
    add(track, [v * 0.6 for v in tone(180, 0.06, attack=0.001, decay=0.015)], 0.0)
    return fit(track, 0.15, peak=0.6)


def bells(notes, step, seconds, decay, shorten=0.0):
    """Bell notes one after another, `step` apart, each `shorten` shorter than the one before."""
    track = []
    for k, note in enumerate(notes):
        add(track, tone(midi(note), seconds - shorten * k, BELL, decay=decay), step * k)
    return track


def start_pressed():
    return fit(bells((84, 91), 0.12, 0.4, 0.12, shorten=0.12), 0.4)


def diamond():
    return fit(bells((84, 88, 91, 96), 0.09, 0.6, 0.14, shorten=0.09), 0.6)


def wrong():
    # Soft and low, a "not this time" rather than an alarm.
    track = tone(midi(57), 0.22, ((1, 1.0), (3, 0.12)), attack=0.01, decay=0.15, release=0.05)
    add(track, tone(midi(52), 0.28, ((1, 1.0), (3, 0.12)), attack=0.01, decay=0.18, release=0.08), 0.22)
    return fit(track, 0.5, peak=0.7)


def end():
    track = bells((72, 76, 79, 84, 88), 0.16, 1.2, 0.35)
    for note in (72, 76, 79, 84):
        add(track, [v * 0.5 for v in tone(midi(note), 2.7, BELL, attack=0.02, decay=0.9, release=0.6)], 0.8)
    return fit(track, 3.5)


def level_completed():
    track = bells((79, 84, 88), 0.12, 0.9, 0.25)
    add(track, [v * 0.6 for v in tone(midi(91), 0.9, BELL, decay=0.4)], 0.36)
    return fit(track, 1.4)


def level_failed():
    track = []
    for k, note in enumerate((67, 64, 60)):
        add(track, tone(midi(note), 0.5, ((1, 1.0), (2, 0.2)), decay=0.2, release=0.1), 0.22 * k)
    return fit(track, 1.1, peak=0.6)


def pos_enforcer():
    return fit(bells((79, 84), 0.1, 0.5, 0.13), 0.6)


def neg_enforcer():
    return fit(sweep(330, 240, 0.4, ((1, 1.0), (2, 0.1)), attack=0.01, release=0.15), 0.4, peak=0.5)


# --- music: a calm loop of four chords, soft pads under a mallet arpeggio; its tails wrap round the loop.
def music():
    beat, bars = 0.5, (  # chord roots and arpeggio notes (MIDI), eight eighths a chord
        ((48, 55, 64), (72, 76, 79, 76, 74, 76, 79, 84)),
        ((45, 52, 60), (72, 76, 81, 76, 72, 69, 72, 76)),
        ((41, 48, 57), (69, 72, 77, 72, 69, 72, 76, 77)),
        ((43, 50, 59), (71, 74, 79, 74, 71, 74, 79, 83)),
    )
    length = len(bars) * 8 * beat
    track = silence(length + 3.0)
    for b, (pad, notes) in enumerate(bars):
        t0 = b * 8 * beat
        for note in pad:
            add(track, [v * 0.16 for v in tone(midi(note), 8 * beat + 1.0, ((1, 1.0), (2, 0.2)), attack=0.8,
                                                release=1.2, vibrato=0.002)], t0)
        for k, note in enumerate(notes):
            add(track, [v * 0.22 for v in tone(midi(note), 1.6, MALLET, attack=0.004, decay=0.35)], t0 + k * beat)
    n = round(length * RATE)
    looped = track[:n]
    for i, v in enumerate(track[n:]):
        looped[i] += v
    top = max(abs(v) for v in looped)
    return [v * 0.15 / top for v in looped]  # well under the narration that plays over it


SOUNDS = {
    "FishA_sound": fish_sound, "SharkA_sound": shark_sound, "bubble_pop": bubble_pop, "click": click,
    "start_pressed": start_pressed, "diamond": diamond, "wrong": wrong, "end": end,
    "level_completed": level_completed, "level_failed": level_failed, "pos_enforcer": pos_enforcer,
    "neg_enforcer": neg_enforcer, "music": music,
}

if __name__ == "__main__":
    os.makedirs(AUDIO, exist_ok=True)
    for name, make in SOUNDS.items():
        samples = make()
        write_ogg(name, samples)
        print(f"{name}.ogg {len(samples) / RATE:.3f} s")
