// The page around the module: the canvas and what paints it, the sound, the story's video element, the
// person's touches and typing, the device's motion, the page's guards, its files on IndexedDB, and the frame
// loop on requestAnimationFrame. The module (fishtap.js, fishtap.wasm) calls Module.painter, Module.sound
// and Module.story; this script calls the module's exported functions (_fishtap_*).
"use strict";

var Module = (function () {
  const canvas = document.getElementById("screen");
  const context = canvas.getContext("2d");
  const story = document.getElementById("story");
  const typing = document.getElementById("typing");
  const insets = document.getElementById("insets");
  const status = document.getElementById("status");
  const here = new URL(".", location.href);
  const params = new URLSearchParams(location.search);
  const assetUrl = (file) => new URL("assets/" + file, here).href;
  let module = null; // the module once it runs
  let ratio = window.devicePixelRatio || 1;

  function say(text) {
    status.textContent = text;
    status.style.display = text ? "flex" : "none";
  }

  // ---- painting ----
  const pictures = new Map(); // file -> {image, state}
  const tinted = new Map(); // picture at a size and colour, for tints other than white
  const textures = new Map(); // run-time textures by key: {canvas, version}
  const fonts = new Set();
  let drawnVideo = false;

  function picture(file) {
    let p = pictures.get(file);
    if (p) return p;
    p = { image: new Image(), state: "loading" };
    pictures.set(file, p);
    // As named, else an SVG source of the same name, as the desktop looks them up.
    const svg = file.replace(/\.[^./]+$/, ".svg");
    p.image.onload = () => { p.state = "ready"; };
    p.image.onerror = () => {
      if (p.image.src !== assetUrl(svg) && svg !== file) {
        p.image.src = assetUrl(svg);
      } else {
        p.state = "failed";
        console.warn("picture " + file + " cannot be loaded; drawn as its colour");
      }
    };
    p.image.src = assetUrl(file);
    return p;
  }

  function cssColor(r, g, b, a) {
    return "rgba(" + Math.round(r * 255) + "," + Math.round(g * 255) + "," + Math.round(b * 255) + "," + a + ")";
  }

  function ensureFont(font) {
    if (!font || fonts.has(font) || !window.FontFace) return;
    fonts.add(font);
    const face = new FontFace(font, "url(" + new URL("fonts/" + font, here).href + ")");
    document.fonts.add(face);
    face.load().catch(() => console.warn("font " + font + " cannot be loaded"));
  }

  // Text already in presentation forms was shaped and ordered before it came here: drawn as it stands,
  // left to right, never reordered.
  const presentationForms = /[\uFB50-\uFDFF\uFE70-\uFEFF]/;

  const painter = {
    begin(width, height) {
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.globalAlpha = 1;
      context.fillStyle = "#000";
      context.fillRect(0, 0, width, height);
      drawnVideo = false;
    },
    rect(x, y, w, h, r, g, b, a) {
      context.globalAlpha = 1;
      context.fillStyle = cssColor(r, g, b, a);
      context.fillRect(x, y, w, h);
    },
    picture(file, x, y, w, h, fill, r, g, b, a) {
      const p = picture(file);
      if (p.state === "failed") {
        this.rect(x, y + h * (1 - fill), w, h * fill, r, g, b, a);
        return;
      }
      if (p.state !== "ready" || w <= 0 || h <= 0) return;
      const image = p.image;
      const iw = image.naturalWidth || w, ih = image.naturalHeight || h;
      let source = image, sw = iw, sh = ih;
      if (r < 0.999 || g < 0.999 || b < 0.999) {
        // The colour multiplies the picture, as the desktop's colour modulation does.
        const key = file + "|" + Math.ceil(w) + "|" + Math.ceil(h) + "|" + r + "," + g + "," + b;
        let c = tinted.get(key);
        if (!c) {
          c = document.createElement("canvas");
          c.width = Math.max(1, Math.ceil(w));
          c.height = Math.max(1, Math.ceil(h));
          const t = c.getContext("2d");
          t.drawImage(image, 0, 0, c.width, c.height);
          t.globalCompositeOperation = "multiply";
          t.fillStyle = cssColor(r, g, b, 1);
          t.fillRect(0, 0, c.width, c.height);
          t.globalCompositeOperation = "destination-in";
          t.drawImage(image, 0, 0, c.width, c.height);
          if (tinted.size > 256) tinted.clear();
          tinted.set(key, c);
        }
        source = c;
        sw = c.width;
        sh = c.height;
      }
      context.globalAlpha = Math.max(0, Math.min(1, a));
      // A filled picture shows its lower part.
      context.drawImage(source, 0, sh * (1 - fill), sw, sh * fill, x, y + h * (1 - fill), w, h * fill);
      context.globalAlpha = 1;
    },
    text(text, font, pixelSize, rightToLeft, x, y, w, h, r, g, b, a, log) {
      ensureFont(font);
      const shaped = presentationForms.test(text);
      context.font = pixelSize + "px " + (font ? "\"" + font + "\", " : "") + "\"NotoSans-Regular.ttf\", sans-serif";
      context.direction = rightToLeft && !shaped ? "rtl" : "ltr";
      context.textAlign = "center";
      context.textBaseline = "middle";
      const measure = (s) => context.measureText(s).width;
      // Lines wrap at spaces to the label's width; a word wider than the label stands on a line of its own.
      const lines = [];
      for (const paragraph of text.split("\n")) {
        let current = "";
        for (const word of paragraph.split(" ")) {
          const candidate = current === "" ? word : current + " " + word;
          if (current !== "" && w > 0 && measure(candidate) > w) {
            lines.push(current);
            current = word;
          } else {
            current = candidate;
          }
        }
        lines.push(current);
      }
      const lineHeight = Math.round(pixelSize * 1.36);
      const height = lineHeight * lines.length;
      // Centred in its rectangle; a log keeps its newest line at the bottom and nothing outside.
      let top = y + (h - height) / 2;
      context.save();
      if (log) {
        if (height > h) top = y + h - height;
        context.beginPath();
        context.rect(x, y, w, h);
        context.clip();
      }
      context.globalAlpha = Math.max(0, Math.min(1, a));
      context.fillStyle = cssColor(r, g, b, 1);
      lines.forEach((line, i) => {
        const shown = shaped ? "\u202D" + line + "\u202C" : line;
        context.fillText(shown, x + w / 2, top + lineHeight * (i + 0.5));
      });
      context.restore();
    },
    texture(key, version, width, height, bytes, x, y, w, h, r, g, b, a) {
      let t = textures.get(key);
      if (!t) {
        t = { canvas: document.createElement("canvas"), version: -1 };
        textures.set(key, t);
      }
      if (bytes && t.version !== version) {
        t.canvas.width = Math.max(1, width);
        t.canvas.height = Math.max(1, height);
        const data = new ImageData(Math.max(1, width), Math.max(1, height));
        // Row 0 of the texture is its bottom row.
        const row = width * 4;
        for (let j = 0; j < height; ++j) data.data.set(bytes.subarray(row * j, row * (j + 1)), row * (height - 1 - j));
        t.canvas.getContext("2d").putImageData(data, 0, 0);
        t.version = version;
      }
      context.globalAlpha = Math.max(0, Math.min(1, a));
      context.drawImage(t.canvas, x, y, w, h);
      context.globalAlpha = 1;
    },
    forgetTexture(key) { textures.delete(key); },
    dot(x, y, size, a) {
      const gradient = context.createRadialGradient(x, y, 0, x, y, size / 2);
      gradient.addColorStop(0, "rgba(255,255,255," + a + ")");
      gradient.addColorStop(0.66, "rgba(255,255,255," + a + ")");
      gradient.addColorStop(1, "rgba(255,255,255,0)");
      context.fillStyle = gradient;
      context.fillRect(x - size / 2, y - size / 2, size, size);
    },
    video(file, x, y, w, h, seconds) {
      drawnVideo = true;
      storyShow(file, seconds);
      // The story's picture is painted where it stands in the drawing order, so what lies over it on the
      // screen (its skip control) stays over it; contained in its rectangle on black, as the desktop shows it.
      context.globalAlpha = 1;
      context.fillStyle = "#000";
      context.fillRect(x, y, w, h);
      if (story.readyState >= 2 && story.videoWidth > 0 && story.videoHeight > 0) {
        const scale = Math.min(w / story.videoWidth, h / story.videoHeight);
        const dw = story.videoWidth * scale, dh = story.videoHeight * scale;
        context.drawImage(story, x + (w - dw) / 2, y + (h - dh) / 2, dw, dh);
      }
    },
    end() {
      if (!drawnVideo) storyHide();
    },
  };

  // ---- the story's video, behind the canvas, which paints its frames ----
  // WebM where the browser plays it, else the second encoding beside it (H.264 in MP4).
  function storySource(file) {
    if (story.canPlayType("video/webm") !== "") return assetUrl(file);
    return assetUrl(file.replace(/\.webm$/, ".mp4"));
  }
  let storySeconds = -1;
  function storyShow(file, seconds) {
    const source = storySource(file);
    if (story.dataset.file !== source) {
      story.dataset.file = source;
      story.src = source;
    }
    story.style.display = "block";
    // The element plays on by itself while the app's clock runs; a clock that stands (a held frame) holds it.
    const standing = seconds === storySeconds;
    storySeconds = seconds;
    if (standing && !story.paused) story.pause();
    if (!standing && story.paused && !story.ended) story.play().catch(() => {});
    if (Math.abs(story.currentTime - seconds) > 0.5 && story.readyState >= 1) story.currentTime = seconds;
  }
  function storyHide() {
    if (story.style.display !== "none") {
      story.pause();
      story.style.display = "none";
    }
  }

  // ---- sound ----
  let audio = null; // made at the first gesture
  const buffers = new Map(); // file -> Promise<AudioBuffer|null>
  const voices = new Map(); // id -> {node, gain, ended}
  let soundPaused = false;
  function buffer(file) {
    if (!buffers.has(file)) {
      buffers.set(file, fetch(assetUrl(file))
        .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error("HTTP " + r.status))))
        .then((bytes) => new Promise((resolve, reject) => audio.decodeAudioData(bytes, resolve, reject)))
        .catch((e) => { console.warn("sound " + file + " cannot be played: " + e); return null; }));
    }
    return buffers.get(file);
  }
  const sound = {
    start(id, file, loop, volume, paused) {
      if (!audio) return; // before the first gesture a page is silent
      const voice = { ended: false, gain: audio.createGain(), node: null };
      voice.gain.gain.value = volume;
      voice.gain.connect(audio.destination);
      voices.set(id, voice);
      buffer(file).then((b) => {
        if (!b || voice.ended) { voice.ended = true; return; }
        const node = audio.createBufferSource();
        node.buffer = b;
        node.loop = loop;
        node.connect(voice.gain);
        node.onended = () => { voice.ended = true; };
        node.start();
        voice.node = node;
      });
    },
    stop(id) {
      const v = voices.get(id);
      if (!v) return;
      v.ended = true;
      if (v.node) try { v.node.stop(); } catch (e) {}
      v.gain.disconnect();
      voices.delete(id);
    },
    volume(id, volume) { const v = voices.get(id); if (v) v.gain.gain.value = volume; },
    playing(id) {
      const v = voices.get(id);
      if (v && v.ended) { voices.delete(id); v.gain.disconnect(); return false; }
      return !!v;
    },
    pause(paused) {
      soundPaused = paused;
      if (!audio) return;
      if (paused) audio.suspend(); else audio.resume();
      if (paused) story.pause();
    },
  };

  // ---- input ----
  function rectOf() { return canvas.getBoundingClientRect(); }
  function pointer(down, e) {
    if (!module) return;
    if (e.pointerType === "mouse" && e.button !== 0) return;
    const r = rectOf();
    module._fishtap_pointer(down ? 1 : 0, e.clientX - r.left, e.clientY - r.top, e.timeStamp);
  }
  canvas.addEventListener("pointerdown", (e) => { e.preventDefault(); gesture(); pointer(true, e); });
  canvas.addEventListener("pointerup", (e) => { e.preventDefault(); pointer(false, e); });
  canvas.addEventListener("pointercancel", (e) => pointer(false, e));
  // Touches are pointers; no mouse events are made up from them, and no scrolling or zooming.
  canvas.addEventListener("touchstart", (e) => e.preventDefault(), { passive: false });
  canvas.addEventListener("touchend", (e) => e.preventDefault(), { passive: false });

  function passText(text) {
    if (!module || !text) return;
    const bytes = new TextEncoder().encode(text);
    const at = module._malloc(bytes.length + 1);
    module.HEAPU8.set(bytes, at);
    module.HEAPU8[at + bytes.length] = 0;
    module._fishtap_text(at);
    module._free(at);
  }
  // Typing goes through a hidden input, so a phone's keyboard and its input methods work; it is focused
  // while the app has a text box focused.
  let composing = false;
  typing.addEventListener("compositionstart", () => { composing = true; });
  typing.addEventListener("compositionend", (e) => { composing = false; passText(e.data); typing.value = ""; });
  typing.addEventListener("beforeinput", (e) => {
    if (composing || e.isComposing) return;
    if (e.inputType === "insertText" || e.inputType === "insertReplacementText") { passText(e.data); e.preventDefault(); }
    else if (e.inputType === "deleteContentBackward") { module && module._fishtap_key(2); e.preventDefault(); }
    else if (e.inputType === "insertLineBreak" || e.inputType === "insertParagraph") { module && module._fishtap_key(0); e.preventDefault(); }
  });
  typing.addEventListener("keydown", (e) => {
    if (!module || composing) return;
    if (e.key === "Enter") { module._fishtap_key(0); e.preventDefault(); }
    else if (e.key === "Escape") { module._fishtap_key(1); e.preventDefault(); }
  });
  function typingFocus(wanted) {
    if (wanted && document.activeElement !== typing) typing.focus({ preventScroll: true });
    if (!wanted && document.activeElement === typing) typing.blur();
  }

  // ---- motion ----
  let motionListening = false;
  function onMotion(e) {
    const g = e.accelerationIncludingGravity, u = e.acceleration;
    if (!module || !g || g.x === null) return;
    module._fishtap_motion(1, (u && u.x) || 0, (u && u.y) || 0, (u && u.z) || 0, g.x || 0, g.y || 0, g.z || 0);
  }
  function listenToMotion() {
    if (motionListening || !window.DeviceMotionEvent) return;
    motionListening = true;
    window.addEventListener("devicemotion", onMotion);
  }
  // Where the browser asks first (in a gesture), the first touch asks; elsewhere the listener goes on at once.
  if (window.DeviceMotionEvent && typeof DeviceMotionEvent.requestPermission !== "function") listenToMotion();

  let gestured = false;
  function gesture() {
    if (gestured) return;
    gestured = true;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (Context && !audio) {
      audio = new Context();
      audio.onstatechange = () => {
        // Another app took the sound (a call, on some phones): what a call looks like to a page.
        if (module) module._fishtap_audio_interrupted(audio.state === "interrupted" ? 1 : 0);
      };
      if (soundPaused) audio.suspend();
    }
    if (window.DeviceMotionEvent && typeof DeviceMotionEvent.requestPermission === "function") {
      DeviceMotionEvent.requestPermission().then((answer) => { if (answer === "granted") listenToMotion(); })
        .catch(() => {});
    }
    keepAwake();
  }
  window.addEventListener("keydown", gesture);

  // ---- guards ----
  // A page leaving the screen is what a call looks like to it: the call guard pauses the test.
  document.addEventListener("visibilitychange", () => {
    if (module) module._fishtap_visibility(document.hidden ? 1 : 0);
    if (!document.hidden) keepAwake();
  });
  window.addEventListener("pagehide", () => { if (module) { module._fishtap_visibility(1); module._fishtap_flush(); } });
  window.addEventListener("pageshow", () => { if (module) module._fishtap_visibility(document.hidden ? 1 : 0); });
  // A tab cannot refuse to close; the nearest is the browser's own question, asked until the export ended.
  window.addEventListener("beforeunload", (e) => {
    if (!module) return;
    if (module._fishtap_quit_requested() === 0) {
      e.preventDefault();
      e.returnValue = "";
    }
  });
  let wakeLock = null, wantAwake = true;
  function keepAwake() {
    if (!wantAwake || wakeLock || !navigator.wakeLock || document.hidden) return;
    navigator.wakeLock.request("screen").then((lock) => {
      wakeLock = lock;
      lock.addEventListener("release", () => { wakeLock = null; });
    }).catch(() => {});
  }

  // ---- size ----
  function resize() {
    ratio = window.devicePixelRatio || 1;
    const r = rectOf();
    const s = getComputedStyle(insets);
    const px = (v) => parseFloat(v) || 0;
    if (module)
      module._fishtap_resize(Math.round(r.width), Math.round(r.height), ratio, px(s.paddingTop), px(s.paddingRight),
        px(s.paddingBottom), px(s.paddingLeft));
  }
  window.addEventListener("resize", resize);

  // ---- the frame loop ----
  function frame(time) {
    const going = module._fishtap_frame(time);
    typingFocus(module._fishtap_typing() !== 0);
    wantAwake = module._fishtap_keep_awake() !== 0;
    if (wantAwake) keepAwake(); else if (wakeLock) { wakeLock.release(); wakeLock = null; }
    if (going) requestAnimationFrame(frame);
    else finished();
  }
  // The app's own upload view says how the run ended; the outcome is kept for whoever drives the page.
  function finished() {
    window.fishtapOutcome = module.UTF8ToString(module._fishtap_outcome());
  }

  // ---- files and start-up ----
  function put(path, bytes) {
    const FS = module.FS;
    const parts = path.split("/").filter(Boolean);
    let dir = "";
    for (const part of parts.slice(0, -1)) {
      dir += "/" + part;
      try { FS.mkdir(dir); } catch (e) {}
    }
    FS.writeFile(path, bytes);
  }
  async function fetchInto(url, path) {
    const response = await fetch(url, { cache: "no-cache" });
    if (!response.ok) throw new Error(url + ": HTTP " + response.status);
    put(path, new Uint8Array(await response.arrayBuffer()));
  }
  // One sync with IndexedDB at a time; a request during one runs once it ends.
  let syncing = false, syncAgain = false;
  function persist() {
    if (syncing) { syncAgain = true; return; }
    syncing = true;
    module.FS.syncfs(false, (error) => {
      syncing = false;
      if (error) console.warn("saving to the browser's storage failed: " + error);
      if (syncAgain) { syncAgain = false; persist(); }
    });
  }

  async function start() {
    say("");
    const FS = module.FS;
    FS.mkdir("/data");
    FS.mount(FS.filesystems.IDBFS, {}, "/data");
    await new Promise((resolve) => FS.syncfs(true, (error) => {
      if (error) console.warn("the browser's storage cannot be read: " + error);
      resolve();
    }));
    // What the page's address asks for: a simulated child (its model as JSON) and examiner, a seed, a level
    // asset on the same origin, a fixed frame step.
    await fetchInto(new URL("deployment.json", here).href, "/config/deployment.json");
    const levels = params.get("levels");
    await fetchInto(levels ? new URL(levels, location.href).href : assetUrl("levels.json"), "/assets/levels.json");
    const child = params.get("child");
    if (child !== null) put("/config/child.json", new TextEncoder().encode(child));
    const options = {
      base: location.origin,
      seed: params.get("seed") || "1",
      child: child !== null,
      fps: params.get("fps") || "0",
    };
    resize();
    const text = JSON.stringify(options);
    const bytes = new TextEncoder().encode(text);
    const at = module._malloc(bytes.length + 1);
    module.HEAPU8.set(bytes, at);
    module.HEAPU8[at + bytes.length] = 0;
    const code = module._fishtap_start(at);
    module._free(at);
    if (code !== 0) {
      window.fishtapOutcome = "exit " + code;
      say("The test could not start (" + code + "): " + module.UTF8ToString(module._fishtap_outcome()));
      return;
    }
    requestAnimationFrame(frame);
  }

  return {
    painter, sound, persist,
    noInitialRun: true,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onRuntimeInitialized() {
      module = this;
      window.fishtapModule = this;
      start().catch((e) => { say("The test could not start: " + e.message); window.fishtapOutcome = "error " + e.message; });
    },
    openGuide(url) { window.open(url, "_blank", "noopener"); },
    // The simulated child's and examiner's input: a press at a point of the canvas (CSS pixels), typed text,
    // a key (0 Return, 1 Escape, 2 Backspace). With taps=external in the address a test harness takes them,
    // in order, from inputRequests and touches the screen or types into the hidden input there; otherwise the
    // page presses its own canvas and hands the text and keys on as the hidden input would.
    inputRequests: [],
    requestTap(x, y) {
      if (params.get("taps") === "external") {
        this.inputRequests.push({ x, y });
        return;
      }
      const r = rectOf();
      for (const type of ["pointerdown", "pointerup"])
        canvas.dispatchEvent(new PointerEvent(type, { clientX: r.left + x, clientY: r.top + y, pointerType: "touch",
          isPrimary: true, bubbles: true }));
    },
    requestType(text) {
      if (params.get("taps") === "external") this.inputRequests.push({ text });
      else passText(text);
    },
    requestKey(key) {
      if (params.get("taps") === "external") this.inputRequests.push({ key });
      else module._fishtap_key(key);
    },
  };
})();
