// The least a page needs for what the KOB2 page does on the real clock: a
// 320x200 picture, changed every 30 ms as much as KOB2's frames change it,
// on a canvas enlarged as the site's page enlarges it (the same
// OffscreenCanvas and putImageData of the changed rectangle), and a
// continuous square tone through Web Audio's own oscillator once a key was
// pressed. For bench/web_bench.mjs, which reads `floorStatus`.
// ?band_s=S: for the first S seconds each frame changes a band of 8 rows
// (a scroller); after that 70% of the picture (the waving flag).
'use strict';

(function () {
  const width = 320;
  const height = 200;
  const periodMs = 30;
  const bandRows = 8;
  const flagRows = Math.round(height * 0.7);
  const bandS = Number(new URLSearchParams(location.search).get('band_s') || 24);

  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  const status = { frames: 0, sound: false };
  window.floorStatus = status;

  // The site's layout: the largest whole-number enlargement of the 4:3
  // shape that fits, centred.
  const ratio = window.devicePixelRatio || 1;
  const roomW = Math.floor(stage.clientWidth * ratio);
  const roomH = Math.floor(stage.clientHeight * ratio);
  const fit = Math.min(roomW / width, roomH / ((width * 3) / 4));
  const scale = fit >= 1 ? Math.floor(fit) : fit;
  const w = Math.floor(width * scale);
  const h = Math.floor(((width * 3) / 4) * scale);
  canvas.style.width = w / ratio + 'px';
  canvas.style.height = h / ratio + 'px';
  canvas.style.left = Math.floor((roomW - w) / 2) / ratio + 'px';
  canvas.style.top = Math.floor((roomH - h) / 2) / ratio + 'px';

  const surface = canvas.transferControlToOffscreen ? canvas.transferControlToOffscreen() : canvas;
  const context2d = surface.getContext('2d', { alpha: false });
  const image = new ImageData(width, height);
  const pixels = new Uint32Array(image.data.buffer);
  pixels.fill(0xff000000);
  context2d.putImageData(image, 0, 0);
  const startMs = performance.now();

  function frame() {
    const n = status.frames;
    const rows = performance.now() - startMs < bandS * 1000 ? bandRows : flagRows;
    const top = Math.floor((height - rows) / 2);
    // A pattern that moves by a pixel a frame: every pixel of the
    // rectangle changes.
    for (let y = top; y < top + rows; y += 1) {
      const row = y * width;
      for (let x = 0; x < width; x += 1) pixels[row + x] = 0xff000000 | (((x + y + n) & 15) * 0x0f0f0f + 0x10);
    }
    context2d.putImageData(image, 0, 0, 0, top, width, rows);
    status.frames += 1;
  }
  setInterval(frame, periodMs);

  document.addEventListener('keydown', () => {
    if (status.sound) return;
    status.sound = true;
    const audio = new AudioContext();
    const tone = audio.createOscillator();
    tone.type = 'square';
    tone.frequency.value = 440;
    const gain = audio.createGain();
    gain.gain.value = 0.2;
    tone.connect(gain).connect(audio.destination);
    tone.start();
  });
})();
