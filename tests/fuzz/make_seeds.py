#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the seed corpus of the fuzz targets (tests/fuzz/corpus/NAME/seed-*). Every seed is made
here; run it again after changing a target's input layout. Regression inputs (crash-*, named after
what they found) are added by hand beside the seeds and never rewritten by this script."""
import math
import os
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def put(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(d, "seed-" + name), "wb") as f:
        f.write(data)


def word(v):
    return struct.pack("<H", v & 0xFFFF)


def rng_word(lo, hi, v):
    """The two bytes that fuzz::Reader::Range(lo, hi) turns into v."""
    return word(v - lo)


KEY = "[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]"


def settings_seeds():
    values = [
        ('DDrawDeviceGUID', "hex:00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00"),
        ("Screen_Vsize_Percent", "dword:00000064"), ("iCurSoundDriver", "dword:00000000"),
        ("SoundEnabled", "dword:00000001"), ("MinimizeAllWindowsOnExec", "dword:00000000"),
        ("FrameDelay", "dword:00000000"), ("Version", "dword:000001ae"),
        ("Z_16bit555", "dword:00000000"), ("Z_FXW", "dword:00000280"), ("Z_FXH", "dword:000001e0"),
        ("Z_BitDepth", "dword:00000020"), ("solar_pal_freq", "dword:00000001"),
        ("coarse_pal_freq", "dword:00000001"), ("gamma", "dword:0000000a"),
        ("frames_til_auto_switch", "dword:00000226"), ("bDebugMode", "dword:00000001"),
        ("volpos", "dword:0000000a"), ("ShiftingFreq", "dword:00000021"),
        ("PopupDissolveFrames", "dword:00000014"),
    ]
    ratings = [("mode%2dfreq" % m, "dword:%08x" % (m % 7)) for m in range(1, 26)]
    body = "".join('"%s"=%s\n' % kv for kv in values + ratings)
    full = "REGEDIT4\n\n" + KEY + "\n" + body
    put("settings", "saved", full)
    put("settings", "crlf", full.replace("\n", "\r\n"))
    put("settings", "bom", "\xef\xbb\xbf" + full)
    put("settings", "version5", "Windows Registry Editor Version 5.00\n\n" + KEY + "\n" + body)
    put("settings", "comment-first", "; kept by hand\n" + full)
    put("settings", "other-keys",
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n\"x\"=dword:1\n\n" + KEY +
        "\n\"volpos\"=hex:14,00,00,00\n\"gamma\"=dword:ffffffff\n\"Na\\\"me\"=dword:5\n"
        "@=\"default\"\n\n[HKEY_CURRENT_USER\\SOFTWARE\\After]\n\"volpos\"=dword:3\n")
    put("settings", "bad-values",
        "REGEDIT4\n\n" + KEY + "\n\"volpos\"=dword:\n\"gamma\"=dword:123456789\n"
        "\"Screen_Vsize_Percent\"=dword:fffffffb\n\"frames_til_auto_switch\"=hex:ff,ff,ff,7f\n"
        "\"DDrawDeviceGUID\"=hex:01,02,\\\n  03\n\"mode 5freq\"=dword:00000009\n"
        "\"Z_16bit555\"=dword:00000101\n\"ShiftingFrames\" = dword:00000002\n")
    put("settings", "empty", "")
    put("settings", "key-only", KEY + "\n")


def profile_seed(bufsize, section, key, value, other_section, other_key, text):
    return bytes([bufsize]) + "\0".join([section, key, value, other_section, other_key, ""]).encode(
        "latin-1") + text.encode("latin-1")


def profile_seeds():
    ini = ("[PRESET 3]\nx_center=0.500000\ny_center=0.500000\nmode=12\n\n"
           "[CUSTOM MESSAGES]\nMESSAGE 5=hello there\nMESSAGE 7=\"quoted\"\n; a comment\n"
           "[preset 4]\n  Mode = 7 ; calm\n")
    put("profile", "replace", profile_seed(64, "PRESET 3", "mode", "25", "CUSTOM MESSAGES",
                                           "MESSAGE 5", ini))
    put("profile", "append-key", profile_seed(8, "preset 3", "gamma", "40", "PRESET 4", "mode", ini))
    put("profile", "new-section", profile_seed(1, "PRESET 99", "x_center", "0.1", "PRESET 3",
                                               "y_center", ini))
    put("profile", "crlf", profile_seed(0, "CUSTOM MESSAGES", "MESSAGE 7", "x", "PRESET 3", "MODE",
                                        ini.replace("\n", "\r\n")))
    put("profile", "empty-file", profile_seed(79, "A", "b", "c", "A", "d", ""))


def preset_header(w, h, depth_index, vsize, n):
    return (rng_word(32, 320, w) + rng_word(32, 240, h) + bytes([depth_index]) +
            rng_word(0, 100, vsize) + bytes([n]))


def preset_section(n, **kv):
    return ("[PRESET %d]\n" % n + "".join("%s=%s\n" % (k, v) for k, v in kv.items())).encode()


SAVED = dict(x_center="0.500000", y_center="0.500000", mode="12", damping="0.950000", wave="3",
             magic="250", volpos="12", shift="1", gamma="30", t1="1.000000", t2="0.500000",
             s1="2.000000", s2="0.100000", f1="1.000000", f2="1.000000", f3="1.000000",
             f4="1.000000", effect_chasers="2", effect_bar="0", effect_dots="1", effect_solar="-1",
             effect_grid="1", effect_nuclide="1", effect_shadebobs="3", effect_spectral="0",
             pal_lo_band="2", pal_hi_band="5", pal_bFX="0", pal_FXpalnum="-1", pal_curve_id_1="3",
             pal_curve_id_2="4", pal_curve_id_3="7", spectrum="0")


def preset_seeds():
    put("preset", "saved", preset_header(160, 120, 3, 100, 3) + preset_section(3, **SAVED))
    for mode in (1, 6, 13, 25):
        d = dict(SAVED, mode=str(mode))
        put("preset", "mode%d-8bit" % mode, preset_header(64, 48, 0, 50, 7) + preset_section(7, **d))
    far = dict(SAVED, x_center="-998.000000", y_center="1000000.0", damping="1e30", magic="-5",
               volpos="2147483647", gamma="-2147483648", t1="-1e38", s1="3.4e38", f3="0",
               effect_chasers="2147483647", effect_shadebobs="1000", effect_dots="-2147483648",
               pal_lo_band="99", pal_hi_band="-99", pal_FXpalnum="4000", pal_curve_id_1="8",
               pal_curve_id_2="-7", pal_bFX="5", wave="2147483646")
    put("preset", "far-out", preset_header(321, 33, 1, 0, 42) + preset_section(42, **far))
    # A centre as far above the frame as an int holds (-8947848 x 240 = -2147483520).
    put("preset", "centre-far-above", preset_header(320, 240, 3, 100, 42) +
        preset_section(42, x_center="0.5", y_center="-8947848.0", mode="1"))
    put("preset", "centre-outside", preset_header(100, 100, 2, 10, 0) +
        preset_section(0, x_center="5.0", y_center="-3.5", mode="6", magic="245"))
    put("preset", "only-x", preset_header(33, 200, 3, 99, 9) + preset_section(9, x_center="0.25"))
    put("preset", "refused", preset_header(50, 50, 0, 0, 1) +
        preset_section(1, x_center="abc", mode="26") + preset_section(1, mode="0"))
    put("preset", "missing", preset_header(40, 40, 1, 100, 55) + b"[PRESET 54]\nx_center=0.5\n")


def popup_header(w, h, depth_index, is555, vsize, dissolve, n):
    return (rng_word(32, 800, w) + rng_word(32, 600, h) + bytes([depth_index, is555]) +
            rng_word(0, 100, vsize) + rng_word(2, 5, dissolve) + bytes([n]))


def popup_seeds():
    put("popup", "hello", popup_header(640, 480, 3, 0, 100, 3, 5) + b"hello there")
    put("popup", "long", popup_header(320, 200, 0, 0, 0, 2, 99) + b"W" * 300)
    put("popup", "bytes", popup_header(33, 32, 1, 1, 50, 5, 0) +
        bytes(c for c in range(1, 256) if c != 10))
    put("popup", "utf8", popup_header(800, 600, 2, 0, 100, 4, 12) +
        "café ♫ 🎵 ".encode() + b"\xc3")
    put("popup", "empty", popup_header(100, 300, 1, 0, 100, 2, 1))
    put("popup", "quoted", popup_header(500, 100, 3, 0, 20, 3, 10) + b'"  spaced  "')


def keyscript_seeds():
    put("keyscript", "mode", "40:13")
    put("keyscript", "escapes", "1:\\e\\t\\,\\\\,2:[07,3:]12,5:m05")
    put("keyscript", "every-key", "1:" + "".join(
        chr(c) if chr(c) not in ",\\" else "\\" + chr(c) for c in range(32, 127)))
    put("keyscript", "out-of-order", "9:a,3:b,3:c,2000000000:d")
    put("keyscript", "bad", "0:a,x:b,5:\\q")
    # Characters of one to four bytes, then bytes that start none (cut short by the comma).
    put("keyscript", "utf8", "60:\\ep\u00e4\u20ac\u0436\b\U0001d11e\\r".encode("utf-8")
        + b",61:\xe9\xe2\x82,62:\x80\xed\xa0\x80\xc0\xaf\xf4\x90\x80\x80")


def cmdline_seeds():
    put("cmdline", "saver", "kyvel /s")
    put("cmdline", "preview", "\"/opt/my saver/kyvel\" /p 42")
    put("cmdline", "config", "kyvel -C::  77")
    put("cmdline", "render", "--render=out.mp4\0--frames=30\0--size=640x480\0--bits=8\0--seed=7"
        "\0--fps=29.97\0--keys=40:13\0--save=1,every:5,last\0--dump-state=s.json\0--dump-map=m.bin")
    put("cmdline", "window", "--window=1280x720\0--warp=avx2\0--audio=a.flac")
    put("cmdline", "help", "--help")
    put("cmdline", "bad", "--size=0x-1\0--frames=\0--bogus")


def wav(rate, channels, bits, samples, fmt=1):
    width = bits // 8
    if fmt == 3:
        data = b"".join(struct.pack("<f", s) for s in samples)
    elif bits == 8:
        data = bytes((int(s * 127) + 128) & 0xFF for s in samples)
    else:
        data = b"".join(struct.pack("<h", int(s * 32767)) for s in samples)
    fmtchunk = struct.pack("<HHIIHH", fmt, channels, rate, rate * channels * width,
                           channels * width, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmtchunk + b"data" + struct.pack(
        "<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def tone(n, channels, f=0.05):
    return [math.sin(i // channels * f) * (0.9 if i % 2 else 0.5) for i in range(n * channels)]


def audio_seeds():
    head = rng_word(32, 4096, 640) + rng_word(1, 12, 4)
    put("audio", "stereo-44100.wav", head + wav(44100, 2, 16, tone(2000, 2)))
    put("audio", "mono-22050.wav", rng_word(32, 4096, 4096) + rng_word(1, 12, 12) +
        wav(22050, 1, 16, tone(1500, 1)))
    put("audio", "u8-8000.wav", rng_word(32, 4096, 32) + rng_word(1, 12, 2) +
        wav(8000, 1, 8, tone(800, 1)))
    put("audio", "float-48000-3ch.wav", head + wav(48000, 3, 32, tone(600, 3, 0.3) + [4.0, -4.0,
                                                                                       1e30],
                                                   fmt=3)[:-4])
    put("audio", "truncated.wav", head + wav(44100, 2, 16, tone(500, 2))[:60])
    put("audio", "not-audio", head + b"this is not a sound file")
    # Compressed forms, made from a short tone with sox where it is installed.
    src = os.path.join(CORPUS, "tone.wav")
    with open(src, "wb") as f:
        f.write(wav(32000, 2, 16, tone(3000, 2)))
    for ext in ("flac", "ogg", "mp3"):
        out = os.path.join(CORPUS, "tone." + ext)
        if subprocess.call(["sox", src, out], stderr=subprocess.DEVNULL) == 0:
            with open(out, "rb") as f:
                put("audio", "tone." + ext, head + f.read())
            os.remove(out)
    os.remove(src)


if __name__ == "__main__":
    settings_seeds()
    profile_seeds()
    preset_seeds()
    popup_seeds()
    keyscript_seeds()
    cmdline_seeds()
    audio_seeds()
