#!/usr/bin/env python3
"""The page's sound under a busy main thread, for the notes (a measurement, not a test).

Opens the page with the music in headless Chromium, once through the audio worklet and once
through the script processor (?audio=script), waits till the music runs, and puts a probe
worklet behind the page's sound node that counts the render quanta it hears as exact silence
and records what it hears. Then, for ten seconds each, first with the main thread left alone
and then with ten busy spells of 150 ms on it (a JS loop, one a second), it prints the
worklet's own underrun count, the probe's silent quanta, the ring's fill at the worklet's
reports (the lowest: how near a stall took it to an underrun), and whether what was heard is
what the page rendered, in order: Module.vornixAudioTap records the rendered blocks, and the
probe's recording must be found in them piece after piece (a repeated or skipped piece is a
glitch even where nothing is silent).

    measure_audio.py --site build-web/site [--wav DIR]   (DIR: what was heard, as WAV files)
"""

import argparse
import array
import base64
import os
import time
import wave

from selenium.webdriver.support.ui import WebDriverWait

from web_support import browser, serve

PATHS = [("worklet", "autostart=1"), ("script processor", "autostart=1&audio=script")]
SPELLS = 10
SPELL_MS = 150
SPELL_INTERVAL_S = 1.0
# The heard sound is matched against the rendered one in pieces of this many frames.
MATCH_FRAMES = 128

PROBE = r"""
class Probe extends AudioWorkletProcessor {
  constructor() {
    super();
    this.reset();
    this.recording = false;
    this.port.onmessage = (e) => {
      if (e.data.reset) this.reset();
      if ("record" in e.data) this.recording = e.data.record;
      if (e.data.report) {
        if (this.at > 0) {
          this.port.postMessage({chunk: this.chunk.slice(0, this.at)});
          this.at = 0;
        }
        this.port.postMessage({quanta: this.quanta, silent: this.silent, spells: this.spells});
      }
    };
  }
  reset() {
    this.quanta = 0; this.silent = 0; this.spells = 0; this.inSilence = false;
    this.chunk = new Float32Array(8192); this.at = 0;
  }
  process(inputs, outputs) {
    const input = inputs[0] && inputs[0][0];
    const silent = !input || input.every((v) => v === 0);
    this.quanta += 1;
    if (silent) { this.silent += 1; if (!this.inSilence) this.spells += 1; }
    this.inSilence = silent;
    if (this.recording) {
      if (input) this.chunk.set(input, this.at); else this.chunk.fill(0, this.at, this.at + 128);
      this.at += 128;
      if (this.at === this.chunk.length) {
        this.port.postMessage({chunk: this.chunk}, [this.chunk.buffer]);
        this.chunk = new Float32Array(8192); this.at = 0;
      }
    }
    return true;
  }
}
registerProcessor("vornix-probe", Probe);
"""

INSTALL_PROBE = """
const done = arguments[arguments.length - 1];
const audio = Module.vornixAudio;
const url = URL.createObjectURL(new Blob([arguments[0]], {type: "application/javascript"}));
audio.audioWorklet.addModule(url).then(() => {
  const probe = new AudioWorkletNode(audio, "vornix-probe", {numberOfInputs: 1, numberOfOutputs: 1});
  window.probeHeard = [];
  window.probeStats = null;
  window.rendered = [];
  window.fills = [];
  probe.port.onmessage = (e) => {
    if (e.data.chunk) window.probeHeard.push(e.data.chunk); else window.probeStats = e.data;
  };
  Module.vornixAudioNode.connect(probe);
  probe.connect(audio.destination);
  window.probe = probe;
  Module.vornixAudioTap = (block) => { if (window.recording) window.rendered.push(block); };
  // The worklet's reports carry the ring's fill before each top-up.
  if (Module.vornixAudioNode.port) {
    Module.vornixAudioNode.port.addEventListener("message", (e) => {
      if (window.recording) window.fills.push(e.data.fill * 1000 / audio.sampleRate);
    });
  }
  done(true);
}, (e) => done(String(e)));
"""

START_PHASE = """
window.probeHeard = []; window.rendered = []; window.fills = []; window.probeStats = null;
window.recording = true;
window.probe.port.postMessage({reset: true, record: true});
return [Module.vornixAudioUnderruns, Module.vornixAudioUnderrunEvents, Module.vornixAudioRequests];
"""

END_PHASE = """
window.recording = false;
window.probe.port.postMessage({record: false, report: true});
"""

COLLECT = """
const join = (blocks) => {
  let n = 0; for (const b of blocks) n += b.length;
  const all = new Float32Array(n); let at = 0;
  for (const b of blocks) { all.set(b, at); at += b.length; }
  const bytes = new Uint8Array(all.buffer); let text = "";
  for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
  return btoa(text);
};
return [window.probeStats, join(window.probeHeard), join(window.rendered), window.fills,
        Module.vornixAudioUnderruns, Module.vornixAudioUnderrunEvents, Module.vornixAudioRequests,
        Module.vornixAudio.sampleRate];
"""

