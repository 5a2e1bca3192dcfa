// The show's sound output in the browser: an AudioWorkletProcessor (show-worklet.js in the
// page's folder), run on the browser's audio thread. It plays the chunks the renderer worker
// (music/web_render_worker.js) sends over a port of their own, and tells the page's music layer
// (music/web_audio.js) which frame of the play goes out at which frame of the audio context's
// clock: a stamp {t: 'at', gen, seq, ctx, song, run} each time that line breaks (a play begins,
// the output stops or resumes, the chunks run out or come back), and the same every 4096
// frames. From ctx on, the play's frame is song + (frame - ctx) while run is true, and stays at
// song while it is false. Nothing here waits for the page's thread.
//
// From the page: {t: 'worker', port}, {t: 'run', run, seq} (musicStart and musicStop).
// Test only: {t: 'tap', frames} keeps the next that many frames played from the first sound of
// the play and posts them ({t: 'tapped', samples}, the left channel).
class ShowMusicProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.offset = 0;      // frames of queue[0] played
    this.gen = -1;
    this.song = 0;        // frames of the play played
    this.run = false;
    this.seq = 0;
    this.flowing = false; // the last quantum ended with sound
    this.underrunFrames = 0;
    this.sinceStamp = 0;
    this.sinceUsed = 0;
    this.worker = null;
    this.tap = null;
    this.tapFill = 0;
    this.port.onmessage = (e) => this.fromPage(e.data);
  }

  fromPage(m) {
    if (m.t === 'worker') {
      this.worker = m.port;
      this.worker.onmessage = (e) => this.fromWorker(e.data);
    } else if (m.t === 'run') {
      this.run = m.run;
      this.seq = m.seq;
      this.flowing = false;
      this.stamp(currentFrame, false);
    } else if (m.t === 'tap') {
      this.tap = new Float32Array(m.frames);
      this.tapFill = -1;  // waiting for the first sound
    }
  }

  fromWorker(m) {
    if (m.t === 'gen') {
      this.gen = m.gen;
      this.queue = [];
      this.offset = 0;
      this.song = 0;
      this.flowing = false;
    } else if (m.t === 'chunk' && m.gen === this.gen) {
      this.queue.push(m);
    }
  }

  stamp(ctx, running) {
    this.port.postMessage({t: 'at', gen: this.gen, seq: this.seq, ctx: ctx, song: this.song, run: running,
                           underrun: this.underrunFrames,
                           queued: this.queue.reduce((n, c) => n + c.left.length, 0) - this.offset});
    this.sinceStamp = 0;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out.length > 1 ? out[1] : null;
    const n = left.length;
    let done = 0;
    if (this.run && this.gen >= 0) {
      const started = this.song;
      const wasFlowing = this.flowing;
      while (done < n && this.queue.length > 0) {
        const chunk = this.queue[0];
        const take = Math.min(n - done, chunk.left.length - this.offset);
        left.set(chunk.left.subarray(this.offset, this.offset + take), done);
        if (right) right.set(chunk.right.subarray(this.offset, this.offset + take), done);
        done += take;
        this.offset += take;
        this.song += take;
        if (this.offset >= chunk.left.length) {
          this.queue.shift();
          this.offset = 0;
        }
      }
      if (done > 0 && (!this.flowing || this.sinceStamp >= 4096)) {
        this.song = started;
        this.stamp(currentFrame, true);
        this.song = started + done;
      }
      this.sinceStamp += n;
      this.flowing = done === n;
      if (done < n && started + done > 0) {
        // Ran out: silence until chunks come again, the play's frame held where it is.
        this.underrunFrames += n - done;
        if (wasFlowing || done > 0) this.stamp(currentFrame + done, false);
      }
      this.sinceUsed += done;
      if (this.worker && this.sinceUsed >= 512) {
        this.worker.postMessage({t: 'used', gen: this.gen, frame: this.song});
        this.sinceUsed = 0;
      }
      if (this.tap) this.record(left, n);
    }
    return true;
  }

  record(samples, count) {
    let from = 0;
    // (count: the whole quantum, a silent end of it included)
    if (this.tapFill < 0) {
      while (from < count && samples[from] === 0) ++from;
      if (from === count) return;
      this.tapFill = 0;
    }
    const take = Math.min(this.tap.length - this.tapFill, samples.length - from);
    this.tap.set(samples.subarray(from, from + take), this.tapFill);
    this.tapFill += take;
    if (this.tapFill >= this.tap.length) {
      this.port.postMessage({t: 'tapped', samples: this.tap}, [this.tap.buffer]);
      this.tap = null;
    }
  }
}

registerProcessor('show-music', ShowMusicProcessor);
