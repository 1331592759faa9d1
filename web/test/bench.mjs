// The browser build's figures: bytes on the wire for a first visit from a
// plain, a gzipping and a brotli host; the time to the first menu frame over
// emulated 4G and slow 4G from a compressing host, and on a second visit from
// the service worker; and, for a running match on a phone's screen, the game's
// own work per frame, the time between displayed frames and the WebGL calls a
// frame makes. --no-load skips the first-visit figures.
//   node web/test/bench.mjs build-web/page [FRAMES] [PIXEL_RATIO] [--throttle N] [--arena N]
//                           [--no-load] [--profile [FILE]] [--script TEXT] [--session N] [--repeat N]
// --throttle slows the page's CPU N times (Chromium's own emulation: 4 is a
// mid-range phone, 6 a low-end one). --profile samples the match with
// Chromium's profiler and prints the functions that take the most time (a
// page linked with RINGOUT_WEB_FUNCTION_NAMES=ON names the game's own); FILE,
// if given, keeps the whole profile for DevTools. --script plays the game's
// script beside the autoplay ("3 restartGame;6 restartGame": three arenas in
// one run); the frames are counted from the first match's start. --session N
// plays N whole matches in a row instead (the autoplay presses Play again)
// and prints the wasm memory, and how much of it the game has reached, at
// the start and after each match; it skips the other figures. --repeat N
// plays the timed match N times and adds each frame's median over the runs,
// which leaves out what the machine's other work added to single frames.
import { writeFileSync } from "node:fs";
import { launch, phone, serve } from "./chromium.mjs";

const usage = "usage: node bench.mjs PAGE_FOLDER [FRAMES] [PIXEL_RATIO] [--throttle N] [--arena N] " +
              "[--no-load] [--profile [FILE]] [--script TEXT] [--session N] [--repeat N]";
const positional = [];
const options = { repeat: 1, throttle: 1, arena: null, load: true, profile: false, profileFile: null, script: null, session: 0 };
const args = process.argv.slice(2);
for (let i = 0; i < args.length; ++i) {
  const arg = args[i];
  const number = () => {
    const value = Number(args[++i]);
    if (!(value >= 0)) {
      console.error(`${arg} needs a number\n${usage}`);
      process.exit(2);
    }
    return value;
  };
  if (arg === "--throttle") options.throttle = Math.max(1, number());
  else if (arg === "--arena") options.arena = number();
  else if (arg === "--no-load") options.load = false;
  else if (arg === "--session") options.session = number();
  else if (arg === "--repeat") options.repeat = Math.max(1, number());
  else if (arg === "--script" && i + 1 < args.length) options.script = args[++i].replaceAll(";", "\n");
  else if (arg === "--profile") {
    options.profile = true;
    if (args[i + 1] && !args[i + 1].startsWith("--")) options.profileFile = args[++i];
  } else if (arg.startsWith("--")) {
    console.error(usage);
    process.exit(2);
  } else positional.push(arg);
}
const [folder, frames = "600", ratio] = positional;
if (ratio) phone.viewport.deviceScaleFactor = Number(ratio);
if (!folder) {
  console.error(usage);
  process.exit(2);
}
const browser = await launch();
const networks = {
  "4G (10 Mbit/s, 40 ms)": { latency: 40, downloadThroughput: 10e6 / 8, uploadThroughput: 5e6 / 8 },
  "slow 4G (1.6 Mbit/s, 150 ms)": { latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 0.75e6 / 8 },
};

// One first visit in a fresh browser context; the page's own downloads, then
// what the service worker fetched to keep the page (revalidated: little).
// With `network`, the same context is opened again from the service worker.
async function visit(site, network) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.emulate(phone);
  const session = await page.createCDPSession();
  if (network) await session.send("Network.emulateNetworkConditions", { offline: false, ...network });
  const before = site.counted.bytes;
  await page.goto(site.origin + "?seed=1");
  await page.waitForFunction(() => window.ringout.firstFrameMs, { timeout: 120000, polling: 100 });
  const first = await page.evaluate(() => window.ringout.firstFrameMs);
  const pageBytes = site.counted.bytes - before;
  await page.waitForFunction(() => navigator.serviceWorker.controller, { timeout: 120000 });
  const keptBytes = site.counted.bytes - before - pageBytes;
  let second = null;
  if (network) {
    await page.reload();
    await page.waitForFunction(() => window.ringout.firstFrameMs, { timeout: 120000, polling: 100 });
    second = await page.evaluate(() => window.ringout.firstFrameMs);
  }
  await context.close();
  return { first, second, pageBytes, keptBytes };
}

