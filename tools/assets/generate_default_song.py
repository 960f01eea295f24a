#!/usr/bin/env python3
"""Writes app/assets/media/default-song.mp3, the media player's included song.

The tune is the public-domain hymn tune "Old Hundredth" (Genevan Psalter, 1551), four lines of
eight notes in G major, played once as soft sine tones with a short fade at each note's start and
end. The tones are written as 16-bit mono WAV at 22,050 Hz and encoded to MP3 with FFmpeg
(libmp3lame, 64 kbit/s, bit-exact, no metadata), so the same FFmpeg gives the same file.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

RATE = 22050
BEAT = 0.6  # seconds per quarter note

# (note, beats): the first and last note of each line are held.
LINES = [
    ["G4", "G4", "F#4", "E4", "D4", "G4", "A4", "B4"],
    ["B4", "B4", "B4", "A4", "G4", "C5", "B4", "A4"],
    ["G4", "A4", "B4", "A4", "G4", "E4", "F#4", "G4"],
    ["D5", "B4", "G4", "A4", "C5", "B4", "A4", "G4"],
]
SEMITONES = {"C": -9, "D": -7, "E": -5, "F": -4, "F#": -3, "G": -2, "A": 0, "B": 2}


def frequency(note):
    name, octave = note[:-1], int(note[-1])
    return 440.0 * 2 ** ((SEMITONES[name] + 12 * (octave - 4)) / 12)


def samples():
    for line in LINES:
        for index, note in enumerate(line):
            beats = 2 if index in (0, len(line) - 1) else 1
            count = int(RATE * BEAT * beats)
            fade = int(RATE * 0.03)
            f = frequency(note)
            for n in range(count):
                envelope = min(1.0, n / fade, (count - n) / fade)
                tone = math.sin(2 * math.pi * f * n / RATE) + 0.25 * math.sin(4 * math.pi * f * n / RATE)
                yield int(9000 * envelope * tone)
        for _ in range(int(RATE * BEAT / 2)):  # a breath between lines
            yield 0


def main():
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out = os.path.join(top, "app", "assets", "media", "default-song.mp3")
    with tempfile.TemporaryDirectory() as folder:
        wav = os.path.join(folder, "song.wav")
        with wave.open(wav, "wb") as file:
            file.setnchannels(1)
            file.setsampwidth(2)
            file.setframerate(RATE)
            file.writeframes(b"".join(struct.pack("<h", s) for s in samples()))
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", wav, "-map_metadata", "-1", "-fflags", "+bitexact",
                        "-flags:a", "+bitexact", "-c:a", "libmp3lame", "-b:a", "64k", "-write_xing", "0", out],
                       check=True)
    print(out)


if __name__ == "__main__":
    sys.exit(main())
