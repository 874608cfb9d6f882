// The page's sound output on the audio thread: a ring of mono samples that the page's main
// thread renders ahead and posts here (each block's buffer transferred), played one render
// quantum at a time. The main thread may stall (a long task, a busy page) for as long as the
// ring holds; the music goes on meanwhile.
//
// Messages from the main thread: a Float32Array (samples to append), or {stop: true} (the run
// ended: nothing more comes). To the main thread, every `reportFrames` frames played:
// {consumed, fill, underrunFrames, underrunEvents}: the frames taken from the ring so far, the
// frames left in it, the frames played as silence because the ring was empty while playing,
// and how many times it ran empty.

// A ring of samples: written at one end, read at the other, in order; what does not fit is
// dropped (and counted), a read past the end gets what there is.
class AudioRing {
    constructor(capacityFrames) {
        this.samples = new Float32Array(capacityFrames);
        this.readCount = 0; // frames read so far
        this.writeCount = 0; // frames written so far
        this.droppedFrames = 0; // frames that did not fit
    }

    get fill() {
        return this.writeCount - this.readCount;
    }

    // Appends `block`; returns the frames taken.
    write(block) {
        const capacity = this.samples.length;
        const taken = Math.min(block.length, capacity - this.fill);
        const at = this.writeCount % capacity;
        const first = Math.min(taken, capacity - at);
        this.samples.set(block.subarray(0, first), at);
        this.samples.set(block.subarray(first, taken), 0);
        this.writeCount += taken;
        this.droppedFrames += block.length - taken;
        return taken;
    }

    // Fills `out` from the ring; returns the frames read (the rest of `out` is left alone).
    read(out) {
        const capacity = this.samples.length;
        const count = Math.min(out.length, this.fill);
        const at = this.readCount % capacity;
        const first = Math.min(count, capacity - at);
        out.set(this.samples.subarray(at, at + first), 0);
        out.set(this.samples.subarray(0, count - first), first);
        this.readCount += count;
        return count;
    }
}

// The processor's state, apart from the audio thread's API, so that it can be tested alone.
class RingPlayer {
    constructor(capacityFrames, reportFrames, report) {
        this.ring = new AudioRing(capacityFrames);
        this.reportFrames = reportFrames;
        this.report = report;
        this.playing = false; // from the first block on, until stopped
        this.stopped = false;
        this.underrunFrames = 0;
        this.underrunEvents = 0;
        this.short = false; // the last quantum ran out
        this.sinceReport = 0;
    }

    receive(data) {
        if (data instanceof Float32Array) {
            this.ring.write(data);
            this.playing = !this.stopped;
        } else if (data && data.stop) {
            this.stopped = true;
            this.playing = false;
        }
    }

    // One quantum of output; returns whether the processor is still needed.
    play(out) {
        const got = this.ring.read(out);
        out.fill(0, got);
        if (!this.playing) {
            return !this.stopped || this.ring.fill > 0;
        }
        if (got < out.length) {
            this.underrunFrames += out.length - got;
            if (!this.short) {
                this.underrunEvents += 1;
            }
        }
        this.short = got < out.length;
        this.sinceReport += out.length;
        if (this.sinceReport >= this.reportFrames) {
            this.sinceReport -= this.reportFrames;
            this.report({
                consumed: this.ring.readCount,
                fill: this.ring.fill,
                underrunFrames: this.underrunFrames,
                underrunEvents: this.underrunEvents,
            });
        }
        return true;
    }
}

if (typeof registerProcessor === "function") {
    class VornixRingProcessor extends AudioWorkletProcessor {
        constructor(options) {
            super();
            const { capacityFrames, reportFrames } = options.processorOptions;
            this.player = new RingPlayer(capacityFrames, reportFrames,
                                         (message) => this.port.postMessage(message));
            this.port.onmessage = (event) => this.player.receive(event.data);
        }

        process(inputs, outputs) {
            return this.player.play(outputs[0][0]);
        }
    }
    registerProcessor("vornix-ring", VornixRingProcessor);
}

if (typeof module === "object") {
    module.exports = { AudioRing, RingPlayer };
}