if (options.load && !options.session) {
  const mb = (bytes) => (bytes / 1e6).toFixed(2) + " MB";
  for (const encoding of ["plain", "gzip", "br"]) {
    const site = await serve(folder, { encoding: encoding === "plain" ? "plain" : encoding });
    const { pageBytes, keptBytes } = await visit(site);
    console.log(`first visit, ${encoding} host: ${mb(pageBytes)} on the wire ` +
                `(then ${(keptBytes / 1e3).toFixed(1)} kB as the service worker keeps the page)`);
    await site.close();
  }

  const median = (list) => list.sort((a, b) => a - b)[Math.floor(list.length / 2)];
  for (const [name, network] of Object.entries(networks)) {
    const firsts = [], seconds = [];
    for (let i = 0; i < 3; ++i) {
      const { first, second } = await visit(site, network);
      firsts.push(first);
      seconds.push(second);
    }
    console.log(`${name}, compressing host: first menu frame ${(median(firsts) / 1000).toFixed(2)} s ` +
                `(${firsts.map((ms) => (ms / 1000).toFixed(2)).join(", ")}); second visit, from the service ` +
                `worker, ${(median(seconds) / 1000).toFixed(2)} s`);
  }
}
const site = await serve(folder, { encoding: "auto" });

// In the page, before the game starts: each animation frame's callback timed
// (the game's whole frame, its WebGL calls included), and the time between
// displayed frames. With `count`, every WebGL 2 call is counted by name and
// the counts kept per frame (the counting itself costs time, so the timed run
// goes without it).
function instrument(count) {
  const now = performance.now.bind(performance);
  const raf = window.requestAnimationFrame.bind(window);
  window.bench = { work: [], shown: [], calls: [] };
  const tick = (t) => {
    if (window.ringout && window.ringout.ended !== null) return;
    window.bench.shown.push(t);
    raf(tick);
  };
  raf(tick);
  let calls = {};
  // Named, so that a profile can tell the game's frames from the rest.
  window.requestAnimationFrame = (callback) => raf(function benchFrame(t) {
    const start = now();
    callback(t);
    window.bench.work.push(now() - start);
    if (count) {
      window.bench.calls.push(calls);
      calls = {};
    }
  });
  if (!count) return;
  const countCalls = (proto) => {
    for (const name of Object.getOwnPropertyNames(proto)) {
      const descriptor = Object.getOwnPropertyDescriptor(proto, name);
      if (typeof descriptor.value !== "function" || name === "constructor") continue;
      const method = descriptor.value;
      proto[name] = function (...a) {
        calls[name] = (calls[name] || 0) + 1;
        return method.apply(this, a);
      };
    }
  };
  const proto = WebGL2RenderingContext.prototype;
  countCalls(proto);
  // An extension's calls (the multi-draws) are counted as the context's are.
  const counted = new WeakSet();
  const getExtension = proto.getExtension;
  proto.getExtension = function (name) {
    const extension = getExtension.call(this, name);
    const extensionProto = extension && Object.getPrototypeOf(extension);
    if (extensionProto && !counted.has(extensionProto)) {
      counted.add(extensionProto);
      countCalls(extensionProto);
    }
    return extension;
  };
}

// The kinds the WebGL calls fall in.
const kinds = [
  ["draws", /^(draw|multiDraw|clear$|clearBuffer|blitFramebuffer)/],
  ["uniform writes", /^uniform(?!BlockBinding)/],
  ["buffer and texture uploads", /^(bufferData|bufferSubData|texImage|texSubImage|compressedTex|copyTex)/],
  ["state changes", /^(enable|disable|blend|depth|stencil|cull|frontFace|viewport|scissor|colorMask|clearColor|clearDepth|polygonOffset|useProgram|bind|activeTexture|vertexAttrib|readBuffer|drawBuffers|pixelStorei|texParameter|uniformBlockBinding)/],
];
const kindOf = (name) => (kinds.find(([, pattern]) => pattern.test(name)) || ["other"])[0];

async function match(count, profiling = false) {
  const page = await browser.newPage();
  await page.emulate(phone);
  const cdp = await page.createCDPSession();
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: options.throttle });
  await page.evaluateOnNewDocument(instrument, count);
  const printed = [];
  page.on("console", (m) => printed.push(m.text()));
  const address = `?seed=1&autoplay=1&bench=${frames}` + (options.arena !== null ? `&arena=${options.arena}` : "") +
                  (options.script !== null ? `&script=${encodeURIComponent(options.script)}` : "");
  await page.goto(site.origin + address);
  if (profiling) {
    await page.waitForFunction(() => window.ringout.firstFrameMs, { timeout: 600000, polling: 200 });
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
    await cdp.send("Profiler.start");
  }
  await page.waitForFunction(() => window.ringout.ended !== null, { timeout: 1800000, polling: 500 });
  const profile = profiling ? (await cdp.send("Profiler.stop")).profile : null;
  const size = await page.$eval("#canvas", (c) => `${c.width}x${c.height}`);
  const memory = await page.evaluate(() => Module.HEAPU8.length);
  const reached = await page.evaluate(reachedMemory);
  // The match's frames are the last ones: the game ends after FRAMES of play.
  const bench = await page.evaluate((n) => ({
    work: window.bench.work.slice(-n), shown: window.bench.shown.slice(-n - 1), calls: window.bench.calls.slice(-n),
  }), Number(frames));
  await page.close();
  return { printed, profile, size, memory, reached, ...bench };
}

