#!/usr/bin/env node
// The page's sound ring (src/host/web/audio-worklet.js) under Node: the samples come out in
// the order they went in, none twice and none lost, across wrap-arounds, blocks and quanta
// of any size; what does not fit is dropped and counted; and the player counts as underruns
// only the frames it plays as silence while it should play.
//
//     node tests/web/audio_ring_test.js src/host/web/audio-worklet.js
"use strict";
const path = require("path");
const { AudioRing, RingPlayer } = require(path.resolve(process.argv[2]));

const problems = [];
function check(what, condition, detail) {
    if (!condition) problems.push(`${what}: ${detail}`);
}

// Runs `steps` of a write and a read against a plain array holding what went in; each read
// must give the array's next samples, and the drop count what the array could not take.
// write(step, fill) and read(step) give each step's sizes (0: none).
const RingCases = [
    {
        what: "report-sized blocks, quanta of 128, many wrap-arounds",
        capacity: 5000,
        steps: 3000,
        write: (step, fill) => (fill < 3000 ? 2048 : 0),
        read: () => 128,
    },
    {
        what: "blocks and reads ending exactly on the ring's end",
        capacity: 256,
        steps: 200,
        write: (step) => (step % 2 === 0 ? 128 : 0),
        read: (step) => (step % 2 === 1 ? 256 : 0),
    },
    {
        what: "odd sizes that straddle the end",
        capacity: 1000,
        steps: 2000,
        write: (step) => [333, 777, 0, 1][step % 4],
        read: (step) => [128, 250, 999, 7, 500][step % 5],
    },
    {
        what: "a block larger than the room: the rest is dropped",
        capacity: 100,
        steps: 3,
        write: (step) => [150, 30, 80][step],
        read: (step) => [0, 60, 128][step],
    },
    {
        what: "a read past the end gets what there is",
        capacity: 512,
        steps: 50,
        write: (step) => (step % 5 === 0 ? 50 : 0),
        read: () => 128,
    },
];

for (const c of RingCases) {
    const ring = new AudioRing(c.capacity);
    const model = [];
    let next = 0;
    let dropped = 0;
    for (let step = 0; step < c.steps && problems.length === 0; ++step) {
        const writeFrames = c.write(step, ring.fill);
        if (writeFrames > 0) {
            const block = new Float32Array(writeFrames);
            for (let i = 0; i < writeFrames; ++i) block[i] = next++;
            const room = c.capacity - model.length;
            const taken = ring.write(block);
            check(c.what, taken === Math.min(room, writeFrames), `step ${step}: took ${taken}`);
            model.push(...block.subarray(0, Math.min(room, writeFrames)));
            dropped += writeFrames - Math.min(room, writeFrames);
        }
        const readFrames = c.read(step);
        if (readFrames > 0) {
            const out = new Float32Array(readFrames).fill(-1);
            const got = ring.read(out);
            const want = model.splice(0, readFrames);
            check(c.what, got === want.length, `step ${step}: read ${got}, not ${want.length}`);
            for (let i = 0; i < want.length; ++i) {
                if (out[i] !== want[i]) {
                    check(c.what, false, `step ${step}: sample ${i} is ${out[i]}, not ${want[i]}`);
                    break;
                }
            }
            check(c.what, out.subarray(got).every((v) => v === -1),
                  `step ${step}: the read wrote past what it had`);
        }
        check(c.what, ring.fill === model.length, `step ${step}: fill ${ring.fill}, not ${model.length}`);
    }
    check(c.what, ring.droppedFrames === dropped, `dropped ${ring.droppedFrames}, not ${dropped}`);
}

// The player: a script of messages and quanta, and what it must have counted and reported.
const Quantum = 128;
function block(frames, value) {
    return new Float32Array(frames).fill(value);
}
const PlayerCases = [
    {
        what: "silence before the first block is no underrun",
        script: ["play", "play", "play"],
        underrunFrames: 0, underrunEvents: 0, reports: 0, consumed: 0, lastPlayed: 0,
    },
    {
        what: "a block plays out, then each silent frame counts, as one underrun",
        script: [block(200, 0.5), "play", "play", "play", "play"],
        underrunFrames: 4 * Quantum - 200, underrunEvents: 1, reports: 2, consumed: 200, lastPlayed: 0,
    },
    {
        what: "two empty spells are two underruns",
        script: [block(128, 0.25), "play", "play", block(256, 0.25), "play", "play", "play"],
        underrunFrames: 2 * Quantum, underrunEvents: 2, reports: 2, consumed: 384, lastPlayed: 0,
    },
    {
        what: "after the stop what is left plays, and the silence after it is no underrun",
        script: [block(300, 0.75), "play", { stop: true }, "play", "play", "play"],
        underrunFrames: 0, underrunEvents: 0, reports: 0, consumed: 300, lastPlayed: 0, ended: true,
    },
    {
        what: "a full ring plays without a gap",
        script: [block(1024, 1), "play", "play", "play", "play", "play", "play", "play", "play"],
        underrunFrames: 0, underrunEvents: 0, reports: 4, consumed: 1024, lastPlayed: 1,
    },
];
for (const c of PlayerCases) {
    const reports = [];
    const player = new RingPlayer(4096, 2 * Quantum, (message) => reports.push(message));
    let alive = true;
    let last = null;
    for (const item of c.script) {
        if (item === "play") {
            last = new Float32Array(Quantum).fill(-1);
            alive = player.play(last);
        } else {
            player.receive(item);
        }
    }
    check(c.what, player.underrunFrames === c.underrunFrames,
          `underrun frames ${player.underrunFrames}, not ${c.underrunFrames}`);
    check(c.what, player.underrunEvents === c.underrunEvents,
          `underruns ${player.underrunEvents}, not ${c.underrunEvents}`);
    check(c.what, reports.length === c.reports, `${reports.length} reports, not ${c.reports}`);
    const final = reports[reports.length - 1];
    if (final) {
        check(c.what, final.consumed <= c.consumed && final.underrunFrames <= c.underrunFrames,
              `report ${JSON.stringify(final)} past what was played`);
    }
    check(c.what, player.ring.readCount === c.consumed, `consumed ${player.ring.readCount}`);
    check(c.what, last !== null && last.every((v) => v === c.lastPlayed),
          `the last quantum is not all ${c.lastPlayed}`);
    check(c.what, alive === !c.ended, `the processor ${alive ? "stays" : "ends"}`);
}

for (const p of problems) console.error(`audio ring: ${p}`);
if (problems.length > 0) process.exit(1);
console.log(`audio ring: ${RingCases.length} ring scripts and ${PlayerCases.length} player ` +
            "scripts give the samples in order and count the underruns");
