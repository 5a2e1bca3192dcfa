// The show's sound output in the browser: an AudioWorkletProcessor (show-worklet.js in the
// page's folder), run on the browser's audio thread. It plays the chunks the renderer worker
// (music/web_render_worker.js) sends over a port of their own, and tells the page's music layer
// (music/web_audio.js) which frame of the play goes out at which frame of the audio context's
// clock: a stamp {t: 'at', gen, seq, ctx, song, run} each time that line breaks (a play begins,
// the output stops or resumes, the chunks run out or come back), and the same every 4096
// frames. From ctx on, the play's frame is song + (frame - ctx) while run is true, and stays at
// song while it is false. Nothing here waits for the page's thread.
//
// From the page: {t: 'worker', port}, {t: 'run', run, seq} (musicStart and musicStop),
// {t: 'gain', gain} (the viewer's volume: the level moves there over one quantum) and
// {t: 'pause', paused} (the viewer's pause: the sound ends with a fade of 5 ms, then silence with
// the play's frame held; on resume it goes on from that frame with a fade in). Where a pause's
// fade ends the worklet sends {t: 'held', gen, seq, ctx, song}: from ctx on, the play stays at
// song until it resumes.
// Test only: {t: 'tap', frames} keeps the next that many frames played from the first sound of
// the play and posts them ({t: 'tapped', samples}, the left channel); with nextPlay, from the
// first sound of the next play (a seek's, or --loop's second pass).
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
    this.gain = 1;        // the level the last quantum ended at
    this.gainTarget = 1;
    this.fadeFrames = Math.max(1, Math.round(0.005 * sampleRate));
    this.paused = false;  // a pause's fade has ended: silence, the play's frame held
    this.fadeOut = 0;     // frames of a pause's fade still to play
    this.fadeIn = 0;      // frames of a resume's fade still to play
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
    } else if (m.t === 'gain') {
      this.gainTarget = Math.max(0, Math.min(2, m.gain));
    } else if (m.t === 'pause') {
      this.pause(m.paused);
    } else if (m.t === 'tap' && m.nextPlay) {
      this.tapNext = m.frames;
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
      if (this.paused || this.fadeOut > 0) this.hold(currentFrame);
      if (this.tapNext) {
        this.tap = new Float32Array(this.tapNext);
        this.tapFill = -1;
        this.tapNext = 0;
      }
    } else if (m.t === 'chunk' && m.gen === this.gen) {
      this.queue.push(m);
    }
  }

  pause(paused) {
    if (paused) {
      if (this.paused || this.fadeOut > 0) return;
      this.fadeIn = 0;
      // Not playing (stopped, or nothing of the play yet): held at once.
      if (!this.run || this.gen < 0) this.hold(currentFrame);
      else this.fadeOut = this.fadeFrames;
    } else if (this.paused || this.fadeOut > 0) {
      const wasPaused = this.paused;
      this.paused = false;
      this.fadeOut = 0;
      this.flowing = false;  // the next sound stamps where the play goes on
      if (wasPaused) this.fadeIn = this.fadeFrames;
    }
  }

  hold(ctx) {
    this.paused = true;
    this.fadeOut = 0;
    this.flowing = false;
    this.port.postMessage({t: 'held', gen: this.gen, seq: this.seq, ctx: ctx, song: this.song});
  }

  // The viewer's level over the `count` frames played of this quantum, and a pause's or a
  // resume's fade.
  level(left, right, count) {
    const from = this.gain, to = this.gainTarget, n = left.length;
    const fadeOut = this.fadeOut, fadeIn = this.fadeIn, fade = this.fadeFrames;
    if (from === 1 && to === 1 && fadeOut === 0 && fadeIn === 0) return;
    for (let i = 0; i < count; ++i) {
      let g = from + (to - from) * (i + 1) / n;
      if (fadeOut > 0) g *= Math.max(0, fadeOut - i - 1) / fade;
      else if (fadeIn > 0) g *= Math.min(1, (fade - fadeIn + i + 1) / fade);
      left[i] *= g;
      if (right) right[i] *= g;
    }
    this.gain = to;
    this.fadeIn = Math.max(0, fadeIn - count);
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
    if (this.run && this.gen >= 0 && !this.paused) {
      const started = this.song;
      const wasFlowing = this.flowing;
      // A pause's fade takes what it has left of this quantum, then the play holds.
      const wanted = this.fadeOut > 0 ? Math.min(n, this.fadeOut) : n;
      while (done < wanted && this.queue.length > 0) {
        const chunk = this.queue[0];
        const take = Math.min(wanted - done, chunk.left.length - this.offset);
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
      this.level(left, right, done);
      if (this.fadeOut > 0) {
        this.fadeOut -= done;
        if (this.fadeOut <= 0 || done < wanted) this.hold(currentFrame + done);
      } else {
        this.flowing = done === n;
      }
      if (!this.paused && done < n && started + done > 0) {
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