// In the page: how much of its memory the game has reached (0 for a build
// that cannot tell).
function reachedMemory() {
  try {
    return Module.ccall("ringoutMemoryReached", "number", [], []);
  } catch {
    return 0;
  }
}

// A session of `count` matches from the page's start (the autoplay presses
// Play at once); the game tells the page each time the menu shows again,
// after a match's results.
async function session(count) {
  const page = await browser.newPage();
  await page.emulate(phone);
  const cdp = await page.createCDPSession();
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: options.throttle });
  await page.evaluateOnNewDocument(() => {
    window.benchMenus = 0;
    let state;
    Object.defineProperty(window, "ringout", {
      configurable: true,
      get: () => state,
      set(value) {
        state = value;
        let screen = value.screen;
        Object.defineProperty(value, "screen", {
          get: () => screen,
          set(shown) {
            if (shown && shown.menu && !(screen && screen.menu)) ++window.benchMenus;
            screen = shown;
          },
        });
      },
    });
  });
  await page.goto(site.origin + "?seed=1&autoplay=1" + (options.arena !== null ? `&arena=${options.arena}` : ""));
  const mb = (bytes) => (bytes ? (bytes / 2 ** 20).toFixed(1) : "?") + " MB";
  let peak = 0;
  console.log(`a session of ${count} matches, CPU throttled ${options.throttle}x:`);
  await page.waitForFunction(() => window.ringout.firstFrameMs, { timeout: 600000, polling: 200 });
  for (let played = 0; played <= count; ++played) {
    await page.waitForFunction((n) => window.benchMenus >= n, { timeout: 1800000, polling: 200 }, played);
    const size = await page.evaluate(() => Module.HEAPU8.length);
    const reached = await page.evaluate(reachedMemory);
    peak = Math.max(peak, reached);
    console.log(`  ${played ? `after match ${played}` : "at the first frame"}: wasm memory ${mb(size)}, ` +
                `${mb(reached)} of it reached`);
  }
  console.log(`  the most reached: ${mb(peak)}`);
  await page.close();
}

if (options.session) {
  await session(options.session);
  await browser.close();
  await site.close();
  process.exit(0);
}

const at = (sorted, q) => sorted[Math.round(q * (sorted.length - 1))];
const ms = (v) => v.toFixed(2);

// p50 / p95 / p99 and the mean; a page's clock moves in steps of 0.1 ms: the mean tells changes smaller than a
// step apart.
const figures = (frameMs) => {
  const sorted = [...frameMs].sort((a, b) => a - b);
  const mean = sorted.reduce((a, b) => a + b, 0) / sorted.length;
  return `p50 ${ms(at(sorted, 0.5))} / p95 ${ms(at(sorted, 0.95))} / p99 ${ms(at(sorted, 0.99))} ms, ` +
         `mean ${mean.toFixed(3)} ms (${sorted.length} frames)`;
};

const timed = await match(false, options.profile);
console.log(`running match, canvas ${timed.size} pixels, CPU throttled ${options.throttle}x:`);
console.log(`  game's own work per frame: ${figures(timed.work)}`);
// The same seed plays the same frames: a frame slow in one run alone was slowed
// by the machine, one slow in most runs by its own work.
if (options.repeat > 1) {
  const runs = [timed.work];
  for (let i = 1; i < options.repeat; ++i) {
    runs.push((await match(false)).work);
    console.log(`  run ${i + 1}: ${figures(runs[i])}`);
  }
  const median = (list) => {
    const sorted = [...list].sort((a, b) => a - b);
    return (sorted[(sorted.length - 1) >> 1] + sorted[sorted.length >> 1]) / 2;
  };
  const medians = runs[0].map((_, frame) => median(runs.map((run) => run[frame])));
  console.log(`  each frame's median of ${runs.length} runs: ${figures(medians)}`);
}
for (const line of timed.printed) if (/^(frames|frame time)/.test(line)) console.log("  game's own clock, " + line);
console.log(`  wasm memory at the match's end: ${(timed.memory / 2 ** 20).toFixed(1)} MB ` +
            `(${timed.reached ? (timed.reached / 2 ** 20).toFixed(1) : "?"} MB of it reached)`);
