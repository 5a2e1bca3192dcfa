// The renderer worker's own script (linked into show-music.js before emscripten's runtime): it
// takes the page's music layer's orders (music/web_audio.js) and keeps the audio worklet
// (music/web_worklet.js) supplied, over a MessageChannel port of its own, with chunks of the
// playing module rendered about half a second ahead of what the worklet has played. Neither the
// worklet nor this worker waits for the page's thread: a page busy for a while, or held, leaves
// the sound as it is. Each chunk's timeline entries go to the page, which reads them when it runs.
//
// From the page:   {t: 'setup', rate, leadFrames}, {t: 'port', port}, {t: 'load', id, bytes},
//                  {t: 'free', id}, {t: 'play', id, gen, seconds (-1: from the start), silent},
//                  {t: 'used', gen, frame} (silent plays: the music's clock, from the page)
// To the page:     {t: 'ready'}, {t: 'timeline', gen, rendered, entries (Uint32Array pairs)},
//                  {t: 'failed', what}
// To the worklet:  {t: 'gen', gen} (a new play: what it holds is dropped), {t: 'chunk', gen,
//                  frame, left, right}
// From the worklet: {t: 'used', gen, frame} (frames played of that play)
var Module = typeof Module !== 'undefined' ? Module : {};
(function() {
  var chunkFrames = 2048;
  var maxEntries = chunkFrames / 128 + 4;
  var rate = 48000;
  var leadFrames = 24000;
  var ready = false;
  var waiting = [];
  var port = null;
  var handles = {};    // the page's module id -> the renderer's handle
  var play = null;     // {handle, gen, frame (rendered), used, silent}
  var leftPtr = 0, rightPtr = 0, entriesPtr = 0;

  Module['print'] = function(text) { console.log(text); };
  Module['printErr'] = function(text) { console.warn(text); };
  Module['onRuntimeInitialized'] = function() {
    leftPtr = _malloc(chunkFrames * 4);
    rightPtr = _malloc(chunkFrames * 4);
    entriesPtr = _malloc(maxEntries * 8);
    ready = true;
    waiting.forEach(order);
    waiting = [];
    postMessage({t: 'ready'});
  };

  self.onmessage = function(e) {
    if (ready) order(e.data); else waiting.push(e.data);
  };

  function used(message) {
    if (play && message.gen === play.gen) {
      play.used = Math.max(play.used, message.frame);
      renderAhead();
    }
  }

  function order(m) {
    switch (m.t) {
    case 'setup':
      rate = m.rate;
      leadFrames = m.leadFrames;
      break;
    case 'port':
      port = m.port;
      port.onmessage = function(e) { if (e.data.t === 'used') used(e.data); };
      break;
    case 'load': {
      var bytes = new Uint8Array(m.bytes);
      var ptr = _malloc(bytes.length);
      HEAPU8.set(bytes, ptr);
      handles[m.id] = _webRenderLoad(ptr, bytes.length);
      _free(ptr);
      if (!handles[m.id]) postMessage({t: 'failed', what: 'load'});
      break;
    }
    case 'free':
      if (play && play.handle === handles[m.id]) play = null;
      if (handles[m.id]) _webRenderFree(handles[m.id]);
      delete handles[m.id];
      break;
    case 'play': {
      var handle = handles[m.id] || 0;
      if (!handle || !_webRenderPlay(handle, rate, m.seconds)) {
        play = null;
        postMessage({t: 'failed', what: 'play'});
        break;
      }
      play = {handle: handle, gen: m.gen, frame: 0, used: 0, silent: !!m.silent};
      if (port && !play.silent) port.postMessage({t: 'gen', gen: m.gen});
      renderAhead();
      break;
    }
    case 'used':
      used(m);
      break;
    }
  }

  function renderAhead() {
    while (play && play.frame - play.used < leadFrames) renderChunk();
  }

  function renderChunk() {
    var n = _webRenderChunk(play.handle, rate, leftPtr, rightPtr, chunkFrames, entriesPtr, maxEntries);
    var entries = HEAPU32.slice(entriesPtr >> 2, (entriesPtr >> 2) + 2 * Math.max(n, 0));
    if (port && !play.silent) {
      var left = HEAPF32.slice(leftPtr >> 2, (leftPtr >> 2) + chunkFrames);
      var right = HEAPF32.slice(rightPtr >> 2, (rightPtr >> 2) + chunkFrames);
      port.postMessage({t: 'chunk', gen: play.gen, frame: play.frame, left: left, right: right},
                       [left.buffer, right.buffer]);
    }
    play.frame += chunkFrames;
    postMessage({t: 'timeline', gen: play.gen, rendered: play.frame, entries: entries}, [entries.buffer]);
  }
})();
