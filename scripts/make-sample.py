#!/usr/bin/env python3
"""Writes data/sample.wav: a three-second chime (C, E, G, then the chord), 22,050 Hz, 16-bit mono."""
import math
import pathlib
import struct
import wave

RATE = 22050
NOTES = [(0.0, 523.25), (0.4, 659.25), (0.8, 783.99), (1.3, 523.25), (1.3, 659.25), (1.3, 783.99)]
LENGTH_S = 3.0


def sample(t: float) -> float:
    value = 0.0
    for start, freq in NOTES:
        if t >= start:
            age = t - start
            envelope = math.exp(-age * 2.5) * min(1.0, age * 200.0)
            value += envelope * (math.sin(2 * math.pi * freq * age) + 0.3 * math.sin(4 * math.pi * freq * age))
    return value * 0.22


def main() -> None:
    out = pathlib.Path(__file__).resolve().parent.parent / "data" / "sample.wav"
    frames = bytearray()
    for n in range(int(RATE * LENGTH_S)):
        frames += struct.pack("<h", max(-32767, min(32767, round(sample(n / RATE) * 32767))))
    with wave.open(str(out), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


if __name__ == "__main__":
    main()