const shown = timed.shown;
const gaps = shown.slice(1).map((t, i) => t - shown[i]).sort((a, b) => a - b);
console.log(`  between displayed frames: p50 ${ms(at(gaps, 0.5))} ms, p99 ${ms(at(gaps, 0.99))} ms ` +
            `(${(1000 / (shown[shown.length - 1] - shown[0]) * gaps.length).toFixed(1)} frames a second)`);

if (timed.profile) {
  const { nodes, samples, timeDeltas } = timed.profile;
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of nodes) for (const child of n.children || []) parent.set(child, n.id);
  const nameOf = (frame) => frame.functionName || `(anonymous ${frame.url.split("/").pop()}:${frame.lineNumber})`;
  const self = new Map();
  let all = 0;
  // The game's frames as runs of samples inside benchFrame, each sample's
  // time, its own function and the names on its stack up to the frame.
  const framesSampled = [];
  let current = null;
  samples.forEach((id, i) => {
    const dt = timeDeltas[i] / 1000;
    const name = nameOf(byId.get(id).callFrame);
    self.set(name, (self.get(name) || 0) + dt);
    all += dt;
    // The sample's stack, leaf first; inclusive time counts each name once a sample.
    const stack = [];
    for (let n = id; n !== undefined; n = parent.get(n)) stack.push(nameOf(byId.get(n).callFrame));
    if (!stack.includes("benchFrame")) {
      current = null;
      return;
    }
    if (!current) framesSampled.push((current = { time: 0, samples: [] }));
    current.time += dt;
    current.samples.push({ dt, name, within: new Set(stack.slice(0, stack.indexOf("benchFrame"))) });
  });
  const shares = (list) => {
    const own = new Map(), inclusive = new Map();
    let time = 0;
    for (const frame of list)
      for (const { dt, name, within } of frame.samples) {
        time += dt;
        own.set(name, (own.get(name) || 0) + dt);
        for (const n of within) inclusive.set(n, (inclusive.get(n) || 0) + dt);
      }
    return { own, inclusive, time };
  };
  const print = (title, times, whole, count) => {
    console.log(title);
    for (const [name, t] of [...times].sort((a, b) => b[1] - a[1]).slice(0, count))
      console.log(`    ${(100 * t / whole).toFixed(1).padStart(5)} %  ${name}`);
  };
  print(`  CPU profile, self time of ${(all / 1000).toFixed(1)} s sampled:`, self, all, 30);
  const inFrames = shares(framesSampled);
  print(`  within the frames (${(100 * inFrames.time / all).toFixed(1)} % of it), the frame's share, self:`,
        inFrames.own, inFrames.time, 30);
  print("  and inclusive:", inFrames.inclusive, inFrames.time, 40);
  // The slowest twentieth of the match's frames (the last ones) alone: what makes a frame slow.
  const matchFrames = framesSampled.slice(-Number(frames));
  const slowest = [...matchFrames].sort((a, b) => b.time - a.time).slice(0, Math.ceil(matchFrames.length / 20));
  const slow = shares(slowest);
  if (slowest.length) {
    print(`  the slowest ${slowest.length} of the match's ${matchFrames.length} frames (${ms(slowest.at(-1).time)} ` +
          `ms and more, ${(100 * slow.time / inFrames.time).toFixed(1)} % of the frames' time), self:`,
          slow.own, slow.time, 30);
    print("  and inclusive:", slow.inclusive, slow.time, 40);
  }
  if (options.profileFile) writeFileSync(options.profileFile, JSON.stringify(timed.profile));
}

const counted = await match(true);
const perFrame = {};
for (const calls of counted.calls)
  for (const [name, n] of Object.entries(calls)) perFrame[name] = (perFrame[name] || 0) + n / counted.calls.length;
const byKind = {};
for (const [name, n] of Object.entries(perFrame)) byKind[kindOf(name)] = (byKind[kindOf(name)] || 0) + n;
const sum = Object.values(perFrame).reduce((a, b) => a + b, 0);
console.log(`  WebGL calls per frame, mean of ${counted.calls.length}: ${sum.toFixed(0)} in all; ` +
            ["draws", "uniform writes", "state changes", "buffer and texture uploads", "other"]
              .map((kind) => `${kind} ${(byKind[kind] || 0).toFixed(1)}`).join(", "));
console.log("  the most made: " + Object.entries(perFrame).sort((a, b) => b[1] - a[1]).slice(0, 16)
  .map(([name, n]) => `${name} ${n.toFixed(1)}`).join(", "));
await browser.close();
await site.close();
