// The browser's sound output for the music layer (music/web_music.cpp; linked with --js-library):
// an audio context playing the show's AudioWorkletProcessor (music/web_worklet.js, the page's
// show-worklet.js) fed by the renderer worker (music/web_render_worker.js, show-music.js). The
// page's thread only gives orders and reads what the two report; they talk to each other over a
// MessageChannel of their own, so the sound goes on while the page's thread is busy or held.
// Only messages travel (transferred Float32Arrays): no SharedArrayBuffer, so no header a plain
// static server does not send is needed.
//
// What the worker and the worklet report waits in an inbox until the music layer takes it
// (showAudioTake), as records of five numbers:
//   [1, gen, endFrame, word, 0]                 a timeline entry of play `gen`
//   [2, gen, rendered, 0, 0]                    the worker has rendered that many frames of it
//   [3, gen, seq, ctx, song + run * 2^40]       a worklet stamp (see music/web_worklet.js)
//   [4, gen, seq, ctx, song]                    a pause's fade has ended: held at song from ctx
// Module['showAudio'] holds the context and the node the sound comes out of, for the page
// (resuming the context at a click, its sound for the test report).
//
// Where the browser has no AudioWorklet (it needs a secure context: HTTPS, or this machine, so a
// page served over plain HTTP from another host has none) the page's thread plays the worker's
// chunks itself as AudioBufferSourceNodes, each started at its moment on the context's clock as
// it arrives, up to the worker's lead (half a second) ahead: the sound then survives a page held
// for less than that. The stamps are those moments, so the clock is the same. The output stops
// and resumes by suspending the context (scheduled), where the worklet plays silence.
mergeInto(LibraryManager.library, {
  $showAudioState: {inbox: [], status: 0, context: null, node: null, worker: null, rate: 0,
                    lead: 0.5, silent: false, underrun: 0, queued: 0, reason: ''},

  // Starts the output (silent: the renderer worker alone, for the music's timeline; no sound).
  // 1 when it is being set up (showAudioStatus tells when it is ready), -1 when this browser
  // lacks what it needs.
  showAudioOpen__deps: ['$showAudioState', '$scheduleChunks'],
  showAudioOpen: function(silent, leadSeconds) {
    var s = showAudioState;
    var Context = window.AudioContext || window.webkitAudioContext;
    if (typeof Worker === 'undefined' || typeof MessageChannel === 'undefined')
      return -1;
    if (!silent && !Context)
      return -1;
    var worklet = !!Context && typeof AudioWorkletNode !== 'undefined' && !!Context.prototype &&
      'audioWorklet' in Context.prototype;
    s.inbox = [];
    s.sched = null;
    s.status = 0;
    s.silent = !!silent;
    s.lead = leadSeconds;
    s.underrun = 0;
    var pending = silent ? 1 : 2;
    function done() { if (--pending === 0 && s.status === 0) s.status = 1; }
    function fail(why) {
      if (s.status === 0) { s.status = -1; s.reason = String(why); }
    }
    var channel = new MessageChannel();
    try {
      s.worker = new Worker(locateFile('show-music.js'));
    } catch (e) {
      return -1;
    }
    s.worker.onerror = function(e) { fail('the renderer: ' + (e.message || 'failed')); };
    s.worker.onmessage = function(e) {
      var m = e.data;
      if (m.t === 'ready') {
        done();
      } else if (m.t === 'timeline') {
        var entries = m.entries;
        for (var i = 0; i + 1 < entries.length; i += 2)
          s.inbox.push(1, m.gen, entries[i], entries[i + 1], 0);
        s.inbox.push(2, m.gen, m.rendered, 0, 0);
      }
    };
    s.close = function() {
      if (s.sched) clearInterval(s.sched.timer);
      if (s.worker) s.worker.terminate();
      if (s.context) s.context.close().catch(function() {});
      s.worker = s.context = s.node = null;
      s.inbox = [];
    };
    Module['showAudio'] = s;
    if (silent) {
      s.rate = 0;
      return 1;
    }
    try {
      s.context = new Context({latencyHint: 'playback'});
    } catch (e) {
      s.worker.terminate();
      return -1;
    }
    s.rate = s.context.sampleRate;
    s.worker.postMessage({t: 'setup', rate: s.rate, leadFrames: Math.round(s.lead * s.rate)});
    s.worker.postMessage({t: 'port', port: channel.port2}, [channel.port2]);
    s.mode = worklet ? 'audioworklet' : 'scheduled';
    if (!worklet) {
      scheduleChunks(s, channel.port1);
      done();
      return 1;
    }
    s.context.audioWorklet.addModule(locateFile('show-worklet.js')).then(function() {
      var node = new AudioWorkletNode(s.context, 'show-music',
                                      {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
      node.port.onmessage = function(e) {
        var m = e.data;
        if (m.t === 'at') {
          s.inbox.push(3, m.gen, m.seq, m.ctx, m.song + (m.run ? 1099511627776 : 0));
          s.underrun = m.underrun;
          s.queued = m.queued;
        } else if (m.t === 'held') {
          s.inbox.push(4, m.gen, m.seq, m.ctx, m.song);
        } else if (m.t === 'tapped' && s.onTapped) {
          s.onTapped(m.samples);
        }
      };
      node.port.postMessage({t: 'worker', port: channel.port1}, [channel.port1]);
      node.connect(s.context.destination);
      s.node = node;
      done();
    }).catch(fail);
    return 1;
  },

  // Where there is no AudioWorklet: the chunks scheduled on the page's thread (see the top).
  $scheduleChunks: function(s, port) {
    var out = s.context.createGain();
    out.connect(s.context.destination);
    s.node = out;
    var sched = {gen: -1, seq: 0, running: false, next: 0, frame: 0, waiting: [], sources: [], last: null};
    s.sched = sched;
    s.context.suspend().catch(function() {});
    function stamp(ctx, song, run) {
      sched.last = [ctx, song, run];
      s.inbox.push(3, sched.gen, sched.seq, ctx, song + (run ? 1099511627776 : 0));
    }
    function play(chunk) {
      var c = s.context, rate = s.rate, margin = 0.05;
      if (sched.next < c.currentTime + margin) {
        // The first chunk, or the chunks came late: a new line from a moment just ahead.
        var start = c.currentTime + 2 * margin;
        if (sched.next > 0) {
          s.underrun += Math.round((start - sched.next) * rate);
          stamp(sched.next * rate, chunk.frame, false);
        }
        sched.next = start;
        stamp(start * rate, chunk.frame, true);
      }
      var buffer = c.createBuffer(2, chunk.left.length, rate);
      buffer.getChannelData(0).set(chunk.left);
      buffer.getChannelData(1).set(chunk.right);
      var source = c.createBufferSource();
      source.buffer = buffer;
      source.connect(out);
      source.start(sched.next);
      source.onended = function() {
        var i = sched.sources.indexOf(source);
        if (i >= 0) sched.sources.splice(i, 1);
      };
      sched.sources.push(source);
      sched.next += chunk.left.length / rate;
      sched.frame = chunk.frame + chunk.left.length;
    }
    port.onmessage = function(e) {
      var m = e.data;
      if (m.t === 'gen') {
        sched.sources.forEach(function(source) { try { source.stop(); } catch (error) {} });
        sched.sources = [];
        sched.waiting = [];
        sched.gen = m.gen;
        sched.next = 0;
        sched.frame = 0;
      } else if (m.t === 'chunk' && m.gen === sched.gen) {
        if (sched.running) play(m); else sched.waiting.push(m);
      }
    };
    // The worker renders ahead of what has been played: told from the context's clock.
    sched.timer = setInterval(function() {
      if (!s.context || sched.gen < 0 || !sched.last) return;
      var played = sched.last[2] ? sched.last[1] + (s.context.currentTime * s.rate - sched.last[0]) : sched.last[1];
      port.postMessage({t: 'used', gen: sched.gen, frame: Math.max(0, Math.min(played, sched.frame))});
    }, 50);
    // The viewer's pause: the level fades out over 5 ms, then the context stops (its clock and
    // the buffers on it with it); resumed, it goes on from there with a fade in. The held frame
    // is the line's at the end of the fade; what the buffers played silent after it until the
    // context stopped (some 15 ms) is skipped.
    sched.gain = 1;
    sched.pause = function(paused) {
      var c = s.context, now = c.currentTime, fade = 0.005;
      out.gain.cancelScheduledValues(now);
      out.gain.setValueAtTime(paused ? sched.gain : 0, now);
      out.gain.linearRampToValueAtTime(paused ? 0 : sched.gain, now + fade);
      if (paused) {
        var last = sched.last, end = (now + fade) * s.rate;
        var song = !last ? 0 : last[2] ? last[1] + (end - last[0]) : last[1];
        song = Math.max(0, Math.min(song, sched.frame));
        stamp(end, song, false);
        s.inbox.push(4, sched.gen, sched.seq, end, song);
        sched.held = [end, song];
        setTimeout(function() { if (sched.paused) c.suspend().catch(function() {}); }, 20);
      } else if (sched.held) {
        // The buffers went on (silent) from the fade's end until the context stopped: the play
        // goes on from where they stand now.
        var at = Math.max(sched.held[0], now * s.rate);
        stamp(at, sched.held[1] + (at - sched.held[0]), true);
        sched.held = null;
        if (sched.running) c.resume().catch(function() {});
      }
      sched.paused = paused;
    };
    sched.setGain = function(gain) {
      sched.gain = gain;
      if (!sched.paused) out.gain.setTargetAtTime(gain, s.context.currentTime, 0.01);
    };
    sched.run = function(run, seq) {
      sched.running = run;
      sched.seq = seq;
      if (run) {
        if (!sched.paused) s.context.resume().catch(function() {});
        if (sched.last) stamp(sched.last[0], sched.last[1], sched.last[2]);
        var waiting = sched.waiting;
        sched.waiting = [];
        waiting.forEach(play);
      } else {
        s.context.suspend().catch(function() {});
      }
    };
  },

  // 0 while being set up, 1 ready, -1 failed.
  showAudioStatus__deps: ['$showAudioState'],
  showAudioStatus: function() { return showAudioState.status; },

  showAudioRate__deps: ['$showAudioState'],
  showAudioRate: function() { return showAudioState.rate; },

  // Silent plays count frames at the rate the layer chose.
  showAudioSetRate__deps: ['$showAudioState'],
  showAudioSetRate: function(rate) {
    var s = showAudioState;
    s.rate = rate;
    if (s.worker) s.worker.postMessage({t: 'setup', rate: rate, leadFrames: Math.round(s.lead * rate)});
  },

  showAudioLoad__deps: ['$showAudioState'],
  showAudioLoad: function(id, data, size) {
    var s = showAudioState;
    if (!s.worker) return;
    var bytes = HEAPU8.slice(data, data + size);
    s.worker.postMessage({t: 'load', id: id, bytes: bytes.buffer}, [bytes.buffer]);
  },

  showAudioFree__deps: ['$showAudioState'],
  showAudioFree: function(id) {
    if (showAudioState.worker) showAudioState.worker.postMessage({t: 'free', id: id});
  },

  // Play `gen` of module `id`: from its start (seconds < 0) or from `seconds` into its song.
  showAudioPlay__deps: ['$showAudioState'],
  showAudioPlay: function(id, gen, seconds) {
    var s = showAudioState;
    if (s.worker) s.worker.postMessage({t: 'play', id: id, gen: gen, seconds: seconds, silent: s.silent});
  },

  // The output runs (1) or stops (0); the worklet's stamps after this carry `seq`.
  showAudioRun__deps: ['$showAudioState'],
  showAudioRun: function(run, seq) {
    var s = showAudioState;
    if (s.sched) {
      s.sched.run(!!run, seq);
      return;
    }
    if (s.node) s.node.port.postMessage({t: 'run', run: !!run, seq: seq});
    if (run && s.context && s.context.state === 'suspended') s.context.resume().catch(function() {});
  },

  // The viewer's level (1 as rendered, at most 2) and pause (music/web_worklet.js).
  showAudioGain__deps: ['$showAudioState'],
  showAudioGain: function(gain) {
    var s = showAudioState;
    if (s.sched) s.sched.setGain(gain);
    else if (s.node) s.node.port.postMessage({t: 'gain', gain: gain});
  },

  showAudioPause__deps: ['$showAudioState'],
  showAudioPause: function(paused) {
    var s = showAudioState;
    if (s.sched) s.sched.pause(!!paused);
    else if (s.node) s.node.port.postMessage({t: 'pause', paused: !!paused});
  },

  // A silent play's clock, told to the worker so that it renders ahead of it.
  showAudioUsed__deps: ['$showAudioState'],
  showAudioUsed: function(gen, frame) {
    if (showAudioState.worker) showAudioState.worker.postMessage({t: 'used', gen: gen, frame: frame});
  },

  // Moves up to `capacity` records of the inbox to `out` (doubles); returns how many.
  showAudioTake__deps: ['$showAudioState'],
  showAudioTake: function(out, capacity) {
    var inbox = showAudioState.inbox;
    var records = Math.min(capacity, inbox.length / 5);
    var base = out >> 3;
    for (var i = 0; i < records * 5; ++i)
      HEAPF64[base + i] = inbox[i];
    inbox.splice(0, records * 5);
    return records;
  },

  // The frame of the audio context's clock at the ear `ahead` seconds from now: from the
  // context's output timestamp (which moment of its clock is heard at which moment of the
  // page's), or where a browser gives none, its clock less its reported latency. A silent
  // output's clock is the page's own. NaN while the context reports nothing yet.
  showAudioEarFrame__deps: ['$showAudioState'],
  showAudioEarFrame: function(ahead) {
    var s = showAudioState;
    var now = performance.now();
    if (!s.context)
      return (now / 1000 + ahead) * s.rate;
    var c = s.context;
    if (c.getOutputTimestamp) {
      var stamp = c.getOutputTimestamp();
      if (stamp.performanceTime > 0 && stamp.contextTime !== undefined)
        return (stamp.contextTime + (now - stamp.performanceTime) / 1000 + ahead) * s.rate;
    }
    if (c.state !== 'running')
      return NaN;
    return (c.currentTime - (c.baseLatency || 0) - (c.outputLatency || 0) + ahead) * s.rate;
  },

  // What the output path adds after the worklet (s): the context's base and output latency.
  showAudioLatency__deps: ['$showAudioState'],
  showAudioLatency: function() {
    var c = showAudioState.context;
    return c ? (c.baseLatency || 0) + (c.outputLatency || 0) : 0;
  },

  // 1 where the chunks are scheduled on the page's thread (no AudioWorklet).
  showAudioScheduled__deps: ['$showAudioState'],
  showAudioScheduled: function() { return showAudioState.sched ? 1 : 0; },

  // Frames the worklet played silent for want of chunks since the output opened.
  showAudioUnderrun__deps: ['$showAudioState'],
  showAudioUnderrun: function() { return showAudioState.underrun; },

  showAudioClose__deps: ['$showAudioState'],
  showAudioClose: function() {
    if (showAudioState.close) showAudioState.close();
  },
});
