// The page around the virtual PC: loads the site's program (kob.js) for
// ?demo=, and gives it the canvas, the sound, the keys and the controls.
// The program calls the methods of `kobPage`; `kobStatus` tells what the
// page shows (tests and benchmarks read it), and kobPage.pixels() gives
// the picture drawn last. A test may set `kobTest` before the page loads:
// kobTest.audio(samples, firstSample, when, audioContext) then sees every
// piece of sound handed to the audio graph.
'use strict';

(function () {
  const sampleRateHz = 48000;
  // How far ahead of the audio clock sound is scheduled.
  const audioLeadS = 0.06;
  const barHideMs = 2000;
  // Web_key_action of the program
  const keyAction = { none: 0, toMachine: 1, toggleFullscreen: 2, togglePause: 3 };

  const $ = (id) => document.getElementById(id);
  const stage = $('stage');
  const canvas = $('screen');
  const bar = $('bar');
  // The picture goes to the canvas through an OffscreenCanvas where the
  // browser has one: its frames reach the compositor directly, without a
  // commit of the page's own layers for each new picture.
  const surface = canvas.transferControlToOffscreen ? canvas.transferControlToOffscreen() : canvas;
  const context2d = surface.getContext('2d', { alpha: false });
  const status = {
    demo: null, started: false, frames: 0, width: surface.width, height: surface.height, machineMs: null, firstFrameMs: null,
    paused: false, ended: false, exitStatus: null, error: null, soundBlocked: false, link: null, turns: 0,
  };
  window.kobStatus = status;
  const test = window.kobTest || null;

  let program = null; // the Emscripten module once it runs
  let image = null;
  let squarePixels = false;
  let title = 'KOB and KOB2';

  // ---- picture ----

  // The picture's size and place in whole device pixels, so that each of
  // its pixels covers whole device pixels (sharp, never smeared).
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const room = stage.getBoundingClientRect();
    const roomW = Math.floor(room.width * ratio);
    const roomH = Math.floor(room.height * ratio);
    const shapeW = surface.width;
    const shapeH = squarePixels ? surface.height : (surface.width * 3) / 4;
    const fit = Math.min(roomW / shapeW, roomH / shapeH);
    // A whole-number enlargement where one fits, else the largest that
    // does. Where device pixels are small (two or more to a CSS pixel, as
    // on phones and tablets) the picture fills its room instead: its pixels
    // are then n or n + 1 device pixels wide, too fine a difference to see,
    // where a whole number would leave much of a small screen unused.
    const scale = fit >= 1 && ratio < 2 ? Math.floor(fit) : fit;
    // Where a CSS pixel is a whole number of device pixels, sizes and
    // places go in whole CSS pixels: the browser lays out in 64ths of a
    // CSS pixel, and a third of one would shift the picture's pixels.
    const unit = Number.isInteger(ratio) ? ratio : 1;
    const whole = (devicePx) => Math.max(unit, Math.floor(devicePx / unit) * unit);
    const w = whole(shapeW * scale);
    const h = whole(shapeH * scale);
    canvas.style.width = w / ratio + 'px';
    canvas.style.height = h / ratio + 'px';
    canvas.style.left = Math.floor((roomW - w) / 2 / unit) * unit / ratio + 'px';
    canvas.style.top = Math.floor((roomH - h) / 2 / unit) * unit / ratio + 'px';
  }

  // `rgba` is a view of the program's memory, which stays as it is until
  // the next picture: the image reads it there. Only the rectangle that
  // changed goes to the canvas (a scroller changes a band of the picture).
  function draw(rgba, width, height, x, y, changedWidth, changedHeight, machineMs) {
    let whole = false;
    if (surface.width !== width || surface.height !== height) {
      surface.width = width;
      surface.height = height;
      status.width = width;
      status.height = height;
      whole = true;
      layout();
    }
    if (image === null || image.data.buffer !== rgba.buffer || image.data.byteOffset !== rgba.byteOffset ||
        image.width !== width || image.height !== height) {
      image = new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length), width, height);
    }
    if (whole) context2d.putImageData(image, 0, 0);
    else if (changedWidth > 0) context2d.putImageData(image, 0, 0, x, y, changedWidth, changedHeight);
    status.frames += 1;
    status.machineMs = machineMs;
    showTime(machineMs);
    if (status.firstFrameMs === null) status.firstFrameMs = performance.now();
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
  }

  document.addEventListener('fullscreenchange', () => {
    document.body.classList.toggle('fullscreen', document.fullscreenElement !== null);
    layout();
  });
  // The room changes with the window, a rotation, and the bar (a button
  // that appears can take another row).
  window.addEventListener('resize', layout);
  if (typeof ResizeObserver !== 'undefined') new ResizeObserver(layout).observe(stage);

  let barTimer = null;
  document.addEventListener('pointermove', () => {
    document.body.classList.add('pointer-moved');
    clearTimeout(barTimer);
    barTimer = setTimeout(() => document.body.classList.remove('pointer-moved'), barHideMs);
  });

  // ---- the demo's time, and a link to the moment shown ----

  // The time is part of the bar's state label, after "Paused" when paused.
  const stateText = document.createElement('span');
  const timeLabel = document.createElement('span');
  timeLabel.id = 'time';
  timeLabel.title = 'The demo\'s time';
  timeLabel.style.marginLeft = '0.5em';
  $('state').replaceChildren(stateText, timeLabel);
  const linkButton = document.createElement('button');
  linkButton.id = 'link';
  linkButton.type = 'button';
  linkButton.textContent = 'Link';
  linkButton.title = 'Copy a link to this moment';
  const linkField = document.createElement('input');
  linkField.id = 'link-text';
  linkField.readOnly = true;
  linkField.hidden = true;
  linkField.setAttribute('aria-label', 'Link to this moment');
  bar.insertBefore(linkButton, $('pause'));
  bar.insertBefore(linkField, $('pause'));

  let shownSecond = -1;
  // Keys typed on the page, as key-script items at the machine times they
  // reached the machine: a link types them again.
  const typedKeys = [];

  function showTime(machineMs) {
    const second = Math.floor(machineMs / 1000);
    if (second === shownSecond) return;
    shownSecond = second;
    timeLabel.textContent = Math.floor(second / 60) + ':' + String(second % 60).padStart(2, '0');
  }

  // The page's address starting at the picture shown now: t= just after its
  // machine time (a start shows the state presented last), the keys of the
  // query and those typed so far.
  function momentLink() {
    const params = new URLSearchParams(location.search);
    const shownMs = status.machineMs === null ? 0 : status.machineMs;
    const seconds = (Math.floor(shownMs * 1000) + 1) / 1e6;
    const keys = [];
    if (params.get('keys')) keys.push(params.get('keys'));
    for (const item of typedKeys) if (parseFloat(item) <= seconds) keys.push(item);
    if (keys.length > 0) params.set('keys', keys.join(','));
    params.set('t', String(seconds));
    params.delete('pause_at');
    return location.origin + location.pathname + '?' + params.toString().replace(/%3A/g, ':').replace(/%2C/g, ',');
  }

  function showLink(url) {
    linkField.value = url;
    linkField.hidden = false;
    linkField.focus();
    linkField.select();
  }

  linkButton.addEventListener('click', () => {
    const url = momentLink();
    status.link = url;
    const copied = () => {
      linkButton.textContent = 'Copied';
      setTimeout(() => { linkButton.textContent = 'Link'; }, barHideMs);
    };
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(url).then(copied, () => showLink(url));
    } else {
      showLink(url);
    }
  });
  linkField.addEventListener('blur', () => { linkField.hidden = true; });
  // The field's own keys (Ctrl+C) are not the demo's.
  linkField.addEventListener('keydown', (event) => event.stopPropagation());

  // ---- sound ----

  let audio = null;
  let gain = null;
  let anchorS = null; // audio time of machine sample 0
  let gestureSeen = false;
  let muted = false;
  let volume = 50;

  function applyGain() {
    if (gain) gain.gain.value = muted ? 0 : volume / 50;
    $('mute').textContent = muted ? 'Unmute' : 'Mute';
  }

  function openAudio() {
    if (audio !== null || typeof AudioContext === 'undefined') return;
    try {
      audio = new AudioContext({ sampleRate: sampleRateHz, latencyHint: 'interactive' });
    } catch (e) {
      audio = new AudioContext();
    }
    gain = audio.createGain();
    gain.connect(audio.destination);
    applyGain();
  }

  // Called in the handler of a user's key press, tap or click: the
  // gesture that lets the page play sound.
  function allowSound() {
    gestureSeen = true;
    openAudio();
    if (audio && audio.state === 'suspended' && !status.paused) audio.resume().catch(() => {});
    if (status.soundBlocked) {
      status.soundBlocked = false;
      $('unmute').hidden = true;
    }
  }

  function soundAllowed() {
    return audio !== null && audio.state !== 'closed' && (gestureSeen || audio.state === 'running');
  }

  function play(samples, first) {
    if (!soundAllowed()) return;
    const count = samples.length;
    // Straight into the buffer's own channel: no copy of each piece.
    const buffer = audio.createBuffer(1, count, sampleRateHz);
    const data = buffer.getChannelData(0);
    for (let i = 0; i < count; i += 1) data[i] = samples[i] / 32768;
    const now = audio.currentTime;
    let when = anchorS === null ? -1 : anchorS + first / sampleRateHz;
    // Out of step with the audio clock (the start, a late turn, a clock
    // that drifted): the sound starts again one lead from now. A clock
    // that has not started (its resume pending, or no sound device, where
    // Firefox never starts it) stands still: what goes beyond the lead is
    // dropped, or it would pile up on the same moment.
    if (anchorS === null || when < now || when > now + 4 * audioLeadS) {
      if (anchorS !== null && audio.state !== 'running') return;
      anchorS = now + audioLeadS - first / sampleRateHz;
      when = now + audioLeadS;
    }
    if (test && typeof test.audio === 'function') test.audio(data, first, when, audio);
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(gain);
    source.start(when);
  }

  // ---- the machine's turns ----

  // A turn ends on its timer or when the page wakes the machine. Browsers
  // stretch timers nested more than five deep to 4 ms: a turn that ends on
  // its timer resumes the machine from the timer itself a few times in a
  // row, then once through a message, which starts the nesting anew. A
  // wake by the page goes through the message too, so that its event
  // handler ends first.
  const directTurnEnds = 3;
  const turnEnd = new MessageChannel();
  let resumeTurn = null;
  let wakeTurn = null;
  let nestedTurnEnds = 0;
  turnEnd.port1.onmessage = () => {
    const resume = resumeTurn;
    resumeTurn = null;
    if (resume) resume();
  };

  function sleep(ms) {
    status.turns += 1;
    return new Promise((resolve) => {
      let over = false;
      const end = (fromTimer) => {
        if (over) return;
        over = true;
        clearTimeout(timer);
        wakeTurn = null;
        if (fromTimer && nestedTurnEnds < directTurnEnds) {
          nestedTurnEnds += 1;
          resolve();
          return;
        }
        nestedTurnEnds = 0;
        resumeTurn = resolve;
        turnEnd.port2.postMessage(0);
      };
      const timer = setTimeout(() => end(true), ms);
      wakeTurn = () => end(false);
    });
  }

  function wake() {
    if (wakeTurn) wakeTurn();
  }

  // ---- input ----

  const encoder = new TextEncoder();

  document.addEventListener('keydown', (event) => {
    if (event.isTrusted) allowSound();
    if (!program || status.ended) return;
    const name = encoder.encode(event.key);
    if (name.length > 31) return;
    const buffer = program._kob_key_name_buffer();
    program.HEAPU8.set(name, buffer);
    program.HEAPU8[buffer + name.length] = 0;
    const action = program._kob_key_down(event.ctrlKey, event.altKey, event.metaKey, event.repeat);
    if (action === keyAction.none) return;
    event.preventDefault();
    if (action === keyAction.toggleFullscreen && !event.repeat) toggleFullscreen();
    wake();
  });

  let lastPointer = null;
  stage.addEventListener('pointerdown', (event) => {
    allowSound();
    lastPointer = event.pointerType;
    if (event.pointerType !== 'touch') return;
    $('escape').hidden = false;
    if (program && !status.ended) {
      program._kob_tap();
      wake();
    }
  });
  // Two taps are two keys, not a double click; full screen has its button.
  stage.addEventListener('dblclick', () => {
    if (lastPointer !== 'touch') toggleFullscreen();
  });
  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('escape').addEventListener('click', () => {
    if (program && !status.ended) {
      program._kob_quit();
      wake();
    }
  });
  $('pause').addEventListener('click', () => {
    allowSound();
    if (program && !status.ended) {
      program._kob_toggle_pause();
      wake();
    }
  });
  $('unmute').addEventListener('click', allowSound);
  $('mute').addEventListener('click', () => {
    allowSound();
    muted = !muted;
    applyGain();
  });
  $('volume').addEventListener('input', (event) => {
    volume = Number(event.target.value);
    applyGain();
  });
  $('again').addEventListener('click', () => location.reload());
  if (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) $('escape').hidden = false;

  // ---- what the program tells the page ----

  function showMessage(text, again) {
    $('message-text').textContent = text;
    $('again').hidden = !again;
    $('message').hidden = false;
  }

  function showState() {
    stateText.textContent = status.paused ? 'Paused' : '';
    $('pause').textContent = status.paused ? 'Resume' : 'Pause';
    document.title = status.paused ? title + ' (paused)' : title;
  }

  window.kobPage = {
    font: null,
    showError(text) {
      status.error = text;
      bar.hidden = true;
      showMessage(text, false);
    },
    start(demo, square, startVolume) {
      status.demo = demo;
      status.started = true;
      squarePixels = square;
      volume = startVolume;
      $('volume').value = String(startVolume);
      title = demo.toUpperCase();
      showState();
      layout();
      openAudio();
      applyGain();
    },
    draw,
    // The picture's own pixels, RGBA, as drawn last (for tests).
    pixels() {
      return context2d.getImageData(0, 0, surface.width, surface.height);
    },
    showPaused(paused) {
      status.paused = paused;
      showState();
      if (audio && soundAllowed()) {
        if (paused) audio.suspend().catch(() => {});
        else audio.resume().catch(() => {});
      }
    },
    keyTyped(item) {
      typedKeys.push(item);
    },
    showEnd(exitStatus) {
      status.ended = true;
      status.exitStatus = exitStatus;
      showMessage(title + ' has ended.', true);
      document.title = title + ' (ended)';
    },
    sleep,
    soundAllowed,
    soundBlocked() {
      if (status.soundBlocked) return;
      status.soundBlocked = true;
      $('unmute').hidden = false;
    },
    play,
  };

  // ---- the program's files ----

  // The site keeps its files beside the page and loads them with the query
  // the page's script came with (the site's version, which the service
  // worker keeps them under). The single file kob.html carries them in
  // window.kobEmbedded instead, and needs no server and no network.
  const embedded = window.kobEmbedded || null;
  const fileQuery = !embedded && document.currentScript && document.currentScript.src
    ? new URL(document.currentScript.src).search : '';

  function fromBase64(text) {
    const chars = atob(text);
    const bytes = new Uint8Array(chars.length);
    for (let i = 0; i < chars.length; i += 1) bytes[i] = chars.charCodeAt(i);
    return bytes;
  }

  function loadFont() {
    if (embedded) return Promise.resolve(fromBase64(embedded.font));
    return fetch('default8x16.psf' + fileQuery).then((response) => {
      if (!response.ok) throw new Error('the console font default8x16.psf cannot be loaded (HTTP ' + response.status + ')');
      return response.arrayBuffer();
    }).then((buffer) => new Uint8Array(buffer));
  }

  function loadProgram(options) {
    const failed = (error) => window.kobPage.showError('the program cannot start: ' + error);
    if (embedded) {
      createKob({ ...options, wasmBinary: fromBase64(embedded.wasm) }).catch(failed);
      return;
    }
    const script = document.createElement('script');
    script.src = 'kob.js' + fileQuery;
    script.onerror = () => window.kobPage.showError('the program kob.js cannot be loaded');
    script.onload = () => {
      createKob({ ...options, locateFile: (path, directory) => directory + path + fileQuery }).catch(failed);
    };
    document.body.appendChild(script);
  }

  // The service worker keeps the site's files for visits without the
  // network; it is registered once the page has loaded, so that it does
  // not compete with the program's own files.
  function keepForOffline() {
    if (embedded || !('serviceWorker' in navigator) || !window.isSecureContext) return;
    window.addEventListener('load', () => navigator.serviceWorker.register('sw.js').catch(() => {}));
  }

  // ---- start ----

  keepForOffline();
  const demo = new URLSearchParams(location.search).get('demo');
  if (demo === null) {
    bar.hidden = true;
    stage.hidden = true;
    $('chooser').hidden = false;
    return;
  }
  layout();

  const font = loadFont();
  loadProgram({
    preRun: [(module) => {
      program = module;
      module.addRunDependency('font');
      font.then((bytes) => {
        window.kobPage.font = bytes;
        module.removeRunDependency('font');
      }, (error) => window.kobPage.showError(error.message));
    }],
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  });
})();