BUSY = "const t = performance.now(); while (performance.now() - t < arguments[0]) {}"


def frames_of(text):
    return base64.b64decode(text)


def match_heard(heard, rendered):
    """The heard sound against the rendered one, piece by piece: the pieces heard where the
    last one left off, the jumps to another place of the rendered sound (in frames: ahead
    skipped, behind played again), the pieces not rendered at all and the silent ones."""
    piece = 4 * MATCH_FRAMES
    in_order = missing = silent = 0
    jumps = []
    expected = None
    begun = False  # what was heard first was rendered before the recording began
    zero = bytes(piece)
    for at in range(0, len(heard) - piece + 1, piece):
        chunk = heard[at:at + piece]
        if chunk == zero:
            silent += 1
            continue
        if expected is not None and rendered[expected:expected + piece] == chunk:
            in_order += 1
            expected += piece
            continue
        found = rendered.find(chunk)
        while found >= 0 and found % 4 != 0:
            found = rendered.find(chunk, found + 1)
        if found < 0:
            missing += begun
            expected = None
            continue
        if expected is not None:
            jumps.append((found - expected) // 4)
        in_order += 1
        expected = found + piece
        begun = True
    return in_order, jumps, missing, silent


def write_wav(path, heard, rate):
    """The heard float samples as 16-bit mono."""
    samples = array.array("f")
    samples.frombytes(heard)
    pcm = array.array("h", (max(-32768, min(32767, round(v * 32768))) for v in samples))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(pcm.tobytes())


def phase(driver, busy, wav):
    before = driver.execute_script(START_PHASE)
    started = time.monotonic()
    for n in range(SPELLS):
        time.sleep(max(0.0, started + (n + 0.5) * SPELL_INTERVAL_S - time.monotonic()))
        if busy:
            driver.execute_script(BUSY, SPELL_MS)
    time.sleep(max(0.0, started + SPELLS * SPELL_INTERVAL_S - time.monotonic()))
    driver.execute_script(END_PHASE)
    WebDriverWait(driver, 10).until(lambda d: d.execute_script("return window.probeStats"))
    stats, heard, rendered, fills, underruns, events, requests, rate = driver.execute_script(COLLECT)
    heard, rendered = frames_of(heard), frames_of(rendered)
    in_order, jumps, missing, silent = match_heard(heard, rendered)
    if wav:
        write_wav(wav, heard, rate)
    what = f"{SPELLS} busy spells of {SPELL_MS} ms" if busy else "the main thread left alone"
    print(f"  {what}:")
    if underruns is not None:
        print(f"    the worklet's underruns: {underruns - before[0]} frames "
              f"({1000 * (underruns - before[0]) / rate:.1f} ms) in {events - before[1]} spells")
    print(f"    the probe heard {stats['silent']} of {stats['quanta']} quanta as silence "
          f"({1000 * 128 * stats['silent'] / rate:.0f} ms, {stats['spells']} spells); "
          f"{requests - before[2]} requests rendered")
    if fills:
        print(f"    the ring's fill at the worklet's reports: {min(fills):.0f} .. {max(fills):.0f} ms "
              f"(mean {sum(fills) / len(fills):.0f})")
    skipped = sum(j for j in jumps if j > 0)
    repeated = -sum(j for j in jumps if j < 0)
    print(f"    heard vs rendered, in pieces of {MATCH_FRAMES} frames: {in_order} where the last "
          f"left off, {len(jumps)} jumps ({1000 * skipped / rate:.0f} ms skipped, "
          f"{1000 * repeated / rate:.0f} ms played again), {missing} pieces not rendered as heard, "
          f"{silent} silent; {len(heard) // 4} frames heard, {len(rendered) // 4} rendered")

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    parser.add_argument("--wav", help="a folder for what was heard, as WAV files")
    args = parser.parse_args()
    if args.wav:
        os.makedirs(args.wav, exist_ok=True)
    server = serve(args.site)
    base = f"http://127.0.0.1:{server.server_address[1]}"
    driver = browser(args.chromium, args.chromedriver, "1024,800")
    driver.set_script_timeout(30)
    try:
        for name, query in PATHS:
            driver.get(f"{base}/index.html?{query}")
            # The music starts after the banner; by the intro it plays.
            WebDriverWait(driver, 120, poll_frequency=0.25).until(
                lambda d: d.execute_script("return Module.vornixFramesShown || 0") >= 400)
            used = driver.execute_script("return Module.vornixAudioPath")
            print(f"{name} (Module.vornixAudioPath {used}):")
            installed = driver.execute_async_script(INSTALL_PROBE, PROBE)
            if installed is not True:
                print(f"  no probe: {installed}")
                continue
            for busy in (False, True):
                wav = None
                if args.wav:
                    wav = os.path.join(args.wav, f"{name.replace(' ', '-')}-{'busy' if busy else 'idle'}.wav")
                phase(driver, busy, wav)
    finally:
        driver.quit()
        server.shutdown()


if __name__ == "__main__":
    main()
